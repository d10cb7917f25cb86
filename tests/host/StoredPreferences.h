// The preferences file the plug-in reads and writes in the test's home, and
// the window scale it keeps there.
#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace trob::host
{
inline juce::File preferencesFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Corvane/TROB/ui.settings");
}

// The window scale kept for the next window, or ifNone when none is stored.
inline double storedScale (double ifNone)
{
    if (const auto xml = juce::parseXML (preferencesFile()))
        for (const auto* value : xml->getChildWithTagNameIterator ("VALUE"))
            if (value->getStringAttribute ("name") == "editorScale")
                return value->getDoubleAttribute ("val");
    return ifNone;
}

// Preferences as an earlier session left them: a scale and whether the
// advanced section was open. False when the file could not be written.
inline bool storePreferences (double scale, bool advancedOpen)
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = -1;
    juce::PropertiesFile prefs (preferencesFile(), options);
    prefs.setValue ("editorScale", scale);
    prefs.setValue ("advancedOpen", advancedOpen);
    return prefs.save();
}
} // namespace trob::host
