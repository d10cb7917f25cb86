// The editor window over a real processor: opening and closing it many times
// leaves the preset store calling nothing of it and the processor's load
// guard intact; the initial size follows the preferences; the knob set, the
// brand badge's bypass click and the MIX reset to the current preset.
#include "EditorTestUtil.h"
#include "UiTestUtil.h"

using trob::test::EditorRig;

namespace
{
// Records whether the processor's load guard was raised while a preset
// replaced the parameters.
struct GuardWatcher : juce::AudioProcessorValueTreeState::Listener
{
    // Registration and removal are paired with the watcher's lifetime, so the processor must
    // outlive it.
    explicit GuardWatcher (GainAudioProcessor& p) : processor (p) { processor.apvts.addParameterListener ("mix", this); }
    ~GuardWatcher() override { processor.apvts.removeParameterListener ("mix", this); }
    // Runs inside the parameter change, while the load is still under way; reading the flag after
    // the load would come too late. Each call overwrites the result, so the last change of mix
    // decides it.
    void parameterChanged (const juce::String&, float) override { raisedDuringLoad = processor.loadingFlag.load(); }
    GainAudioProcessor& processor;
    // Stays false if mix never changes, so a load meant to be observed has to move mix.
    bool raisedDuringLoad = false;
};

// Each round loads one preset with the window open and the other after it has closed. The first
// shows the window's callbacks in place, the second that the store works without them and that the
// processor's own guard does not depend on a window.
TEST (EditorWindow, FiftyOpeningsLeaveTheStoreCallingNothingOfTheWindow)
{
    EditorRig rig;
    auto& store = *rig.processor->presetManager;
    // The two mix values differ so that switching from one preset to the other is a real parameter
    // change, which the watcher needs in order to be called.
    const int a = rig.addPreset ("Mix A", { { "mix", 30.0f } });
    const int b = rig.addPreset ("Mix B", { { "mix", 70.0f } });

    for (int round = 0; round < 50; ++round)
    {
        rig.open();
        EXPECT_TRUE (store.onPresetWillLoad != nullptr);
        EXPECT_TRUE (store.onModifiedChanged != nullptr);
        store.loadPreset (round % 2 == 0 ? a : b); // with the window open
        rig.close();

        // Asserted rather than expected: a callback left behind could reach into the destroyed
        // editor on the next load, so the test stops here instead.
        ASSERT_TRUE (store.onPresetWillLoad == nullptr) << "round " << round;
        ASSERT_TRUE (store.onModifiedChanged == nullptr) << "round " << round;
        GuardWatcher watcher (*rig.processor);
        // The indices swap each round, so this load brings the other mix value: round 0 loads 30
        // and then 70 here, round 1 loads 70 and then 30.
        store.loadPreset (round % 2 == 0 ? b : a); // after it closed
        ASSERT_TRUE (watcher.raisedDuringLoad) << "the processor's guard ran on the load, round " << round;
        // The guard must also come down again once the load has returned.
        EXPECT_FALSE (rig.processor->loadingFlag.load());
    }
}

TEST (EditorWindow, FiftyOpeningsWithoutAPresetStore)
{
    EditorRig rig;
    // Removed before the first opening, so the editor is both built and destroyed with no store to
    // attach to or detach from.
    rig.processor->presetManager.reset();
    for (int round = 0; round < 50; ++round)
    {
        auto& editor = rig.open();
        // With no store to ask, the caller's fallback comes back. 12.5 differs from mix's default
        // of 100, so the two cannot be confused.
        EXPECT_EQ (editor.presetResetValue ("mix", 12.5), 12.5);
        rig.close();
    }
}

// The store has a single slot for each callback, and the newer window takes them over. A closing
// window may therefore clear them just when they are still its own.
TEST (EditorWindow, ASecondWindowKeepsItsSlotsWhenTheFirstCloses)
{
    EditorRig rig;
    auto& store = *rig.processor->presetManager;
    // Built directly because the rig holds one editor at a time, and opening another through it
    // would replace the first.
    auto first = std::make_unique<GainAudioProcessorEditor> (*rig.processor);
    auto second = std::make_unique<GainAudioProcessorEditor> (*rig.processor);
    first.reset();
    EXPECT_TRUE (store.onPresetWillLoad != nullptr);
    EXPECT_TRUE (store.onModifiedChanged != nullptr);
    second.reset();
    EXPECT_TRUE (store.onPresetWillLoad == nullptr);
    EXPECT_TRUE (store.onModifiedChanged == nullptr);
}

TEST (EditorWindow, ASyncPresetKeepsItsShiftValueWithTheWindowOpen)
{
    EditorRig rig;
    trob::test::ScopedFakeClock clock;
    // Start in free mode at 40, so the preset has to change both the switch and the value, and the
    // switch's change happens while shift still has a way to go.
    rig.setPlain ("shift_sync", 0.0f);
    rig.setPlain ("shift", 40.0f);
    const int synced = rig.addPreset ("Synced", { { "shift_sync", 1.0f }, { "shift", 100.0f } });
    auto& editor = rig.open();

    rig.processor->presetManager->loadPreset (synced);
    // Checked before the clock moves: the switch does not glide, unlike the continuous values.
    EXPECT_FLOAT_EQ (rig.plain ("shift_sync"), 1.0f) << "the switch takes its value at once";
    // 15 steps of 16 ms make 240 ms, enough for the glides to finish. The value must arrive at the
    // preset's 100 without being altered by the change of mode.
    for (int step = 0; step < 15; ++step)
    {
        clock.advance (16);
        editor.advanceParamGlides();
    }
    EXPECT_TRUE (editor.paramGlides.empty());
    EXPECT_FLOAT_EQ (rig.plain ("shift"), 100.0f);
    EXPECT_FLOAT_EQ (rig.plain ("shift_sync"), 1.0f);
}

TEST (EditorWindow, InitialSizeFollowsThePreferences)
{
    struct Case
    {
        // setOpen tells whether the preference is stored at all; open is the state the window
        // should then show. The first case stores nothing and still expects an open section.
        bool setOpen, open;
        double scale; // 0: not stored
        int w, h, minH, maxH;
    };
    // The size is the 700 x 683 or 700 x 358 design times the scale, rounded: 683 * 1.3 = 887.9
    // gives 888. The scale is held between 0.7 and 2.5, so 0.1 opens 490 wide. The height limits
    // drop their fraction instead of rounding it: closed at 0.7 is 250.6, which gives a window
    // height of 251 but a minimum of 250, and 683 * 2.5 = 1707.5 gives a maximum of 1707.
    const Case cases[] = {
        { false, true, 0.0, 700, 683, 478, 1707 },
        { true, false, 1.0, 700, 358, 250, 895 },
        { true, true, 1.3, 910, 888, 478, 1707 },
        { true, false, 1.3, 910, 465, 250, 895 },
        { true, true, 0.1, 490, 478, 478, 1707 },
        { true, false, 0.1, 490, 251, 250, 895 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("open " + juce::String ((int) c.open) + " scale " + juce::String (c.scale));
        // A fresh rig for each case gives it its own home, so a preference stored by one case does
        // not carry over to the next.
        EditorRig rig;
        if (c.setOpen)
            rig.prefs->set (trob::prefs::advancedOpen, c.open);
        if (c.scale > 0.0)
            rig.prefs->set (trob::prefs::editorScale, c.scale);
        // Opened after the preferences are stored, because the editor takes its initial size and
        // section state from them while it is being built.
        auto& editor = rig.open();
        EXPECT_EQ (editor.getWidth(), c.w);
        EXPECT_EQ (editor.getHeight(), c.h);
        auto* limits = editor.getConstrainer();
        ASSERT_NE (limits, nullptr);
        EXPECT_EQ (limits->getMinimumWidth(), 490);
        EXPECT_EQ (limits->getMaximumWidth(), 1750);
        EXPECT_EQ (limits->getMinimumHeight(), c.minH);
        EXPECT_EQ (limits->getMaximumHeight(), c.maxH);
        // The ratio comes from the unscaled design size, so rounding the scaled height does not
        // shift it.
        EXPECT_DOUBLE_EQ (limits->getFixedAspectRatio(), 700.0 / (c.open ? 683.0 : 358.0));
        EXPECT_EQ (editor.advancedOpen, c.open);
        EXPECT_EQ (editor.advancedToggle.open, c.open);
        ASSERT_NE (editor.advancedPanel, nullptr) << "the panel exists open or closed";
        EXPECT_EQ (editor.advancedPanel->isVisible(), c.open);
        EXPECT_EQ (editor.screenGlass->isVisible(), c.open);
    }
}

TEST (EditorWindow, KnobTable)
{
    struct Row
    {
        const char* id;
        const char* label;
        const char* tooltip;
        bool shown;
    };
    // Row order is the editor's knob order, and the numeric indices further down rely on it: 1 is
    // WIDE, 4 SHIFT, 7 SPEED and 9 IN. A knob added or moved in the editor needs the same change
    // here. The four filter knobs exist but stay hidden even with the advanced section open.
    const Row rows[GainAudioProcessorEditor::numKnobs] = {
        { "buzz", "FUZZ", "FUZZ - Adds some fuzzy noise to your sound", true },
        { "wd_wide", "WIDE", "WIDE - Gives your sound some stereo width", true },
        { "disp", "AMOUNT", "AMOUNT - Smears sharp hits into a deep swooping tail", true },
        { "disp_freq", "FREQ", "FREQ - Where that swoop sits", true },
        { "shift", "SHIFT", "SHIFT - Slides the whole sound up or down for a metallic wobble", true },
        { "shift_freq", "X OVER", "X OVER - Keeps everything below this out of the wobble", true },
        { "ts_amount", "AMOUNT", "AMOUNT - Sharpens or softens the attack of every hit", true },
        { "ts_speed", "SPEED", "SPEED - How fast the envelope of the transient shaper takes to complete", true },
        { "tight", "TIGHT", "TIGHT - Tightens up reverbs or long tails - low is a slow fade, high cuts it off", true },
        { "in_gain", "IN", "IN - Level going into the plugin", true },
        { "out_gain", "OUT", "OUT - Level coming out of the plugin", true },
        { "in_hp", "IN HP", "IN HP - Cuts the lows before the effects", false },
        { "in_lp", "IN LP", "IN LP - Cuts the highs before the effects", false },
        { "out_hp", "OUT HP", "OUT HP - Cuts the lows on the way out", false },
        { "out_lp", "OUT LP", "OUT LP - Cuts the highs on the way out", false },
    };
    EditorRig rig;
    auto& editor = rig.open(); // advanced section open by default
    for (int i = 0; i < GainAudioProcessorEditor::numKnobs; ++i)
    {
        SCOPED_TRACE (rows[i].id);
        auto* knob = editor.knobs[i].get();
        ASSERT_NE (knob, nullptr);
        ASSERT_NE (knob->getParameter(), nullptr);
        EXPECT_EQ (knob->getParameter()->getParameterID(), rows[i].id);
        EXPECT_EQ (knob->label, rows[i].label);
        EXPECT_EQ (knob->getTooltip(), rows[i].tooltip);
        EXPECT_EQ (knob->isVisible(), rows[i].shown);
        // The knobs are children of the editor itself, not of the advanced panel they appear on.
        EXPECT_EQ (knob->getParentComponent(), &editor);
    }
    // The value texts the window hands to four knobs.
    rig.setPlain ("in_gain", -6.0f);
    EXPECT_EQ (editor.knobs[9]->textFromValue (-6.0), "-6.0 dB");
    EXPECT_EQ (editor.knobs[7]->textFromValue (45.25), "45.3 %");
    rig.setPlain ("shift_sync", 0.0f);
    // The same 95.5 reads as hertz here and as a division below, so the knob's text function has
    // to consult the switch at each call rather than when the window is built.
    EXPECT_EQ (editor.knobs[4]->textFromValue (95.5), "+500 Hz");
    rig.setPlain ("shift_sync", 1.0f);
    EXPECT_EQ (editor.knobs[4]->textFromValue (95.5), "+1/8.");
    EXPECT_NEAR (editor.knobs[4]->valueFromText ("1/4"), 88.868423, 1.0e-4);
    EXPECT_FALSE (editor.driveSlider.isVisible());
    // Compared by address: the curve must be wired to this processor's own tap and solo mode, not
    // to copies.
    EXPECT_EQ (editor.advancedPanel->eqCurve.tap, &rig.processor->spectrumTap);
    EXPECT_EQ (editor.advancedPanel->eqCurve.soloModeTarget, &rig.processor->soloMode);
    // The panel begins where the closed window ends, and 358 + 325 makes the open height of 683.
    EXPECT_EQ (editor.advancedPanel->getBounds(), juce::Rectangle<int> (0, 358, 700, 325));
    EXPECT_EQ (editor.syncBadge.getTooltip(), "SYNC - Locks the wobble to your project tempo");
    // The first paint places the dial's face.
    trob::test::paintWith (editor.getWidth(), editor.getHeight(), [&] (juce::Graphics& g) { editor.paint (g); });
    EXPECT_EQ (editor.tooltipAt (editor.faceBounds.getCentre()),
               "TROB - The main macro: saturators, an overdrive, drum busses, multiband compressors, a chorus and EQ "
               "in series. Denser and heavier as it rises");
    EXPECT_EQ (editor.tooltipAt ({ 5, 5 }), "") << "the window's own tip is the dial's only";
}

TEST (EditorWindow, WideSetsTheParticleDirectionOnlyWhenItFlips)
{
    EditorRig rig;
    // Set before opening, so the editor starts with the narrow direction and the later change to
    // 10 is a real flip.
    rig.setPlain ("wd_wide", 0.0f);
    auto& editor = rig.open();
    EXPECT_FALSE (editor.particles.outward);
    // Three placeholder charges make a clearing visible; an empty list would look the same either
    // way.
    editor.particles.charges.resize (3);
    rig.setPlain ("wd_wide", 10.0f);
    // The synchronous notification runs the slider's listeners before the call returns, so the
    // checks need no message loop.
    editor.knobs[1]->getSlider().setValue (10.0, juce::sendNotificationSync);
    EXPECT_TRUE (editor.particles.outward);
    EXPECT_TRUE (editor.particles.charges.empty());
    editor.particles.charges.resize (3);
    // From 10 to 20 the width stays above zero, so the direction is the same and the refilled
    // charges must survive.
    editor.knobs[1]->getSlider().setValue (20.0, juce::sendNotificationSync);
    EXPECT_EQ (editor.particles.charges.size(), 3u) << "an unchanged direction leaves the particles alone";
}

TEST (EditorWindow, BrandBadgeClickFlipsBypass)
{
    EditorRig rig;
    auto& editor = rig.open();
    auto* bypass = rig.processor->apvts.getParameter ("bypass");
    // Starting at the midpoint, the first click must land on a full 1 and not on some in-between
    // value; the second goes back to 0.
    bypass->setValueNotifyingHost (0.5f);
    trob::test::SyntheticMouse mouse (editor.brandBadge);
    const auto centre = editor.brandBadge.getLocalBounds().getCentre().toFloat();
    mouse.click (centre);
    EXPECT_FLOAT_EQ (bypass->getValue(), 1.0f);
    EXPECT_TRUE (editor.bypassEngaged());
    mouse.click (centre);
    EXPECT_FLOAT_EQ (bypass->getValue(), 0.0f);
    EXPECT_FALSE (editor.bypassEngaged());
}

TEST (EditorWindow, DoubleClickOnMixReturnsToTheCurrentPresetsValue)
{
    EditorRig rig;
    auto& editor = rig.open();
    trob::test::ScopedFakeClock clock;
    const int preset = rig.addPreset ("Mix Forty", { { "mix", 40.0f } });
    rig.processor->presetManager->loadPreset (preset);
    // Loading with the window open lets mix glide to its new value. Half a second in a single step
    // finishes that, so no glide is left to pull mix away from the 85 set next.
    clock.advance (500);
    editor.advanceParamGlides();
    rig.setPlain ("mix", 85.0f);

    auto& mix = *editor.mixSlider;
    ASSERT_NE (mix.scheme, nullptr);
    // Left of the value area: the caption.
    const auto caption = mix.captionBox().getCentre();
    // Makes sure the point really is on the caption side, so that the double click tests the reset
    // and not whatever the value area does with it.
    ASSERT_FALSE (mix.valueArea().contains (caption));
    trob::test::SyntheticMouse (mix).doubleClick (caption);
    EXPECT_NEAR (rig.plain ("mix"), 40.0f, 1.0e-4f);

    // Without a current preset the default.
    rig.processor->presetManager->currentIndex = -1;
    rig.setPlain ("mix", 85.0f);
    trob::test::SyntheticMouse (mix).doubleClick (caption);
    EXPECT_NEAR (rig.plain ("mix"), 100.0f, 1.0e-4f);
}

TEST (EditorWindow, FactoryReturnsTheDesignedWindow)
{
    EditorRig rig;
    EXPECT_TRUE (rig.processor->hasEditor());
    // The caller owns what the factory returns. Declared after the rig, the editor is destroyed
    // before the processor it refers to.
    std::unique_ptr<juce::AudioProcessorEditor> editor (rig.processor->createEditor());
    EXPECT_NE (dynamic_cast<GainAudioProcessorEditor*> (editor.get()), nullptr);
    EXPECT_EQ (editor->getWidth(), 700);
}
} // namespace
