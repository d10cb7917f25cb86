// Preset-load glides with the window open: continuous parameters glide from
// their old to their new value over 180 ms (ease-out cubic), switches and
// choices jump, the glide never marks the preset modified, and a glide keeps
// running across a wrap of a 32-bit millisecond counter.
#include "EditorTestUtil.h"
#include "UiTestUtil.h"

using trob::test::EditorRig;

namespace
{
// The store sees parameter changes once the tree has them.
bool modifiedAfterFlush (GainAudioProcessor& p)
{
    juce::ignoreUnused (p.apvts.copyState());
    return p.presetManager->modified;
}

struct GlideRig : EditorRig
{
    trob::test::ScopedFakeClock clock;
    GainAudioProcessorEditor* window = nullptr;
    int preset = -1;

    explicit GlideRig (juce::int64 startMs = 1000000) : clock (startMs)
    {
        setPlain ("mix", 100.0f);
        setPlain ("in_gain", 0.0f);
        setPlain ("in_hp_slope", 0.0f);
        setPlain ("bypass", 0.0f);
        preset = addPreset ("Glide Target", { { "mix", 40.0f }, { "in_gain", -12.0f }, { "in_hp_slope", 2.0f },
                                              { "bypass", 1.0f } });
        window = &open();
    }
    void step (juce::int64 ms)
    {
        clock.advance (ms);
        window->advanceParamGlides();
    }
};

TEST (PresetGlides, ContinuousParametersGlideSwitchesAndChoicesJump)
{
    GlideRig rig;
    rig.processor->presetManager->loadPreset (rig.preset);

    EXPECT_FLOAT_EQ (rig.plain ("mix"), 100.0f) << "right after the load the old value";
    EXPECT_NEAR (rig.plain ("in_gain"), 0.0f, 1.0e-4f);
    EXPECT_FLOAT_EQ (rig.plain ("bypass"), 1.0f) << "a switch takes the preset's value at once";
    EXPECT_FLOAT_EQ (rig.plain ("in_hp_slope"), 2.0f) << "a choice takes the preset's value at once";
    EXPECT_EQ (rig.window->paramGlides.size(), 2u);

    rig.step (90);
    EXPECT_NEAR (rig.plain ("mix"), 100.0f - 0.875f * 60.0f, 0.05f);
    EXPECT_NEAR (rig.plain ("in_gain"), -0.875f * 12.0f, 0.05f);
    EXPECT_FLOAT_EQ (rig.plain ("bypass"), 1.0f);

    rig.step (90);
    EXPECT_FLOAT_EQ (rig.plain ("mix"), 40.0f);
    EXPECT_FLOAT_EQ (rig.plain ("in_gain"), -12.0f);
    EXPECT_TRUE (rig.window->paramGlides.empty());
}

TEST (PresetGlides, GlidesNeverMarkThePresetModified)
{
    GlideRig rig;
    auto& store = *rig.processor->presetManager;
    store.loadPreset (rig.preset);
    EXPECT_FALSE (modifiedAfterFlush (*rig.processor));
    for (int i = 0; i < 12; ++i)
    {
        rig.step (16);
        EXPECT_FALSE (modifiedAfterFlush (*rig.processor)) << "tick " << i;
    }
    rig.step (100);
    EXPECT_FALSE (modifiedAfterFlush (*rig.processor));

    rig.setPlain ("mix", 55.0f); // the user's own change
    EXPECT_TRUE (modifiedAfterFlush (*rig.processor));
}

TEST (PresetGlides, AUserChangeDuringAGlideStillCounts)
{
    GlideRig rig;
    rig.processor->presetManager->loadPreset (rig.preset);
    rig.step (16);
    rig.setPlain ("wd_wide", 90.0f);
    rig.step (16); // the glide step hands the pending change to the store first
    EXPECT_TRUE (modifiedAfterFlush (*rig.processor));
}

TEST (PresetGlides, TwoLoadsWithinTheGlideKeepOneGlidePerParameter)
{
    GlideRig rig;
    auto& store = *rig.processor->presetManager;
    // Listed after the first, so the first one's index stays.
    const int back = rig.addPreset ("Zz Glide Back", { { "mix", 100.0f }, { "in_gain", 0.0f } });
    store.loadPreset (rig.preset);
    rig.step (90);
    const float midMix = rig.plain ("mix");
    store.loadPreset (back);
    ASSERT_EQ (rig.window->paramGlides.size(), 2u);
    EXPECT_NEAR (rig.plain ("mix"), midMix, 0.05f) << "the second glide starts where the first stood";
    rig.step (180);
    EXPECT_FLOAT_EQ (rig.plain ("mix"), 100.0f);
    EXPECT_TRUE (rig.window->paramGlides.empty());
}

TEST (PresetGlides, AnUnchangedLoadStartsNoGlide)
{
    GlideRig rig;
    auto& store = *rig.processor->presetManager;
    store.loadPreset (rig.preset);
    rig.step (200);
    store.loadPreset (rig.preset);
    EXPECT_TRUE (rig.window->paramGlides.empty());
}

TEST (PresetGlides, AGlideRunsOnAcrossAThirtyTwoBitCounterWrap)
{
    // Starts 50 ms before 2^32 ms; a 32-bit counter would wrap mid-glide.
    GlideRig rig ((juce::int64 (1) << 32) - 50);
    rig.processor->presetManager->loadPreset (rig.preset);
    for (int i = 0; i < 12; ++i)
        rig.step (16);
    rig.step (16);
    EXPECT_FLOAT_EQ (rig.plain ("mix"), 40.0f);
    EXPECT_TRUE (rig.window->paramGlides.empty());
}
} // namespace
