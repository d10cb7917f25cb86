// Theme files: folder, reader, writer and colour text.
#include "look/ThemeFiles.h"

#include "store/SafeXml.h"

#include <cstring>

namespace cvn
{
namespace
{
struct ColourKey
{
    const char* name;
    juce::Colour ColorScheme::*field;
};

// The file keys in the record's field order.
constexpr ColourKey kColourKeys[] = {
    { "bg", &ColorScheme::bg },
    { "bgAccent", &ColorScheme::bgAccent },
    { "panel", &ColorScheme::panel },
    { "panelAccent", &ColorScheme::panelAccent },
    { "primary", &ColorScheme::primary },
    { "secondary", &ColorScheme::secondary },
    { "text", &ColorScheme::text },
    { "dim", &ColorScheme::dim },
    { "stripe", &ColorScheme::stripe },
    { "fxAccent", &ColorScheme::fxAccent },
    { "knobHiTop", &ColorScheme::knobHiTop },
    { "knobHiMid", &ColorScheme::knobHiMid },
    { "knobHiDeep", &ColorScheme::knobHiDeep },
};
} // namespace

std::optional<ColorScheme> ColorScheme::fromXml (const juce::XmlElement& element)
{
    if (! element.getTagName().equalsIgnoreCase ("scheme") || getNumSchemes() == 0)
        return std::nullopt;

    const auto name = element.getStringAttribute ("name").trim().substring (0, kMaxThemeNameLength).trim();
    if (name.isEmpty())
        return std::nullopt;

    ColorScheme scheme = *getScheme (0);
    scheme.name = name;
    for (const auto* child : element.getChildIterator())
    {
        if (! child->getTagName().equalsIgnoreCase ("color"))
            continue;
        const auto key = child->getStringAttribute ("name");
        for (const auto& entry : kColourKeys)
            if (key == entry.name)
                scheme.*entry.field = parseColorAttr (child->getStringAttribute ("value"), scheme.*entry.field);
    }
    return scheme;
}

std::unique_ptr<juce::XmlElement> ColorScheme::toXml() const
{
    auto root = std::make_unique<juce::XmlElement> ("scheme");
    root->setAttribute ("name", name);
    for (const auto& entry : kColourKeys)
    {
        auto* child = root->createNewChildElement ("color");
        child->setAttribute ("name", entry.name);
        child->setAttribute ("value", "#" + (this->*entry.field).toDisplayString (false));
    }
    return root;
}

juce::Colour parseColorAttr (const juce::String& text, juce::Colour fallback)
{
    auto digits = text.trim();
    if (digits.startsWithChar ('#'))
        digits = digits.substring (1);
    if (! digits.containsOnly ("0123456789abcdefABCDEF"))
        return fallback;
    if (digits.length() == 6)
        return juce::Colour::fromString ("FF" + digits);
    if (digits.length() == 8)
        return juce::Colour::fromString (digits);
    return fallback;
}

juce::File getUserThemesDirectory (const juce::String& product, const juce::String& maker)
{
    auto dir = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    if (maker.isNotEmpty())
        dir = dir.getChildFile (maker);
    return dir.getChildFile (product).getChildFile ("Themes");
}

std::vector<ColorScheme> readThemeFiles (const juce::File& directory)
{
    std::vector<ColorScheme> themes;
    if (! directory.isDirectory())
        return themes;
    for (const auto& file : directory.findChildFiles (juce::File::findFiles, false, "*.xml"))
        if (const auto xml = trob::xml::parseBoundedFile (file))
            // Only the names fromXml reads: any other of a file is never pooled.
            if (auto scheme = ColorScheme::fromXml (*trob::xml::toXmlElement (*xml, { "name", "value" })))
                themes.push_back (std::move (*scheme));
    return themes;
}

void loadUserThemesFromDirectory (const juce::File& directory)
{
    // A local static's initialisation runs once per process, and a caller on
    // another thread meanwhile waits until it is done: an instance that a host
    // starts beside the first resolves its stored theme name against the
    // whole folder, not against part of it. Each append goes through the
    // registry's lock, and entries never move, so a thread reading names
    // meanwhile sees either the old or the new count.
    static const bool loaded = [&directory]
    {
        for (auto& scheme : readThemeFiles (directory))
            registerScheme (std::move (scheme));
        return true;
    }();
    juce::ignoreUnused (loaded);
}

} // namespace cvn
