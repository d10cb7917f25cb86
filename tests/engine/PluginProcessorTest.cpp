// The processor as a host meets it: flags, layout rule, programs, bypass,
// audio passing through, and the saved-state block with its round trip.
#include <gtest/gtest.h>

#include "ParamTree.h"

#include "engine/PluginProcessor.h"
#include "look/ColorScheme.h"

#include <cstring>
#include <memory>

namespace
{
using Set = juce::AudioChannelSet;

// An empty list gives a layout with no bus on that side. That differs from a disabled bus, which
// exists but has no channels, and the layout test tries both.
juce::AudioProcessor::BusesLayout layout (std::initializer_list<Set> ins, std::initializer_list<Set> outs)
{
    juce::AudioProcessor::BusesLayout l;
    for (const auto& s : ins)
        l.inputBuses.add (s);
    for (const auto& s : outs)
        l.outputBuses.add (s);
    return l;
}

void setPlain (GainAudioProcessor& p, const char* id, float plain)
{
    auto* param = p.apvts.getParameter (id);
    // setValueNotifyingHost takes a normalised value, so the plain one goes through the
    // parameter's own range first.
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

float plain (GainAudioProcessor& p, const char* id)
{
    return p.apvts.getRawParameterValue (id)->load();
}

juce::MemoryBlock stateOf (GainAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

TEST (ProcessorFrame, HostFacingFacts)
{
    GainAudioProcessor p;
    EXPECT_EQ (p.getName(), "TROB");
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 0.5);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getBypassParameter(), p.apvts.getParameter ("bypass"));
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getTotalNumInputChannels(), 2);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);

    // Both calls ask for what a processor with one fixed program has to ignore; the checks after
    // them show that neither the index nor the name moved.
    p.setCurrentProgram (5);
    p.changeProgramName (0, "renamed");
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "Current settings");
    EXPECT_EQ (p.getProgramName (3), "Current settings");
}

TEST (ProcessorFrame, OnlyStereoInStereoOut)
{
    GainAudioProcessor p;
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout ({ Set::stereo() }, { Set::stereo() })));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout ({ Set::mono() }, { Set::stereo() })));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout ({ Set::stereo() }, { Set::mono() })));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout ({ Set::disabled() }, { Set::stereo() })));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout ({ Set::create5point1() }, { Set::create5point1() })));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout ({}, { Set::stereo() })));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout ({ Set::stereo() }, {})));
}

TEST (SavedState, BlockLayout)
{
    GainAudioProcessor p;
    juce::MemoryBlock block;
    // Old contents must be replaced: if the save were appended, the magic number would sit at byte
    // 13 and the checks from byte 0 would fail.
    block.append ("leftover data", 13);
    p.getStateInformation (block);

    const auto size = block.getSize();
    // Nine bytes are the frame: four of magic number, four of length and the closing zero. The
    // assertion also keeps the unsigned size - 9 from wrapping round.
    ASSERT_GT (size, 9u);
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());
    // Stored low byte first as 56 43 32 21, the characters VC2! that the junk block further down
    // starts with.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), static_cast<juce::uint32> (size - 9));
    EXPECT_EQ (bytes[size - 1], 0);
    for (size_t i = 8; i + 1 < size; ++i)
        ASSERT_NE (bytes[i], 0) << "zero byte inside the text at " << i;

    const juce::String text (juce::CharPointer_UTF8 (reinterpret_cast<const char*> (bytes + 8)), size - 9);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <TrobState "));
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    EXPECT_TRUE (text.contains ("wd_wide=\"22.0\""));
    EXPECT_TRUE (text.contains ("activeSchemeName=\"RELAY\""));
    EXPECT_LT (text.indexOf ("wd_wide="), text.indexOf ("dry_lp_shelf="));
}

TEST (SavedState, RoundTripRestoresParametersAndSettings)
{
    GainAudioProcessor source;
    // The parameters are moved off their defaults, shift from 64 to 90.5 for example, so a restore
    // that did nothing could not pass.
    setPlain (source, "wd_wide", 100.0f);
    setPlain (source, "disp_freq", 523.3f);
    setPlain (source, "shift", 90.5f);
    setPlain (source, "shift_sync", 1.0f);
    setPlain (source, "dry_hp_slope", 3.0f);
    setPlain (source, "dry_lp_shelf", -4.5f);
    source.activeSchemeIndex = 2;
    source.vfxEnabled = false;
    source.vfxFrameHz = 30;
    source.osOrder = 3;
    source.shiftStashFree = 40.0f;
    source.shiftStashFreeSeen = true;

    GainAudioProcessor restored;
    const auto block = stateOf (source);
    restored.setStateInformation (block.getData(), static_cast<int> (block.getSize()));

    for (auto* param : source.getParameters())
    {
        const auto id = dynamic_cast<juce::AudioProcessorParameterWithID*> (param)->getParameterID();
        EXPECT_FLOAT_EQ (restored.apvts.getRawParameterValue (id)->load(), source.apvts.getRawParameterValue (id)->load())
            << id;
    }
    EXPECT_EQ (restored.activeSchemeIndex, 2);
    EXPECT_FALSE (restored.vfxEnabled);
    EXPECT_EQ (restored.vfxFrameHz, 30);
    EXPECT_EQ (restored.osOrder, 3);
    EXPECT_FLOAT_EQ (restored.shiftStashFree, 40.0f);
    EXPECT_TRUE (restored.shiftStashFreeSeen);
    EXPECT_FALSE (restored.shiftStashSyncSeen);
    // The test never sets this member; it only turned shift_sync on, and the mode has to agree
    // with that parameter after a restore.
    EXPECT_TRUE (restored.shiftSyncMode);
    EXPECT_FALSE (restored.loadingFlag);
}

// Frames hand-written XML as a binary state, so tests can restore states they spell out
// themselves. The XML must be well formed, because the parse result is dereferenced at once.
juce::MemoryBlock wrap (const juce::String& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xml), block);
    return block;
}

void restore (GainAudioProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
}

TEST (SavedState, RejectedBlocksChangeNothing)
{
    GainAudioProcessor p;
    setPlain (p, "trob", 100.0f);
    p.activeSchemeIndex = 3;

    // A proper frame around text that is not XML: the magic number, a length of 5, then abcd and
    // the literal's closing zero, 13 bytes in all. Its first 8 bytes are the header alone.
    const char junk[] = "VC2!\x05\0\0\0abcd";
    p.setStateInformation (junk, 8);
    p.setStateInformation (junk, static_cast<int> (sizeof (junk)));
    // The frame and the XML are both good here and only the root's name is wrong, so wd_wide must
    // stay at 22 and not become 5.
    restore (p, wrap ("<OtherState wd_wide=\"5\"/>"));

    // Still 100 and not the default of 44: a rejected block must not reset parameters either.
    EXPECT_FLOAT_EQ (plain (p, "trob"), 100.0f);
    EXPECT_FLOAT_EQ (plain (p, "wd_wide"), 22.0f);
    EXPECT_EQ (p.activeSchemeIndex, 3);
    EXPECT_FALSE (p.loadingFlag);
}

TEST (SavedState, OlderStatesAreMigrated)
{
    GainAudioProcessor p;
    setPlain (p, "trob", 100.0f);
    setPlain (p, "dry_hp_shelf", 3.0f);

    // Lower-case root, only a few parameters, an older scheme number, out of
    // range settings.
    restore (p, wrap ("<trobstate wd_wide=\"64\" mix=\"250\" activeScheme=\"3\" vfxFrameHz=\"3\" osOrder=\"7\"/>"));

    EXPECT_FLOAT_EQ (plain (p, "wd_wide"), 64.0f);
    EXPECT_FLOAT_EQ (plain (p, "mix"), 100.0f);     // clamped into range
    EXPECT_FLOAT_EQ (plain (p, "trob"), 44.0f);     // missing: back to its default
    // The state names no shelf gains: the in and out stages then get -6 dB, while the dry stage
    // goes from 3 to 0.
    EXPECT_FLOAT_EQ (plain (p, "in_hp_shelf"), -6.0f);
    EXPECT_FLOAT_EQ (plain (p, "out_lp_shelf"), -6.0f);
    EXPECT_FLOAT_EQ (plain (p, "dry_hp_shelf"), 0.0f);
    EXPECT_EQ (p.activeSchemeIndex, 1);             // old number 3 was VOID
    EXPECT_EQ (p.vfxFrameHz, 5);
    // Orders are held between 0 and 4: 7 comes down to 4 here, and -1 goes up to 0 in the second
    // restore.
    EXPECT_EQ (p.osOrder, 4);

    restore (p, wrap ("<TrobState activeSchemeName=\"no such theme\" vfxFrameHz=\"-3\" osOrder=\"-1\"/>"));
    EXPECT_EQ (p.activeSchemeIndex, 0);
    EXPECT_EQ (p.vfxFrameHz, 0);
    EXPECT_EQ (p.osOrder, 0);
}

TEST (SavedState, SchemeNameIsEmptyPastTheRegistry)
{
    GainAudioProcessor p;
    p.activeSchemeIndex = cvn::getNumSchemes();
    const auto block = stateOf (p);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    ASSERT_NE (xml, nullptr);
    // Checked on its own because getStringAttribute also returns an empty string for an attribute
    // that is absent.
    EXPECT_TRUE (xml->hasAttribute ("activeSchemeName"));
    EXPECT_EQ (xml->getStringAttribute ("activeSchemeName"), "");
}
} // namespace

namespace
{
// A value that drifted on its way through text or a normalised range would change its digits in
// the second block. in_hp has a skewed range, where that conversion is not linear.
TEST (SavedState, SecondSaveIsByteIdentical)
{
    GainAudioProcessor source;
    setPlain (source, "trob", 77.0f);
    setPlain (source, "in_hp", 180.0f);
    const auto first = stateOf (source);

    GainAudioProcessor restored;
    restore (restored, first);
    EXPECT_EQ (stateOf (restored), first);
}

// A block that restores nothing still ends with the closing work: the chain
// tree is back at its designed state and the load guard is down.
TEST (SavedState, RejectedBlockStillRunsTheClosingWork)
{
    GainAudioProcessor p;
    const auto rackGain = [&] { return p.chainParams.getRawParameterValue ("util_gain")->load(); };
    const float designed = rackGain();
    // chainParams is a tree of its own beside apvts. Moving util_gain first makes the reset
    // visible; without it the last reading would match whether or not the closing work ran.
    trob::test::setParam (p.chainParams, "util_gain", 10.0f);
    restore (p, wrap ("<OtherState trob=\"5\"/>"));
    EXPECT_FLOAT_EQ (rackGain(), designed);
    EXPECT_FALSE (p.loadingFlag);
}

TEST (SavedState, RandomAndTruncatedBlocksNeverCrash)
{
    GainAudioProcessor p;
    const auto valid = stateOf (p);
    // The fixed seed gives the same 2000 blocks on each run, so a failure can be repeated.
    juce::Random random (99);
    juce::MemoryBlock block;
    for (int i = 0; i < 2000; ++i)
    {
        if (i % 2 == 0)
        {
            // A truncation of a real state, sometimes with a byte flipped.
            block.replaceAll (valid.getData(), static_cast<size_t> (random.nextInt (static_cast<int> (valid.getSize()))));
            // nextInt needs a limit above zero, hence the size check, as a truncation may be
            // empty. The XOR mask is not zero, so the byte picked always changes.
            if (block.getSize() > 0 && i % 4 == 0)
                static_cast<char*> (block.getData())[random.nextInt (static_cast<int> (block.getSize()))] ^= 0x5a;
        }
        else
        {
            // Noise, half of it behind the real magic number.
            block.setSize (static_cast<size_t> (random.nextInt (64)), false);
            for (size_t b = 0; b < block.getSize(); ++b)
                static_cast<unsigned char*> (block.getData())[b] = static_cast<unsigned char> (random.nextInt (256));
            // The header takes 8 bytes, so shorter noise is left as it is. Only the first four are
            // overwritten, which leaves a random length field behind a valid magic number.
            if (block.getSize() >= 8 && i % 3 == 0)
            {
                const juce::uint32 magic = juce::ByteOrder::swapIfBigEndian (juce::uint32 { 0x21324356u });
                std::memcpy (block.getData(), &magic, sizeof (magic));
            }
        }
        p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    }
    EXPECT_FALSE (p.loadingFlag);
    restore (p, valid);
    // The same processor still takes a good state and saves it back unchanged, so nothing the bad
    // blocks did to the saved values outlasts a restore.
    EXPECT_EQ (stateOf (p), valid);
}
} // namespace
