// The processor and its preset store: the first instance seeds the factory
// presets and starts on "Default"; every load ends with the chains back at
// their designed state, the load guard lowered and the mode swap's reference
// taken from the loaded preset.
#include <gtest/gtest.h>

#include "ParamTree.h"
#include "engine/PluginProcessor.h"
#include "engine/ProcessorTestUtil.h"
#include "store/PresetManager.h"
#include "store/TrobPrefs.h"

namespace
{
TEST (ProcessorPresets, FirstInstanceSeedsAndStartsOnDefault)
{
    GainAudioProcessor p;
    ASSERT_NE (p.presetManager, nullptr);
    EXPECT_GE (PresetManager::getPresetDir().getNumberOfChildFiles (juce::File::findFiles, "*.xml"), 6);
    ASSERT_GE (p.presetManager->currentIndex, 0);
    EXPECT_EQ (p.presetManager->presets[static_cast<size_t> (p.presetManager->currentIndex)].name, "Default");
    EXPECT_FALSE (p.loadingFlag.load());
}

TEST (ProcessorPresets, ALoadRestoresChainDefaultsAndTakesTheModeWithoutASwap)
{
    GainAudioProcessor p;
    auto& store = *p.presetManager;
    const auto rackGain = [&] { return p.chainParams.getRawParameterValue ("util_gain")->load(); };
    const float designed = rackGain();
    trob::test::setParam (p.chainParams, "util_gain", 10.0f);

    // A user preset that switches SHIFT to sync mode at a value of its own.
    auto state = store.buildPreset ({ { "shift_sync", 1.0f }, { "shift", 100.0f } });
    ASSERT_TRUE (store.writePresetFile ("Synced", state));
    store.rescan();
    int index = -1;
    for (size_t i = 0; i < store.presets.size(); ++i)
        if (store.presets[i].name == "Synced")
            index = static_cast<int> (i);
    ASSERT_GE (index, 0);

    store.loadPreset (index);
    EXPECT_FALSE (p.loadingFlag.load());
    EXPECT_TRUE (p.shiftSyncMode.load()) << "the loaded mode is the next swap's reference";
    EXPECT_FLOAT_EQ (p.apvts.getRawParameterValue ("shift")->load(), 100.0f) << "no swap ran during the load";
    EXPECT_FLOAT_EQ (rackGain(), designed) << "the chain tree is back at its designed state";
}

// The start scheme and the visual-effect settings come from the preferences.
// A preset load (made in the editor) changes what the host saves, so the host
// hears its session changed; a state the host itself restores does not.
TEST (ProcessorPresets, ALoadTellsTheHostAndARestoreDoesNot)
{
    GainAudioProcessor p;
    auto& store = *p.presetManager;
    ASSERT_GE (store.presets.size(), 2u);
    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    trob::test::StateEditSpy host (p);

    store.loadPreset (1);
    EXPECT_EQ (host.count, 1) << "a preset load";

    p.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    EXPECT_EQ (host.count, 1) << "a restore from the host";
}

TEST (ProcessorPresets, StartSettingsComeFromThePreferences)
{
    struct Case { const char* themeName; int vfxHz; bool vfx; int scheme; int frameHz; };
    for (const auto& c : { Case { "heat", 100, false, 2, 60 }, Case { "", -3, true, 0, 0 }, Case { "VOID", 12, true, 1, 12 } })
    {
        {
            const juce::SharedResourcePointer<TrobPrefs> prefs;
            prefs->set (trob::prefs::themeName, juce::String (c.themeName));
            prefs->set (trob::prefs::vfxHz, c.vfxHz);
            prefs->set (trob::prefs::vfxEnabled, c.vfx);
        }
        GainAudioProcessor p;
        EXPECT_EQ (p.activeSchemeIndex.load(), c.scheme) << c.themeName;
        EXPECT_EQ (p.vfxFrameHz, c.frameHz) << c.vfxHz;
        EXPECT_EQ (p.vfxEnabled, c.vfx);
    }
}
} // namespace
