// Preset files, their listing order, loading and saving, first-run seeding of
// the factory presets and the choice of the preset a new instance starts with.
#include "store/PresetManager.h"

#include "store/FactoryPresets.h"
#include "store/NumberText.h"
#include "store/ParamIds.h"
#include "store/SafeXml.h"
#include "store/TrobPrefs.h"
#include "store/UserFolders.h"

#include <algorithm>
#include <cmath>

#if ! JUCE_WINDOWS
 #include <unistd.h>
#endif

namespace
{
const juce::Identifier kParametersType { "Parameters" };
const juce::Identifier kParamType { "PARAM" };
const juce::Identifier kIdProperty { "id" };
const juce::Identifier kValueProperty { "value" };

constexpr const char* kPresetExtension = ".xml";
constexpr const char* kPresetWildcard = "*.xml";
constexpr const char* kLegacyDefaultName = "My Default";
constexpr const char* kSaveNameCharacters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 _-()[]";

// The longest file name most file systems take, in bytes, when the folder
// does not tell.
constexpr long kUsualMaxFileNameBytes = 255;
// The framework writes a preset to "<name>_temp<eight hex digits>.xml" first;
// three more bytes leave room for the number it adds when that name is taken.
constexpr int kTemporaryNameExtraBytes = 5 + 8 + 4 + 3;

// Non-factory presets sort after every factory order.
constexpr int kUserPresetSortKey = 1000;

// The drive macro is played, not designed: moving it never dirties a preset.
constexpr const char* kDriveMacroId = trob::ids::trob;

juce::Array<juce::File> listPresetFiles (const juce::File& dir)
{
    if (dir.getFullPathName().isEmpty() || ! dir.isDirectory())
        return {};

    return dir.findChildFiles (juce::File::findFiles, false, kPresetWildcard);
}

juce::StringArray presetFileNames (const juce::File& dir)
{
    juce::StringArray names;
    for (const auto& file : listPresetFiles (dir))
        names.add (file.getFileNameWithoutExtension());
    return names;
}

bool containsIgnoringCase (const juce::StringArray& names, const juce::String& name)
{
    return std::any_of (names.begin(), names.end(),
                        [&] (const juce::String& n) { return n.compareIgnoreCase (name) == 0; });
}

// The name of the file a save under `cleaned` writes: a file of exactly that
// name, else one whose name differs only in case (its name kept), else the
// cleaned name itself.
juce::String savedNameFor (const juce::String& cleaned, const juce::StringArray& onDisk)
{
    if (onDisk.contains (cleaned))
        return cleaned;
    for (const auto& existing : onDisk)
        if (existing.compareIgnoreCase (cleaned) == 0)
            return existing;
    return cleaned;
}

// The number a value's text reads as, so the parameter tree that loads it
// never reads outside text itself; nothing for a text that reads as no finite
// number ("nan", "inf"), so loading gives that parameter its default instead
// of a value the sound cannot take.
std::optional<double> presetValueOf (const juce::String& text)
{
    const auto value = trob::text::readFiniteDouble (text);
    if (value.has_value() && std::isfinite (static_cast<float> (*value)))
        return value;
    return std::nullopt;
}

// The tree of a parameter-state XML text, or invalid for anything else: text
// out of the reader's size and depth bounds, XML that is not well-formed, or
// another root element. Only what the parameter tree reads is taken, the
// "PARAM" entries with their "id" and "value", by the names the program
// knows: no other name of the file becomes a juce::Identifier (see
// trob::xml::attributeOf).
juce::ValueTree parameterTreeOf (const std::optional<trob::xml::Element>& xml)
{
    if (! xml.has_value() || xml->name != kParametersType.toString())
        return {};

    juce::ValueTree tree (kParametersType);
    for (const auto& child : xml->children)
    {
        if (child.name != kParamType.toString())
            continue;
        juce::ValueTree entry (kParamType);
        if (const auto* id = trob::xml::attributeOf (child, kIdProperty))
            entry.setProperty (kIdProperty, *id, nullptr);
        if (const auto* text = trob::xml::attributeOf (child, kValueProperty))
            if (const auto value = presetValueOf (*text))
                entry.setProperty (kValueProperty, *value, nullptr);
        tree.appendChild (entry, nullptr);
    }
    return tree;
}

// True when every child element is a "PARAM" entry with nothing inside it.
bool holdsOnlyPlainEntries (const trob::xml::Element& xml)
{
    return std::all_of (xml.children.begin(), xml.children.end(), [] (const trob::xml::Element& child) {
        return child.name == kParamType.toString() && child.children.empty();
    });
}

juce::ValueTree readPresetTree (const juce::File& file)
{
    return parameterTreeOf (trob::xml::parseBoundedFile (file));
}

// Two values closer than this share of their parameter's range are the same
// setting: a state and a preset file keep the same float in decimal text.
constexpr float kSameValueTolerance = 1.0e-5f;

// The text without control characters.
juce::String printableName (const juce::String& text)
{
    juce::String kept;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c >= 0x20 && c != 0x7f)
            kept += juce::String::charToString (c);
    }
    return kept;
}

int sortKeyOf (const PresetManager::Preset& preset)
{
    const int order = PresetManager::factoryOrderOf (preset.name);
    return order >= 0 ? order : kUserPresetSortKey;
}
} // namespace

PresetManager::PresetManager (juce::AudioProcessorValueTreeState& tree, juce::StringArray userIds)
    : apvts (tree), userParameterIds (std::move (userIds))
{
    seedFactoryPresets();
    rescan();
    apvts.state.addListener (this);
}

PresetManager::~PresetManager()
{
    cancelPendingUpdate();
    apvts.state.removeListener (this);
    onOwnerPresetWillLoad = nullptr;
    onModifiedChanged = nullptr;
    onPresetWillLoad = nullptr;
    onPresetLoaded = nullptr;
    presets.clear();
}

juce::File PresetManager::getPresetDir()
{
    const auto dir = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                         .getChildFile (trob::folders::kPresetMaker)
                         .getChildFile (trob::folders::kProduct)
                         .getChildFile ("Presets");
    if (! dir.exists())
        dir.createDirectory();
    return dir;
}

int PresetManager::factoryOrderOf (const juce::String& name)
{
    const auto& factory = trob::factoryPresets();
    for (int i = 0; i < (int) factory.size(); ++i)
        if (name == factory[(size_t) i].name)
            return i;
    return -1;
}

bool PresetManager::isUsablePresetName (const juce::String& name)
{
    if (name.isEmpty() || name.containsAnyOf ("/\\") || name.contains (".."))
        return false;

    // A leading "~" would make the framework read the name as a home folder path.
    if (name.startsWithChar ('~'))
        return false;

    const auto dir = getPresetDir();
    return dir.getChildFile (name + kPresetExtension).getParentDirectory() == dir;
}

int PresetManager::maxNameLength()
{
    long nameMax = kUsualMaxFileNameBytes;
#if ! JUCE_WINDOWS
    const long reported = ::pathconf (getPresetDir().getFullPathName().toRawUTF8(), _PC_NAME_MAX);
    if (reported > 0)
        nameMax = std::min (reported, kUsualMaxFileNameBytes * 16);
#endif
    // Cleaned names are ASCII, so one character is one byte.
    return std::max (1, static_cast<int> (nameMax) - kTemporaryNameExtraBytes);
}

juce::String PresetManager::cleanedName (const juce::String& typed)
{
    return typed.retainCharacters (kSaveNameCharacters).trim();
}

juce::String PresetManager::existingPresetFor (const juce::String& typed) const
{
    const auto cleaned = cleanedName (typed);
    if (cleaned.isEmpty())
        return {};
    const auto onDisk = presetFileNames (getPresetDir());
    const auto saved = savedNameFor (cleaned, onDisk);
    return onDisk.contains (saved) ? saved : juce::String();
}

void PresetManager::rescan()
{
    const bool hadCurrent = juce::isPositiveAndBelow (currentIndex, (int) presets.size());
    const juce::String listedName = hadCurrent ? presets[(size_t) currentIndex].name : juce::String();

    presets.clear();

    for (const auto& file : listPresetFiles (getPresetDir()))
    {
        auto tree = readPresetTree (file);
        if (! tree.isValid())
            continue;

        Preset preset;
        preset.name = file.getFileNameWithoutExtension();
        preset.state = tree;
        preset.isFactory = factoryOrderOf (preset.name) >= 0;
        presets.push_back (std::move (preset));
    }

    std::sort (presets.begin(), presets.end(), [] (const Preset& a, const Preset& b) {
        const int keyA = sortKeyOf (a), keyB = sortKeyOf (b);
        if (keyA != keyB)
            return keyA < keyB;
        return a.name.compareIgnoreCase (b.name) < 0;
    });

    currentIndex = -1;
    if (listedName.isNotEmpty())
    {
        for (int i = 0; i < (int) presets.size(); ++i)
        {
            if (presets[(size_t) i].name == listedName)
            {
                currentIndex = i;
                break;
            }
        }
    }

    // The current preset's file has gone: its name stays, as one no preset has.
    const bool vanished = listedName.isNotEmpty() && currentIndex < 0;
    if (vanished)
        missingPresetName = listedName;
    publishCurrentName();

    if (vanished && ! modified)
    {
        modified = true;
        if (onModifiedChanged)
            onModifiedChanged();
    }
}

bool PresetManager::writePresetFile (const juce::String& name, const juce::ValueTree& state) const
{
    if (! state.isValid() || ! isUsablePresetName (name))
        return false;

    auto xml = state.createXml();
    if (xml == nullptr)
        return false;

    return xml->writeTo (getPresetDir().getChildFile (name + kPresetExtension), {});
}

juce::ValueTree PresetManager::copyOfCurrentState() const
{
    return apvts.copyState().createCopy();
}

void PresetManager::setPresetValue (juce::ValueTree& tree, const char* id, float value) const
{
    const juce::String paramId (id);
    if (auto* param = apvts.getParameter (paramId))
        value = param->getNormalisableRange().snapToLegalValue (value);

    for (auto child : tree)
    {
        if (child.getProperty (kIdProperty).toString() == paramId)
        {
            child.setProperty (kValueProperty, (double) value, nullptr);
            return;
        }
    }
}

juce::ValueTree PresetManager::buildPreset (std::initializer_list<std::pair<const char*, float>> values) const
{
    auto tree = copyOfCurrentState();
    for (const auto& [id, value] : values)
        setPresetValue (tree, id, value);
    return tree;
}

void PresetManager::seedFactoryPresets()
{
    juce::SharedResourcePointer<TrobPrefs> prefs;
    if (prefs->get (trob::prefs::factorySeeded))
        return;

    const auto dir = getPresetDir();
    const auto existing = presetFileNames (dir);

    presets.clear();
    for (const auto& factory : trob::factoryPresets())
    {
        auto state = copyOfCurrentState();
        for (const auto& v : factory.values)
            setPresetValue (state, v.id, v.value);
        presets.push_back ({ factory.name, state, true });
    }

    for (const auto& preset : presets)
        if (! containsIgnoringCase (existing, preset.name))
            writePresetFile (preset.name, preset.state);

    presets.clear();

    // Only a complete set counts as seeded, so a run whose writes failed is retried.
    const auto nowPresent = presetFileNames (dir);
    const auto& factory = trob::factoryPresets();
    const bool complete = std::all_of (factory.begin(), factory.end(), [&] (const trob::FactoryPreset& p) {
        return containsIgnoringCase (nowPresent, p.name);
    });

    if (complete)
        prefs->set (trob::prefs::factorySeeded, true);
}

std::optional<float> PresetManager::valueInCurrentPreset (const juce::String& id) const
{
    if (! juce::isPositiveAndBelow (currentIndex, (int) presets.size()))
        return std::nullopt;

    for (const auto& child : presets[(size_t) currentIndex].state)
    {
        if (child.getProperty (kIdProperty).toString() != id)
            continue;

        if (! child.hasProperty (kValueProperty))
            return std::nullopt;

        return (float) (double) child.getProperty (kValueProperty);
    }

    return std::nullopt;
}

void PresetManager::loadPreset (int index)
{
    if (! juce::isPositiveAndBelow (index, (int) presets.size()))
        return;

    if (onOwnerPresetWillLoad)
        onOwnerPresetWillLoad();
    if (onPresetWillLoad)
        onPresetWillLoad();

    currentIndex = index;
    missingPresetName = {};
    {
        // A restore's name still on its way from another thread came first:
        // this load supersedes it.
        const juce::ScopedLock hold (nameLock);
        restorePending = false;
    }
    publishCurrentName();
    isLoading = true;

    // A deep copy: later parameter changes must never reach the preset in memory.
    apvts.replaceState (presets[(size_t) index].state.createCopy());

    if (onPresetLoaded)
        onPresetLoaded();

    isLoading = false;
    modified = false;

    if (onModifiedChanged)
        onModifiedChanged();
}

bool PresetManager::saveUserPreset (const juce::String& name)
{
    lastSaveFailure = SaveFailure::none;
    const auto typed = cleanedName (name);
    if (typed.isEmpty())
    {
        lastSaveFailure = SaveFailure::noUsableCharacters;
        return false;
    }

    // One file per preset whatever the file system's view of case: on one
    // that tells case apart the file would otherwise be doubled, on one that
    // does not it would be replaced under its old name.
    const auto cleaned = savedNameFor (typed, presetFileNames (getPresetDir()));
    if (cleaned.length() > maxNameLength())
    {
        lastSaveFailure = SaveFailure::nameTooLong;
        return false;
    }

    if (! writePresetFile (cleaned, copyOfCurrentState()))
    {
        lastSaveFailure = SaveFailure::notWritten;
        return false;
    }

    rescan();

    const auto found = std::find_if (presets.begin(), presets.end(),
                                     [&] (const Preset& p) { return p.name == cleaned; });
    // The file system may have stored the name differently; then nothing
    // current matches what the user sees, so the save is not reported as done.
    if (found == presets.end())
    {
        lastSaveFailure = SaveFailure::notWritten;
        return false;
    }

    loadPreset ((int) std::distance (presets.begin(), found));

    modified = false;
    if (onModifiedChanged)
        onModifiedChanged();
    return true;
}

void PresetManager::migrateLegacyDefaultState()
{
    juce::SharedResourcePointer<TrobPrefs> prefs;
    const auto text = prefs->get (trob::prefs::defaultState);
    if (text.isEmpty())
        return;

    const auto xml = trob::xml::parseBounded (text);
    const auto tree = parameterTreeOf (xml);
    if (! xml.has_value() || ! holdsOnlyPlainEntries (*xml) || ! isMigratableState (tree))
    {
        // Nothing can ever be made of it; dropping it loses no state.
        prefs->remove (trob::prefs::defaultState);
        return;
    }

    // A user preset of that name stays as it is: the state goes to a free name.
    const auto name = freeLegacyDefaultName();
    if (name.isEmpty())
        return;

    // The older key goes only once its state is safely in a preset file.
    if (! writePresetFile (name, tree))
        return;

    prefs->remove (trob::prefs::defaultState);
    prefs->set (trob::prefs::defaultPreset, name);
    rescan();
}

// A parameter tree whose children are all "PARAM" entries and at least one of
// them names a parameter of this tree: what a saved default state looked like.
bool PresetManager::isMigratableState (const juce::ValueTree& tree) const
{
    if (! tree.isValid() || tree.getType() != kParametersType || tree.getNumChildren() == 0)
        return false;

    bool namesAParameter = false;
    for (const auto& child : tree)
    {
        if (child.getType() != kParamType || child.getNumChildren() != 0)
            return false;
        namesAParameter = namesAParameter || apvts.getParameter (child.getProperty (kIdProperty).toString()) != nullptr;
    }
    return namesAParameter;
}

// "My Default", or "My Default 2", "My Default 3" ... when a preset file of
// that name exists in any letter case; empty when no free name is found.
juce::String PresetManager::freeLegacyDefaultName() const
{
    constexpr int kMaxTries = 1000;
    const auto existing = presetFileNames (getPresetDir());
    for (int i = 1; i <= kMaxTries; ++i)
    {
        const juce::String name = i == 1 ? juce::String (kLegacyDefaultName)
                                         : juce::String (kLegacyDefaultName) + " " + juce::String (i);
        if (! containsIgnoringCase (existing, name))
            return name;
    }
    return {};
}

void PresetManager::loadStartupPreset()
{
    // One holder across both steps, so the removal and the new default reach
    // the file in the same save.
    juce::SharedResourcePointer<TrobPrefs> prefs;

    migrateLegacyDefaultState();

    const auto wanted = prefs->get (trob::prefs::defaultPreset);
    if (wanted.isNotEmpty())
    {
        for (int i = 0; i < (int) presets.size(); ++i)
        {
            if (presets[(size_t) i].name == wanted)
            {
                loadPreset (i);
                return;
            }
        }
    }

    loadPreset (0);
}

void PresetManager::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (isLoading || modified)
        return;

    if (property != kValueProperty)
        return;

    const auto id = tree.getProperty (kIdProperty).toString();
    if (id == kDriveMacroId || ! userParameterIds.contains (id))
        return;

    modified = true;
    if (onModifiedChanged)
        onModifiedChanged();
}

juce::String PresetManager::currentName() const
{
    if (juce::isPositiveAndBelow (currentIndex, (int) presets.size()))
        return presets[(size_t) currentIndex].name;
    return missingPresetName;
}

void PresetManager::publishCurrentName()
{
    const auto name = currentName();
    const juce::ScopedLock hold (nameLock);
    publishedName = name;
}

juce::String PresetManager::nameForState() const
{
    const juce::ScopedLock hold (nameLock);
    return publishedName;
}

void PresetManager::restoreCurrentPreset (const juce::String& savedName)
{
    const auto saved = savedName.substring (0, maxRestoredNameLength);
    const auto name = printableName (saved).trim();
    if (name.isEmpty())
        return;

    {
        // A state saved before the hand-over below runs keeps the restored name.
        const juce::ScopedLock hold (nameLock);
        publishedName = name;
        pendingRestoredName = saved;
        restorePending = true;
    }

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        cancelPendingUpdate();
        handleAsyncUpdate();
    }
    else
    {
        triggerAsyncUpdate();
    }
}

void PresetManager::handleAsyncUpdate()
{
    juce::String name;
    {
        const juce::ScopedLock hold (nameLock);
        if (! restorePending)
            return;
        name = pendingRestoredName;
        restorePending = false;
    }
    adoptRestoredName (name);
}

void PresetManager::adoptRestoredName (const juce::String& saved)
{
    const auto name = printableName (saved).trim();
    {
        // The restored values reach the tree now, so that their flush marks
        // nothing modified later; whether they are the preset's is decided here.
        const juce::ScopedValueSetter<bool> quiet (isLoading, true);
        apvts.copyState();
    }

    // A preset whose file name holds a control character is found by its
    // whole name; the name shown for one no preset has leaves them out.
    auto found = std::find_if (presets.begin(), presets.end(), [&] (const Preset& p) { return p.name == saved; });
    if (found == presets.end())
        found = std::find_if (presets.begin(), presets.end(), [&] (const Preset& p) { return p.name == name; });
    if (found != presets.end())
    {
        currentIndex = (int) std::distance (presets.begin(), found);
        missingPresetName = {};
        modified = ! holdsCurrentValues (*found);
    }
    else
    {
        currentIndex = -1;
        missingPresetName = name;
        modified = true;
    }
    publishCurrentName();

    if (onModifiedChanged)
        onModifiedChanged();
}

// True when loading the preset would give every user parameter the value it
// has now (the drive macro, which never marks a preset modified, aside).
bool PresetManager::holdsCurrentValues (const Preset& preset) const
{
    for (const auto& id : userParameterIds)
    {
        auto* param = apvts.getParameter (id);
        auto* current = apvts.getRawParameterValue (id);
        if (id == kDriveMacroId || param == nullptr || current == nullptr)
            continue;

        // A load leaves a parameter the preset does not name as it is, and
        // gives one named without a value its default.
        const auto entry = preset.state.getChildWithProperty (kIdProperty, id);
        if (! entry.isValid())
            continue;
        const auto& range = param->getNormalisableRange();
        const float stored = entry.hasProperty (kValueProperty)
                                 ? static_cast<float> (static_cast<double> (entry.getProperty (kValueProperty)))
                                 : range.convertFrom0to1 (param->getDefaultValue());
        const float loaded = range.convertFrom0to1 (range.convertTo0to1 (stored));
        if (std::abs (loaded - current->load()) > kSameValueTolerance * (range.end - range.start))
            return false;
    }
    return true;
}
