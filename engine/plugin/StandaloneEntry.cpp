// The Standalone's entry point: the framework's own, once the settings file
// its application opens has been checked. That application reads the file,
// and the audio set-up kept in it, with the framework's XML parser before any
// code of ours runs; a file this program's reader would not let through is
// removed, and the application starts on its defaults, as it does the first
// time.
#include "store/TrobPrefs.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

juce::JUCEApplicationBase* juce_CreateApplication();

namespace
{
// The file the framework's Standalone application keeps its settings in (its
// window's place, the audio set-up, the plug-in's state), named as that
// application names it.
juce::File standaloneSettingsFile()
{
    juce::PropertiesFile::Options options;
    options.applicationName = juce::CharPointer_UTF8 (JucePlugin_Name);
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
   #if JUCE_LINUX || JUCE_BSD
    options.folderName = "~/.config";
   #endif
    return options.getDefaultFile();
}
} // namespace

extern "C" JUCE_MAIN_FUNCTION
{
    // Only a file the framework wrote itself is left to it (see
    // isAsTheFrameworkWritesIt): anything else may be text its parser never
    // finishes, and is replaced by the defaults.
    const auto settings = standaloneSettingsFile();
    if ((settings.exists() || settings.isSymbolicLink()) && ! trob::prefs::isAsTheFrameworkWritesIt (settings))
        settings.deleteFile();

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (JUCE_MAIN_FUNCTION_ARGS);
}
