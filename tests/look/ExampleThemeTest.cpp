// The example themes shipped in docs/themes: dropped into the themes folder
// each loads as one scheme of its own with every colour its file lists, and
// the README shows the first exactly as it is.
#include <gtest/gtest.h>

#include "tests/SchemeLookup.h"
#include "tests/UiTestUtil.h"
#include "look/BuiltinSchemes.h"
#include "look/ThemeFiles.h"

#include <string>

namespace
{
const juce::File kSourceRoot { TROB_SOURCE_ROOT };

juce::File exampleTheme (const char* file = "MIDNIGHT.xml")
{
    return kSourceRoot.getChildFile ("docs/themes").getChildFile (file);
}

const char* const kExampleThemes[] = { "MIDNIGHT.xml", "DAYLIGHT.xml" };
constexpr int kBuiltInCount = 6; // registered first, at indices 0 to 5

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
    const auto folder = cvn::getUserThemesDirectory ("TROB", "Corvane");
    ASSERT_TRUE (folder.createDirectory());
    for (const auto* file : kExampleThemes)
    {
        SCOPED_TRACE (file);
        const auto theme = exampleTheme (file);
        ASSERT_TRUE (theme.existsAsFile()) << theme.getFullPathName();
        const auto root = juce::XmlDocument::parse (theme);
        ASSERT_NE (root, nullptr);
        EXPECT_EQ (root->getNumChildElements(), (int) std::size (kFields));

        const auto name = root->getStringAttribute ("name");
        // A theme that repeated a built-in name would never be chosen: the stored
        // name finds the built-in first. (Other tests may have registered the
        // example themes themselves after the six built-ins.)
        const int index = trob::test::schemeIndexNamed (name);
        EXPECT_TRUE (index == -1 || index >= kBuiltInCount) << name;

        const auto copy = folder.getChildFile (theme.getFileName());
        ASSERT_TRUE (theme.copyFileTo (copy));
        const auto themes = cvn::readThemeFiles (folder);
        ASSERT_TRUE (copy.deleteFile());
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
