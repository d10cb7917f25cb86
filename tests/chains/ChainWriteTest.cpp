// The chain write rule and the eight-band EQ writers.
#include <gtest/gtest.h>

#include "ParamTree.h"
#include "chains/ChainWrite.h"

namespace
{
juce::AudioProcessorValueTreeState::ParameterLayout eqLikeLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    const juce::StringArray types { "LC 12", "LC 48", "Low Shelf", "Peak", "Notch", "High Shelf", "HC 12", "HC 48" };
    for (int band = 1; band <= 8; ++band)
    {
        const auto p = "eq_band" + juce::String (band) + "_";
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { p + "on", 1 }, "On", false));
        layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { p + "type", 1 }, "Type", types, 3));
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { p + "freq", 1 }, "Freq",
                                                                 juce::NormalisableRange<float> (20.0f, 20000.0f, 0.0f, 0.25f), 1000.0f));
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { p + "gain", 1 }, "Gain",
                                                                 juce::NormalisableRange<float> (-15.0f, 15.0f), 0.0f));
        // band 8 has no Q here: a missing ID is skipped
        if (band != 8)
            layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { p + "q", 1 }, "Q",
                                                                     juce::NormalisableRange<float> (0.1f, 18.0f), 0.71f));
    }
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "eq_outGain", 1 }, "Out",
                                                             juce::NormalisableRange<float> (-24.0f, 24.0f), 0.0f));
    return layout;
}

class ChainWrite : public ::testing::Test
{
protected:
    float value (const juce::String& id) { return tree.getRawParameterValue (id)->load(); }

    trob::test::TreeOwner owner;
    juce::AudioProcessorValueTreeState tree { owner, nullptr, "ChainParams", eqLikeLayout() };
};

template <typename Record>
Record recordWithBand3 (juce::int32 type, float gain, float scale)
{
    Record eq {};
    for (auto& b : eq.bands)
        b = { false, 3, 1000.0f, 0.0f, 0.71f };
    eq.bands[2] = { true, type, 250.0f, gain, 2.0f };
    eq.outGain = 3.0f;
    eq.gainScale = scale;
    return eq;
}

TEST_F (ChainWrite, RackRecordKeepsTypesAndScalesBandGains)
{
    trobdouble::applyEq8 (tree, "eq_", recordWithBand3<trobdouble::params::Eq8Params> (0, -3.3471f, 0.787402f));
    EXPECT_EQ (value ("eq_band3_on"), 1.0f);
    EXPECT_EQ (value ("eq_band3_type"), 0.0f) << "type 0 is LC 12 for the rack";
    EXPECT_NEAR (value ("eq_band3_freq"), 250.0f, 0.01f);
    EXPECT_NEAR (value ("eq_band3_gain"), -2.6355f, 1.0e-3f);
    EXPECT_NEAR (value ("eq_outGain"), 3.0f, 1.0e-5f) << "the scale never reaches the output gain";
}

TEST_F (ChainWrite, FuzzAndWideRecordsSwapTheLowCuts)
{
    struct Case { juce::int32 recordType; float selected; };
    for (const auto& c : { Case { 0, 1.0f }, Case { 1, 0.0f }, Case { 5, 5.0f }, Case { 9, 7.0f }, Case { -1, 0.0f } })
    {
        trobdouble::applyEq8 (tree, "eq_", recordWithBand3<trobdouble::wide::Eq8Params> (c.recordType, 0.0f, 1.0f));
        EXPECT_EQ (value ("eq_band3_type"), c.selected) << c.recordType;
        trobdouble::applyEq8 (tree, "eq_", recordWithBand3<trobdouble::buzz::params::Eq8Params> (c.recordType, 0.0f, 1.0f));
        EXPECT_EQ (value ("eq_band3_type"), c.selected) << c.recordType;
    }
}

TEST_F (ChainWrite, ClampsSkipsAndIsIdempotent)
{
    auto eq = recordWithBand3<trobdouble::params::Eq8Params> (3, -20.0f, 1.0f);
    eq.bands[7] = { true, 3, 5000.0f, 2.0f, 9.0f };
    trobdouble::applyEq8 (tree, "eq_", eq);
    EXPECT_EQ (value ("eq_band3_gain"), -15.0f) << "below the range lands on its bottom";
    EXPECT_NEAR (value ("eq_band8_gain"), 2.0f, 1.0e-5f) << "the missing Q did not stop the band";

    std::vector<float> first;
    for (auto* p : owner.getParameters())
        first.push_back (p->getValue());
    trobdouble::applyEq8 (tree, "eq_", eq);
    std::vector<float> second;
    for (auto* p : owner.getParameters())
        second.push_back (p->getValue());
    EXPECT_EQ (first, second);

    trobdouble::applyEq8 (tree, "nothere_", eq); // an unknown prefix writes nothing
    EXPECT_EQ (value ("eq_band3_gain"), -15.0f);
}

TEST (ChainWriteConversions, LinearToDbWithFloor)
{
    using trobdouble::chainwrite::linearToDb;
    EXPECT_FLOAT_EQ (linearToDb (1.0f, -36.0f), 0.0f);
    EXPECT_NEAR (linearToDb (0.5f, -36.0f), -6.0206f, 1.0e-4f);
    EXPECT_FLOAT_EQ (linearToDb (0.001f, -36.0f), -36.0f);
    EXPECT_NEAR (linearToDb (0.001f, -100.0f), -60.0f, 1.0e-4f);
    EXPECT_FLOAT_EQ (linearToDb (0.0f, -100.0f), -100.0f);
    EXPECT_FLOAT_EQ (linearToDb (-2.0f, -36.0f), -36.0f);
}

TEST (ChainParamHost, IsSilentAndNamed)
{
    ChainParamHost host;
    EXPECT_EQ (host.getName(), "TROB chain params");
    EXPECT_EQ (host.getTotalNumInputChannels(), 0);
    EXPECT_EQ (host.getTotalNumOutputChannels(), 0);
    juce::MemoryBlock state;
    host.getStateInformation (state);
    EXPECT_EQ (state.getSize(), 0u);
}
} // namespace
