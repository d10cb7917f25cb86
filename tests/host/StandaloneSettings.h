// Where the built Standalone keeps its own settings (its window's place, the
// audio set-up, the plug-in's state): the file JUCE's Standalone application
// opens in the home it runs in.
#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace trob::test
{
inline juce::PropertiesFile::Options standaloneSettingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "TROB";
    options.filenameSuffix = ".settings";
    options.folderName = "~/.config";
    return options;
}
} // namespace trob::test
