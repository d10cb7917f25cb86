// Vovezoz: amount 0 is a straight pass, the amount curve reaches full wet near
// 25.75, the noise level falls above 500 Hz, an owner's amount curve lasts one
// block, the stereo spread follows "stereoWidth", and low rates stay stable.
#include <gtest/gtest.h>

#include "BoundModule.h"
#include "dsp/Vovezoz.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using cvn::dsp::Vovezoz;
using Rig = trob::test::BoundModule<Vovezoz>;

constexpr double kRate = 44100.0;
constexpr int kBlock = 512;

void fillNoise (juce::AudioBuffer<float>& buffer, juce::Random& random)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, random.nextFloat() - 0.5f);
}

bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample (ch, i) != b.getSample (ch, i))
                return false;
    return true;
}

TEST (Vovezoz, AmountZeroReturnsTheInputExactly)
{
    for (float amDepth : { 0.0f, 100.0f })
        for (float filterWidth : { 1.0f, 2.2f })
        {
            Rig rig;
            rig.setRaw ("amount", 0.0f);
            rig.setRaw ("amDepth", amDepth);
            rig.setRaw ("filterWidth", filterWidth);
            rig.prepare (kRate);
            juce::Random random (3);
            juce::AudioBuffer<float> buffer (2, kBlock);
            for (int block = 0; block < 8; ++block)
            {
                fillNoise (buffer, random);
                const juce::AudioBuffer<float> input (buffer);
                rig.module.process (buffer);
                ASSERT_TRUE (sameSamples (buffer, input));
            }
        }
}

TEST (Vovezoz, AmountCurveReachesFullWetNearTwentyFiveAndCapsAtTwo)
{
    EXPECT_NEAR (Vovezoz::amountToDepth (25.75f), 1.0f, 0.002f);
    EXPECT_NEAR (Vovezoz::amountToDepth (71.32f), 2.0f, 0.002f);
    EXPECT_EQ (Vovezoz::amountToDepth (120.0f), 2.0f);
    EXPECT_EQ (Vovezoz::amountToDepth (0.0f), 0.0f);
    float previous = 0.0f;
    for (float a = 1.0f; a <= 70.0f; a += 1.0f)
    {
        const float depth = Vovezoz::amountToDepth (a);
        ASSERT_GT (depth, previous);
        previous = depth;
    }
}

// Fully wet: an impulse comes out only through the 0.16 ms delay (7.056
// samples at 44.1 kHz), with no dry part at its own time.
TEST (Vovezoz, FullyWetPassesOnlyTheDelayedCopy)
{
    Rig rig;
    rig.setRaw ("amount", 30.0f);
    rig.setRaw ("noiseBlend", 0.0f);
    rig.setRaw ("freq", 1.0f); // the carrier barely moves over the block
    rig.prepare (kRate);
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    buffer.setSample (1, 0, 1.0f);
    rig.module.process (buffer);
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_EQ (buffer.getSample (ch, 0), 0.0f);
        EXPECT_NEAR (buffer.getSample (ch, 7), 0.944f, 0.01f);
        EXPECT_NEAR (buffer.getSample (ch, 8), 0.056f, 0.01f);
    }
}

TEST (Vovezoz, NoiseLevelFallsAboveFiveHundredHertz)
{
    EXPECT_EQ (Vovezoz::noiseGainFor (100.0f), 1.0f);
    EXPECT_EQ (Vovezoz::noiseGainFor (500.0f), 1.0f);
    EXPECT_NEAR (Vovezoz::noiseGainFor (5000.0f), 0.3162f, 1e-4f);
    EXPECT_NEAR (Vovezoz::noiseGainFor (20000.0f), std::sqrt (500.0f / 20000.0f), 1e-6f);
}

TEST (Vovezoz, AnOwnersCurveLastsOneBlock)
{
    Rig rig;
    rig.setRaw ("amount", 0.0f);
    rig.prepare (kRate);
    juce::Random random (11);
    juce::AudioBuffer<float> buffer (2, kBlock);
    const std::vector<float> loud (kBlock, 150.0f), silentCurve (kBlock, 0.0f);

    fillNoise (buffer, random);
    juce::AudioBuffer<float> input (buffer);
    rig.module.amountBuffer = loud.data();
    rig.module.process (buffer);
    EXPECT_EQ (rig.module.amountBuffer, nullptr);
    EXPECT_FALSE (sameSamples (buffer, input));

    // No curve handed over: the block amount (0) applies again.
    fillNoise (buffer, random);
    input.makeCopyOf (buffer);
    rig.module.process (buffer);
    EXPECT_TRUE (sameSamples (buffer, input));

    // A curve overrides the parameter sample by sample, here back to 0.
    rig.setRaw ("amount", 80.0f);
    fillNoise (buffer, random);
    input.makeCopyOf (buffer);
    rig.module.amountBuffer = silentCurve.data();
    rig.module.process (buffer);
    EXPECT_TRUE (sameSamples (buffer, input));

    // An empty block still drops the curve.
    juce::AudioBuffer<float> empty (2, 0);
    rig.module.amountBuffer = loud.data();
    rig.module.process (empty);
    EXPECT_EQ (rig.module.amountBuffer, nullptr);
}

// Both channels get identical input; how far their outputs part shows whose
// modulation the right channel uses.
double channelDifference (float stereoWidth, float filterWidth)
{
    Rig rig;
    rig.setRaw ("amount", 60.0f);
    rig.setRaw ("noiseBlend", 50.0f);
    rig.setRaw ("stereoWidth", stereoWidth);
    rig.setRaw ("filterWidth", filterWidth);
    rig.prepare (kRate);
    juce::AudioBuffer<float> buffer (2, kBlock);
    double difference = 0.0;
    for (int block = 0; block < 8; ++block)
    {
        for (int i = 0; i < kBlock; ++i)
        {
            const float x = 0.5f * std::sin (0.05f * static_cast<float> (block * kBlock + i));
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
        }
        rig.module.process (buffer);
        for (int i = 0; i < kBlock; ++i)
            difference += std::abs (buffer.getSample (0, i) - buffer.getSample (1, i));
    }
    return difference;
}

TEST (Vovezoz, StereoWidthMovesTheRightChannelTowardsItsOwnModulation)
{
    EXPECT_EQ (channelDifference (0.0f, 1.0f), 0.0);
    EXPECT_GT (channelDifference (100.0f, 1.0f), 1.0);
    // Saturated noise is each channel's own, whatever the stereo width.
    EXPECT_GT (channelDifference (0.0f, 2.0f), 1.0);
}

// The Gaussian source: mean 0 and standard deviation 0.3 on each channel,
// the Gaussian share beyond two and three deviations, the two channels
// uncorrelated, without being tied to any one generator's sequence.
TEST (Vovezoz, NoiseSourceIsGaussianAtThreeTenths)
{
    Vovezoz module;
    constexpr int kDraws = 200000;
    std::vector<float> first (kDraws), second (kDraws);
    module.noise.fill (first.data(), second.data(), kDraws);

    double cross = 0.0;
    for (const auto* draws : { &first, &second })
    {
        double sum = 0.0, sumSquares = 0.0;
        int beyondTwoSigma = 0, beyondThreeSigma = 0;
        for (const float v : *draws)
        {
            sum += v;
            sumSquares += static_cast<double> (v) * v;
            beyondTwoSigma += std::abs (v) > 0.6f ? 1 : 0;
            beyondThreeSigma += std::abs (v) > 0.9f ? 1 : 0;
        }
        const double mean = sum / kDraws;
        EXPECT_NEAR (mean, 0.0, 0.005);
        EXPECT_NEAR (std::sqrt (sumSquares / kDraws - mean * mean), 0.3, 0.005);
        EXPECT_NEAR (static_cast<double> (beyondTwoSigma) / kDraws, 0.0455, 0.004);
        EXPECT_NEAR (static_cast<double> (beyondThreeSigma) / kDraws, 0.0027, 0.0008);
    }
    for (int i = 0; i < kDraws; ++i)
        cross += static_cast<double> (first[static_cast<size_t> (i)]) * second[static_cast<size_t> (i)];
    EXPECT_NEAR (cross / kDraws / 0.09, 0.0, 0.01);
}

// Drawn in chunks of any size, the source gives the same run as in one go.
TEST (Vovezoz, NoiseRunDoesNotDependOnHowItIsDrawn)
{
    constexpr int kDraws = 1000;
    Vovezoz whole, chunked;
    std::vector<float> a (kDraws), b (kDraws), c (kDraws), d (kDraws);
    whole.noise.fill (a.data(), b.data(), kDraws);
    for (int start = 0, length = 1; start < kDraws; start += length, length = length * 3 % 17 + 1)
    {
        const int n = std::min (length, kDraws - start);
        chunked.noise.fill (c.data() + start, d.data() + start, n);
    }
    EXPECT_EQ (a, c);
    EXPECT_EQ (b, d);
}

TEST (Vovezoz, RingIsSizedForTwiceTheNominalDelay)
{
    struct Case
    {
        double rate;
        size_t size;
    };
    for (const auto& c : { Case { 44100.0, 32 }, Case { 48000.0, 32 }, Case { 96000.0, 64 } })
    {
        Vovezoz module;
        module.prepare ({ c.rate, 512, 2 });
        EXPECT_EQ (module.delayL.buffer.size(), c.size);
        EXPECT_EQ (module.delayR.buffer.size(), c.size);
    }
}

TEST (Vovezoz, HighBandAtALowRateStaysBelowNyquistAndFinite)
{
    Rig rig;
    rig.setRaw ("freq", 20000.0f);
    rig.setRaw ("amount", 100.0f);
    rig.setRaw ("amDepth", 100.0f);
    rig.setRaw ("noiseBlend", 100.0f);
    rig.prepare (96000.0);
    juce::Random random (5);
    juce::AudioBuffer<float> buffer (2, kBlock);
    fillNoise (buffer, random);
    rig.module.process (buffer);

    rig.prepare (8000.0); // retuned at the new rate without passing Nyquist
    EXPECT_LE (rig.module.noiseFilterL.cutoffHz, 0.49f * 8000.0f);
    for (int block = 0; block < 50; ++block)
    {
        fillNoise (buffer, random);
        rig.module.process (buffer);
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_LT (buffer.getMagnitude (ch, 0, kBlock), 10.0f);
    }
    EXPECT_LE (rig.module.noiseFilterL.cutoffHz, 0.49f * 8000.0f);
}

TEST (Vovezoz, ChannelsBeyondTheFirstTwoStayUntouched)
{
    Rig rig;
    rig.setRaw ("amount", 50.0f);
    rig.prepare (kRate);
    juce::Random random (9);
    juce::AudioBuffer<float> buffer (3, kBlock);
    fillNoise (buffer, random);
    const juce::AudioBuffer<float> input (buffer);
    rig.module.process (buffer);
    for (int i = 0; i < kBlock; ++i)
        ASSERT_EQ (buffer.getSample (2, i), input.getSample (2, i));
}
} // namespace
