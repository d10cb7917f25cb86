// The processor and its preset store: the first instance seeds the factory
// presets and starts on "Default"; every load ends with the chains back at
// their designed state, the load guard lowered and the mode swap's reference
// taken from the loaded preset.
#include <gtest/gtest.h>

#include "CharacterTexts.h"
#include "ParamTree.h"
#include "PostedMessages.h"
#include "StateBlock.h"
#include "engine/PluginProcessor.h"
#include "engine/ProcessorTestUtil.h"
#include "store/PresetManager.h"
#include "store/TrobPrefs.h"

#include <thread>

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

namespace
{
juce::MemoryBlock stateOf (GainAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

void restore (GainAudioProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
}

int indexOf (const PresetManager& store, const juce::String& name)
{
    for (size_t i = 0; i < store.presets.size(); ++i)
        if (store.presets[i].name == name)
            return static_cast<int> (i);
    return -1;
}

// What the strip shows: the current name, with "*" while modified.
juce::String shownName (const PresetManager& store)
{
    return store.currentName() + (store.modified ? "*" : "");
}
} // namespace

// A session saved with a preset loaded comes back with that preset current:
// unmodified when its values are the preset's, with "*" when they differ,
// whether the parameter tree has copied the restored values yet or not.
TEST (ProcessorPresets, ASessionBringsBackTheLoadedPresetsName)
{
    struct Case
    {
        const char* what;
        const char* change; // a parameter moved after the load, or none
        float value;
        const char* shown;
    };
    const Case cases[] {
        { "unchanged", nullptr, 0.0f, "Crispy Lungs" },
        { "mix moved", "mix", 37.0f, "Crispy Lungs*" },
        { "only the drive moved", "trob", 120.0f, "Crispy Lungs" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::MemoryBlock saved;
        {
            GainAudioProcessor session;
            auto& store = *session.presetManager;
            store.loadPreset (indexOf (store, "Crispy Lungs"));
            if (c.change != nullptr)
                trob::test::setParam (session.apvts, c.change, c.value);
            saved = stateOf (session);
        }

        GainAudioProcessor reopened; // starts on "Default", as a new instance does
        auto& store = *reopened.presetManager;
        ASSERT_EQ (shownName (store), "Default");
        restore (reopened, saved);
        EXPECT_EQ (shownName (store), juce::String (c.shown));
        reopened.apvts.copyState(); // the tree's own copy of the restored values
        EXPECT_EQ (shownName (store), juce::String (c.shown)) << "after the tree took the values";
        EXPECT_EQ (store.currentIndex, indexOf (store, "Crispy Lungs"));
    }
}

// A user preset whose file name holds any character (a control character,
// U+FFFF, a lone surrogate, XML's specials): loaded, a knob moved, the
// session saved and reopened in a fresh instance, every parameter comes back
// and the preset is current again, modified; saved again, the state is the
// same. Such a name made the whole state unreadable, every parameter lost.
TEST (ProcessorPresets, APresetNamedWithAnyCharacterComesBackWithTheSession)
{
    {
        GainAudioProcessor seeding;
    }
    const auto dir = PresetManager::getPresetDir();
    const auto factory = dir.getChildFile ("Crispy Lungs.xml");
    ASSERT_TRUE (factory.existsAsFile());
    for (const auto& [what, text] : trob::test::charactersOfEveryKind())
    {
        SCOPED_TRACE (what);
        const auto name = "User " + text.removeCharacters ("/");
        const auto file = dir.getChildFile (name + ".xml");
        ASSERT_TRUE (factory.copyFileTo (file));

        juce::MemoryBlock saved;
        std::vector<float> values;
        {
            GainAudioProcessor session;
            auto& store = *session.presetManager;
            const int index = indexOf (store, name);
            ASSERT_GE (index, 0) << "the preset is listed";
            store.loadPreset (index);
            trob::test::setParam (session.apvts, "mix", 37.0f);
            saved = stateOf (session);
            for (auto* param : session.getParameters())
                values.push_back (param->getValue());
        }

        GainAudioProcessor reopened;
        restore (reopened, saved);
        const auto parameters = reopened.getParameters();
        ASSERT_EQ ((size_t) parameters.size(), values.size());
        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_EQ (parameters[(int) i]->getValue(), values[i]) << parameters[(int) i]->getName (64);
        EXPECT_EQ (trob::test::bytesOf (shownName (*reopened.presetManager)), trob::test::bytesOf (name + "*"));
        EXPECT_TRUE (stateOf (reopened) == saved) << "saved again, the state differs";
        ASSERT_TRUE (file.deleteFile());
    }
}

// A name no preset has any more shows as modified and stays in the session;
// a state without a name (older versions, other writers) restores as before;
// a name is text to show, never a path, and is kept to a bounded length.
TEST (ProcessorPresets, ARestoredPresetNameIsOnlyEverCompared)
{
    juce::MemoryBlock saved;
    {
        GainAudioProcessor session;
        auto& store = *session.presetManager;
        ASSERT_TRUE (store.saveUserPreset ("Gone Soon"));
        saved = stateOf (session);
    }
    ASSERT_TRUE (PresetManager::getPresetDir().getChildFile ("Gone Soon.xml").deleteFile());

    GainAudioProcessor reopened;
    auto& store = *reopened.presetManager;
    restore (reopened, saved);
    EXPECT_EQ (store.currentIndex, -1);
    EXPECT_EQ (shownName (store), "Gone Soon*");
    const auto again = stateOf (reopened);
    const auto againXml = juce::AudioProcessor::getXmlFromBinary (again.getData(), static_cast<int> (again.getSize()));
    ASSERT_NE (againXml, nullptr);
    EXPECT_EQ (againXml->getStringAttribute ("presetName"), "Gone Soon") << "saved again, the session still names it";
    store.loadPreset (indexOf (store, "Plasma Cannon"));
    EXPECT_EQ (shownName (store), "Plasma Cannon");

    // No name: the current preset stays what it was, and the values the state
    // brought mark it modified once the tree takes them, as before.
    auto older = juce::AudioProcessor::getXmlFromBinary (saved.getData(), static_cast<int> (saved.getSize()));
    ASSERT_NE (older, nullptr);
    older->removeAttribute ("presetName");
    older->setAttribute ("mix", 12.0);
    juce::MemoryBlock olderBlock;
    juce::AudioProcessor::copyXmlToBinary (*older, olderBlock);
    restore (reopened, olderBlock);
    EXPECT_EQ (shownName (store), "Plasma Cannon");
    reopened.apvts.copyState();
    EXPECT_EQ (shownName (store), "Plasma Cannon*");

    // Hostile names: paths, control characters, a long text (within the bound on a state's size).
    const auto before = PresetManager::getPresetDir().findChildFiles (juce::File::findFiles, true, "*").size();
    const struct { juce::String name; juce::String shown; } hostile[] {
        { "../../../../tmp/evil", "../../../../tmp/evil*" },
        { "Crispy\nLungs\t", "CrispyLungs*" },
        { juce::String::repeatedString ("x", 100000), juce::String::repeatedString ("x", 255) + "*" },
        { "   ", "Plasma Cannon" }, // blank: as if there were no name
    };
    for (const auto& h : hostile)
    {
        store.loadPreset (indexOf (store, "Plasma Cannon"));
        restore (reopened, trob::test::withAttributes (stateOf (reopened), { { "presetName", h.name.toRawUTF8() } }));
        EXPECT_EQ (shownName (store), h.shown) << h.name.substring (0, 40);
    }
    EXPECT_EQ (PresetManager::getPresetDir().findChildFiles (juce::File::findFiles, true, "*").size(), before);
    EXPECT_FALSE (juce::File ("/tmp/evil.xml").exists());
}

// The preset list is read again each time it opens: a loaded preset whose
// file has gone stays named, with the star, and the session saved from then
// on comes back with that name.
TEST (ProcessorPresets, APresetWhoseFileWentBeforeTheListOpenedStaysNamedInTheSession)
{
    juce::MemoryBlock saved;
    {
        GainAudioProcessor session;
        auto& store = *session.presetManager;
        ASSERT_TRUE (store.saveUserPreset ("Gone2"));
        ASSERT_TRUE (PresetManager::getPresetDir().getChildFile ("Gone2.xml").deleteFile());
        store.rescan(); // what opening the list does first
        EXPECT_EQ (shownName (store), "Gone2*");
        saved = stateOf (session);
    }

    GainAudioProcessor reopened;
    restore (reopened, saved);
    EXPECT_EQ (shownName (*reopened.presetManager), "Gone2*");
}

// Some wrappers restore on a host thread: the store takes the name on the
// message thread, and a state saved in between already names the preset. An
// instance that goes before the hand-over runs never receives it.
TEST (ProcessorPresets, ARestoreOnAHostThreadHandsTheNameToTheMessageThread)
{
    juce::MemoryBlock saved;
    {
        GainAudioProcessor session;
        session.presetManager->loadPreset (indexOf (*session.presetManager, "Kaboom Casserole"));
        saved = stateOf (session);
    }

    GainAudioProcessor reopened;
    auto& store = *reopened.presetManager;
    std::thread host ([&] { restore (reopened, saved); });
    host.join();
    EXPECT_EQ (store.nameForState(), "Kaboom Casserole");
    trob::test::runPostedMessages();
    EXPECT_EQ (shownName (store), "Kaboom Casserole");

    // A load made after the restore, before its name arrived, stays.
    std::thread later ([&] { restore (reopened, saved); });
    later.join();
    store.loadPreset (indexOf (store, "Stick of Dynamite"));
    trob::test::runPostedMessages();
    EXPECT_EQ (shownName (store), juce::String ("Stick of Dynamite"));
    EXPECT_EQ (store.nameForState(), juce::String ("Stick of Dynamite"));

    {
        GainAudioProcessor shortLived;
        std::thread other ([&] { restore (shortLived, saved); });
        other.join();
        // The instance goes with its hand-over still on the way.
        ASSERT_EQ (shortLived.presetManager->nameForState(), "Kaboom Casserole");
        ASSERT_EQ (shownName (*shortLived.presetManager), "Default");
    }
    trob::test::runPostedMessages(); // the dropped hand-over does not run
    EXPECT_EQ (shownName (store), juce::String ("Stick of Dynamite")) << "nor reaches another instance";
    EXPECT_EQ (store.nameForState(), juce::String ("Stick of Dynamite"));
}
