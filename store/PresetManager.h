// The preset store: one XML file per preset in the user's preset folder,
// listed factory presets first, loaded into and saved from the host-visible
// parameter tree, with a flag that tells whether the sound has been changed.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

class PresetManager : public juce::ValueTree::Listener,
                      private juce::AsyncUpdater
{
public:
    struct Preset
    {
        juce::String name; // the file name without ".xml"; the preset's identity
        juce::ValueTree state;
        bool isFactory = false;
    };

    // userParameterIds: the host parameters whose changes mark the current
    // preset modified (the processor hands in its user parameter list).
    // Seeds the factory presets on a first run, scans the folder and starts
    // listening to the tree; loads nothing.
    PresetManager (juce::AudioProcessorValueTreeState& apvts, juce::StringArray userParameterIds);
    ~PresetManager() override;

    static juce::File getPresetDir();
    static int factoryOrderOf (const juce::String& name);

    // True when a file named after `name` stays directly inside the preset
    // folder: no separators, no "..", not empty, not a home-relative path.
    static bool isUsablePresetName (const juce::String& name);

    // The longest name a preset file can carry in the preset folder's file
    // system, with room for the writer's temporary file beside it.
    static int maxNameLength();

    // The name a save keeps of what was typed: only the characters a preset
    // name may hold, trimmed.
    static juce::String cleanedName (const juce::String& typed);

    // Names that differ only in letter case are the same preset. The existing
    // preset, factory ones included, that a save under `typed` would replace,
    // under the name it keeps ("My Bass 1" for "my bass 1", "Default" for
    // "Default"); empty when no preset of that name in any case exists.
    juce::String existingPresetFor (const juce::String& typed) const;

    // Lists the folder again and finds the current preset by its name; when its
    // file has gone, the name stays current as one no preset has, modified.
    void rescan();
    bool writePresetFile (const juce::String& name, const juce::ValueTree& state) const;
    juce::ValueTree buildPreset (std::initializer_list<std::pair<const char*, float>> values) const;
    std::optional<float> valueInCurrentPreset (const juce::String& id) const;
    void loadPreset (int index);

    // Saves under the cleaned name, or over the preset whose name differs
    // from it only in case, keeping that preset's name. False, with the
    // reason in lastSaveFailure, when nothing was saved.
    bool saveUserPreset (const juce::String& name);

    enum class SaveFailure
    {
        none,
        noUsableCharacters, // nothing left of the name once cleaned
        nameTooLong,        // longer than maxNameLength()
        notWritten          // the file system refused the file
    };
    SaveFailure lastSaveFailure = SaveFailure::none;

    // The preset a new instance starts with: turns an older "defaultState"
    // preference holding a parameter tree into the preset "My Default" (or
    // "My Default 2" and so on, never over an existing preset), then loads "defaultPreset"
    // when it names a listed preset, else the first of the list. The owner
    // calls it once its callbacks are in place.
    void loadStartupPreset();

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    // The name a saved state keeps of the current preset: the loaded
    // preset's, or the one a restore brought that no preset has; empty when
    // nothing is current. Safe on any thread.
    juce::String nameForState() const;

    // A restored state named the preset that was current when it was saved
    // (untrusted text; it is only ever compared with the list). Once the
    // restored values are in place, the preset of that exact name becomes the
    // current one, unmodified when the values equal its own and modified when
    // they differ (failing that, the preset named so once control characters
    // are left out); a name no preset has shows, without them, as current and
    // modified. Runs
    // at once on the message thread and is handed to it from any other.
    void restoreCurrentPreset (const juce::String& savedName);

    // Drops a hand-over of restoreCurrentPreset that has not run yet (teardown).
    void cancelPendingRestore() { cancelPendingUpdate(); }

    // The longest name a restore takes; longer text is cut to it.
    static constexpr int maxRestoredNameLength = 255;

    // Shown when no listed preset is current: the name a restore brought, or
    // the current preset had, that no preset has any more (always modified);
    // empty otherwise.
    juce::String missingPresetName;

    // What the preset strip reads as the current preset's name: the listed
    // preset's, else missingPresetName.
    juce::String currentName() const;

    juce::AudioProcessorValueTreeState& apvts;
    std::vector<Preset> presets;
    int currentIndex = -1;
    bool modified = false;
    bool isLoading = false;

    // Before a load, the owner's handler runs first and then onPresetWillLoad,
    // so a handler the editor assigns never displaces the owner's guard.
    std::function<void()> onOwnerPresetWillLoad;
    std::function<void()> onModifiedChanged;
    std::function<void()> onPresetWillLoad;
    std::function<void()> onPresetLoaded;

private:
    void seedFactoryPresets();
    void migrateLegacyDefaultState();
    bool isMigratableState (const juce::ValueTree& tree) const;
    juce::String freeLegacyDefaultName() const;
    juce::ValueTree copyOfCurrentState() const;
    void setPresetValue (juce::ValueTree& tree, const char* id, float value) const;
    void handleAsyncUpdate() override;
    void adoptRestoredName (const juce::String& saved);
    bool holdsCurrentValues (const Preset& preset) const;
    // Copies currentName() where nameForState() reads it.
    void publishCurrentName();

    mutable juce::CriticalSection nameLock; // guards the three members below
    juce::String publishedName;
    juce::String pendingRestoredName;
    bool restorePending = false;

    const juce::StringArray userParameterIds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetManager)
};
