// The shared preferences file: "ui.settings" in Corvane/TROB under the user's
// application-data folder, read when the first holder appears and saved when
// the last one lets go.
#include "engine/TrobPrefs.h"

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

    props = std::make_unique<juce::PropertiesFile> (getSettingsFile(), makeOptions());
}

TrobPrefs::~TrobPrefs()
{
    props->saveIfNeeded();
    props.reset();
}
