// The module contract: ID building, the ramp and its tolerance rule, and the
// parameter description lists.
#include <gtest/gtest.h>

#include "dsp/Utility.h"

namespace
{
// The prefix goes in front of the suffix exactly as given, so a separator such as the dot in
// "outer." has to come with it.
TEST (Contract, EmptyPrefixGivesBareSuffixes)
{
    const auto described = cvn::dsp::Utility::describeParams ("");
    // Stops the test on a wrong count, since front() on an empty list would be undefined. The
    // number has to follow when the parameter list grows or shrinks.
    ASSERT_EQ (described.size(), 14u);
    EXPECT_EQ (described.front().id, "gain");
    EXPECT_EQ (cvn::dsp::Utility::describeParams ("r1_util_").front().id, "r1_util_gain");
    EXPECT_EQ (cvn::dsp::Utility::makeId ("outer.", "width"), "outer.width");

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    cvn::dsp::Utility::addParams (layout, "");
}

TEST (Contract, RampLengthAndTolerance)
{
    cvn::dsp::LinearRamp ramp (0.0f);
    cvn::dsp::prepareRamp (ramp, 44100.0, 0.02);
    cvn::dsp::setRampTarget (ramp, 1.0f);
    int steps = 0;
    while (ramp.isSmoothing())
    {
        ramp.getNextValue();
        ++steps;
    }
    // 0.02 s at 44100 Hz is 882 samples, and the step that ends the smoothing lands on the target
    // exactly.
    EXPECT_EQ (steps, 882);
    EXPECT_EQ (ramp.getCurrentValue(), 1.0f);

    cvn::dsp::setRampTarget (ramp, 1.0f + 1.0e-8f);
    EXPECT_FALSE (ramp.isSmoothing()) << "a target within float tolerance starts nothing";

    cvn::dsp::setRampTarget (ramp, 2.0f);
    // 441 of the 882 steps take the ramp from 1 to 1.5. Turning to 0 leaves that value standing,
    // and the next step covers 1.5 / 882, about 0.0017.
    for (int i = 0; i < 441; ++i)
        ramp.getNextValue();
    cvn::dsp::setRampTarget (ramp, 0.0f);
    EXPECT_NEAR (ramp.getCurrentValue(), 1.5f, 1.0e-5f);
    EXPECT_NEAR (ramp.getNextValue(), 1.5f - 1.5f / 882.0f, 1.0e-5f) << "a new target restarts from the value reached";
}

TEST (Contract, ApproximatelyEqualHandlesNonFinite)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // inf - inf is NaN and fails any tolerance comparison, so equal infinities have to be matched
    // by equality.
    EXPECT_TRUE (cvn::dsp::approximatelyEqual (inf, inf));
    EXPECT_FALSE (cvn::dsp::approximatelyEqual (inf, 1.0f));
    EXPECT_FALSE (cvn::dsp::approximatelyEqual (nan, 1.0f));
    EXPECT_TRUE (cvn::dsp::approximatelyEqual (0.0f, 1.0e-39f));
}

TEST (Contract, SidechainFormAndLatencyDefaultToThePlainForm)
{
    cvn::dsp::Utility utility;
    utility.prepare ({ 48000.0, 64, 2 });
    juce::AudioBuffer<float> a (2, 64), b (2, 64), side (2, 64);
    a.clear();
    b.clear();
    a.setSample (0, 3, 1.0f);
    b.setSample (0, 3, 1.0f);
    side.clear();
    // A non-zero side signal, so that a module mixing it into the audio would differ from the
    // plain call below.
    side.setSample (1, 5, 0.7f);
    utility.process (a, &side);
    cvn::Processor& base = utility;
    base.process (b, nullptr);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ (a.getSample (0, i), b.getSample (0, i));
    EXPECT_EQ (utility.latencySamples(), 0);
    EXPECT_FALSE (utility.bypassed);
}
} // namespace
