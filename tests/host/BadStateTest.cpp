// Damaged saved states handed to the built VST3 and LV2 bundles the way a host
// restores a project: one holding "nan" values, one nested far deeper than any
// state, a run of garbage, VST3 states whose wrapper data at the end gives
// a size it does not have, and LV2 states whose base64 text gives a count it
// does not hold. The host survives and the output stays finite.
#include <gtest/gtest.h>

#include "CharacterTexts.h"
#include "HostState.h"
#include "HostUtil.h"
#include "StateBlock.h"
#include "TestSignals.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
using trob::host::Format;
using trob::host::formatName;
using trob::host::hostStateWith;
using trob::host::hostStateWithStored;
using trob::host::loadPlugin;
using trob::host::ownBlockSize;
using trob::host::pluginBlockOf;
using trob::host::storedBytesOf;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

class BadState : public ::testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        plugin = loadPlugin (GetParam(), kRate, kBlock);
        ASSERT_NE (plugin, nullptr) << "could not load the " << formatName (GetParam()) << " bundle";
        plugin->prepareToPlay (kRate, kBlock);
    }

    void TearDown() override
    {
        if (plugin != nullptr)
            plugin->releaseResources();
    }

    juce::MemoryBlock state()
    {
        juce::MemoryBlock block;
        plugin->getStateInformation (block);
        return block;
    }

    // Hands the plug-in the given block of its own, inside the host's state form.
    void restore (const juce::MemoryBlock& block)
    {
        const auto hostState = hostStateWith (GetParam(), state(), block);
        ASSERT_GT (hostState.getSize(), 0u) << "found no plug-in state inside the host's";
        plugin->setStateInformation (hostState.getData(), static_cast<int> (hostState.getSize()));
    }

    juce::MemoryBlock ownState() { return pluginBlockOf (GetParam(), state()); }

    // Noise for the given time; returns what went wrong first (a non-finite
    // sample, a runaway), or "".
    std::string renderNoise (double seconds, juce::int64 seed)
    {
        juce::Random random (seed);
        juce::AudioBuffer<float> buffer (2, kBlock);
        juce::MidiBuffer midi;
        const int blocks = static_cast<int> (seconds * kRate / kBlock) + 1;
        for (int b = 0; b < blocks; ++b)
        {
            trob::test::fillNoise (buffer, random);
            plugin->processBlock (buffer, midi);
            trob::test::OutputWatch watch;
            watch.add (buffer);
            if (const auto fault = watch.fault(); ! fault.empty())
                return fault + " in block " + std::to_string (b);
        }
        return {};
    }

    // The plug-in's own state with the given attributes replaced by texts.
    juce::MemoryBlock withAttributes (std::initializer_list<std::pair<const char*, const char*>> changes)
    {
        return trob::test::withAttributes (ownState(), changes);
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

TEST_P (BadState, NanHoldingStateKeepsTheOutputFiniteAndSavesNoNan)
{
    ASSERT_TRUE (renderNoise (0.1, 1).empty());
    restore (withAttributes ({ { "buzz", "nan" }, { "in_gain", "nan" }, { "out_gain", "nan" }, { "ts_amount", "nan" },
                               { "shiftStashFree", "nan" }, { "mix", "inf" }, { "trob", "100" } }));
    const auto fault = renderNoise (0.5, 2);
    EXPECT_TRUE (fault.empty()) << fault;

    for (auto* param : plugin->getParameters())
        EXPECT_TRUE (std::isfinite (param->getValue())) << param->getName (1024);
    const auto block = ownState();
    ASSERT_GT (block.getSize(), 9u);
    const auto saved = juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8,
                                               static_cast<int> (block.getSize()) - 9);
    ASSERT_TRUE (saved.contains ("TrobState"));
    EXPECT_TRUE (saved.contains ("trob=\"100.0\"")) << "the damaged state never reached the plug-in";
    EXPECT_FALSE (saved.containsIgnoreCase ("nan"));
}

// A host session saved with a user preset loaded whose file name holds any
// character (a control character, U+FFFF, a lone surrogate, XML's specials),
// a knob moved: restored into the instance and then, from what it saves,
// into a fresh one, every parameter comes back and the preset's name with
// the same characters. Such a name made the whole state unreadable, every
// parameter lost (0.898 saved, 0.173 restored).
TEST_P (BadState, ASessionWithAPresetNamedWithAnyCharacterComesBackWhole)
{
    const auto texts = trob::test::charactersOfEveryKind();
    const auto presets = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                             .getChildFile ("Brenvik/TROB/Presets");
    ASSERT_TRUE (presets.createDirectory());
    const auto nameOf = [] (const juce::String& text) { return "User " + text.removeCharacters ("/"); };
    for (const auto& [what, text] : texts)
        ASSERT_TRUE (presets.getChildFile (nameOf (text) + ".xml")
                         .replaceWithText ("<Parameters><PARAM id=\"mix\" value=\"37.0\"/></Parameters>")) << what;

    // Listed by instances created from now on.
    auto session = loadPlugin (GetParam(), kRate, kBlock);
    auto reopened = loadPlugin (GetParam(), kRate, kBlock);
    ASSERT_NE (session, nullptr);
    ASSERT_NE (reopened, nullptr);
    session->prepareToPlay (kRate, kBlock);
    reopened->prepareToPlay (kRate, kBlock);
    // The LV2 host reads parameter values back from a block's output ports.
    const auto renderSilence = [] (juce::AudioPluginInstance& instance)
    {
        juce::AudioBuffer<float> buffer (2, kBlock);
        juce::MidiBuffer midi;
        buffer.clear();
        instance.processBlock (buffer, midi);
    };
    const auto hostState = [] (juce::AudioPluginInstance& instance)
    {
        juce::MemoryBlock block;
        instance.getStateInformation (block);
        return block;
    };
    const auto savedName = [&] (juce::AudioPluginInstance& instance)
    {
        const auto own = pluginBlockOf (GetParam(), hostState (instance));
        const auto xml = juce::AudioProcessor::getXmlFromBinary (own.getData(), static_cast<int> (own.getSize()));
        return xml != nullptr ? xml->getStringAttribute ("presetName") : juce::String ("(no state)");
    };
    for (const auto& [what, text] : texts)
    {
        SCOPED_TRACE (what);
        const auto name = nameOf (text);
        auto own = pluginBlockOf (GetParam(), hostState (*session));
        auto xml = juce::AudioProcessor::getXmlFromBinary (own.getData(), static_cast<int> (own.getSize()));
        ASSERT_NE (xml, nullptr);
        xml->setAttribute ("presetName", name);
        xml->setAttribute ("mix", 41.0);
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
        const auto handed = hostStateWith (GetParam(), hostState (*session), block);
        session->setStateInformation (handed.getData(), static_cast<int> (handed.getSize()));
        renderSilence (*session);
        // The name reaches the list on the plug-in's message thread.
        for (int turn = 0; turn < 200 && savedName (*session) != name; ++turn)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        EXPECT_EQ (trob::test::bytesOf (savedName (*session)), trob::test::bytesOf (name)) << "restored into the instance";

        const auto saved = hostState (*session);
        reopened->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
        renderSilence (*reopened);
        for (int turn = 0; turn < 200 && savedName (*reopened) != name; ++turn)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        EXPECT_EQ (trob::test::bytesOf (savedName (*reopened)), trob::test::bytesOf (name)) << "reopened";
        const auto before = session->getParameters(), after = reopened->getParameters();
        ASSERT_EQ (before.size(), after.size());
        for (int i = 0; i < before.size(); ++i)
            EXPECT_EQ (after[i]->getValue(), before[i]->getValue()) << before[i]->getName (64);
        auto* mix = trob::host::findByName (*reopened, "MIX");
        ASSERT_NE (mix, nullptr);
        EXPECT_NEAR (mix->getValue(), 0.41f, 1.0e-3f) << "the moved knob";
    }
    session->releaseResources();
    reopened->releaseResources();
}

TEST_P (BadState, DeeplyNestedStateIsIgnored)
{
    const auto before = ownState();
    ASSERT_GT (before.getSize(), 0u);
    juce::String text ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <TrobState in_gain=\"12.0\">");
    constexpr int kDepth = 100000;
    text.preallocateBytes (kDepth * 8 + 64);
    for (int i = 0; i < kDepth; ++i)
        text << "<a>";
    for (int i = 0; i < kDepth; ++i)
        text << "</a>";
    text << "</TrobState>";
    restore (trob::test::wrapStateText (text));

    const auto fault = renderNoise (0.2, 3);
    EXPECT_TRUE (fault.empty()) << fault;
    EXPECT_TRUE (ownState() == before) << "a rejected state changed what the plug-in saves";
}

// Truncated, bit-flipped and random states one after another, each followed by
// audio; half a second after the last one the output is still finite.
TEST_P (BadState, GarbageStatesNeverLatchANonFiniteOutput)
{
    const auto good = ownState();
    ASSERT_GT (good.getSize(), 9u);
    juce::Random random (17);
    for (int round = 0; round < 24; ++round)
    {
        juce::MemoryBlock block;
        switch (round % 4)
        {
            case 0: // truncated
                block = good;
                block.setSize (static_cast<size_t> (random.nextInt (static_cast<int> (good.getSize()))));
                break;
            case 1: // bytes flipped inside the XML text
                block = good;
                for (int i = 0; i < 20; ++i)
                    static_cast<char*> (block.getData())[8 + random.nextInt (static_cast<int> (good.getSize()) - 9)] =
                        static_cast<char> (random.nextInt (256));
                break;
            case 2: // random bytes behind a valid header
            {
                juce::MemoryOutputStream out;
                for (int i = 0; i < 400; ++i)
                    out.writeByte (static_cast<char> (random.nextInt (256)));
                block = trob::test::wrapStateText (out.toString());
                break;
            }
            default: // well-formed with non-numbers and extremes in every parameter attribute
            {
                auto xml = juce::AudioProcessor::getXmlFromBinary (good.getData(), static_cast<int> (good.getSize()));
                ASSERT_NE (xml, nullptr);
                const char* texts[] = { "nan", "-nan", "inf", "-inf", "1e39", "-1e39", "abc", "" };
                for (int i = 0; i < xml->getNumAttributes(); ++i)
                    xml->setAttribute (xml->getAttributeName (i), texts[random.nextInt (8)]);
                juce::AudioProcessor::copyXmlToBinary (*xml, block);
                break;
            }
        }
        restore (block);
        const auto fault = renderNoise (0.02, 100 + round);
        ASSERT_TRUE (fault.empty()) << fault << " after garbage state " << round;
    }

    const auto fault = renderNoise (0.5, 999);
    EXPECT_TRUE (fault.empty()) << fault << " half a second after the garbage";
}

// The VST3 wrapper ends what it stores with data of its own: its size in eight
// bytes, then a marker. A project damaged on disk can keep the marker and
// change the size to one the state does not hold; such a size means there is
// no wrapper data, and the plug-in's own block still arrives. Each damaged
// state carries another "trob" value, which the next save must show.
class BadVst3State : public BadState
{
};

TEST_P (BadVst3State, WrapperDataOfASizeTheStateDoesNotHoldIsIgnored)
{
    constexpr const char* kMarker = "JUCEPrivateData";
    const auto markerLength = std::strlen (kMarker);
    const auto stored = storedBytesOf (Format::Vst3, state());
    ASSERT_GT (stored.getSize(), markerLength + 16);
    ASSERT_EQ (std::memcmp (static_cast<const char*> (stored.getData()) + stored.getSize() - markerLength, kMarker,
                            markerLength),
               0)
        << "the wrapper's data no longer ends what it stores";
    const auto wrapperData = juce::MemoryBlock (juce::addBytesToPointer (stored.getData(), ownBlockSize (stored)),
                                                stored.getSize() - ownBlockSize (stored));

    // What the size field is made to say; total: the stored bytes, available:
    // those before the size field. Empty: left as the wrapper wrote it.
    using SizeOf = std::function<juce::uint64 (juce::uint64 total, juce::uint64 available)>;
    const auto fixed = [] (juce::uint64 value) { return SizeOf ([value] (juce::uint64, juce::uint64) { return value; }); };
    std::vector<std::pair<std::string, SizeOf>> sizes {
        { "intact", {} },
        { "the whole state", [] (juce::uint64 total, juce::uint64) { return total; } },
        { "one byte more than there is", [] (juce::uint64, juce::uint64 available) { return available - 7; } },
        { "all but the leading word", [] (juce::uint64, juce::uint64 available) { return available; } },
        { "the top bit", fixed (juce::uint64 (1) << 63) },
        { "all ones", fixed (~juce::uint64 (0)) },
        { "2^31", fixed (juce::uint64 (1) << 31) },
    };
    juce::Random random (29);
    for (int i = 0; i < 24; ++i)
        sizes.emplace_back ("drawn value " + std::to_string (i),
                            fixed (static_cast<juce::uint64> (random.nextInt64()) >> (i % 4 == 0 ? 40 : 0)));

    int trob = 10;
    for (const auto& [name, sizeOf] : sizes)
    {
        ++trob;
        auto block = withAttributes ({ { "trob", juce::String (trob).toRawUTF8() } });
        block.append (wrapperData.getData(), wrapperData.getSize());
        const auto total = static_cast<juce::uint64> (block.getSize());
        const auto available = total - markerLength - 8;
        if (sizeOf)
        {
            const auto said = juce::ByteOrder::swapIfBigEndian (sizeOf (total, available));
            std::memcpy (static_cast<char*> (block.getData()) + available, &said, 8);
        }
        const auto hostState = hostStateWithStored (Format::Vst3, state(), block);
        ASSERT_GT (hostState.getSize(), 0u) << "found no plug-in state inside the host's";
        plugin->setStateInformation (hostState.getData(), static_cast<int> (hostState.getSize()));

        const auto fault = renderNoise (0.02, 200 + trob);
        EXPECT_TRUE (fault.empty()) << fault << " with the size field at " << name;
        const auto saved = ownState();
        auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), static_cast<int> (saved.getSize()));
        ASSERT_NE (xml, nullptr) << "the next save holds no state, size field at " << name;
        EXPECT_EQ (xml->getDoubleAttribute ("trob", -1.0), trob)
            << "the plug-in's own block did not arrive with the size field at " << name;
    }
}

// The LV2 wrapper reads the plug-in's block from the host's state as JUCE's
// "<bytes>.<base64>" text and makes the block that large before it decodes.
// A project damaged on disk can give any count there: one that is no byte
// count, or more than the base64 holds, means a damaged state, which changes
// nothing; the intact text still restores.
class BadLv2State : public BadState
{
};

TEST_P (BadLv2State, ACountTheBase64DoesNotHoldRestoresNothing)
{
    const auto intact = trob::host::hostStateWith (Format::Lv2, state(), withAttributes ({ { "trob", "77" } }));
    const auto turtle = intact.toString();
    const auto literal = trob::host::base64LiteralIn (turtle);
    ASSERT_FALSE (literal.isEmpty()) << "found no plug-in state inside the host's";
    const auto text = turtle.substring (literal.getStart(), literal.getEnd());
    const auto base64 = text.fromFirstOccurrenceOf (".", false, false);
    const auto held = static_cast<juce::int64> (base64.length()) * 6 / 8;

    const std::pair<const char*, juce::String> counts[] = {
        { "minus one", "-1" },
        { "int's lowest", "-2147483648" },
        { "int's highest", "2147483647" },
        { "past int", "4294967297" },
        { "twenty digits", "99999999999999999999" },
        { "none", "" },
        { "not a number", "x" },
        { "one byte more than the base64 holds", juce::String (held + 1) },
    };
    for (const auto& [name, count] : counts)
    {
        const auto damaged = turtle.substring (0, literal.getStart()) + count + "." + base64 + turtle.substring (literal.getEnd());
        plugin->setStateInformation (damaged.toRawUTF8(), static_cast<int> (damaged.getNumBytesAsUTF8()));
        const auto fault = renderNoise (0.02, 300);
        EXPECT_TRUE (fault.empty()) << fault << " with the count " << name;
        const auto saved = ownState();
        auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), static_cast<int> (saved.getSize()));
        ASSERT_NE (xml, nullptr) << "the next save holds no state, count " << name;
        EXPECT_NE (xml->getDoubleAttribute ("trob", -1.0), 77.0) << "a damaged count restored the state: " << name;
    }

    plugin->setStateInformation (intact.getData(), static_cast<int> (intact.getSize()));
    const auto saved = ownState();
    auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), static_cast<int> (saved.getSize()));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getDoubleAttribute ("trob", -1.0), 77.0) << "the intact state restores";
}

INSTANTIATE_TEST_SUITE_P (Formats, BadState, ::testing::Values (Format::Vst3, Format::Lv2),
                          [] (const auto& tested) { return formatName (tested.param); });
// Only the VST3 wrapper stores data of its own.
INSTANTIATE_TEST_SUITE_P (Formats, BadVst3State, ::testing::Values (Format::Vst3),
                          [] (const auto& tested) { return formatName (tested.param); });
// Only the LV2 wrapper reads the base64 text itself.
INSTANTIATE_TEST_SUITE_P (Formats, BadLv2State, ::testing::Values (Format::Lv2),
                          [] (const auto& tested) { return formatName (tested.param); });
} // namespace
