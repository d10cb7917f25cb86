// The TROB rack on its own: designed defaults, the macro mapping and its
// change gate, and the latency-aligned fade-out at macro zero.
#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "ParamTree.h"
#include "TestSignals.h"
#include "chains/TrobDoubleChain.h"
#include "TestNames.h"

namespace
{
juce::AudioProcessorValueTreeState::ParameterLayout rackLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    trobdouble::TrobDoubleChain::addParams (layout);
    return layout;
}

class TrobRack : public ::testing::Test
{
protected:
    TrobRack()
    {
        rack.bind (tree);
        trobdouble::TrobDoubleChain::applyPresetDefaults (tree);
    }

    float value (const juce::String& id) const
    {
        auto* raw = tree.getRawParameterValue (id);
        EXPECT_NE (raw, nullptr) << id;
        return raw != nullptr ? raw->load() : 0.0f;
    }

    std::vector<float> snapshot() const
    {
        std::vector<float> values;
        for (auto* p : owner.getParameters())
            values.push_back (p->getValue());
        return values;
    }

    trob::test::TreeOwner owner;
    juce::AudioProcessorValueTreeState tree { owner, nullptr, "ChainParams", rackLayout() };
    trobdouble::TrobDoubleChain rack;
};

// Stored values sit on each parameter's step (0.01 or 0.1), hence the tolerances.
TEST_F (TrobRack, DefaultsLandAfterConversionsAndClamps)
{
    EXPECT_NEAR (value ("r1_sat1_drive"), 6.0f, 0.01f) << "held gentle for this instance";
    EXPECT_NEAR (value ("r1_sat0_drive"), 9.32f, 0.01f);
    EXPECT_NEAR (value ("r2_sat1_drive"), 3.0f, 0.01f);
    EXPECT_NEAR (value ("r1_eq0_band3_gain"), -4.1973f, 0.01f);
    EXPECT_NEAR (value ("r2_eq0_band4_gain"), -0.2596f, 0.01f);
    EXPECT_EQ (value ("r1_eq0_band1_on"), 0.0f);
    EXPECT_NEAR (value ("util_gain"), -4.7244f, 0.01f);
    EXPECT_NEAR (value ("r1_od0_dryWet"), 7.874f, 0.05f);
    EXPECT_NEAR (value ("r1_mbd1_output"), -6.857f, 0.05f);
    EXPECT_NEAR (value ("r1_mbd1_time"), 100.0f, 0.01f);
    EXPECT_EQ (value ("r2_chr0_tapCount"), 0.0f) << "1 Tap";
    for (const char* drum : { "r1_drum0_", "r1_drum1_", "r2_drum0_" })
    {
        EXPECT_NEAR (value (juce::String (drum) + "damp"), 0.0f, 0.01f) << drum;
        EXPECT_NEAR (value (juce::String (drum) + "output"), 6.0f, 0.01f) << drum;
    }
}

TEST_F (TrobRack, ApplyingDefaultsTwiceEqualsOnce)
{
    const auto once = snapshot();
    trobdouble::TrobDoubleChain::applyPresetDefaults (tree);
    EXPECT_EQ (snapshot(), once);
}

struct MappingCase
{
    float trob;
    float utilGain, satWet, drumWet, odWet, mbd2Amount, mbd0Amount, eqBand3;
};

void PrintTo (const MappingCase& c, std::ostream* os)
{
    *os << "TROB " << c.trob << " -> gain " << c.utilGain << " dB, sat " << c.satWet << " %, drum " << c.drumWet
        << " %, od " << c.odWet << " %, band 3 " << c.eqBand3 << " dB";
}

class TrobRackMapping : public TrobRack, public ::testing::WithParamInterface<MappingCase> {};

TEST_P (TrobRackMapping, WritesTheMappedValues)
{
    const auto c = GetParam();
    // Both forms of the mapping: the message-thread one and the real-time one.
    for (int form = 0; form < 2; ++form)
    {
        trobdouble::TrobDoubleChain::applyPresetDefaults (tree);
        if (form == 0)
        {
            trobdouble::TrobDoubleChain::applyTrobMacro (tree, c.trob);
        }
        else
        {
            rack.prepare ({ 48000.0, 64, 2 });
            juce::AudioBuffer<float> buffer (2, 64);
            buffer.clear();
            rack.process (buffer, c.trob);
        }
        SCOPED_TRACE (form);
        EXPECT_NEAR (value ("util_gain"), c.utilGain, 0.01f);
        for (const char* id : { "r1_sat0_dryWet", "r1_sat1_dryWet", "r2_sat0_dryWet", "r2_sat1_dryWet" })
            EXPECT_NEAR (value (id), c.satWet, 0.05f) << id;
        for (const char* id : { "r1_drum0_dryWet", "r1_drum1_dryWet", "r2_drum0_dryWet" })
            EXPECT_NEAR (value (id), c.drumWet, 0.05f) << id;
        EXPECT_NEAR (value ("r1_od0_dryWet"), c.odWet, 0.05f);
        EXPECT_NEAR (value ("r2_chr0_dryWet"), c.odWet, 0.05f);
        EXPECT_NEAR (value ("r1_mbd2_amount"), c.mbd2Amount, 0.05f);
        EXPECT_NEAR (value ("r2_mbd0_amount"), c.mbd0Amount, 0.05f);
        EXPECT_NEAR (value ("r1_eq0_band3_gain"), c.eqBand3, 0.01f);
        EXPECT_NEAR (value ("r1_eq0_band1_gain"), 0.0f, 1.0e-4f);
        EXPECT_EQ (value ("r1_eq0_band2_on"), 0.0f) << "the mapping never switches a band";
    }
}

INSTANTIATE_TEST_SUITE_P (Values, TrobRackMapping, ::testing::Values (
    MappingCase { 127.0f, -6.0f, 100.0f, 50.0f, 10.0f, 50.0f, 25.0f, -4.1973f },
    MappingCase { 64.0f, -3.0236f, 50.394f, 25.197f, 5.039f, 25.197f, 12.598f, -2.1152f },
    MappingCase { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f }),
    [] (const auto& testInfo) { return "trob" + trob::test::numberName (testInfo.param.trob); });

TEST_F (TrobRack, ChangeGateNeedsHalfAStep)
{
    rack.prepare ({ 48000.0, 64, 2 });
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    rack.process (buffer, 50.0f);
    const float at50 = value ("util_gain");

    rack.process (buffer, 50.4f);
    EXPECT_EQ (value ("util_gain"), at50) << "50 -> 50.4 writes nothing";
    rack.process (buffer, 50.5f);
    EXPECT_NEAR (value ("util_gain"), -6.0f * 50.5f / 127.0f, 0.006f);
    rack.process (buffer, 50.0f);
    EXPECT_NEAR (value ("util_gain"), -6.0f * 50.0f / 127.0f, 0.006f) << "a step back of 0.5 maps too";

    trobdouble::TrobDoubleChain::applyPresetDefaults (tree);
    rack.invalidateMacro();
    rack.process (buffer, 50.0f);
    EXPECT_NEAR (value ("util_gain"), -6.0f * 50.0f / 127.0f, 0.006f) << "after new defaults the next block maps";
}

TEST_F (TrobRack, MacroZeroGivesTheInputDelayedByTheRackLatency)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    rack.prepare ({ rate, block, 2 });
    const int latency = rack.latencySamples();
    ASSERT_GT (latency, 1);

    const int total = block * 40;
    juce::AudioBuffer<float> input (2, total);
    trob::test::fillNoise (input, 0.5f, 7);
    juce::AudioBuffer<float> output;
    output.makeCopyOf (input);
    for (int start = 0; start < total; start += block)
    {
        juce::AudioBuffer<float> slice (output.getArrayOfWritePointers(), 2, start, block);
        rack.process (slice, 0.0f);
    }
    // After the 20 ms fade the output is the input, late by the rack latency.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = static_cast<int> (0.03 * rate); i < total; ++i)
            ASSERT_NEAR (output.getSample (ch, i), input.getSample (ch, i - latency), 1.0e-6f) << ch << " " << i;
}

TEST_F (TrobRack, BlocksAndMacroMovesNeverAllocate)
{
    rack.prepare ({ 48000.0, 256, 2 });
    juce::AudioBuffer<float> buffer (2, 1024); // longer than prepared as well
    for (float trob : { 127.0f, 126.9f, 64.0f, 0.0f, 0.0f, 90.0f })
    {
        trob::test::fillNoise (buffer);
        trob::test::ScopedAllocationCount count;
        rack.process (buffer, trob);
        ASSERT_EQ (count.count(), 0u) << trob;
    }
}

TEST_F (TrobRack, StaysFiniteAndAlignedAtEveryRate)
{
    for (double rate : { 44100.0, 96000.0, 192000.0 })
    {
        rack.prepare ({ rate, 512, 2 });
        EXPECT_LE (rack.latencySamples(), static_cast<int> (rack.dryDelay[0].maxDelay)) << rate;
        juce::AudioBuffer<float> buffer (2, 2048); // longer than prepared: processed in slices
        trob::test::fillNoise (buffer);
        rack.process (buffer, 127.0f);
        EXPECT_TRUE (trob::test::allFinite (buffer)) << rate;
    }
}
} // namespace
