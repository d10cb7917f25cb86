// The per-user preferences shared by every plug-in instance in the process:
// one properties file, reached through juce::SharedResourcePointer<TrobPrefs>,
// plus the name and default of every key it may hold.
#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace trob::prefs
{
// A key names its default once, so every reader falls back to the same value.
struct TextKey
{
    const char* name;
};

struct BoolKey
{
    const char* name;
    bool fallback;
};

struct IntKey
{
    const char* name;
    int fallback;
};

struct DoubleKey
{
    const char* name;
    double fallback;
};

inline constexpr TextKey themeName { "themeName" };         // chosen colour scheme, by name
inline constexpr IntKey theme { "theme", 0 };               // older scheme number, read only
inline constexpr BoolKey vfxEnabled { "vfxEnabled", true }; // visual effects on
inline constexpr IntKey vfxHz { "vfxHz", 0 };               // effect frame rate, 0 = automatic
inline constexpr BoolKey factorySeeded { "factorySeeded", false };
inline constexpr TextKey defaultState { "defaultState" };   // older whole default state as XML
inline constexpr TextKey defaultPreset { "defaultPreset" }; // preset a new instance starts with
inline constexpr BoolKey advancedOpen { "advancedOpen", true };
inline constexpr DoubleKey editorScale { "editorScale", 1.0 };
inline constexpr BoolKey tooltips { "tooltips", true };
} // namespace trob::prefs

class TrobPrefs
{
public:
    TrobPrefs();
    ~TrobPrefs();

    TrobPrefs (const TrobPrefs&) = delete;
    TrobPrefs& operator= (const TrobPrefs&) = delete;

    // The folder and file the preferences live in; the folder is not created here.
    static juce::File getSettingsFolder();
    static juce::File getSettingsFile();

    // Numbers are read from the file's text by trob::text's readers, never by
    // the framework's, and as the framework's property set reads them: a bool
    // is true when its text reads as a whole number other than 0.
    juce::String get (trob::prefs::TextKey key) const { return props->getValue (key.name); }
    bool get (trob::prefs::BoolKey key) const;
    int get (trob::prefs::IntKey key) const;
    // A stored value that is no finite number gives the key's default.
    double get (trob::prefs::DoubleKey key) const;

    template <typename Key, typename Value>
    void set (Key key, const Value& value)
    {
        props->setValue (key.name, juce::var (value));
    }

    template <typename Key>
    void remove (Key key)
    {
        props->removeValue (key.name);
    }

    std::unique_ptr<juce::PropertiesFile> props;
};
