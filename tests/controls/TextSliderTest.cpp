// The MIX / DRY text slider on a real processor's tree: value texts, the
// layout sums, drags, resets and typed values, each one host gesture.
#include "KnobTestUtil.h"

#include "controls/TextSlider.h"

using namespace trob::test;

namespace
{
struct SliderRig
{
    SliderRig (juce::AudioProcessorValueTreeState& tree, const juce::String& id, const juce::String& label, int mode)
        : slider (tree, id, label), mouse (slider)
    {
        slider.setBounds (0, 0, 120, 22);
        slider.setMode (mode);
        slider.setScheme (cvn::getScheme (0));
        slider.refreshFromParam();
    }

    void typeAndReturn (const juce::String& text)
    {
        slider.refreshFromParam();
        slider.showEditor();
        ASSERT_NE (slider.valueEditor, nullptr);
        slider.valueEditor->setText (text, false);
        slider.valueEditor->onReturnKey();
    }

    TextSlider slider;
    SyntheticMouse mouse;
};
} // namespace

using TextSliderTest = ProcessorFixture;

TEST_F (TextSliderTest, ValueTexts)
{
    SliderRig dry (tree(), "dry_gain", "DRY", 1);
    SliderRig mix (tree(), "mix", "MIX", 0);
    const std::pair<float, const char*> dbCases[] = {
        { -0.04f, "0.0 dB" }, { 0.06f, "+0.1 dB" }, { 3.0f, "+3.0 dB" }, { -12.5f, "-12.5 dB" }, { -6.0f, "-6.0 dB" },
    };
    for (const auto& [v, text] : dbCases)
        EXPECT_EQ (dry.slider.formatValue (v), text) << v;
    const std::pair<float, const char*> percentCases[] = {
        { 0.5f, "0 %" }, { 1.5f, "2 %" }, { 2.5f, "2 %" }, { 50.0f, "50 %" }, { 100.0f, "100 %" },
    };
    for (const auto& [v, text] : percentCases)
        EXPECT_EQ (mix.slider.formatValue (v), text) << v;
}

TEST_F (TextSliderTest, LayoutCentresCaptionAndWidestValueInsideTheMargins)
{
    SliderRig dry (tree(), "dry_gain", "DRY", 1);
    const auto font = TextSlider::font();
    const float lw = dry.slider.labelWidth (font), vw = dry.slider.widestValueWidth (font);
    ASSERT_GT (lw, 0.0f);
    ASSERT_GT (vw, 0.0f);

    for (const int w : { 120, 200, 40, 0 })
    {
        dry.slider.setSize (w, 22);
        const float inner = std::max (0.0f, (float) w - 14.0f);
        const float gap = std::max (0.0f, ((float) w - 14.0f - (lw + 9.0f + vw)) / 2.0f);
        const auto value = dry.slider.valueTextBox(), caption = dry.slider.captionBox(), area = dry.slider.valueArea();
        EXPECT_FLOAT_EQ (value.getX(), 7.0f);
        EXPECT_FLOAT_EQ (value.getWidth(), std::max (0.0f, inner - gap)) << w;
        EXPECT_FLOAT_EQ (caption.getWidth(), std::max (0.0f, inner - gap - vw - 9.0f)) << w;
        EXPECT_FLOAT_EQ (area.getRight(), 7.0f + inner - gap) << w;
        EXPECT_FLOAT_EQ (area.getWidth(), vw + 12.0f);
        EXPECT_FLOAT_EQ (area.getHeight(), 22.0f);
        if (gap > 0.0f) // the block is centred: equal room left of the caption and right of the value
        {
            EXPECT_NEAR (caption.getRight() - lw - 7.0f, 7.0f + inner - value.getRight(), 0.01f) << w;
        }
    }

    // The widest value is the wider of the two range ends.
    EXPECT_FLOAT_EQ (vw, std::max (dry.slider.labelWidth (font) * 0.0f + [&] {
        juce::GlyphArrangement g;
        g.addLineOfText (font, "-18.0 dB", 0, 0);
        return g.getBoundingBox (0, -1, true).getWidth();
    }(), [&] {
        juce::GlyphArrangement g;
        g.addLineOfText (font, "+18.0 dB", 0, 0);
        return g.getBoundingBox (0, -1, true).getWidth();
    }()));

    TextSlider missing (tree(), "no_such_id", "NONE");
    EXPECT_FLOAT_EQ (missing.widestValueWidth (font), 0.0f);
}

TEST_F (TextSliderTest, OneHundredSixtyPixelsCoverTheRangeInOneGesture)
{
    set ("mix", 0.0f);
    SliderRig mix (tree(), "mix", "MIX", 0);
    GestureCounter gestures (parameter ("mix"));

    mix.mouse.down ({ 60.0f, 200.0f });
    mix.mouse.drag ({ 60.0f, 120.0f });
    EXPECT_NEAR (get ("mix"), 50.0f, 0.051f);
    mix.mouse.drag ({ 60.0f, 40.0f });
    EXPECT_FLOAT_EQ (get ("mix"), 100.0f);
    mix.mouse.drag ({ 60.0f, -100.0f });
    EXPECT_FLOAT_EQ (get ("mix"), 100.0f);
    mix.mouse.drag ({ 60.0f, 500.0f });
    EXPECT_FLOAT_EQ (get ("mix"), 0.0f);
    mix.mouse.up ({ 60.0f, 500.0f });

    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);
    EXPECT_EQ (gestures.changesOutsideGesture, 0);
    EXPECT_FLOAT_EQ (mix.slider.lastNorm, 0.0f);
}

TEST_F (TextSliderTest, FineDragsStepFromTheRoundedAnchor)
{
    set ("dry_gain", -6.04f);
    SliderRig dry (tree(), "dry_gain", "DRY", 1);
    dry.mouse.down ({ 60.0f, 200.0f }, juce::ModifierKeys::shiftModifier);
    dry.mouse.drag ({ 60.0f, 192.0f }, juce::ModifierKeys::shiftModifier);
    EXPECT_NEAR (get ("dry_gain"), -5.9f, 0.001f);
    dry.mouse.drag ({ 60.0f, 216.0f }, juce::ModifierKeys::shiftModifier);
    EXPECT_NEAR (get ("dry_gain"), -6.2f, 0.001f);
    dry.mouse.up ({ 60.0f, 216.0f });

    set ("mix", 40.0f);
    SliderRig mix (tree(), "mix", "MIX", 0);
    mix.mouse.down ({ 60.0f, 200.0f }, juce::ModifierKeys::shiftModifier);
    mix.mouse.drag ({ 60.0f, 184.0f }, juce::ModifierKeys::shiftModifier);
    EXPECT_NEAR (get ("mix"), 42.0f, 0.001f);
    mix.mouse.up ({ 60.0f, 184.0f });
}

TEST_F (TextSliderTest, DoubleClickOnTheCaptionResetsAtOnceAndOnTheValueOpensTheTypeIn)
{
    set ("mix", 70.0f);
    SliderRig mix (tree(), "mix", "MIX", 0);
    mix.slider.resetValue = [] (const juce::String& id, double fallback) { return id == "mix" ? 40.0 : fallback; };
    GestureCounter gestures (parameter ("mix"));

    mix.mouse.doubleClick ({ 8.0f, 11.0f });
    EXPECT_FLOAT_EQ (get ("mix"), 40.0f);
    EXPECT_EQ (mix.slider.valueEditor, nullptr);

    mix.slider.resetValue = [] (const juce::String&, double) { return 1.0e12; };
    mix.mouse.doubleClick ({ 8.0f, 11.0f });
    EXPECT_FLOAT_EQ (get ("mix"), 100.0f) << "clamped";
    mix.slider.resetValue = {};
    set ("mix", 70.0f);
    mix.mouse.doubleClick ({ 8.0f, 11.0f });
    EXPECT_FLOAT_EQ (get ("mix"), 100.0f) << "the parameter default";
    EXPECT_EQ (gestures.begins, gestures.ends);
    EXPECT_EQ (gestures.unbalanced, 0);
    EXPECT_EQ (gestures.begins, 3) << "one per reset; the presses moved nothing";
    EXPECT_EQ (gestures.changesOutsideGesture, 1) << "only the test's own set";

    mix.mouse.doubleClick (mix.slider.valueArea().getCentre());
    ASSERT_NE (mix.slider.valueEditor, nullptr);
    EXPECT_EQ (mix.slider.valueEditor->getText(), "100 %");
}

TEST_F (TextSliderTest, TypedValuesCommitOnceAndBadTextChangesNothing)
{
    struct Case
    {
        const char* id;
        int mode;
        const char* text;
        float before;
        float expected;
    };
    const Case cases[] = {
        { "dry_gain", 1, "-6 dB", 0.0f, -6.0f },
        { "dry_gain", 1, "+3.5", 0.0f, 3.5f },
        { "dry_gain", 1, "40", 0.0f, 18.0f },
        { "dry_gain", 1, "-99999999999999999999999", 0.0f, -18.0f },
        { "mix", 0, "75%", 10.0f, 75.0f },
        { "mix", 0, "75 %", 10.0f, 75.0f },
        { "mix", 0, "", 10.0f, 10.0f },
        { "mix", 0, "%", 10.0f, 10.0f },
        { "mix", 0, " - ", 10.0f, 10.0f },
    };
    for (const auto& c : cases)
    {
        set (c.id, c.before);
        SliderRig rig (tree(), c.id, "S", c.mode);
        GestureCounter gestures (parameter (c.id));
        rig.typeAndReturn (c.text);
        rig.slider.valueEditor == nullptr ? void() : rig.slider.valueEditor->onReturnKey();
        EXPECT_FLOAT_EQ (get (c.id), c.expected) << c.id << " \"" << c.text << "\"";
        EXPECT_EQ (gestures.begins, gestures.ends);
        EXPECT_EQ (gestures.unbalanced, 0);
        EXPECT_LE (gestures.begins, 1);
        EXPECT_EQ (gestures.changesOutsideGesture, 0);
        pumpMessages();
        EXPECT_EQ (rig.slider.getNumChildComponents(), 0);
    }
}

TEST_F (TextSliderTest, EscapeLeavesNoWatcherAndStaleCommitsDoNothing)
{
    set ("mix", 30.0f);
    SliderRig mix (tree(), "mix", "MIX", 0);
    const PressElsewhere outside;

    mix.slider.showEditor();
    mix.slider.valueEditor->setText ("80", false);
    mix.slider.valueEditor->onEscapeKey();
    EXPECT_EQ (mix.slider.outsideClick, nullptr);
    pumpMessages();
    EXPECT_FLOAT_EQ (get ("mix"), 30.0f);

    // A commit posted for one field does not close the next one.
    mix.slider.showEditor();
    mix.slider.valueEditor->setText ("80", false);
    mix.slider.outsideClick->mouseDown (outside.event());
    mix.slider.valueEditor->onReturnKey();
    mix.slider.showEditor();
    pumpMessages();
    EXPECT_NE (mix.slider.valueEditor, nullptr);
    EXPECT_FLOAT_EQ (get ("mix"), 80.0f);
}

TEST_F (TextSliderTest, WithoutASchemeItPaintsNothingButTakesTheMouse)
{
    set ("mix", 0.0f);
    TextSlider mix (tree(), "mix", "MIX");
    mix.setBounds (0, 0, 120, 22);
    const auto image = paintComponent (mix);
    EXPECT_EQ (countPixelsUnlike (image, juce::Colours::transparentBlack, 0), 0);

    SyntheticMouse mouse (mix);
    mouse.down ({ 60.0f, 100.0f });
    mouse.drag ({ 60.0f, 20.0f });
    mouse.up ({ 60.0f, 20.0f });
    EXPECT_NEAR (get ("mix"), 50.0f, 0.051f);

    mix.setScheme (cvn::getScheme (0));
    const auto shown = paintComponent (mix);
    const auto fill = cvn::getScheme (0)->panelAccent.brighter (0.1f);
    EXPECT_TRUE (closeTo (shown.getPixelAt (60, 2), fill, 2)) << shown.getPixelAt (60, 2).toString();
}
