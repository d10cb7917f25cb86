// The parameter knob driven by synthetic mouse events on a real processor's
// tree: drag travel, detents, fine steps, the reset glide, typed values and
// the host gestures around each of them.
#include "KnobTestUtil.h"
#include "ParamTree.h"
#include "SchemeLookup.h"

#include "editor/ValueTexts.h"
#include "store/PresetManager.h"
#include "look/Drawing.h"
#include "controls/TrobKnob.h"

#include <cmath>

using namespace trob::test;

namespace
{
// The press lies well below an 80 pixel knob, which leaves room for long upward travel: the 260
// pixel drag still ends at y = 40.
constexpr float kPress = 300.0f; // y of every drag's press; up is positive travel

// Sets up one knob on one parameter and drives it as a user would. The tree is taken by reference
// and has to outlive the rig.
struct KnobRig
{
    KnobRig (juce::AudioProcessorValueTreeState& tree, const juce::String& id, const juce::String& suffix)
        : knob (tree, id, "KNOB", suffix), mouse (knob)
    {
        // The tests' fixed coordinates rely on this size: x = 40 is the middle, y = 30 falls on
        // the dial and y = 66 on the text row.
        knob.setBounds (0, 0, 80, 80);
    }

    // The whole travel arrives in a single drag event, so the result depends on the distance from
    // the press and not on accumulated small moves. A negative distance drags down.
    void dragBy (float up, juce::ModifierKeys mods = {})
    {
        mouse.down ({ 40.0f, kPress }, mods);
        mouse.drag ({ 40.0f, kPress - up }, mods);
        mouse.up ({ 40.0f, kPress - up });
    }

    // Calls the field's return handler directly, so no keyboard focus is needed. The ASSERT leaves
    // only this helper, not the calling test, when no field has opened.
    void typeAndReturn (const juce::String& text)
    {
        knob.showValueEditor();
        ASSERT_NE (knob.valueEditor, nullptr);
        knob.valueEditor->setText (text, false);
        knob.valueEditor->onReturnKey();
    }

    // The knob has to be declared before the mouse, because members are built in this order and
    // the mouse is constructed from the knob.
    TrobKnob knob;
    SyntheticMouse mouse;
};

// Gives a knob the centre-based setup that the shift tests share. The detent's reach lies between
// the travel of 3 pixels (+0.010) and 5 pixels (+0.036) from the centre, which is what the detent
// cases check.
void configureShift (TrobKnob& knob)
{
    knob.setBipolar (true);
    knob.setDecoration (2);
    knob.setDetent (64.0, 0.03150177001953125);
    knob.setDragCurve (2.5);
}
} // namespace

using TrobKnobTest = ProcessorFixture;

// Travel is measured from the press, at 127 / 200 of a unit per pixel. All four moves belong to
// one press, so the host must see exactly one begin and one end, with every change between them.
TEST_F (TrobKnobTest, TwoHundredPixelsSweepTheWholeRangeInOneGesture)
{
    set ("buzz", 0.0f);
    KnobRig rig (tree(), "buzz", "%");
    GestureCounter gestures (parameter ("buzz"));

    rig.mouse.down ({ 40.0f, kPress });
    rig.mouse.drag ({ 40.0f, kPress - 100.0f });
    // Half the travel is 63.5; the tolerance accepts that as well as its rounding up to 64.
    EXPECT_NEAR (get ("buzz"), 64.0f, 0.51f);
    rig.mouse.drag ({ 40.0f, kPress - 200.0f });
    EXPECT_FLOAT_EQ (get ("buzz"), 127.0f);
    rig.mouse.drag ({ 40.0f, kPress - 260.0f });
    EXPECT_FLOAT_EQ (get ("buzz"), 127.0f) << "clamped at the top";
    rig.mouse.drag ({ 40.0f, kPress + 500.0f });
    EXPECT_FLOAT_EQ (get ("buzz"), 0.0f) << "clamped at the bottom";
    rig.mouse.up ({ 40.0f, kPress + 500.0f });

    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);
    // Three moves really change the value (to the middle, to the top, to the bottom). The one to
    // 260 pixels is already clamped at 127 and need not write again.
    EXPECT_GE (gestures.changes, 3);
    EXPECT_EQ (gestures.changesOutsideGesture, 0);
    EXPECT_FALSE (rig.knob.isGestureOpen());
}

// The drag events that follow the right press must find no drag in progress, or the value would
// move while the type-in is open.
TEST_F (TrobKnobTest, RightClickOpensTheTypeInAndStartsNoDrag)
{
    set ("buzz", 10.0f);
    KnobRig rig (tree(), "buzz", "%");
    GestureCounter gestures (parameter ("buzz"));

    rig.mouse.down ({ 40.0f, kPress }, SyntheticMouse::right());
    EXPECT_FALSE (rig.knob.dragging);
    EXPECT_NE (rig.knob.valueEditor, nullptr);
    rig.mouse.drag ({ 40.0f, kPress - 100.0f });
    rig.mouse.up ({ 40.0f, kPress - 100.0f });

    // While the field is open a press is ignored too.
    rig.dragBy (100.0f);
    // Had either attempt been taken as a drag, 100 pixels would have moved the value by about 64
    // from its 10.
    EXPECT_FLOAT_EQ (get ("buzz"), 10.0f);
    EXPECT_EQ (gestures.begins, 0);
}

// Each case starts from a known value, drags without modifiers and checks whether the end point is
// pulled onto the detent. For IN, 3.4 dB of travel is about 14.2 pixels: -3 + 3.4 = 0.4 is within
// 0.5 of zero and snaps, while -3 + 3.8 = 0.8 stays.
TEST_F (TrobKnobTest, CoarseDragsSnapToTheDetent)
{
    struct Case
    {
        const char* id;
        float start;
        float up;        // pixels
        float expected;
        // True where the value must equal the detent bit for bit; false where it only has to be
        // near, since the parameter may round it to its grid.
        bool exact;
    };
    // SHIFT: centre 64 with the 2.5 warp, so a few pixels near the centre
    // move it by hundredths; IN: 48 dB over 200 px, snapping within 0.5 dB.
    const Case cases[] = {
        { "shift", 64.0f, 3.0f, 64.0f, true },       // +0.010 lands on the detent
        { "shift", 64.0f, -3.0f, 64.0f, true },
        { "shift", 64.0f, 5.0f, 64.04f, false },     // +0.036 is just outside it
        { "shift", 64.0f, 10.0f, 64.2f, false },
        { "in_gain", -3.0f, 3.4f / 48.0f * 200.0f, 0.0f, true }, // lands on +0.4 dB
        { "in_gain", -3.0f, 2.6f / 48.0f * 200.0f, 0.0f, true }, // lands on -0.4 dB
        { "in_gain", -3.0f, 3.8f / 48.0f * 200.0f, 0.8f, false },
    };

    for (const auto& c : cases)
    {
        // The value is set before the knob is built, and each case gets a new knob, so no detent
        // or drag state carries over from the case before.
        set (c.id, c.start);
        KnobRig rig (tree(), c.id, juce::String (c.id) == "shift" ? "" : "dB");
        if (juce::String (c.id) == "shift")
            configureShift (rig.knob);
        else
            rig.knob.setDetent (0.0, 0.5);

        rig.dragBy (c.up);
        if (c.exact)
            EXPECT_EQ (get (c.id), c.expected) << c.id << " up " << c.up;
        else
            EXPECT_NEAR (get (c.id), c.expected, 0.006f) << c.id << " up " << c.up;
    }
}

// The figures fit a dial position of (distance from 64 / 64) to the power 1 / 2.5, to which 4
// pixels add 0.04. From 70 that goes from 0.388 to 0.428, or 7.7 from the centre; from 120 it goes
// from 0.948 to 0.988, or 62.1 from the centre.
TEST_F (TrobKnobTest, TheShiftWarpIsFineNearTheCentreAndCoarseNearTheEnds)
{
    KnobRig rig (tree(), "shift", "");
    configureShift (rig.knob);

    set ("shift", 70.0f);
    rig.dragBy (4.0f);
    const float nearCentre = get ("shift") - 70.0f; // about 1.7
    set ("shift", 120.0f);
    rig.dragBy (4.0f);
    const float nearEnd = get ("shift") - 120.0f;   // about 6.1
    EXPECT_GT (nearCentre, 0.0f);
    // An unwarped drag would give two equal distances, so the factor of three fails as soon as the
    // curve is lost.
    EXPECT_GT (nearEnd, 3.0f * nearCentre);
}

// With shift held, travel is divided by 8 and rounded to whole steps: 3 pixels are 0.375 of a step
// and do nothing, -16 pixels are two steps down. The step size depends on the value as well as the
// unit, as the two frequency cases show: 10 Hz at 2000 but 1 Hz at 500.
TEST_F (TrobKnobTest, FineModeStepsEveryEightPixels)
{
    struct Case
    {
        const char* id;
        const char* suffix;
        float start;
        float up;
        float expected;
    };
    const Case cases[] = {
        { "in_gain", "dB", 1.0f, 8.0f, 1.1f },
        { "in_gain", "dB", 1.0f, 4.0f, 1.1f },    // half a step rounds away from zero
        { "in_gain", "dB", 1.0f, 3.0f, 1.0f },
        { "in_gain", "dB", 1.0f, -16.0f, 0.8f },
        { "disp_freq", "Hz", 2000.0f, 8.0f, 2010.0f },
        { "disp_freq", "Hz", 500.0f, 8.0f, 501.0f },
        { "buzz", "%", 10.0f, 8.0f, 11.0f },       // 1 % of 127 snapped to the macro's whole steps
        { "shift", "", 64.0f, 24.0f, 64.03f },     // no formatter: the interval of 0.01
    };

    for (const auto& c : cases)
    {
        set (c.id, c.start);
        // The shift case runs without configureShift, so neither the warp nor the detent plays a
        // part: 24 pixels are three steps of 0.01.
        KnobRig rig (tree(), c.id, c.suffix);
        rig.dragBy (c.up, juce::ModifierKeys::shiftModifier);
        EXPECT_NEAR (get (c.id), c.expected, 0.001f) << c.id << " up " << c.up;
    }
}

// The step has to be large enough to show in the text. With whole numbers, 1.0 + 0.1 still reads
// "1", so the answer is 1.0. A text that stays the same for every value would keep the search
// going, hence the upper limit of 10.
TEST_F (TrobKnobTest, FineStepsFollowTheFormatter)
{
    KnobRig rig (tree(), "in_gain", "dB");
    rig.knob.textFromValue = trob::formatDecibels;
    EXPECT_DOUBLE_EQ (rig.knob.probeFormatterStep (1.0), 0.1);
    rig.knob.textFromValue = [] (double v) { return juce::String (juce::roundToInt (v)); };
    EXPECT_DOUBLE_EQ (rig.knob.probeFormatterStep (1.0), 1.0);
    rig.knob.textFromValue = [] (double) { return juce::String ("same"); };
    EXPECT_DOUBLE_EQ (rig.knob.probeFormatterStep (1.0), 10.0) << "the search always ends";
}

// The press point and start value have to be taken afresh whenever shift goes down or up. Here 50
// pixels coarse give 12 dB; counted again from the old press as fine travel they would be about
// six steps of 0.1, and the value would drop to 0.6 dB.
TEST_F (TrobKnobTest, ShiftMidDragReanchorsWithoutAJump)
{
    set ("in_gain", 0.0f);
    KnobRig rig (tree(), "in_gain", "dB");
    rig.mouse.down ({ 40.0f, kPress });
    rig.mouse.drag ({ 40.0f, kPress - 50.0f });
    const float coarse = get ("in_gain");
    rig.mouse.drag ({ 40.0f, kPress - 50.0f }, juce::ModifierKeys::shiftModifier);
    EXPECT_NEAR (get ("in_gain"), coarse, 0.051f);
    rig.mouse.drag ({ 40.0f, kPress - 58.0f }, juce::ModifierKeys::shiftModifier);
    EXPECT_NEAR (get ("in_gain"), coarse + 0.1f, 0.051f);
    // Shift is released without moving. Measured coarsely from the original press, 58 pixels would
    // be 13.9 dB, so staying near 12.1 shows that this change of mode re-anchors too.
    rig.mouse.drag ({ 40.0f, kPress - 58.0f });
    EXPECT_NEAR (get ("in_gain"), coarse + 0.1f, 0.051f);
    rig.mouse.up ({ 40.0f, kPress - 58.0f });
}

// Normalising a value in a range from 5 to 5 would divide zero by zero. Both the fine and the
// coarse path are tried, since each turns pixels into a value in its own way.
TEST (TrobKnobZeroRange, DragsOnARangeOfZeroLengthLeaveTheValueAlone)
{
    // Declared before the tree, which holds a reference to its processor and so has to be
    // destroyed first.
    TreeOwner owner;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "flat", 1 }, "flat",
                                                             juce::NormalisableRange<float> (5.0f, 5.0f), 5.0f));
    juce::AudioProcessorValueTreeState tree (owner, nullptr, "Test", std::move (layout));

    KnobRig rig (tree, "flat", "");
    GestureCounter counter (tree.getParameter ("flat"));
    rig.dragBy (40.0f, juce::ModifierKeys::shiftModifier);
    rig.dragBy (40.0f);
    EXPECT_TRUE (std::isfinite (rig.knob.slider.getValue()));
    EXPECT_EQ (counter.changes, 0) << "nothing, and no NaN, is written";
    // With no length to measure against, the position falls back to the middle of the dial.
    EXPECT_DOUBLE_EQ (rig.knob.getNormValue(), 0.5);
}

// The glide is stepped by hand: the fake clock is advanced, then the timer callback is called, so
// the checks do not depend on real time.
TEST_F (TrobKnobTest, DoubleClickGlidesToThePresetValueInExactly180Ms)
{
    ScopedFakeClock clock;
    auto& store = *processor->presetManager;
    set ("disp", 37.25f);
    ASSERT_TRUE (store.saveUserPreset ("Glide Target"));
    store.rescan();
    for (int i = 0; i < (int) store.presets.size(); ++i)
        if (store.presets[(size_t) i].name == "Glide Target")
            store.loadPreset (i);
    // Stops the test here if the preset was not saved, listed or loaded, because the next line
    // dereferences the optional.
    ASSERT_TRUE (store.valueInCurrentPreset ("disp").has_value());
    // Read back from the store instead of repeating 37.25, so that the exact comparison at the end
    // uses the very number the knob will be given.
    const float target = *store.valueInCurrentPreset ("disp");

    // Moves the parameter away from the loaded preset, so the glide has a long way to go: from 120
    // down to about 37.
    set ("disp", 120.0f);
    KnobRig rig (tree(), "disp", "%");
    // The knob asks this hook where a double click should lead, passing the parameter's default as
    // the fallback for an id the preset does not hold.
    rig.knob.resetValue = [&store] (const juce::String& id, double fallback)
    {
        const auto v = store.valueInCurrentPreset (id);
        return v ? (double) *v : fallback;
    };
    GestureCounter gestures (parameter ("disp"));

    rig.mouse.doubleClick ({ 40.0f, 30.0f });
    ASSERT_TRUE (rig.knob.glideActive);

    clock.advance (90);
    rig.knob.timerCallback();
    EXPECT_TRUE (rig.knob.isGestureOpen()) << "the glide is one gesture";
    const float half = get ("disp");
    EXPECT_LT (half, 120.0f);
    EXPECT_GT (half, target);
    // Half the time leaves 0.5 cubed, or 0.125, of the way to go. From 120 to 37.25 that is about
    // 47.6.
    EXPECT_NEAR (half, 120.0f + (target - 120.0f) * (1.0f - 0.125f), 0.05f); // ease-out cubic at t = 0.5

    // At 170 of 180 ms the curve is within about 0.015 of the target. It must still count as
    // running, so the end is decided by time and not by closeness.
    clock.advance (80);
    rig.knob.timerCallback();
    EXPECT_TRUE (rig.knob.glideActive);
    EXPECT_NE (get ("disp"), target);

    clock.advance (10);
    rig.knob.timerCallback();
    EXPECT_FALSE (rig.knob.glideActive);
    // Exact equality: the last step has to write the target itself, not a curve value that may be
    // off by a rounding error.
    EXPECT_EQ (get ("disp"), target);
    // Guards the test's own premise: if the target equalled the default, a knob that ignored the
    // preset would pass as well.
    EXPECT_NE (target, parameter ("disp")->convertFrom0to1 (parameter ("disp")->getDefaultValue()));

    EXPECT_FALSE (rig.knob.isGestureOpen());
    EXPECT_EQ (gestures.begins, gestures.ends);
    EXPECT_EQ (gestures.unbalanced, 0);
    EXPECT_EQ (gestures.changesOutsideGesture, 0);
}

// Three glides on one knob, each finished by a single late tick at 180 ms before the next begins.
// Without a hook the default of 0 is used, and an answer of 1.0e9 ends at the range's top of 24.
TEST_F (TrobKnobTest, DoubleClickWithoutAPresetValueGlidesToTheDefaultClamped)
{
    ScopedFakeClock clock;
    set ("in_gain", 12.0f);
    KnobRig rig (tree(), "in_gain", "dB");
    rig.mouse.doubleClick ({ 40.0f, 30.0f });
    clock.advance (180);
    rig.knob.timerCallback();
    EXPECT_EQ (get ("in_gain"), 0.0f);

    rig.knob.resetValue = [] (const juce::String&, double) { return 1.0e9; };
    rig.mouse.doubleClick ({ 40.0f, 30.0f });
    clock.advance (180);
    rig.knob.timerCallback();
    EXPECT_EQ (get ("in_gain"), 24.0f);

    // NaN needs a check of its own, because every ordering comparison with it is false and a plain
    // clamp can let it through.
    rig.knob.resetValue = [] (const juce::String&, double) { return std::nan (""); };
    rig.mouse.doubleClick ({ 40.0f, 30.0f });
    clock.advance (180);
    rig.knob.timerCallback();
    EXPECT_EQ (get ("in_gain"), 0.0f) << "an answer that is no number falls back to the default";
}

// The same gesture has two meanings, chosen by where it lands: y = 66 is in the text row, y = 30
// on the dial starts a glide. The field opens with the formatted value, unit included.
TEST_F (TrobKnobTest, DoubleClickOnTheTextRowOpensTheTypeIn)
{
    KnobRig rig (tree(), "in_gain", "dB");
    rig.mouse.doubleClick ({ 40.0f, 66.0f });
    EXPECT_NE (rig.knob.valueEditor, nullptr);
    EXPECT_FALSE (rig.knob.glideActive);
    EXPECT_EQ (rig.knob.valueEditor->getText(), "0 dB");
}

// Covers units, the k multiplier, clamping and text that must be refused. Percent refers to the
// 127 range, so 50 becomes 63.5. For refused text the expected value equals the one set before,
// and the words nan and inf count as text, unlike 1e999, which is a number too large to hold.
TEST_F (TrobKnobTest, TypedTextBecomesAClampedValueInOneGesture)
{
    struct Case
    {
        const char* id;
        const char* suffix;
        const char* text;
        float before;
        float expected;
    };
    const Case cases[] = {
        { "disp_freq", "Hz", "1.5k", 300.0f, 1500.0f },
        { "disp_freq", "Hz", "1.5 kHz", 300.0f, 1500.0f },
        { "disp_freq", "Hz", "1500 hz", 300.0f, 1500.0f },
        { "disp_freq", "Hz", "2K", 300.0f, 2000.0f },
        { "disp_freq", "Hz", "90000", 300.0f, 18500.0f },
        { "buzz", "%", "50", 10.0f, 64.0f },     // 63.5, snapped to the macro's own step
        { "buzz", "%", "50%", 10.0f, 64.0f },
        { "disp", "%", "50", 10.0f, 63.5f },     // the continuous macro keeps the half
        { "in_gain", "dB", "-3 dB", 5.0f, -3.0f },
        { "in_gain", "dB", "99 dB", 5.0f, 24.0f },
        { "in_gain", "dB", "-99999999999999999999999", 5.0f, -24.0f },
        { "in_gain", "dB", "1e999", 5.0f, 24.0f }, // infinity lands on the range end
        { "in_gain", "dB", "-1e99999999999", 5.0f, -24.0f },
        { "disp_freq", "Hz", "5e4294967297", 2000.0f, 18500.0f }, // an exponent past int's range is still huge
        // Text without a number leaves the value alone.
        { "in_gain", "dB", "", 5.0f, 5.0f },
        { "in_gain", "dB", "db", 5.0f, 5.0f },
        { "in_gain", "dB", "nan", 5.0f, 5.0f },
        { "in_gain", "dB", "inf", 5.0f, 5.0f },
        { "in_gain", "dB", " - ", 5.0f, 5.0f },
    };

    for (const auto& c : cases)
    {
        set (c.id, c.before);
        KnobRig rig (tree(), c.id, c.suffix);
        GestureCounter gestures (parameter (c.id));
        rig.typeAndReturn (c.text);
        EXPECT_FLOAT_EQ (get (c.id), c.expected) << c.id << " \"" << c.text << "\"";
        EXPECT_EQ (rig.knob.valueEditor, nullptr);
        EXPECT_EQ (gestures.begins, gestures.ends);
        EXPECT_EQ (gestures.unbalanced, 0);
        // Refused text may open no gesture at all, so the check allows zero or one; the equality
        // above makes sure that an opened one is closed.
        EXPECT_LE (gestures.begins, 1);
        EXPECT_EQ (gestures.changesOutsideGesture, 0);
        // Lets jobs posted while the field closed run before this case's knob is destroyed and the
        // next one is built.
        pumpMessages();
    }
}

// The steps share one knob, and the order matters: the NaN step expects the 64.03 left by the
// typed 0.2. A parser's NaN is dropped, whereas its negative infinity is clamped to the bottom of
// the range.
TEST_F (TrobKnobTest, TheKnobsOwnParserIsClampedAndNeverWritesANaN)
{
    set ("shift", 64.0f);
    KnobRig rig (tree(), "shift", "");
    configureShift (rig.knob);
    rig.knob.valueFromText = [] (const juce::String& t) { return trob::parseShift (t, false); };
    rig.knob.textFromValue = [] (double v) { return trob::formatShift (v, false); };

    rig.typeAndReturn ("250");
    EXPECT_FLOAT_EQ (get ("shift"), 79.75f);
    rig.typeAndReturn ("0.2");
    EXPECT_NEAR (get ("shift"), 64.03f, 0.0051f) << "just outside OFF, on the 0.01 grid";

    rig.knob.valueFromText = [] (const juce::String&) { return std::nan (""); };
    rig.typeAndReturn ("12");
    EXPECT_NEAR (get ("shift"), 64.03f, 0.0051f);
    rig.knob.valueFromText = [] (const juce::String&) { return -HUGE_VAL; };
    rig.typeAndReturn ("12");
    EXPECT_FLOAT_EQ (get ("shift"), 0.0f);
}

// Cancelling has to remove both the field and the watcher for outside presses; a watcher left
// behind could still post a commit for text the user gave up.
TEST_F (TrobKnobTest, EscapeLeavesTheValueAndNoWatcher)
{
    set ("in_gain", 5.0f);
    KnobRig rig (tree(), "in_gain", "dB");
    GestureCounter gestures (parameter ("in_gain"));
    rig.knob.showValueEditor();
    rig.knob.valueEditor->setText ("-12", false);
    rig.knob.valueEditor->onEscapeKey();
    EXPECT_EQ (rig.knob.valueEditor, nullptr);
    EXPECT_EQ (rig.knob.outsideClick, nullptr);
    pumpMessages();
    EXPECT_FLOAT_EQ (get ("in_gain"), 5.0f);
    EXPECT_EQ (gestures.begins, 0);
    EXPECT_EQ (rig.knob.getNumChildComponents(), 1) << "only the hidden slider is left";
}

// Four things ask for a commit here: the posted outside press, two returns and the loss of focus.
// The first return to run wins and the others must find nothing left to do, or the host would see
// further gestures.
TEST_F (TrobKnobTest, ReturnThenFocusLossAndAnOutsideClickCommitOnce)
{
    set ("in_gain", 5.0f);
    KnobRig rig (tree(), "in_gain", "dB");
    const PressElsewhere outside;
    GestureCounter gestures (parameter ("in_gain"));

    rig.knob.showValueEditor();
    // Kept as a raw pointer because the knob's own pointer is cleared by the first return. The
    // field object must survive until the queue runs, since its handlers are called again below
    // and a handler may not destroy the object it runs in.
    auto* field = rig.knob.valueEditor.get();
    field->setText ("-6", false);
    rig.knob.outsideClick->mouseDown (outside.event()); // posts a commit
    field->onReturnKey();
    field->onReturnKey();
    field->onFocusLost();
    pumpMessages();

    EXPECT_FLOAT_EQ (get ("in_gain"), -6.0f);
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);
    EXPECT_EQ (rig.knob.getNumChildComponents(), 1) << "the closed field is gone after the posted job";
}

// A posted commit has to remember which field it was meant for. If it took whichever field is open
// when it runs, it would write -12 and close B while the user is still typing.
TEST_F (TrobKnobTest, AStaleOutsideClickCommitLeavesANewerFieldOpen)
{
    set ("in_gain", 5.0f);
    KnobRig rig (tree(), "in_gain", "dB");
    const PressElsewhere outside;

    rig.knob.showValueEditor();
    rig.knob.valueEditor->setText ("-6", false);
    rig.knob.outsideClick->mouseDown (outside.event());                       // posted for field A
    rig.knob.valueEditor->onReturnKey();                                      // A commits at once

    rig.knob.showValueEditor();                                               // field B opens
    ASSERT_NE (rig.knob.valueEditor, nullptr);
    rig.knob.valueEditor->setText ("-12", false);
    pumpMessages();                                                           // A's posted commit runs

    EXPECT_NE (rig.knob.valueEditor, nullptr) << "B stays open";
    EXPECT_FLOAT_EQ (get ("in_gain"), -6.0f);

    // B's own outside click still commits B.
    rig.knob.outsideClick->mouseDown (outside.event());
    pumpMessages();
    EXPECT_EQ (rig.knob.valueEditor, nullptr);
    EXPECT_FLOAT_EQ (get ("in_gain"), -12.0f);
}

// The watcher is handed a press whose component is the field itself, and it has to tell this from
// a press elsewhere. Otherwise placing the caret with the mouse would close the field.
TEST_F (TrobKnobTest, APressInsideTheFieldPostsNothing)
{
    set ("in_gain", 5.0f);
    KnobRig rig (tree(), "in_gain", "dB");
    rig.knob.showValueEditor();
    auto* field = rig.knob.valueEditor.get();
    field->setText ("-6", false);
    SyntheticMouse inField (*field);
    rig.knob.outsideClick->mouseDown (inField.event (field->getLocalBounds().getCentre().toFloat(), {}, 1));
    pumpMessages();
    EXPECT_EQ (rig.knob.valueEditor.get(), field);
    EXPECT_FLOAT_EQ (get ("in_gain"), 5.0f);
}

// The inner block destroys the knob while its commit is still queued, so the job has to notice
// that the knob is gone. The expected 5 also shows that destroying an open field does not commit
// its text.
TEST_F (TrobKnobTest, APostedCommitOutlivingItsKnobDoesNothing)
{
    set ("in_gain", 5.0f);
    const PressElsewhere outside;
    {
        KnobRig rig (tree(), "in_gain", "dB");
        rig.knob.showValueEditor();
        rig.knob.valueEditor->setText ("-6", false);
        rig.knob.outsideClick->mouseDown (outside.event());
    }
    pumpMessages();
    EXPECT_FLOAT_EQ (get ("in_gain"), 5.0f);
}

// The unit is chosen by magnitude before rounding, which is why 999.6 reads "1000 Hz" while 1000
// reads "1 kHz", and why -1500 also goes to kHz. Trailing zeros are dropped.
TEST (TrobKnobText, ValueTexts)
{
    EXPECT_EQ (TrobKnob::formatHz (1500.0), "1.5 kHz");
    EXPECT_EQ (TrobKnob::formatHz (4000.0), "4 kHz");
    EXPECT_EQ (TrobKnob::formatHz (12250.0), "12.25 kHz");
    EXPECT_EQ (TrobKnob::formatHz (1000.0), "1 kHz");
    EXPECT_EQ (TrobKnob::formatHz (20000.0), "20 kHz");
    EXPECT_EQ (TrobKnob::formatHz (999.6), "1000 Hz");
    EXPECT_EQ (TrobKnob::formatHz (440.4), "440 Hz");
    EXPECT_EQ (TrobKnob::formatHz (-1500.0), "-1.5 kHz");
}

// Decibels have two decimals unless they are close to a whole number, which is then shown bare:
// 2.96 becomes "3 dB" but 2.94 stays. For percent, 53 of 127 is 41.7 and reads "42%".
TEST_F (TrobKnobTest, BuiltInValueTextBySuffix)
{
    struct Case
    {
        const char* id;
        const char* suffix;
        float value;
        const char* text;
    };
    const Case cases[] = {
        { "in_gain", "dB", 2.9f, "2.90 dB" }, { "in_gain", "dB", 3.0f, "3 dB" }, { "in_gain", "dB", -3.0f, "-3 dB" },
        { "in_gain", "dB", 1.3f, "1.30 dB" }, { "buzz", "%", 53.0f, "42%" },     { "disp_freq", "Hz", 1500.0f, "1.5 kHz" },
        { "tight", "", 40.0f, "40" },
    };
    for (const auto& c : cases)
    {
        set (c.id, c.value);
        KnobRig rig (tree(), c.id, c.suffix);
        EXPECT_EQ (rig.knob.formatValue(), c.text) << c.id;
    }

    // Off the parameter grid: the two-decimal form and its rounding.
    KnobRig rig (tree(), "shift", "dB");
    // Sets the slider directly and without notification, so the text is formatted from exactly
    // this number and the parameter is not written.
    rig.knob.slider.setValue (2.94, juce::dontSendNotification);
    EXPECT_EQ (rig.knob.formatValue(), "2.94 dB");
    rig.knob.slider.setValue (2.96, juce::dontSendNotification);
    EXPECT_EQ (rig.knob.formatValue(), "3 dB");
}

TEST_F (TrobKnobTest, TooltipAndPointerPosition)
{
    TrobKnob knob (tree(), "buzz", "FUZZ", "%");
    knob.setTooltipText ("Adds some fuzzy noise to your sound");
    EXPECT_EQ (knob.getTooltip(), "FUZZ - Adds some fuzzy noise to your sound");
    TrobKnob bare (tree(), "shift", "SHIFT", "");
    EXPECT_EQ (bare.getTooltip(), "SHIFT");

    // The skewed position follows the parameter's own mapping.
    set ("disp_freq", 4000.0f);
    TrobKnob freq (tree(), "disp_freq", "FREQ", "Hz");
    // By default the position is linear in the value: 3930 / 18430, or about 0.213. The skewed
    // mode below puts the same 4000 Hz at the middle.
    EXPECT_LT (std::abs (freq.getNormValue() - (4000.0 - 70.0) / (18500.0 - 70.0)), 1e-6);
    freq.setSkewedPosition (true);
    EXPECT_NEAR (freq.getNormValue(), 0.5, 1e-4);

    // An unknown id leaves the knob without a parameter. Press, drag and double click must all
    // cope with that and start nothing.
    TrobKnob missing (tree(), "no_such_id", "NONE", "");
    EXPECT_EQ (missing.getParameter(), nullptr);
    SyntheticMouse mouse (missing);
    mouse.down ({ 10.0f, 100.0f });
    mouse.drag ({ 10.0f, 0.0f });
    mouse.up ({ 10.0f, 0.0f });
    mouse.doubleClick ({ 10.0f, 10.0f });
    EXPECT_FALSE (missing.glideActive);
}

//==============================================================================
namespace
{
// Knob centre and arc radius of the default geometry in an 80 px wide knob.
constexpr float kR = 28.5f;
constexpr float kCx = 40.0f;
// About 30.98, a little below the radius plus the margin of 1.5. The pixel probes below depend on
// this matching the knob's layout.
constexpr float kCy = kR + 1.5f + 0.0345f * kR;

// Sum of the three channel differences, from 0 for equal colours to 765 for black against white.
// Alpha is left out.
int distance (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
}

// Angles run clockwise from 12 o'clock, hence sine for x and minus cosine for y, which grows
// downwards. Angle 0 at distance kR reads pixel (40, 2).
juce::Colour at (const juce::Image& image, float angle, float distance)
{
    return image.getPixelAt (juce::roundToInt (kCx + std::sin (angle) * distance),
                             juce::roundToInt (kCy - std::cos (angle) * distance));
}

// How near the arc ring at this angle comes to a colour (the stroke is two
// pixels wide, so the ring is searched across its width).
int arcDistanceTo (const juce::Image& image, float angle, juce::Colour colour)
{
    // Larger than any possible distance, so the first sample replaces it.
    int best = 1 << 20;
    for (float r = kR - 1.5f; r <= kR + 1.5f; r += 0.5f)
        best = std::min (best, distance (at (image, angle, r), colour));
    return best;
}

// The value arc's gradient colour at an angle.
juce::Colour valueColourAt (const cvn::ColorScheme& scheme, float angle)
{
    // The gradient runs horizontally across the arc: the leftmost point gives 0 and the primary
    // colour, 12 o'clock gives 0.5, the rightmost point gives 1 and the secondary colour.
    const float t = (std::sin (angle) * kR + kR) / (2.0f * kR);
    return scheme.primary.interpolatedWith (scheme.secondary, t);
}
} // namespace

TEST_F (TrobKnobTest, PaintsArcPointerAndBodyOnDarkAndLightSchemes)
{
    const float pi = juce::MathConstants<float>::pi;
    for (const char* name : { "RELAY", "PRISM" })
    {
        const auto* found = schemeNamed (name);
        ASSERT_NE (found, nullptr) << name;
        const auto& scheme = *found;
        const bool light = cvn::ui::isLightScheme (scheme);
        EXPECT_EQ (light, juce::String (name) == "PRISM");

        KnobRig rig (tree(), "in_gain", "dB");
        rig.knob.setScheme (&scheme);
        const juce::Colour background = scheme.bg;

        struct Position
        {
            float value;
            float angle;
        };
        // Filled by the first position and compared against by the other two, so the minimum has
        // to stay first in the list.
        int distanceAtMinimum = 0;
        for (const Position pos : { Position { -24.0f, -0.75f * pi }, Position { 0.0f, 0.0f }, Position { 24.0f, 0.75f * pi } })
        {
            set ("in_gain", pos.value);
            const auto image = paintComponent (rig.knob, background);

            // The value arc (from the left end) covers the upper left only once
            // the value has left the minimum.
            const float probe = -0.25f * pi;
            const int toValue = arcDistanceTo (image, probe, valueColourAt (scheme, probe));
            // The arc is thinner than the track it covers, so its pixels are
            // blends: the test asks for a clear move towards its colour.
            if (pos.value <= -24.0f)
                distanceAtMinimum = toValue;
            else
                EXPECT_LT (toValue, distanceAtMinimum - 60) << name << " " << pos.value << ": value arc";

            // The pointer points at the value angle: its middle is primary-ish,
            // the opposite side of the inner disc is not.
            const float s = 0.712f * kR / 60.0f;
            const auto onPointer = at (image, pos.angle, 33.0f * s);
            const auto opposite = at (image, pos.angle + pi, 33.0f * s);
            EXPECT_TRUE (closeTo (onPointer, scheme.primary, 60)) << name << " " << pos.value << " " << onPointer.toString();
            EXPECT_FALSE (closeTo (opposite, scheme.primary, 60)) << name << " " << pos.value;

            // The body ring, below the centre where nothing else is drawn.
            const auto body = at (image, pi + 0.3f, 0.81f * kR);
            const auto expectedBody = scheme.bg.interpolatedWith (scheme.text, light ? 0.015f : 0.05f);
            EXPECT_TRUE (closeTo (body, expectedBody, 4)) << name << " body " << body.toString();
        }
    }
}

// The arc has to run between 12 o'clock and the value on either side, and vanish at 0 dB. At -12
// dB it spans -0.375 pi to 0, so -0.2 pi is covered while -0.5 pi lies beyond the value and 0.2 pi
// on the other side.
TEST_F (TrobKnobTest, BipolarArcStartsAtTwelveOClock)
{
    const auto& scheme = *cvn::getScheme (0);
    KnobRig rig (tree(), "in_gain", "dB");
    rig.knob.setScheme (&scheme);
    rig.knob.setBipolar (true);
    const float pi = juce::MathConstants<float>::pi;
    const auto arc = [&] (const juce::Image& image, float angle)
    { return arcDistanceTo (image, angle, valueColourAt (scheme, angle)) < 30; };

    set ("in_gain", 0.0f);
    auto image = paintComponent (rig.knob, scheme.bg);
    EXPECT_FALSE (arc (image, -0.1f * pi));
    EXPECT_FALSE (arc (image, 0.1f * pi));

    set ("in_gain", -12.0f); // pointer at -3/8 pi
    image = paintComponent (rig.knob, scheme.bg);
    EXPECT_TRUE (arc (image, -0.2f * pi)) << "from the value up to 12 o'clock";
    EXPECT_FALSE (arc (image, -0.5f * pi));
    EXPECT_FALSE (arc (image, 0.2f * pi));

    set ("in_gain", 12.0f);
    image = paintComponent (rig.knob, scheme.bg);
    EXPECT_TRUE (arc (image, 0.2f * pi)) << "from 12 o'clock up to the value";
    EXPECT_FALSE (arc (image, -0.2f * pi));
}

// Text and arrows share the row, so the arrows must be fully gone once the hover fade has ended.
// The fade runs on the fake clock and needs a timer callback after each advance to take effect.
TEST_F (TrobKnobTest, HoverShowsTheValueAndHidesTheShiftArrows)
{
    ScopedFakeClock clock;
    const auto& scheme = *cvn::getScheme (0);
    set ("shift", 64.0f);
    KnobRig rig (tree(), "shift", "");
    configureShift (rig.knob);
    rig.knob.setScheme (&scheme);
    rig.knob.setGeometry (28.5f, 60.0f, 15.0f, 15.0f);
    EXPECT_FLOAT_EQ (rig.knob.layout().labelTop, 60.0f);

    // The arrows sit left and right of the text row, at cx -+ R.
    const juce::Rectangle<int> leftArrow (40 - 29 - 4, 60, 8, 15);
    const auto idle = paintComponent (rig.knob, scheme.bg);
    EXPECT_GT (countPixelsUnlike (idle.getClippedImage (leftArrow), scheme.bg, 40), 4);

    rig.mouse.enter ({ 40.0f, 30.0f });
    clock.advance (90);
    rig.knob.timerCallback();
    EXPECT_FLOAT_EQ (rig.knob.hoverAnim.value(), 1.0f);
    const auto hovered = paintComponent (rig.knob, scheme.bg);
    EXPECT_EQ (countPixelsUnlike (hovered.getClippedImage (leftArrow), scheme.bg, 40), 0);

    rig.mouse.exit ({ 40.0f, 30.0f });
    clock.advance (90);
    rig.knob.timerCallback();
    // The second tick gives the knob a pass in which the fade has already ended, after which the
    // timer must have stopped.
    rig.knob.timerCallback();
    EXPECT_FALSE (rig.knob.isTimerRunning()) << "the timer stops once nothing moves";
}

// The tolerance of 0 means that a single touched pixel counts, so the 0.004 glow has to be skipped
// altogether and not merely drawn faintly.
TEST (TrobKnobGlow, NothingAtOrBelowTheThreshold)
{
    juce::Path pointer;
    pointer.addRoundedRectangle (37.0f, 10.0f, 6.0f, 30.0f, 3.0f);
    const auto none = paintWith (80, 60, [&] (juce::Graphics& g) { TrobKnob::drawPointerGlow (g, pointer, juce::Colours::red, 28.5f, 0.004f); });
    EXPECT_EQ (countPixelsUnlike (none, juce::Colours::transparentBlack, 0), 0);
    const auto weak = paintWith (80, 60, [&] (juce::Graphics& g) { TrobKnob::drawPointerGlow (g, pointer, juce::Colours::red, 28.5f, 0.3f); });
    const auto strong = paintWith (80, 60, [&] (juce::Graphics& g) { TrobKnob::drawPointerGlow (g, pointer, juce::Colours::red, 28.5f, 1.0f); });
    EXPECT_GT (countPixelsUnlike (weak, juce::Colours::transparentBlack, 0), 0);
    // The pointer shape ends at x = 43, so x = 45 samples the halo outside it, where strength
    // shows as alpha.
    EXPECT_GT (strong.getPixelAt (45, 25).getAlpha(), weak.getPixelAt (45, 25).getAlpha());
}
