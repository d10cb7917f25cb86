// Outside text reaches the framework's XML parser only as valid UTF-8: the
// parser steps over a multi-byte character by its first byte, so text that
// ends inside one, in a state block or in a file the preferences reader
// parses byte for byte, would have it read past the text's end.
#include <gtest/gtest.h>

#include "ScopedTestHome.h"
#include "store/SafeXml.h"

#include <cstring>
#include <string>

namespace
{
using trob::xml::isValidUtf8;

bool valid (const std::string& bytes) { return isValidUtf8 (bytes.data(), bytes.size()); }

TEST (SafeXml, OnlyValidUtf8CountsAsText)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        bool isValid;
    };
    const Case cases[] = {
        { "ascii", "<TrobState a=\"1\"/>", true },
        { "two, three and four bytes", "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\xa5", true },
        { "the last code point", "\xf4\x8f\xbf\xbf", true },
        { "the edges of the surrogates", "\xed\x9f\xbf \xee\x80\x80", true },
        { "a zero byte", std::string ("a\0b", 3), true },
        { "ends after the first of three", "a=\"\xe2", false },
        { "ends after the first of four", "a=\"\xf1", false },
        { "ends after two of three", "\xe2\x82", false },
        { "ends after three of four", "\xf0\x9f\x94", false },
        { "a lone continuation byte", "\x80", false },
        { "a continuation too few, then text", "\xe2\x82z", false },
        { "overlong slash", "\xc0\xaf", false },
        { "overlong in two bytes", "\xc1\xbf", false },
        { "overlong in three", "\xe0\x80\xaf", false },
        { "overlong in four", "\xf0\x80\x80\xaf", false },
        { "a surrogate", "\xed\xa0\x80", false },
        { "past U+10FFFF", "\xf4\x90\x80\x80", false },
        { "a five-byte form", "\xf8\x88\x80\x80\x80", false },
        { "0xff", "\xff", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (valid (c.bytes), c.isValid) << c.name;
}

// A state block around the bytes as they are, the length field saying `length`.
juce::MemoryBlock stateBlock (const std::string& text, int length = -1)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt (length < 0 ? static_cast<int> (text.size()) : length);
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

TEST (SafeXml, StateBlocksWithBrokenTextParseToNothing)
{
    struct Case
    {
        const char* name;
        juce::MemoryBlock block;
        bool parses;
    };
    const Case cases[] = {
        // The 23-byte blocks a host fuzz found reading past the parser's text.
        { "a value cut after the first of three", stateBlock ("<TrobState a=\"\xe2"), false },
        { "a value cut after the first of four", stateBlock ("<TrobState a=\"\xf1"), false },
        { "content cut after the first of three", stateBlock ("<TrobState>\xe2"), false },
        { "the length field cuts a character", stateBlock ("<TrobState a=\"\xe2\x82\xac\"/>", 15), false },
        { "an overlong form in a value", stateBlock ("<TrobState a=\"\xc0\xaf\"/>"), false },
        { "a surrogate in a value", stateBlock ("<TrobState a=\"\xed\xa0\x80\"/>"), false },
        { "valid characters of every length", stateBlock ("<TrobState a=\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x94\xa5\"/>"),
          true },
        // Text ends at the first zero byte, and what follows is never read.
        { "a zero byte before broken bytes", stateBlock (std::string ("<TrobState/>\0\xe2", 14)), true },
    };
    for (const auto& c : cases)
    {
        const auto xml = trob::xml::parseBoundedBinary (c.block.getData(), static_cast<int> (c.block.getSize()));
        EXPECT_EQ (xml != nullptr, c.parses) << c.name;
    }

    // The same holds for text that is a string already (a preference's XML).
    EXPECT_EQ (trob::xml::parseBounded (juce::String::fromUTF8 ("<P a=\"\xe2")), nullptr);
}

// The preferences reader (juce::PropertiesFile) parses a file's bytes as they
// are, the first 8192 of them alone first.
TEST (SafeXml, FilesForTheFrameworksReadersMustBeValidText)
{
    const trob::test::ScopedTestHome home;
    const auto file = home.home.getChildFile ("ui.settings");
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"vfxHz\" val=\"";
    // A root start tag long enough that its first 8192 bytes end at `cut`
    // bytes into a three-byte character.
    const auto rootAcross = [] (int cut) {
        std::string text = "<PROPERTIES pad=\"";
        text += std::string (static_cast<size_t> (8192 - cut) - text.size(), 'x');
        return text + "\xe2\x82\xac\"><VALUE name=\"vfxHz\" val=\"7\"/></PROPERTIES>";
    };
    struct Case
    {
        const char* name;
        std::string bytes;
        bool within;
    };
    const Case cases[] = {
        { "valid", head + "7\"/>\n</PROPERTIES>\n", true },
        { "valid with a byte-order mark", "\xef\xbb\xbf" + head + "7\"/>\n</PROPERTIES>\n", true },
        { "valid characters of every length", head + "\xc3\xa9\xe2\x82\xac\xf0\x9f\x94\xa5\"/></PROPERTIES>", true },
        { "ends inside a character", head + "\xe2", false },
        { "an overlong form", head + "\xc0\xaf\"/></PROPERTIES>", false },
        { "not XML, broken", "abc\xe2", false },
        { "not XML, valid", "abc", true },
        { "the framework's binary form", std::string ("PROP\x85\0\0\0", 8), true },
        { "its first read ends on a character's end", rootAcross (0), true },
        { "its first read ends inside a character", rootAcross (1), false },
        { "its first read ends inside a character, later", rootAcross (2), false },
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE (file.replaceWithData (c.bytes.data(), c.bytes.size())) << c.name;
        EXPECT_EQ (trob::xml::isFileWithinBounds (file), c.within) << c.name;
    }
}

TEST (SafeXml, TreesOfOutsideXmlHoldTextOnly)
{
    const auto xml = juce::parseXML ("<Parameters a=\"1\" base64:b=\"2147483647.AAAA\" base64:c=\"-2147483648.\">"
                                     "<PARAM id=\"mix\" value=\"50\"/>text</Parameters>");
    ASSERT_NE (xml, nullptr);
    const auto tree = trob::xml::toTextTree (*xml);
    EXPECT_EQ (tree.getType().toString(), "Parameters");
    EXPECT_TRUE (tree["a"].isString());
    // Decoding these would allocate 2 GB and negate the smallest int.
    EXPECT_EQ (tree["base64:b"].toString(), "2147483647.AAAA");
    EXPECT_FALSE (tree.hasProperty ("b"));
    EXPECT_FALSE (tree.hasProperty ("c"));
    ASSERT_EQ (tree.getNumChildren(), 1);
    EXPECT_EQ (tree.getChild (0)["value"].toString(), "50");
}
} // namespace
