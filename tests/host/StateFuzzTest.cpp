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
// bytes flipped, inserted and dropped at random.
//
//   TROB_STRESS_STATES  damaged states per format (default 200)
//   TROB_STRESS_SEED    the seed (default: a new one, printed)
#include <gtest/gtest.h>

#include "HostState.h"
#include "HostUtil.h"
#include "StateBlock.h"
#include "StressSettings.h"
#include "TestSignals.h"

#include <algorithm>
#include <cstdlib>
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
    return blocks;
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
        const auto block = i < static_cast<int> (blocks.size()) ? blocks[static_cast<size_t> (i)] : damaged (own, random);
        const auto restored = trob::host::hostStateWith (GetParam(), host, block);
        ASSERT_GT (restored.getSize(), 0u);
        plugin->setStateInformation (restored.getData(), static_cast<int> (restored.getSize()));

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
    std::cout << formatName (GetParam()) << ": " << count + static_cast<int> (blocks.size()) << " damaged states"
              << std::endl;
}

INSTANTIATE_TEST_SUITE_P (Formats, StateFuzz, ::testing::Values (Format::Vst3, Format::Lv2),
                          [] (const auto& tested) { return formatName (tested.param); });
} // namespace
