// The shared preferences file: "ui.settings" in Corvane/TROB under the user's
// application-data folder, read when the first holder appears and saved when
// the last one lets go.
#include "store/TrobPrefs.h"
#include "store/NumberText.h"
#include "store/SafeXml.h"
#include "store/UserFolders.h"

namespace
{
// Saved when the last holder lets go, never later: a holder may live on any
// thread (a host creates instances away from the message thread), and a save
// timer or change message of the file would reach the message thread after a
// holder there had deleted it. So a change only marks the file to be saved.
constexpr int kNoSaveDelay = -1;

class QuietPropertiesFile : public juce::PropertiesFile
{
public:
    using juce::PropertiesFile::PropertiesFile;

private:
    void propertyChanged() override { setNeedsToBeSaved (true); }
};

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
    options.millisecondsBeforeSaving = kNoSaveDelay;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}
} // namespace

juce::File TrobPrefs::getSettingsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile (trob::folders::kSettingsMaker)
        .getChildFile (trob::folders::kProduct);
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

    props = std::make_unique<QuietPropertiesFile> (file, makeOptions());
    if (rejected)
        props->save();
}

bool TrobPrefs::get (trob::prefs::BoolKey key) const
{
    return props->containsKey (key.name) ? trob::text::readInt (props->getValue (key.name)) != 0 : key.fallback;
}

int TrobPrefs::get (trob::prefs::IntKey key) const
{
    return props->containsKey (key.name) ? trob::text::readInt (props->getValue (key.name)) : key.fallback;
}

double TrobPrefs::get (trob::prefs::DoubleKey key) const
{
    // "nan" and "inf" are no setting anything can use.
    if (! props->containsKey (key.name))
        return key.fallback;
    return trob::text::readFiniteDouble (props->getValue (key.name)).value_or (key.fallback);
}

TrobPrefs::~TrobPrefs()
{
    props->saveIfNeeded();
    props.reset();
}
