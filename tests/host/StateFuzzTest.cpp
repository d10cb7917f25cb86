// Saved states damaged at random and handed back to an instance of the built
// VST3 and LV2 bundles, one after another, as a host passes on a project that
// was corrupted on disk. Meant for the bundles built with AddressSanitizer and
// UndefinedBehaviorSanitizer, JUCE included (scripts/stress.sh address
// states): a read past a buffer or an overflow anywhere in the restore stops
// the process with the sanitizer's report. In a plain build it checks that
// the host survives and the output stays finite.
//
// The damage aims where outside text meets the parsers: text cut inside a
// multi-byte character, broken and overlong byte sequences, numbers too large
// for any type, the edges of the integer types, "nan" and "inf", besides
// bytes flipped, inserted and dropped at random. Half the states are XML of
// every shape instead, from a small grammar and from the real state with
// nodes inserted, moved and cut: entities and character references (cut
// short too), processing instructions, comments, CDATA, document types with
// entities, deep nesting, repeated and many attributes.
//
// A restore that has not returned within 10 s fails the run and leaves its
// input in a file of the log folder.
//
//   TROB_STRESS_STATES   damaged states per format (default 200)
//   TROB_STRESS_SEED     the seed (default: a new one, printed)
//   TROB_STRESS_LOG_DIR  where a hanging restore's input goes (default: the working folder)
#include <gtest/gtest.h>

#include "HangWatch.h"
#include "HostState.h"
#include "HostUtil.h"
#include "StateBlock.h"
#include "StressSettings.h"
#include "TestSignals.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <tuple>
#include <vector>

namespace
{
using trob::host::Format;
using trob::host::environmentInt;
using trob::host::formatName;
using trob::host::stressSeed;

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

using Bytes = std::vector<unsigned char>;

Bytes bytesOf (const char* text) { return Bytes (text, text + std::strlen (text)); }

// The XML text of a plug-in block (between the header and the closing zero).
Bytes textOf (const juce::MemoryBlock& block)
{
    if (block.getSize() < 9)
        return {};
    const auto* data = static_cast<const unsigned char*> (block.getData());
    return Bytes (data + 8, data + block.getSize() - 1);
}

// Wrapped as the framework wraps it; the length field says `length` bytes
// (the text's own length when negative).
juce::MemoryBlock wrap (const Bytes& text, juce::int64 length = -1)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt (static_cast<int> (length < 0 ? static_cast<juce::int64> (text.size()) : length));
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

// Bytes that start a character of two, three or four bytes, or that no
// character starts with.
constexpr unsigned char kLeadBytes[] = { 0xc2, 0xdf, 0xe2, 0xef, 0xf0, 0xf1, 0xf4, 0xf5, 0xf8, 0xfc, 0xfe, 0xff };

// Sequences that no valid text holds: a lone continuation byte, overlong
// forms, surrogates, code points past U+10FFFF, sequences cut short.
const char* const kBrokenSequences[] = {
    "\x80", "\xbf", "\xc0\xaf", "\xc1\xbf", "\xe0\x80\xaf", "\xf0\x80\x80\xaf", "\xed\xa0\x80", "\xed\xbf\xbf",
    "\xf4\x90\x80\x80", "\xf7\xbf\xbf\xbf", "\xe2\x82", "\xf1\x80\x80", "\xe2\x28\xa1", "\xf8\x88\x80\x80\x80",
};

// Numbers and near-numbers at and past every edge a reader can meet.
const char* const kNumberTexts[] = {
    "1e99999999999", "-1e99999999999", "1e-99999999999", "1e2147483648", "1e4294967296", "9e999", "1e309",
    "-1e309", "1e308", "2.2250738585072014e-308", "4.9e-324", "1e-400", "-2147483648", "2147483648",
    "-2147483649", "2147483647", "4294967295", "4294967296", "-4294967296", "9223372036854775807",
    "-9223372036854775808", "18446744073709551616", "99999999999999999999999999999999", "nan", "-nan", "NaN",
    "inf", "-inf", "Infinity", "+4", " 4", "4 ", "0x7fffffff", "-0", "1e", "1e+", ".", "-", "+", "", "1.5e3x",
    "000000000000000000000000000000000000001", "0.00000000000000000000000000000000000000001e40",
};

template <typename T, size_t N>
const T& pick (juce::Random& random, const T (&choices)[N])
{
    return choices[static_cast<size_t> (random.nextInt (static_cast<int> (N)))];
}

void insertAt (Bytes& text, size_t at, const Bytes& inserted)
{
    text.insert (text.begin() + static_cast<std::ptrdiff_t> (std::min (at, text.size())), inserted.begin(),
                 inserted.end());
}

size_t anyPlace (const Bytes& text, juce::Random& random)
{
    return static_cast<size_t> (random.nextInt (static_cast<int> (text.size()) + 1));
}

// Where an attribute's value starts and ends (after its opening quote, at its
// closing one), or nothing when the text holds no complete one.
bool findAttributeValue (const Bytes& text, juce::Random& random, size_t& start, size_t& end)
{
    std::vector<std::pair<size_t, size_t>> values;
    for (size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '=' && text[i + 1] == '"')
            for (size_t j = i + 2; j < text.size(); ++j)
                if (text[j] == '"')
                {
                    values.emplace_back (i + 2, j);
                    i = j;
                    break;
                }
    if (values.empty())
        return false;
    std::tie (start, end) = values[static_cast<size_t> (random.nextInt (static_cast<int> (values.size())))];
    return true;
}

// One kind of damage to the text; the block's length field may lie too.
void damageOnce (Bytes& text, juce::Random& random, juce::int64& length)
{
    switch (random.nextInt (7))
    {
        case 0: // cut, ending with the start of a character
            text.resize (anyPlace (text, random));
            text.push_back (pick (random, kLeadBytes));
            break;
        case 1: // an attribute's value replaced by a number text
        {
            size_t start = 0, end = 0;
            if (findAttributeValue (text, random, start, end))
            {
                text.erase (text.begin() + static_cast<std::ptrdiff_t> (start),
                            text.begin() + static_cast<std::ptrdiff_t> (end));
                insertAt (text, start, bytesOf (pick (random, kNumberTexts)));
            }
            break;
        }
        case 2: // an attribute's value ending with the start of a character
        {
            size_t start = 0, end = 0;
            if (findAttributeValue (text, random, start, end))
            {
                text.resize (start + static_cast<size_t> (random.nextInt (static_cast<int> (end - start) + 1)));
                text.push_back (pick (random, kLeadBytes));
            }
            break;
        }
        case 3: // a broken sequence anywhere
            insertAt (text, anyPlace (text, random), bytesOf (pick (random, kBrokenSequences)));
            break;
        case 4: // bytes changed
            for (int n = 1 + random.nextInt (8); ! text.empty() && --n >= 0;)
                text[static_cast<size_t> (random.nextInt (static_cast<int> (text.size())))] =
                    static_cast<unsigned char> (random.nextInt (256));
            break;
        case 5: // bytes dropped or inserted
            if (! text.empty() && random.nextBool())
            {
                const auto from = static_cast<size_t> (random.nextInt (static_cast<int> (text.size())));
                const auto count = std::min (text.size() - from, static_cast<size_t> (1 + random.nextInt (16)));
                text.erase (text.begin() + static_cast<std::ptrdiff_t> (from),
                            text.begin() + static_cast<std::ptrdiff_t> (from + count));
            }
            else
            {
                Bytes inserted (static_cast<size_t> (1 + random.nextInt (8)));
                for (auto& byte : inserted)
                    byte = static_cast<unsigned char> (random.nextInt (256));
                insertAt (text, anyPlace (text, random), inserted);
            }
            break;
        default: // the length field cuts the text short, maybe inside a character
            length = random.nextInt (static_cast<int> (text.size()) + 1);
            break;
    }
}

juce::MemoryBlock damaged (const juce::MemoryBlock& good, juce::Random& random)
{
    auto text = textOf (good);
    juce::int64 length = -1;
    for (int n = 1 + random.nextInt (3); --n >= 0;)
        damageOnce (text, random, length);
    return wrap (text, length);
}

//==============================================================================
// XML of every shape.

const char* const kElementNames[] = { "TrobState", "trobstate", "PARAM", "Parameters", "a", "x:y", "_", "in_gain",
                                      "osOrder", "presetName" };

// Entities and character references, whole, out of range and cut short.
const char* const kReferences[] = { "&amp;", "&lt;", "&gt;", "&quot;", "&apos;", "&#x41;", "&#65;", "&#x1F525;",
                                    "&#0;", "&#x110000;", "&#xD800;", "&#x", "&#", "&#x4", "&am", "&e;", "&l4;",
                                    "&;", "&#x;", "&#99999999999;", "&AMP;" };

// Nodes that hold no element, whole and cut short, and stray markup.
const char* const kMarkup[] = { "<!-- c -->", "<!---->", "<!-- <a> -->", "<?p?>", "<?p x?>", "<?xml version=\"1.0\"?>",
                                "<![CDATA[x]]>", "<![CDATA[<a>&#x]]>", "<!--", "<?p", "<![CDATA[", "]]>", "-->", "?>",
                                "<!DOCTYPE", "text", " ", "\n", "\r\n", "<", ">", "</", "/>", "\"", "=" };

// Document types: none may be followed, and none may expand into anything.
const char* const kDoctypes[] = {
    "<!DOCTYPE TrobState>",
    "<!DOCTYPE TrobState [<!ENTITY e \"1\">]>",
    "<!DOCTYPE TrobState [<!ENTITY a \"x\"><!ENTITY e \"&a;&a;\">]>",
    "<!DOCTYPE TrobState [<!ENTITY l0 \"ha\"><!ENTITY l1 \"&l0;&l0;&l0;&l0;&l0;&l0;&l0;&l0;&l0;&l0;\">"
    "<!ENTITY l2 \"&l1;&l1;&l1;&l1;&l1;&l1;&l1;&l1;&l1;&l1;\"><!ENTITY l3 \"&l2;&l2;&l2;&l2;&l2;&l2;&l2;&l2;&l2;&l2;\">"
    "<!ENTITY l4 \"&l3;&l3;&l3;&l3;&l3;&l3;&l3;&l3;&l3;&l3;\">]>",
    "<!DOCTYPE TrobState [<!ENTITY a \"&e;\"><!ENTITY e \"&a;\">]>",
    "<!DOCTYPE TrobState [<!ENTITY e \"<PARAM/><PARAM/>\">]>",
    "<!DOCTYPE TrobState [<!ENTITY e SYSTEM \"file:///dev/zero\">]>",
    "<!DOCTYPE TrobState SYSTEM \"/dev/zero\">",
    "<!DOCTYPE TrobState [<!ENTITY % p SYSTEM \"/dev/zero\"> %p;]>",
    "<!DOCTYPE TrobState [<!ELEMENT TrobState ANY><!ATTLIST TrobState in_gain CDATA \"6\">]>",
    "<!DOCTYPE TrobState [",
};

void append (Bytes& text, const char* piece) { text.insert (text.end(), piece, piece + std::strlen (piece)); }

void append (Bytes& text, const std::string& piece) { text.insert (text.end(), piece.begin(), piece.end()); }

// An attribute value: a number text, text with references, or both.
std::string valueText (juce::Random& random)
{
    std::string value;
    for (int n = random.nextInt (4); --n >= 0;)
        value += random.nextBool() ? pick (random, kNumberTexts) : pick (random, kReferences);
    return value;
}

// `count` attributes, all of one name or each of its own.
std::string attributes (juce::Random& random, int count)
{
    const bool oneName = random.nextBool();
    std::string text;
    for (int i = 0; i < count; ++i)
        text += " " + (oneName ? std::string ("a") : "a" + std::to_string (i)) + "=\"1\"";
    return text;
}

void element (Bytes& text, juce::Random& random, int depth)
{
    const std::string name = pick (random, kElementNames);
    append (text, "<" + name);
    for (int n = random.nextInt (5); --n >= 0;)
        append (text, std::string (" ") + pick (random, kElementNames) + "=\"" + valueText (random) + "\"");
    if (random.nextInt (3) == 0 || depth > 20)
    {
        append (text, "/>");
        return;
    }
    append (text, ">");
    for (int n = random.nextInt (4); --n >= 0;)
    {
        switch (random.nextInt (4))
        {
            case 0: element (text, random, depth + 1); break;
            case 1: append (text, pick (random, kMarkup)); break;
            case 2: append (text, pick (random, kReferences)); break;
            default: append (text, valueText (random)); break;
        }
    }
    // Now and then a close tag of another name.
    append (text, "</" + (random.nextInt (8) == 0 ? std::string (pick (random, kElementNames)) : name) + ">");
}

// A document from the grammar: a prolog of declarations, a document type,
// comments and processing instructions, then elements.
Bytes grammarDocument (juce::Random& random)
{
    Bytes text;
    if (random.nextBool())
        append (text, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    if (random.nextInt (3) == 0)
        append (text, pick (random, kDoctypes));
    for (int n = random.nextInt (3); --n >= 0;)
        append (text, pick (random, kMarkup));
    element (text, random, 0);
    if (random.nextInt (4) == 0)
        element (text, random, 0);
    return text;
}

// Where the text's markup starts and ends: every '<', and just past every '>'.
std::vector<size_t> nodeEdges (const Bytes& text)
{
    std::vector<size_t> edges { 0, text.size() };
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '<')
            edges.push_back (i);
        else if (text[i] == '>')
            edges.push_back (i + 1);
    std::sort (edges.begin(), edges.end());
    return edges;
}

size_t anyEdge (const Bytes& text, juce::Random& random)
{
    const auto edges = nodeEdges (text);
    return edges[static_cast<size_t> (random.nextInt (static_cast<int> (edges.size())))];
}

// Just before the root's "/>" or ">", where attributes go.
size_t endOfRootTag (const Bytes& text)
{
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '<' && i + 1 < text.size() && text[i + 1] != '?' && text[i + 1] != '!')
            for (size_t j = i; j < text.size(); ++j)
                if (text[j] == '>')
                    return j > 0 && text[j - 1] == '/' ? j - 1 : j;
    return text.size();
}

// One change to a real state's XML.
void reshapeOnce (Bytes& text, juce::Random& random)
{
    switch (random.nextInt (9))
    {
        case 0: // a node that holds no element, or stray markup, between nodes
            insertAt (text, anyEdge (text, random), bytesOf (pick (random, kMarkup)));
            break;
        case 1: // references in a value, or between nodes
        {
            size_t start = 0, end = 0;
            const auto at = findAttributeValue (text, random, start, end) && random.nextBool()
                                ? start + static_cast<size_t> (random.nextInt (static_cast<int> (end - start) + 1))
                                : anyEdge (text, random);
            insertAt (text, at, bytesOf (pick (random, kReferences)));
            break;
        }
        case 2: // elements from the grammar between nodes, the root opened up for them
        {
            Bytes inserted;
            element (inserted, random, 0);
            const auto rootEnd = endOfRootTag (text);
            if (rootEnd + 1 < text.size() && text[rootEnd] == '/' && random.nextBool())
            {
                text.erase (text.begin() + static_cast<std::ptrdiff_t> (rootEnd));
                insertAt (text, rootEnd + 1, inserted);
                append (text, "</TrobState>");
            }
            else
                insertAt (text, anyEdge (text, random), inserted);
            break;
        }
        case 3: // a node moved
        {
            const auto from = anyEdge (text, random);
            const auto to = std::max (from, anyEdge (text, random));
            const Bytes moved (text.begin() + static_cast<std::ptrdiff_t> (from),
                               text.begin() + static_cast<std::ptrdiff_t> (to));
            text.erase (text.begin() + static_cast<std::ptrdiff_t> (from), text.begin() + static_cast<std::ptrdiff_t> (to));
            insertAt (text, anyEdge (text, random), moved);
            break;
        }
        case 4: // cut at a node's edge, or anywhere
            text.resize (random.nextBool() ? anyEdge (text, random) : anyPlace (text, random));
            break;
        case 5: // an attribute repeated
        {
            size_t start = 0, end = 0;
            if (findAttributeValue (text, random, start, end))
            {
                auto nameStart = start - 2;
                while (nameStart > 0 && text[nameStart - 1] != ' ')
                    --nameStart;
                const Bytes attribute (text.begin() + static_cast<std::ptrdiff_t> (nameStart),
                                       text.begin() + static_cast<std::ptrdiff_t> (end + 1));
                insertAt (text, end + 1, Bytes (1, ' '));
                insertAt (text, end + 2, attribute);
            }
            break;
        }
        case 6: // many attributes on the root, around the bound and far past it
        {
            constexpr int kCounts[] = { 900, 1024, 1025, 5000, 60000 };
            insertAt (text, endOfRootTag (text), bytesOf (attributes (random, pick (random, kCounts)).c_str()));
            break;
        }
        case 7: // a document type first, after any declaration
        {
            size_t at = 0;
            if (text.size() > 5 && std::memcmp (text.data(), "<?xml", 5) == 0)
                at = static_cast<size_t> (std::find (text.begin(), text.end(), '>') - text.begin()) + 1;
            insertAt (text, at, bytesOf (pick (random, kDoctypes)));
            break;
        }
        default: // the root nested deep inside elements
        {
            const int depth = 1 + random.nextInt (24);
            Bytes open, close;
            for (int i = 0; i < depth; ++i)
            {
                append (open, "<a>");
                append (close, "</a>");
            }
            insertAt (text, anyEdge (text, random), open);
            append (text, std::string (close.begin(), close.end()));
            break;
        }
    }
}

juce::MemoryBlock reshaped (const juce::MemoryBlock& good, juce::Random& random)
{
    if (random.nextInt (4) == 0)
        return wrap (grammarDocument (random));
    auto text = textOf (good);
    for (int n = 1 + random.nextInt (3); --n >= 0;)
        reshapeOnce (text, random);
    return wrap (text);
}

// The damage this check was made for, first, whatever the seed: text that
// ends inside a character (in a value and after a tag), a double past every
// exponent, the smallest integer.
std::vector<juce::MemoryBlock> knownBlocks()
{
    std::vector<juce::MemoryBlock> blocks;
    for (const char* text : { "<TrobState a=\"\xe2", "<TrobState a=\"\xf1", "<TrobState>\xe2", "<TrobState>\xf1" })
        blocks.push_back (wrap (bytesOf (text)));
    for (const char* text : { "<TrobState trob=\"1e99999999999\"/>", "<TrobState osOrder=\"-2147483648\"/>",
                              "<TrobState vfxFrameHz=\"-2147483648\"/>", "<TrobState vfxEnabled=\"-2147483648\"/>",
                              "<TrobState activeScheme=\"-2147483648\"/>" })
        blocks.push_back (wrap (bytesOf (text)));
    // References cut short at the end, read past the block; text after a
    // processing instruction, a loop for good; a document type.
    for (const char* text : { "<TrobState>&#x", "<TrobState>&#", "<TrobState>&#x4", "<TrobState>&am",
                              "<TrobState><?p?>x</TrobState>", kDoctypes[3] })
        blocks.push_back (wrap (bytesOf (text)));
    // 60 000 attributes of one name, in cost the square of their count.
    std::string many = "<TrobState";
    for (int i = 0; i < 60000; ++i)
        many += " a=\"1\"";
    blocks.push_back (wrap (bytesOf ((many + "/>").c_str())));
    return blocks;
}

// Where a restore that never returned leaves its input.
juce::File hangFile (Format format, int index)
{
    const char* folder = std::getenv ("TROB_STRESS_LOG_DIR");
    const auto dir = folder != nullptr && *folder != 0 ? juce::File (folder) : juce::File::getCurrentWorkingDirectory();
    return dir.getChildFile ("hung-state-" + juce::String (formatName (format)) + "-seed"
                             + juce::String (stressSeed()) + "-" + juce::String (index) + ".bin");
}

class StateFuzz : public ::testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        plugin = trob::host::loadPreparedPlugin (GetParam(), kRate, kBlock);
        ASSERT_NE (plugin, nullptr) << "could not load the " << formatName (GetParam()) << " bundle";
    }

    void TearDown() override
    {
        if (plugin != nullptr)
            plugin->releaseResources();
    }

    juce::MemoryBlock hostState()
    {
        juce::MemoryBlock state;
        plugin->getStateInformation (state);
        return state;
    }

    // The first fault of a short render, or "".
    std::string render (juce::Random& random)
    {
        juce::AudioBuffer<float> buffer (2, kBlock);
        juce::MidiBuffer midi;
        trob::test::fillNoise (buffer, random);
        plugin->processBlock (buffer, midi);
        trob::test::OutputWatch watch;
        watch.add (buffer);
        return watch.fault();
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

TEST_P (StateFuzz, DamagedStatesRestoreWithoutAFault)
{
    const int count = juce::jmax (1, environmentInt ("TROB_STRESS_STATES", 200));
    juce::Random random (stressSeed() * 7919 + (GetParam() == Format::Vst3 ? 0 : 1));
    // All but the bypass controls: JUCE 7.0.5's LV2 host bypasses for any value above 0.
    std::vector<juce::AudioProcessorParameter*> params;
    for (auto* param : plugin->getParameters())
        if (param != plugin->getBypassParameter() && param->getName (1024) != "bypass")
            params.push_back (param);

    auto blocks = knownBlocks();
    int failures = 0;
    for (int i = 0; i < count + static_cast<int> (blocks.size()) && failures < 10; ++i)
    {
        const auto host = hostState();
        const auto own = trob::host::pluginBlockOf (GetParam(), host);
        ASSERT_GT (own.getSize(), 9u) << "found no plug-in state inside the host's";
        const auto block = i < static_cast<int> (blocks.size()) ? blocks[static_cast<size_t> (i)]
                           : random.nextBool()                     ? damaged (own, random)
                                                                   : reshaped (own, random);
        const auto restored = trob::host::hostStateWith (GetParam(), host, block);
        ASSERT_GT (restored.getSize(), 0u);
        {
            const auto file = hangFile (GetParam(), i);
            const trob::test::ScopedHangWatch watch ("restoring state " + std::to_string (i), std::chrono::seconds (10),
                                                     [&] {
                                                         file.getParentDirectory().createDirectory();
                                                         file.replaceWithData (block.getData(), block.getSize());
                                                         std::fprintf (stderr, "its block is in %s\n",
                                                                       file.getFullPathName().toRawUTF8());
                                                     });
            plugin->setStateInformation (restored.getData(), static_cast<int> (restored.getSize()));
        }

        if (const auto fault = render (random); ! fault.empty())
        {
            ADD_FAILURE() << fault << " after damaged state " << i << ": "
                          << juce::String::toHexString (block.getData(), static_cast<int> (block.getSize()));
            ++failures;
        }
        // Some values moved, so the next damage starts from a state of other values.
        if (random.nextInt (4) == 0)
            for (int n = 0; n < 4 && ! params.empty(); ++n)
                params[static_cast<size_t> (random.nextInt (static_cast<int> (params.size())))]->setValueNotifyingHost (
                    random.nextFloat());
    }
    std::cout << formatName (GetParam()) << ": " << count + static_cast<int> (blocks.size()) << " damaged and reshaped states"
              << std::endl;
}

INSTANTIATE_TEST_SUITE_P (Formats, StateFuzz, ::testing::Values (Format::Vst3, Format::Lv2),
                          [] (const auto& tested) { return formatName (tested.param); });
} // namespace
