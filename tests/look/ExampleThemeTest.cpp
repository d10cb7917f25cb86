// The example theme shipped in docs/themes: dropped into the themes folder it
// loads as one scheme of its own with every colour the file lists, and the
// README shows the file exactly as it is.
#include <gtest/gtest.h>

#include "tests/SchemeLookup.h"
#include "tests/UiTestUtil.h"
#include "look/BuiltinSchemes.h"
#include "look/ThemeFiles.h"

#include <string>

namespace
{
const juce::File kSourceRoot { TROB_SOURCE_ROOT };

juce::File exampleTheme() { return kSourceRoot.getChildFile ("docs/themes/MIDNIGHT.xml"); }

struct Field
{
    const char* key;
    juce::Colour cvn::ColorScheme::*member;
};

// Every colour a scheme has, under the key a theme file names it by.
const Field kFields[] = {
    { "bg", &cvn::ColorScheme::bg },
    { "bgAccent", &cvn::ColorScheme::bgAccent },
    { "panel", &cvn::ColorScheme::panel },
    { "panelAccent", &cvn::ColorScheme::panelAccent },
    { "primary", &cvn::ColorScheme::primary },
    { "secondary", &cvn::ColorScheme::secondary },
    { "text", &cvn::ColorScheme::text },
    { "dim", &cvn::ColorScheme::dim },
    { "stripe", &cvn::ColorScheme::stripe },
    { "fxAccent", &cvn::ColorScheme::fxAccent },
    { "knobHiTop", &cvn::ColorScheme::knobHiTop },
    { "knobHiMid", &cvn::ColorScheme::knobHiMid },
    { "knobHiDeep", &cvn::ColorScheme::knobHiDeep },
};

// The colour the file gives for key, read without the theme reader: one
// element names it, its value is "#" and six hexadecimal digits.
juce::Colour listedColour (const juce::XmlElement& root, const char* key)
{
    const juce::XmlElement* found = nullptr;
    int count = 0;
    for (const auto* child : root.getChildWithTagNameIterator ("color"))
        if (child->getStringAttribute ("name") == key)
        {
            found = child;
            ++count;
        }
    EXPECT_EQ (count, 1) << key;
    if (found == nullptr)
        return {};

    const auto text = found->getStringAttribute ("value");
    EXPECT_TRUE (text.length() == 7 && text.startsWithChar ('#')
                 && text.substring (1).containsOnly ("0123456789ABCDEFabcdef"))
        << key << " = " << text;
    return juce::Colour (0xFF000000u | (juce::uint32) std::stoul (text.substring (1).toStdString(), nullptr, 16));
}

TEST (ExampleTheme, LoadsAsOneSchemeOfItsOwnWithEveryColourItLists)
{
    trob::registerBuiltInThemes();
    ASSERT_TRUE (exampleTheme().existsAsFile()) << exampleTheme().getFullPathName();
    const auto root = juce::XmlDocument::parse (exampleTheme());
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getNumChildElements(), (int) std::size (kFields));

    const auto name = root->getStringAttribute ("name");
    // A theme that repeated a built-in name would never be chosen: the stored
    // name finds the built-in first.
    EXPECT_EQ (trob::test::schemeIndexNamed (name), -1) << name;

    const auto folder = cvn::getUserThemesDirectory ("TROB", "Corvane");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (exampleTheme().copyFileTo (folder.getChildFile (exampleTheme().getFileName())));

    const auto themes = cvn::readThemeFiles (folder);
    ASSERT_EQ (themes.size(), 1u);
    EXPECT_EQ (themes[0].name, name);

    const auto& fallback = *cvn::getScheme (0);
    for (const auto& field : kFields)
    {
        const auto listed = listedColour (*root, field.key);
        EXPECT_EQ ((themes[0].*field.member).toDisplayString (true), listed.toDisplayString (true)) << field.key;
        // Differs from the colour a missing or unreadable entry would give,
        // so a match above can only come from the file.
        EXPECT_NE ((fallback.*field.member).toDisplayString (true), listed.toDisplayString (true)) << field.key;
    }
}

TEST (ExampleTheme, ReadmeShowsTheFileAsItIs)
{
    const auto theme = exampleTheme().loadFileAsString().replace ("\r\n", "\n");
    const auto readme = kSourceRoot.getChildFile ("README.md").loadFileAsString().replace ("\r\n", "\n");
    ASSERT_TRUE (theme.isNotEmpty());
    EXPECT_TRUE (readme.contains ("```xml\n" + theme + "```\n"))
        << "README.md should show docs/themes/MIDNIGHT.xml in an xml block, unchanged";
}
} // namespace
