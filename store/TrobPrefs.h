// The per-user preferences shared by every plug-in instance in the process:
// one properties file, reached through juce::SharedResourcePointer<TrobPrefs>,
// plus the name and default of every key it may hold and the file's reader.
#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <optional>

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

// juce::PropertiesFile's file, read and written without the framework's XML
// parser (which a value's text reaches there too: its writer parses every
// value to tell whether to store it as an element). Its XML form is a
// PROPERTIES element of VALUE elements, each a name and either a "val"
// attribute or one element of XML text; its binary forms ("PROP", and "CROP"
// compressed) are read too. Nothing for a file that is missing, no regular
// file, out of trob::xml's bounds, not such a form, holding more than
// kMaxValues values or a name longer than kMaxNameBytes. Each value is
// looked for among the names before it (juce::StringPairArray keeps a list):
// the two bounds keep that search small, whatever the names share.
inline constexpr int kMaxValues = 256;
inline constexpr int kMaxNameBytes = 256;
std::optional<juce::StringPairArray> readPropertiesFile (const juce::File& file);

// The values in the XML form, in their order, as juce::PropertiesFile writes
// them; a value is stored as an element when it is XML that reads back as
// the same text.
bool writePropertiesFile (const juce::File& file, const juce::StringPairArray& values);

// True when the file is a regular file holding, byte for byte, what
// juce::PropertiesFile writes in its XML form for the values it holds, and
// no value kept as text starts as XML. The framework's own reader, its
// getXmlValue and its writer (each parses with its XML parser) may be let
// loose on such a file, for they meet only what its writer made of a tree
// expat read: elements with attributes, no text, comment or instruction.
bool isAsTheFrameworkWritesIt (const juce::File& file);
} // namespace trob::prefs

// The values start as the file holds them; a file that cannot be read as a
// preferences file is replaced by the defaults at once. Something at the
// path that is no regular file (a FIFO, a device, a folder, a link to
// nothing) is never read, removed or written over: the values run on their
// defaults and are not saved.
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

    // The values; the file is read and written by the functions above, never
    // by this object, which names no file.
    std::unique_ptr<juce::PropertiesFile> props;
};
