// Outside XML, in a state block, a file or a string, is parsed by a parser
// made for hostile input, within bounds of size, depth and counts, in time
// that grows with the text alone: every shape of XML gives its elements or
// nothing, and no text cut short is read past its end.
#include <gtest/gtest.h>

#include "CharacterTexts.h"
#include "HangWatch.h"
#include "ScopedTestHome.h"
#include "store/SafeXml.h"
#include "store/TrobPrefs.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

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
        EXPECT_EQ (xml.has_value(), c.parses) << c.name;
    }

    // The same holds for text that is a string already (a preference's XML).
    EXPECT_FALSE (trob::xml::parseBounded (juce::String::fromUTF8 ("<P a=\"\xe2")).has_value());
}

// The preferences file is read by its own reader, in every form
// juce::PropertiesFile writes: text that is no valid UTF-8, in the XML form
// or in a binary one, makes it no preferences file.
TEST (SafeXml, PreferenceFilesReadOnlyAsValidText)
{
    const trob::test::ScopedTestHome home;
    const auto file = home.home.getChildFile ("ui.settings");
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"vfxHz\" val=\"";
    // A root start tag long enough that its first 8192 bytes end `cut` bytes
    // into a three-byte character: the framework's reader parsed those alone first.
    const auto rootAcross = [] (int cut) {
        std::string text = "<PROPERTIES pad=\"";
        text += std::string (static_cast<size_t> (8192 - cut) - text.size(), 'x');
        return text + "\xe2\x82\xac\"><VALUE name=\"vfxHz\" val=\"7\"/></PROPERTIES>";
    };
    const auto binary = [] (const char* magic, const std::string& name, const std::string& value) {
        std::string bytes = magic;
        bytes += std::string ("\x01\0\0\0", 4) + name + '\0' + value + '\0';
        return bytes;
    };
    struct Case
    {
        const char* name;
        std::string bytes;
        const char* vfxHz; // what the file gives for the key, or null for no preferences file
    };
    const Case cases[] = {
        { "valid", head + "7\"/>\n</PROPERTIES>\n", "7" },
        { "valid with a byte-order mark", "\xef\xbb\xbf" + head + "7\"/>\n</PROPERTIES>\n", "7" },
        { "valid characters of every length", head + "\xc3\xa9\xe2\x82\xac\xf0\x9f\x94\xa5\"/></PROPERTIES>",
          "\xc3\xa9\xe2\x82\xac\xf0\x9f\x94\xa5" },
        { "ends inside a character", head + "\xe2", nullptr },
        { "an overlong form", head + "\xc0\xaf\"/></PROPERTIES>", nullptr },
        { "not XML, broken", "abc\xe2", nullptr },
        { "not XML", "abc", nullptr },
        { "another root", "<SETTINGS><VALUE name=\"vfxHz\" val=\"7\"/></SETTINGS>", nullptr },
        { "a character across the framework's first read", rootAcross (1), "7" },
        { "the binary form", binary ("PROP", "vfxHz", "7"), "7" },
        { "the binary form, a count past its values", std::string ("PROP\x85\0\0\0", 8), "" },
        { "the binary form, an overlong form", binary ("PROP", "vfxHz", "\xc0\xaf"), nullptr },
        { "the binary form, a name cut inside a character", std::string ("PROP\x01\0\0\0vfx\xe2", 12), nullptr },
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE (file.replaceWithData (c.bytes.data(), c.bytes.size())) << c.name;
        const auto values = trob::prefs::readPropertiesFile (file);
        ASSERT_EQ (values.has_value(), c.vfxHz != nullptr) << c.name;
        if (values.has_value())
        {
            EXPECT_EQ (values->getValue ("vfxHz", {}), juce::String::fromUTF8 (c.vfxHz)) << c.name;
        }
    }

    // The compressed form, unpacked no further than the size bound.
    for (const std::size_t size : { std::size_t (100), trob::xml::kMaxBytes + 1 })
    {
        juce::MemoryOutputStream out;
        out.write ("CROP", 4);
        {
            juce::GZIPCompressorOutputStream zipped (out, 9);
            const auto plain = binary ("", "vfxHz", std::string (size, '7'));
            zipped.write (plain.data(), plain.size());
        }
        ASSERT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));
        EXPECT_EQ (trob::prefs::readPropertiesFile (file).has_value(), size < trob::xml::kMaxBytes) << size;
    }
}

TEST (SafeXml, TreesOfOutsideXmlHoldTextOnly)
{
    const auto xml = trob::xml::parseBounded ("<Parameters a=\"1\" base64:b=\"2147483647.AAAA\" base64:c=\"-2147483648.\">"
                                              "<PARAM id=\"mix\" value=\"50\"/>text</Parameters>");
    ASSERT_TRUE (xml.has_value());
    EXPECT_EQ (xml->name, "Parameters");
    ASSERT_NE (trob::xml::attributeOf (*xml, "a"), nullptr);
    // Decoding these would allocate 2 GB and negate the smallest int.
    ASSERT_NE (trob::xml::attributeOf (*xml, "base64:b"), nullptr);
    EXPECT_EQ (*trob::xml::attributeOf (*xml, "base64:b"), "2147483647.AAAA");
    EXPECT_EQ (trob::xml::attributeOf (*xml, "b"), nullptr);
    EXPECT_EQ (trob::xml::attributeOf (*xml, "c"), nullptr);
    ASSERT_EQ (xml->children.size(), 1u);
    ASSERT_NE (trob::xml::attributeOf (xml->children[0], "value"), nullptr);
    EXPECT_EQ (*trob::xml::attributeOf (xml->children[0], "value"), "50");
}

// The tree a restore reads, as text: the name, then each attribute and each
// child in braces; "refused" when the block parses to nothing. Parsed under a
// hang watch, so a parser that never returns fails the test.
std::string treeText (const trob::xml::Element& element)
{
    std::string text = element.name.toStdString() + "{";
    for (size_t i = 0; i < element.attributes.size(); ++i)
        text += (i > 0 ? " " : "") + element.attributes[i].first.toStdString() + "="
                + element.attributes[i].second.toStdString();
    for (const auto& child : element.children)
        text += " " + treeText (child);
    return text + "}";
}

std::string parsedState (const juce::MemoryBlock& block)
{
    const trob::test::ScopedHangWatch watch ("parsing a state block", std::chrono::seconds (30));
    const auto parsed = trob::xml::parseBoundedBinary (block.getData(), static_cast<int> (block.getSize()));
    return parsed ? treeText (*parsed) : "refused";
}

std::string parsedState (const std::string& text) { return parsedState (stateBlock (text)); }

TEST (SafeXml, StateBlocksOfEveryXmlShapeGiveTheirElementsOrNothing)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::string tree;
    };
    const std::string laughs = "<!DOCTYPE TrobState [<!ENTITY l0 \"ha\">"
                               "<!ENTITY l1 \"&l0;&l0;&l0;&l0;&l0;&l0;&l0;&l0;&l0;&l0;\">"
                               "<!ENTITY l2 \"&l1;&l1;&l1;&l1;&l1;&l1;&l1;&l1;&l1;&l1;\">"
                               "<!ENTITY l3 \"&l2;&l2;&l2;&l2;&l2;&l2;&l2;&l2;&l2;&l2;\">"
                               "<!ENTITY l4 \"&l3;&l3;&l3;&l3;&l3;&l3;&l3;&l3;&l3;&l3;\">"
                               "<!ENTITY l5 \"&l4;&l4;&l4;&l4;&l4;&l4;&l4;&l4;&l4;&l4;\">"
                               "<!ENTITY l6 \"&l5;&l5;&l5;&l5;&l5;&l5;&l5;&l5;&l5;&l5;\">"
                               "<!ENTITY l7 \"&l6;&l6;&l6;&l6;&l6;&l6;&l6;&l6;&l6;&l6;\">"
                               "<!ENTITY l8 \"&l7;&l7;&l7;&l7;&l7;&l7;&l7;&l7;&l7;&l7;\">"
                               "<!ENTITY l9 \"&l8;&l8;&l8;&l8;&l8;&l8;&l8;&l8;&l8;&l8;\">]>"
                               "<TrobState a=\"&l9;\">&l9;</TrobState>";
    const Case cases[] = {
        { "a flat state", "<TrobState a=\"1\" b=\"x &amp; &lt;y&gt; &#233;&#x263A;\"/>",
          "TrobState{a=1 b=x & <y> \xc3\xa9\xe2\x98\xba}" },
        { "a declaration first", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TrobState a=\"1\"/>\n", "TrobState{a=1}" },
        // Entities cut short at the end of the text: the framework's parser
        // stepped over the closing zero and read on past the block.
        { "a hex character reference cut after x", "<TrobState>&#x", "refused" },
        { "a character reference cut after #", "<TrobState>&#", "refused" },
        { "a hex character reference cut after a digit", "<TrobState>&#x4", "refused" },
        { "a named entity cut short", "<TrobState>&am", "refused" },
        { "a reference cut short in a value", "<TrobState a=\"&#x", "refused" },
        { "a reference with no digits", "<TrobState>&#x;</TrobState>", "refused" },
        // Text after a processing instruction kept the framework's parser in
        // a loop for good.
        { "a processing instruction before text", "<TrobState><?p?>x</TrobState>", "TrobState{}" },
        { "processing instructions everywhere", "<?p a?><TrobState a=\"1\"><?q?><P/><?r x?></TrobState><?s?>",
          "TrobState{a=1 P{}}" },
        { "a processing instruction cut short", "<TrobState><?p", "refused" },
        { "comments", "<!--a--><TrobState a=\"1\"><!-- <P/> --><Q/>x<!---->y</TrobState><!--b-->",
          "TrobState{a=1 Q{}}" },
        { "a comment cut short", "<TrobState><!-- x", "refused" },
        { "CDATA", "<TrobState a=\"1\"><![CDATA[<P/>&#x]]></TrobState>", "TrobState{a=1}" },
        { "CDATA cut short", "<TrobState><![CDATA[x", "refused" },
        { "mixed nodes", "<TrobState a=\"1\">t<P v=\"2\">u<!--c--><?p?><![CDATA[d]]>&amp;</P>w<Q/> </TrobState>",
          "TrobState{a=1 P{v=2} Q{}}" },
        // No document type at all: it can name files and expand into far
        // more than the text holds.
        { "an internal entity", "<!DOCTYPE TrobState [<!ENTITY e \"1\">]><TrobState a=\"&e;\"/>", "refused" },
        { "nested entities", "<!DOCTYPE R [<!ENTITY a \"x\"><!ENTITY b \"&a;&a;\">]><R>&b;</R>", "refused" },
        { "a billion laughs", laughs, "refused" },
        { "recursive entities", "<!DOCTYPE R [<!ENTITY a \"&b;\"><!ENTITY b \"&a;\">]><R>&a;</R>", "refused" },
        { "an entity expanding to elements", "<!DOCTYPE R [<!ENTITY e \"<P/><P/>\">]><R>&e;</R>", "refused" },
        { "an external entity", "<!DOCTYPE R [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><R>&x;</R>", "refused" },
        { "an external document type", "<!DOCTYPE TrobState SYSTEM \"/etc/passwd\"><TrobState/>", "refused" },
        { "a parameter entity", "<!DOCTYPE R [<!ENTITY % p SYSTEM \"/etc/passwd\"> %p;]><R/>", "refused" },
        { "a document type alone", "<!DOCTYPE TrobState><TrobState a=\"1\"/>", "refused" },
        { "an undeclared entity", "<TrobState a=\"&e;\"/>", "refused" },
        // Not well-formed.
        { "a close tag of another name", "<TrobState a=\"1\"></P>", "refused" },
        { "a second root", "<TrobState/><TrobState a=\"1\"/>", "refused" },
        { "an attribute twice", "<TrobState a=\"1\" a=\"2\"/>", "refused" },
        { "a '<' in a value", "<TrobState a=\"<\"/>", "refused" },
        { "no root", "<!-- x -->", "refused" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (parsedState (c.text), c.tree) << c.name;
}

// Every way a state's text can end early, at every byte: inside an entity
// or a character reference, a tag, a value, a comment, a processing
// instruction, CDATA. Only the whole text parses.
TEST (SafeXml, StateTextCutAtEveryByteParsesOnlyWhole)
{
    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<TrobState presetName=\"Fish &amp; Chips &lt;1&gt; &quot;a&quot; &apos;b&apos; "
                             "&#233;&#xE9;&#x1F525;\" in_gain=\"1.5\">"
                             "<P v=\"&#10;\"/>&amp;&#x41;&#65;<!-- c --><?p x?><![CDATA[&#x]]></TrobState>";
    ASSERT_EQ (parsedState (text), "TrobState{presetName=Fish & Chips <1> \"a\" 'b' \xc3\xa9\xc3\xa9\xf0\x9f\x94\xa5 "
                                   "in_gain=1.5 P{v=\n}}");
    struct Cut
    {
        const char* how;
        juce::MemoryBlock (*block) (const std::string& text, size_t at);
    };
    const Cut cuts[] = {
        { "the text ends", [] (const std::string& t, size_t at) { return stateBlock (t.substr (0, at)); } },
        { "the length field ends it", [] (const std::string& t, size_t at) { return stateBlock (t, (int) at); } },
        { "a zero byte ends it",
          [] (const std::string& t, size_t at) { return stateBlock (t.substr (0, at) + '\0' + t.substr (at)); } },
    };
    for (const auto& cut : cuts)
        for (size_t at = 0; at < text.size(); ++at)
            EXPECT_EQ (parsedState (cut.block (text, at)), "refused") << cut.how << " after " << at << " bytes";
}

// An element with the same attribute 60 000 times, and one with 100 000
// attributes of their own names, both within the size bound: the framework's
// parser and a tree built by attribute index took seconds.
TEST (SafeXml, AnElementWithTensOfThousandsOfAttributesIsRefused)
{
    std::string repeated = "<TrobState";
    for (int i = 0; i < 60000; ++i)
        repeated += " a=\"1\"";
    std::string distinct = "<TrobState";
    for (int i = 0; i < 100000; ++i)
        distinct += " a" + std::to_string (i) + "=\"\"";
    for (auto* text : { &repeated, &distinct })
    {
        *text += "/>";
        ASSERT_LT (text->size(), trob::xml::kMaxBytes);
        EXPECT_EQ (parsedState (*text), "refused");
    }
}

// The cost of parsing grows with the size of the text, not with its square:
// eight times the attributes, in one element and spread over many, take at
// most twenty times as long. Each size is timed as the median of several
// runs of enough parses to dominate the clock's noise.
TEST (SafeXml, EightTimesTheAttributesCostAtMostTwentyTimesTheTime)
{
    const auto oneElement = [] (int attributes) {
        std::string text = "<TrobState";
        for (int i = 0; i < attributes; ++i)
            text += " a" + std::to_string (i) + "=\"\"";
        return stateBlock (text + "/>");
    };
    const auto manyElements = [] (int attributes) {
        std::string text = "<TrobState>";
        for (int i = 0; i < attributes / 50; ++i)
        {
            text += "<P";
            for (int j = 0; j < 50; ++j)
                text += " a" + std::to_string (j) + "=\"" + std::to_string (i) + "\"";
            text += "/>";
        }
        return stateBlock (text + "</TrobState>");
    };
    const auto secondsFor = [] (const juce::MemoryBlock& block, int parses) {
        std::vector<double> runs;
        for (int run = 0; run < 7; ++run)
        {
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < parses; ++i)
                parsedState (block);
            runs.push_back (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
        }
        std::nth_element (runs.begin(), runs.begin() + 3, runs.end());
        return runs[3];
    };
    struct Shape
    {
        const char* name;
        juce::MemoryBlock (*build) (int attributes);
        int attributes;
    };
    const Shape shapes[] = { { "in one element", +oneElement, 4000 }, { "over many elements", +manyElements, 2000 } };
    for (const auto& shape : shapes)
    {
        const trob::test::ScopedHangWatch watch (std::string ("timing attributes ") + shape.name,
                                                 std::chrono::seconds (240));
        const auto small = shape.build (shape.attributes);
        const auto large = shape.build (shape.attributes * 8);
        ASSERT_LT (large.getSize(), trob::xml::kMaxBytes);
        const int parses = 20;
        const double ratio = secondsFor (large, parses) / secondsFor (small, parses);
        EXPECT_LE (ratio, 20.0) << shape.name;
    }
}
// The framework's writer puts every character but a few ASCII ones as a
// character reference, control characters and U+FFFF too, which XML 1.0
// cannot carry: each value it writes, in a file or a state block, in every
// text format, reads back with the very same characters.
TEST (SafeXml, EveryValueTheFrameworksWriterPutsDownReadsBackAsItWas)
{
    const auto formats = { juce::XmlElement::TextFormat(), juce::XmlElement::TextFormat().singleLine().withoutHeader() };
    for (const auto& [what, text] : trob::test::charactersOfEveryKind())
    {
        juce::XmlElement root ("TrobState");
        root.setAttribute ("presetName", text);
        root.createNewChildElement ("P")->setAttribute ("v", text);
        const auto readBack = [&] (const std::optional<trob::xml::Element>& xml, const char* how)
        {
            ASSERT_TRUE (xml.has_value()) << what << ", " << how;
            const auto* value = trob::xml::attributeOf (*xml, "presetName");
            ASSERT_NE (value, nullptr) << what;
            EXPECT_EQ (trob::test::bytesOf (*value), trob::test::bytesOf (text)) << what << ", " << how;
            ASSERT_EQ (xml->children.size(), 1u) << what;
            const auto* child = trob::xml::attributeOf (xml->children[0], "v");
            ASSERT_NE (child, nullptr) << what;
            EXPECT_EQ (trob::test::bytesOf (*child), trob::test::bytesOf (text)) << what << ", " << how;
        };
        for (const auto& format : formats)
            readBack (trob::xml::parseBounded (root.toString (format)), "as text");
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (root, block);
        readBack (trob::xml::parseBoundedBinary (block.getData(), static_cast<int> (block.getSize())), "as a state block");
    }
}

// Every spelling of a reference XML allows reads as its character, and a mark
// the text holds itself, raw or as a reference, stays itself: nothing but a
// reference the reader rewrote decodes to another character.
TEST (SafeXml, ReferencesInEverySpellingAndTheReadersOwnMarksReadAsTheirCharacters)
{
    struct Case
    {
        const char* text;
        std::vector<juce::juce_wchar> value;
    };
    const Case cases[] = {
        { "&#1;", { 1 } },
        { "&#0000001;", { 1 } },
        { "&#x1;", { 1 } },
        { "&#x00001f;", { 0x1f } },
        { "&#x1F;&#31;", { 0x1f, 0x1f } },
        { "&#xFFFF;&#65534;", { 0xffff, 0xfffe } },
        { "&#55296;&#xDFFF;", { 0xd800, 0xdfff } },
        { "&#1114112;&#4194303;", { 0x110000, 0x3fffff } },
        { "&#9;&#10;&#13;", { 9, 10, 13 } },
        { "&#57344;", { 0xe000 } },
        { "&#x0E000;&#xe000;", { 0xe000, 0xe000 } },
        { "\xee\x80\x80", { 0xe000 } },
        { "\xee\x80\x80&#1;\xee\x80\x80", { 0xe000, 1, 0xe000 } },
        { "\xee\x80\x80\xee\x90\x80\xef\x80\x80", { 0xe000, 0xe400, 0xf000 } },
        { "&#xE400;&#xF000;", { 0xe400, 0xf000 } },
        { "&amp;#1;", { '&', '#', '1', ';' } },
        { "&#233;&#x1F525;", { 0xe9, 0x1f525 } },
    };
    for (const auto& c : cases)
    {
        const auto text = std::string ("<R a=\"") + c.text + "\"/>";
        const auto xml = trob::xml::parseBounded (text.data(), text.size());
        ASSERT_TRUE (xml.has_value()) << c.text;
        juce::String expected;
        for (const auto ch : c.value)
            expected += juce::String::charToString (ch);
        EXPECT_EQ (trob::test::bytesOf (*trob::xml::attributeOf (*xml, "a")), trob::test::bytesOf (expected)) << c.text;
    }
}

// What the reader refused before it read the framework's references stays
// refused: a zero, a code point nothing writes, a reference cut short or
// spelled wrong, one outside the root or in a name, and each of them cut at
// every byte of a document that reads whole.
TEST (SafeXml, ReferencesNoWriterPutsDownStayRefused)
{
    const trob::test::ScopedHangWatch watch ("parsing references", std::chrono::seconds (60));
    const std::string refused[] = {
        "<R a=\"&#0;\"/>",
        "<R a=\"&#x0;\"/>",
        "<R a=\"&#0000;\"/>",
        "<R a=\"&#4194304;\"/>",
        "<R a=\"&#x400000;\"/>",
        "<R a=\"&#99999999999999999999999;\"/>",
        "<R a=\"&#X1;\"/>",
        "<R a=\"&#1\"/>",
        "<R a=\"&# 1;\"/>",
        "<R a=\"&#x;\"/>",
        "<R a=\"&#;\"/>",
        "<R a=\"&#1;",
        "<R a=\"&#1",
        "<R a&#1;=\"1\"/>",
        "<R&#1;/>",
        "<R\xee\x80\x80/>",
        "<R a\xee\x80\x80=\"1\"/>",
        "<R/>&#1;",
        "&#1;<R/>",
        "<R/><R a=\"&#1;\"/>",
        "<!DOCTYPE R [<!ENTITY e \"&#1;\">]><R a=\"&e;\"/>",
        "<!DOCTYPE R><R a=\"&#1;\"/>",
        "<R a=\"&#1;\" a=\"&#2;\"/>",
        "<R a=\"\xee\x80\"/>",
    };
    for (const auto& text : refused)
        EXPECT_FALSE (trob::xml::parseBounded (text.data(), text.size()).has_value()) << text;

    const std::string whole = "<R a=\"&#1;x&#xFFFF;\xee\x80\x80&#57344;&#0001;\"><P b=\"&#x1F;\"/>&#2;</R>";
    ASSERT_TRUE (trob::xml::parseBounded (whole.data(), whole.size()).has_value());
    for (size_t at = 0; at < whole.size(); ++at)
        EXPECT_FALSE (trob::xml::parseBounded (whole.data(), at).has_value()) << "cut after " << at << " bytes";
}

// Text made of references the reader rewrites, as long as the bound allows,
// reads in time that grows with its length alone.
TEST (SafeXml, TextFullOfRewrittenReferencesReadsInLinearTime)
{
    const auto timeOf = [] (size_t references)
    {
        std::string text = "<R a=\"";
        for (size_t i = 0; i < references; ++i)
            text += i % 2 == 0 ? "&#1;" : "\xee\x80\x80";
        text += "\"/>";
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE (trob::xml::parseBounded (text.data(), text.size()).has_value());
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    };
    const auto small = timeOf (trob::xml::kMaxBytes / 64);
    const auto large = timeOf (trob::xml::kMaxBytes / 8);
    EXPECT_LT (large, std::max (small, 0.002) * 40) << "8 times the text took " << large / small << " times as long";
}
} // namespace
