// The shared preferences file: "ui.settings" in Corvane/TROB under the user's
// application-data folder, read when the first holder appears and saved when
// the last one lets go.
#include "engine/TrobPrefs.h"
#include "engine/SafeXml.h"

#include <cmath>

namespace
{
// The save delay never elapses in practice: every holder lives for one
// operation, so the destructor's save comes first.
constexpr int kSaveDelayMs = 1000;

juce::PropertiesFile::Options makeOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "ui";
    options.filenameSuffix = "settings";
    options.folderName = {};
    options.osxLibrarySubFolder = {};
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = kSaveDelayMs;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}
} // namespace

juce::File TrobPrefs::getSettingsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Corvane")
        .getChildFile ("TROB");
}

juce::File TrobPrefs::getSettingsFile()
{
    return getSettingsFolder().getChildFile ("ui.settings");
}

TrobPrefs::TrobPrefs()
{
    const auto folder = getSettingsFolder();
    if (! folder.exists())
        folder.createDirectory();

    // The framework's reader parses the whole file recursively: a file too
    // large or nested too deep for a preferences file is never handed to it.
    // It is replaced by the defaults, written at once.
    const auto file = getSettingsFile();
    const bool rejected = ! trob::xml::isFileWithinBounds (file);
    if (rejected)
        file.deleteFile();

    props = std::make_unique<juce::PropertiesFile> (file, makeOptions());
    if (rejected)
        props->save();
}

double TrobPrefs::get (trob::prefs::DoubleKey key) const
{
    // "nan" and "inf" read as numbers; neither is a setting anything can use.
    const double value = props->getDoubleValue (key.name, key.fallback);
    return std::isfinite (value) ? value : key.fallback;
}

TrobPrefs::~TrobPrefs()
{
    props->saveIfNeeded();
    props.reset();
}
