// Every fixed or worst-case text the window draws keeps all its letters in
// the box it is drawn into, at every scale of the window: each text is laid
// out as the paint code lays it out (drawText's single curtailed line, or
// the one fitted line the slanted labels use), with the embedded fonts.
#include "editor/EditorFace.h"
#include "editor/SavePresetDialog.h"
#include "editor/EditorTestUtil.h"
#include "PostedMessages.h"
#include "UiTestUtil.h"
#include "controls/AdvancedPanel.h"
#include "look/TrobLnF.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
using trob::test::EditorRig;

enum class Layout
{
    line,  // Graphics::drawText: one line, cut at the box's width
    fitted // GlyphArrangement::addFittedText on one line: squashed, then ellipsised
};

// One text and where it is drawn; measured afresh at each scale.
struct DrawnText
{
    juce::String where;
    juce::String text;
    juce::Font font;
    juce::Rectangle<float> box;
    Layout layout = Layout::line;
};

juce::String keptLetters (juce::GlyphArrangement& glyphs)
{
    juce::String kept;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        if (! glyphs.getGlyph (i).isWhitespace())
            kept << juce::String::charToString (glyphs.getGlyph (i).getCharacter());
    return kept;
}

// Whether every letter of the text survives its layout in the box.
bool keepsEveryLetter (const DrawnText& d)
{
    juce::GlyphArrangement glyphs;
    if (d.layout == Layout::line)
        glyphs.addCurtailedLineOfText (d.font, d.text, d.box.getX(), d.box.getY(), d.box.getWidth(), false);
    else
        glyphs.addFittedText (d.font, d.text, d.box.getX(), d.box.getY(), d.box.getWidth(), d.box.getHeight(),
                              juce::Justification::centred, 1);
    return keptLetters (glyphs) == d.text.removeCharacters (" ");
}

// The widest texts a knob's value row can show over its whole range (all
// within a unit of the widest, as the digits differ in width).
juce::StringArray widestValueTexts (TrobKnob& knob)
{
    auto& slider = knob.getSlider();
    const double saved = slider.getValue();
    const double lo = slider.getMinimum(), hi = slider.getMaximum();
    const auto font = knob.textFont (true);
    std::vector<std::pair<float, juce::String>> seen;
    constexpr int steps = 600;
    for (int i = 0; i <= steps; ++i)
    {
        slider.setValue (lo + (hi - lo) * i / steps, juce::dontSendNotification);
        const auto text = knob.formatValue();
        seen.emplace_back (font.getStringWidthFloat (text), text);
    }
    slider.setValue (saved, juce::dontSendNotification);

    float widest = 0.0f;
    for (const auto& s : seen)
        widest = std::max (widest, s.first);
    juce::StringArray texts;
    for (const auto& s : seen)
        if (s.first >= widest - 1.0f)
            texts.addIfNotAlreadyThere (s.second);
    return texts;
}

// Every text of the face, its strip, the advanced section and the save
// dialog, in the boxes the paint code uses now.
std::vector<DrawnText> textsOf (GainAudioProcessorEditor& e, const std::vector<juce::StringArray>& knobValues,
                                SavePresetDialog& dialog)
{
    std::vector<DrawnText> all;
    auto add = [&all] (juce::String where, juce::String text, juce::Font font, juce::Rectangle<float> box,
                       Layout layout = Layout::line) { all.push_back ({ where, text, font, box, layout }); };

    for (int k = 0; k < GainAudioProcessorEditor::numKnobs; ++k)
        if (auto* knob = e.knobs[k].get())
        {
            add ("knob caption", knob->label, knob->textFont (false), knob->textArea(), Layout::fitted);
            for (const auto& value : knobValues[(size_t) k])
                add ("value of " + knob->label, value, knob->textFont (true), knob->textArea(), Layout::fitted);
        }

    for (auto* slider : { e.mixSlider.get(), e.drySlider.get() })
    {
        add ("text slider caption", slider->label, TextSlider::font(), slider->captionBox());
        const auto& range = slider->param->getNormalisableRange();
        for (float v : { range.start, range.end, range.convertFrom0to1 (0.5f) })
            add ("value of " + slider->label, slider->formatValue (v), TextSlider::font(), slider->valueTextBox());
    }

    auto& eq = e.advancedPanel->eqCurve;
    for (const char* word : { "IN", "OUT" })
        add ("EQ strip", word, EqCurve::stripFont(), eq.inOutBox());
    for (const char* word : { "DRY", "WET" })
        add ("EQ strip", word, EqCurve::stripFont(), eq.dryWetBox());

    add ("sync badge", "SYNC", SyncBadge::captionFont(), e.syncBadge.getLocalBounds().toFloat());
    add ("wordmark", "Corvane", e.brandBadge.wordmarkFont(), e.brandBadge.wordmarkArea());
    add ("bypass caption", "BYPASSED", GainAudioProcessorEditor::bypassCaptionFont(), e.bypassCaptionArea());

    for (auto* readout : { &e.inputReadout, &e.outputReadout })
        for (const char* text : { "--", "-inf", "-59.9", "-18.5", "0.0", "12.4", "-100.0" })
            add ("meter readout", text, readout->font(), readout->getLocalBounds().toFloat());

    auto& pill = e.presetBrowser->pill;
    for (const char* text : { "INIT", "INIT*" })
        add ("preset pill", text, PresetPill::textFont(), pill.textArea());

    for (int k = 0; k < AdvancedPanel::numSections; ++k)
        add ("section title", AdvancedPanel::sectionTitle (k), AdvancedPanel::sectionTitleFont(),
             e.advancedPanel->sectionTitleArea (k), Layout::fitted);

    add ("title", "TROB", trob::face::titleFont(), trob::face::titleArea());
    for (const char* digits : { "0", "8", "50", "88", "100" })
    {
        const auto font = trob::face::percentDigitsFont();
        add ("drive percentage", digits, font, { 0.0f, 0.0f, (float) trob::face::textWidth (font, digits), 46.0f });
    }
    const auto sign = trob::face::percentSignFont();
    add ("drive percentage", "%", sign, { 0.0f, 0.0f, (float) trob::face::textWidth (sign, "%"), 46.0f });

    add ("save dialog", "SAVE PRESET", SavePresetDialog::titleFont(), dialog.titleArea().toFloat());
    add ("save dialog", "PRESET NAME", SavePresetDialog::captionFont(), dialog.captionArea().toFloat());
    for (auto* child : dialog.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
        {
            // As LookAndFeel_V4::drawButtonText lays out a button's text.
            const auto font = e.lnf.getTextButtonFont (*button, button->getHeight());
            const int yIndent = std::min (4, button->proportionOfHeight (0.3f));
            const int corner = std::min (button->getHeight(), button->getWidth()) / 2;
            const int fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
            const int left = std::min (fontHeight, 2 + corner / (button->isConnectedOnLeft() ? 4 : 2));
            const int right = std::min (fontHeight, 2 + corner / (button->isConnectedOnRight() ? 4 : 2));
            add ("save dialog button", button->getButtonText(), font,
                 { (float) left, (float) yIndent, (float) (button->getWidth() - left - right),
                   (float) (button->getHeight() - 2 * yIndent) },
                 Layout::fitted);
        }
    return all;
}
} // namespace

TEST (TextFit, EveryTextKeepsAllItsLettersAtEveryScale)
{
    EditorRig rig;
    auto& editor = rig.open();
    ASSERT_NE (editor.advancedPanel, nullptr);
    ASSERT_NE (editor.presetBrowser, nullptr);
    ASSERT_NE (editor.mixSlider, nullptr);
    ASSERT_NE (editor.drySlider, nullptr);

    std::vector<juce::StringArray> knobValues ((size_t) GainAudioProcessorEditor::numKnobs);
    for (int k = 0; k < GainAudioProcessorEditor::numKnobs; ++k)
        if (auto* knob = editor.knobs[k].get())
            knobValues[(size_t) k] = widestValueTexts (*knob);

    juce::Component::SafePointer<SavePresetDialog> dialog (
        SavePresetDialog::openOver (editor, *rig.processor->presetManager, editor.scheme));
    ASSERT_NE (dialog.getComponent(), nullptr);

    for (float scale : { 0.7f, 0.8f, 0.9f, 1.0f, 1.1f, 1.28f, 1.42f, 1.5f, 1.75f, 2.0f, 2.25f, 2.5f })
    {
        SCOPED_TRACE (scale);
        editor.setSize (juce::roundToInt (700.0f * scale), juce::roundToInt (683.0f * scale));
        for (const auto& d : textsOf (editor, knobValues, *dialog))
            EXPECT_TRUE (keepsEveryLetter (d)) << d.where << ": \"" << d.text << "\" is "
                                               << d.font.getStringWidthFloat (d.text) << " wide in a box of "
                                               << d.box.getWidth() << " x " << d.box.getHeight();
    }
    // The dialog goes once its modal state's callback has run.
    dialog->exitModalState (0);
    trob::test::runPostedMessages();
    EXPECT_EQ (dialog.getComponent(), nullptr);
}

// A tooltip wraps its words to the tooltip's width and its box grows to hold
// them; the window's area bounds the box, so it must hold the longest tip whole
// even at the smallest scale.
TEST (TextFit, EveryTooltipFitsTheSmallestWindow)
{
    EditorRig rig;
    auto& editor = rig.open();
    editor.setSize (juce::roundToInt (700.0f * 0.7f), juce::roundToInt (683.0f * 0.7f));

    std::vector<juce::String> tips;
    std::function<void(juce::Component&)> collect = [&] (juce::Component& c)
    {
        if (auto* client = dynamic_cast<juce::TooltipClient*> (&c))
            if (auto tip = client->getTooltip(); tip.isNotEmpty())
                tips.push_back (tip);
        for (auto* child : c.getChildren())
            collect (*child);
    };
    collect (editor);
    ASSERT_GT (tips.size(), 10u);
    // The window's own tip, the drive dial's, shows only under the pointer
    // over the face, which the first paint places.
    trob::test::paintWith (editor.getWidth(), editor.getHeight(), [&] (juce::Graphics& g) { editor.paint (g); });
    tips.push_back (editor.tooltipAt ((editor.faceBounds.getCentre().toFloat() * editor.uiScale).roundToInt()));
    ASSERT_TRUE (tips.back().isNotEmpty());

    const auto window = editor.getLocalBounds();
    const juce::Rectangle<int> unbounded (0, 0, 100000, 100000);
    for (const auto& tip : tips)
    {
        const auto needed = editor.lnf.getTooltipBounds (tip, {}, unbounded);
        const auto given = editor.lnf.getTooltipBounds (tip, {}, window);
        EXPECT_EQ (given.getWidth(), needed.getWidth()) << tip;
        EXPECT_EQ (given.getHeight(), needed.getHeight()) << tip;
    }
}
