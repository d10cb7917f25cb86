// Theme files: the colour text, one element, a folder of files (good, bad
// and hostile) and the once-per-process load into the registry.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "tests/CharacterTexts.h"
#include "tests/UiTestUtil.h"
#include "look/BuiltinSchemes.h"
#include "look/ThemeFiles.h"
#include "store/SafeXml.h"
#include "TestNames.h"

namespace
{
// Returned when a text is refused. The table below spells the value out again as 0xFF123456, so
// the two have to change together.
const juce::Colour kFallback (0xFF123456);

struct ColourCase
{
    const char* text;
    juce::uint32 expected;
};

class ParseColorAttr : public ::testing::TestWithParam<ColourCase> {};

TEST_P (ParseColorAttr, Reads)
{
    EXPECT_EQ (cvn::parseColorAttr (GetParam().text, kFallback).getARGB(), GetParam().expected) << GetParam().text;
}

// Eight digits carry the alpha first. Six digits get full alpha, so "#a0b1c2" reads as 0xFFA0B1C2.
// Upper and lower case, a missing "#" and white space around the text are accepted, but a space
// between the digits is not.
INSTANTIATE_TEST_SUITE_P (Texts, ParseColorAttr, ::testing::Values (
    ColourCase { "#80AABBCC", 0x80AABBCC },
    ColourCase { "80aabbcc", 0x80AABBCC },
    ColourCase { "  #a0b1c2 \n", 0xFFA0B1C2 },
    ColourCase { "abc", 0xFF123456 },          // three digits
    ColourCase { "##a0b1c2", 0xFF123456 },     // the second "#" counts as a character
    ColourCase { "#a0b1cg", 0xFF123456 },      // a stray non-hex character: not a colour
    ColourCase { "a0 b1c2", 0xFF123456 },
    ColourCase { "0x80aabbcc", 0xFF123456 },
    ColourCase { "", 0xFF123456 },
    ColourCase { "#", 0xFF123456 }),
    [] (const auto& testInfo) { return trob::test::textName (testInfo.param.text); });

// JUCE returns null for text that is not well-formed XML. The callers dereference the result at
// once, so they may only pass well-formed text.
std::unique_ptr<juce::XmlElement> parse (const char* text)
{
    return juce::XmlDocument::parse (juce::String (text));
}

TEST (ThemeXml, MissingColoursComeFromEntryZeroAndLaterChildrenOverride)
{
    trob::registerBuiltInThemes();
    const auto& base = *cvn::getScheme (0);

    // The root tag is in capitals here and in small letters below; both are accepted.
    const auto bare = cvn::ColorScheme::fromXml (*parse ("<SCHEME name=\"Bare\"/>"));
    ASSERT_TRUE (bare.has_value());
    EXPECT_EQ (bare->name, "Bare");
    EXPECT_EQ (bare->primary, base.primary);
    EXPECT_EQ (bare->knobHiDeep, base.knobHiDeep);

    // The children are applied in order onto the colours of entry 0. "#40506070" has eight digits,
    // so bg keeps its alpha of 0x40. The unknown element and the loose text do not make the theme
    // fail.
    const auto two = cvn::ColorScheme::fromXml (*parse (
        "<scheme name=\"Two\"><color name=\"text\" value=\"#102030\"/><Color name=\"text\" value=\"zz\"/>"
        "<color name=\"Text\" value=\"#FFFFFF\"/><color name=\"bg\" value=\"#40506070\"/><other/>txt</scheme>"));
    ASSERT_TRUE (two.has_value());
    EXPECT_EQ (two->text, juce::Colour (0xFF102030));  // "zz" keeps the first; "Text" is not a key
    EXPECT_EQ (two->bg, juce::Colour (0x40506070));

    // No scheme comes back for another root tag, for a name of spaces only or for a missing name.
    EXPECT_FALSE (cvn::ColorScheme::fromXml (*parse ("<theme name=\"X\"/>")).has_value());
    EXPECT_FALSE (cvn::ColorScheme::fromXml (*parse ("<scheme name=\"   \"/>")).has_value());
    EXPECT_FALSE (cvn::ColorScheme::fromXml (*parse ("<scheme/>")).has_value());
}

TEST (ThemeXml, NameIsTrimmedAndLimited)
{
    trob::registerBuiltInThemes();
    const juce::String longName = juce::String::repeatedString ("N", 100);
    // Two spaces stand before the 100 letters. Exactly 64 letters are left, so the trim comes
    // before the cut; the other way round only 62 would remain.
    const auto scheme = cvn::ColorScheme::fromXml (*parse (("<scheme name=\"  " + longName + "\"/>").toRawUTF8()));
    ASSERT_TRUE (scheme.has_value());
    EXPECT_EQ (scheme->name, juce::String::repeatedString ("N", 64));
}

TEST (ThemeXml, RoundTripLosesOnlyAlpha)
{
    trob::registerBuiltInThemes();
    cvn::ColorScheme scheme = *cvn::getScheme (5);
    scheme.name = "Round trip";
    // Given an alpha of 0x33 because the writer puts out six digits. "#99AABB" then reads back
    // with full alpha.
    scheme.dim = juce::Colour (0x3399AAbb);

    const auto xml = scheme.toXml();
    // One element for each of the 13 colours. It is an ASSERT because the children are read by
    // index below, where a missing one would be null.
    ASSERT_EQ (xml->getNumChildElements(), 13);
    EXPECT_EQ (xml->getChildElement (0)->getAttributeName (0), "name");
    EXPECT_EQ (xml->getChildElement (0)->getAttributeName (1), "value");
    // Child 7 is dim: the elements follow the field order, which starts with bg at 0.
    EXPECT_EQ (xml->getChildElement (7)->getStringAttribute ("value"), "#99AABB");

    const auto back = cvn::ColorScheme::fromXml (*xml);
    ASSERT_TRUE (back.has_value());
    EXPECT_EQ (back->name, scheme.name);
    EXPECT_EQ (back->dim, juce::Colour (0xFF99AABB));
    EXPECT_EQ (back->primary, scheme.primary);
    EXPECT_EQ (back->knobHiTop, scheme.knobHiTop);
    EXPECT_EQ (back->bg, scheme.bg);
}

class ThemeFolder : public ::testing::Test
{
protected:
    // Runs once the home member exists, so the themes folder is looked up inside the test's own
    // home. The built-in schemes are registered first because entry 0 supplies the colours that a
    // theme file leaves out.
    void SetUp() override
    {
        trob::registerBuiltInThemes();
        folder = cvn::getUserThemesDirectory ("TROB", "Corvane");
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test goes on
        // without its folder.
        ASSERT_TRUE (folder.createDirectory());
    }

    void write (const char* fileName, const juce::String& text)
    {
        // An ASSERT leaves only the function it stands in, so after a failed write the calling
        // test is marked as failed but carries on.
        ASSERT_TRUE (folder.getChildFile (fileName).replaceWithText (text));
    }

    // Declared before folder, and built for each test before SetUp runs. The application data
    // directory that the tests use lies below it.
    trob::test::ScopedTestHome home;
    juce::File folder;
};

TEST_F (ThemeFolder, LivesUnderApplicationDataMakerProductThemes)
{
    const auto appData = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    EXPECT_EQ (folder, appData.getChildFile ("Corvane/TROB/Themes"));
    // An empty maker name leaves that level out of the path.
    EXPECT_EQ (cvn::getUserThemesDirectory ("TROB", {}), appData.getChildFile ("TROB/Themes"));
    EXPECT_TRUE (folder.isAChildOf (home.home));
}

// A theme written by the program's writer reads back from its file with the
// same name, whatever characters it holds: one holding a control character
// or U+FFFF was skipped as damaged.
TEST_F (ThemeFolder, AThemeNamedWithAnyCharacterReadsBackFromItsFile)
{
    int number = 0;
    for (const auto& [what, text] : trob::test::charactersOfEveryKind())
    {
        cvn::ColorScheme scheme = *cvn::getScheme (0);
        // The letters on both sides keep the character under test away from the ends of the name,
        // where a space would be trimmed off.
        scheme.name = "A" + text + "Z";
        scheme.primary = juce::Colour (0xff102030);
        // The files are numbered so that the characters under test appear only in the name inside
        // the file and not in its path.
        const auto file = folder.getChildFile ("theme" + juce::String (++number) + ".xml");
        ASSERT_TRUE (scheme.toXml()->writeTo (file));
        const auto themes = cvn::readThemeFiles (folder);
        ASSERT_EQ (themes.size(), 1u) << what;
        // Compared as bytes, so that a character changed on the way to the file and back shows up.
        EXPECT_EQ (trob::test::bytesOf (themes[0].name), trob::test::bytesOf (scheme.name)) << what;
        EXPECT_EQ (themes[0].primary, scheme.primary) << what;
        // Each round expects exactly one theme in the folder, so the file has to go before the
        // next one is written.
        ASSERT_TRUE (file.deleteFile());
    }
}

TEST_F (ThemeFolder, GoodFilesLoadBadOnesAreSkipped)
{
    write ("good.xml", "<scheme name=\"Good\"><color name=\"primary\" value=\"#112233\"/></scheme>");
    // A bad colour costs the theme only that colour: the file still loads, with the primary of
    // entry 0.
    write ("stray.xml", "<scheme name=\"Stray\"><color name=\"primary\" value=\"#11x233\"/></scheme>");
    write ("notxml.xml", "this is not xml at all <<<");
    write ("nottheme.xml", "<preset name=\"P\"/>");
    write ("twotext.xml", "<scheme name=\"TwoText\"><color name=\"text\" value=\"#ABCDEF\"/>"
                          "<color name=\"text\" value=\"zz\"/></scheme>");
    write ("ignored.txt", "<scheme name=\"Txt\"/>");
    folder.getChildFile ("sub").createDirectory();
    // A valid theme, but one level down. It must not load, since only the folder itself is
    // searched.
    folder.getChildFile ("sub/deep.xml").replaceWithText ("<scheme name=\"Deep\"/>");

    const auto themes = cvn::readThemeFiles (folder);
    // Looked up by name, so the test does not depend on the order in which the files are read.
    std::map<juce::String, cvn::ColorScheme> byName;
    for (const auto& t : themes)
        byName[t.name] = t;
    // Good, Stray and TwoText. The two files that are no themes, the .txt file and the one in the
    // subfolder do not count.
    ASSERT_EQ (themes.size(), 3u);
    EXPECT_EQ (byName.at ("Good").primary, juce::Colour (0xFF112233));
    EXPECT_EQ (byName.at ("Stray").primary, cvn::getScheme (0)->primary);  // the garbage colour is refused
    EXPECT_EQ (byName.at ("TwoText").text, juce::Colour (0xFFABCDEF));
}

TEST_F (ThemeFolder, OversizedAndDeeplyNestedFilesAreSkipped)
{
    // The padding alone is as long as the limit, so the tags around it push the file past it.
    const auto padding = juce::String::repeatedString (" ", (int) trob::xml::kMaxBytes);
    write ("big.xml", "<scheme name=\"Big\">" + padding + "</scheme>");
    write ("deep.xml", "<scheme name=\"Deep\">" + juce::String::repeatedString ("<a>", 100000)
                           + juce::String::repeatedString ("</a>", 100000) + "</scheme>");
    // The open tags stand inside an XML comment, so they are not nesting and the file has to load.
    write ("fine.xml", "<!-- <a><a><a> --><scheme name=\"Fine\"><color name=\"bg\" value=\"#010203\"/></scheme>");

    const auto themes = cvn::readThemeFiles (folder);
    ASSERT_EQ (themes.size(), 1u);
    EXPECT_EQ (themes[0].name, "Fine");
}

// The first call of a process reads the folder and the calls after it read
// nothing. An earlier test of this process (any editor) may have made that
// first call, so the check runs in a fresh copy of the process, where this
// test's call is the first.
TEST_F (ThemeFolder, LoadsOncePerProcessThroughTheRegistry)
{
    // In this style GoogleTest starts the test program again for the child. With the "fast" style
    // the child would be forked from this process and inherit a load that has already happened.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    // Passes only if the child exits with 0 and its error output matches the text, which also
    // shows which of the three checks failed. std::_Exit runs no destructors, so the child deletes
    // its home itself before it. What the child registers never reaches this process.
    EXPECT_EXIT (
        {
            write ("once.xml", "<scheme name=\"OnceOnly\"/>");
            const int before = cvn::getNumSchemes();
            const auto* first = cvn::getScheme (0);
            cvn::loadUserThemesFromDirectory (folder);
            const int afterFirst = cvn::getNumSchemes();
            const bool loaded = afterFirst == before + 1 && cvn::getScheme (afterFirst - 1)->name == "OnceOnly";

            write ("twice.xml", "<scheme name=\"Twice\"/>");
            cvn::loadUserThemesFromDirectory (folder);
            const bool once = cvn::getNumSchemes() == afterFirst;
            const bool kept = cvn::getScheme (0) == first; // entries never move

            std::fprintf (stderr, "loaded %d, once %d, kept %d\n", (int) loaded, (int) once, (int) kept);
            home.home.deleteRecursively();
            std::_Exit (loaded && once && kept ? 0 : 1);
        },
        ::testing::ExitedWithCode (0), "loaded 1, once 1, kept 1");
}
} // namespace
