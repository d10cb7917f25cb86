// Pitch shifter: the unshifted path is a half-window delay at unity, coarse
// and spread move the pitch the documented way (positive coarse goes down),
// dry/wet 0 is a clean bypass and a mono buffer leaves channel 1's state alone.
#include <gtest/gtest.h>

#include "ParamTree.h"
#include "TestSignals.h"
#include "dsp/Shifter.h"

namespace
{
using cvn::dsp::Shifter;

juce::AudioProcessorValueTreeState::ParameterLayout shifterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    Shifter::addParams (layout, "sh_");
    return layout;
}

struct ShifterRig
{
    explicit ShifterRig (double rate)
    {
        shifter.bind (tree, "sh_");
        shifter.prepare ({ rate, 512, 2 });
    }

    void set (const char* suffix, float value) { trob::test::setParam (tree, juce::String ("sh_") + suffix, value); }

    void run (juce::AudioBuffer<float>& buffer, int block = 512)
    {
        for (int start = 0; start < buffer.getNumSamples(); start += block)
        {
            const int n = juce::jmin (block, buffer.getNumSamples() - start);
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
            shifter.process (view);
        }
    }

    // Runs silence long enough for every ramp to reach the parameter values.
    void settle()
    {
        juce::AudioBuffer<float> silence (2, 4096);
        silence.clear();
        run (silence);
    }

    trob::test::TreeOwner owner;
    juce::AudioProcessorValueTreeState tree { owner, nullptr, "T", shifterLayout() };
    Shifter shifter;
};

// Frequency of the strongest spectral peak, from a Hann-windowed FFT with
// parabolic interpolation between bins.
double dominantFrequency (const float* data, double rate)
{
    constexpr int order = 16;
    constexpr int size = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<float> work (2 * size, 0.0f);
    for (int i = 0; i < size; ++i)
        work[(size_t) i] = data[i] * (0.5f - 0.5f * std::cos (juce::MathConstants<float>::twoPi * i / size));
    fft.performFrequencyOnlyForwardTransform (work.data());
    int peak = 1;
    for (int i = 2; i < size / 2 - 1; ++i)
        if (work[(size_t) i] > work[(size_t) peak])
            peak = i;
    const double a = std::log (work[(size_t) peak - 1] + 1e-20), b = std::log (work[(size_t) peak] + 1e-20),
                 c = std::log (work[(size_t) peak + 1] + 1e-20);
    const double offset = 0.5 * (a - c) / (a - 2.0 * b + c);
    return (peak + offset) * rate / size;
}

struct HalfWindowCase
{
    double rate;
    double expectedDelay;
};

void PrintTo (const HalfWindowCase& c, std::ostream* os)
{
    *os << "10 ms window at " << c.rate / 1000.0 << " kHz -> " << c.expectedDelay << " samples";
}

class ShifterHalfWindow : public ::testing::TestWithParam<HalfWindowCase>
{
};

TEST_P (ShifterHalfWindow, UnshiftedWetIsTheInputDelayedByHalfAWindowAtUnity)
{
    const auto param = GetParam();
    ShifterRig rig (param.rate);
    rig.set ("coarse", 0.0f);
    rig.set ("spread", 0.0f);
    rig.set ("window", 10.0f);
    rig.settle();
    rig.shifter.reset();

    juce::AudioBuffer<float> buffer (2, 2048);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    buffer.setSample (1, 0, 1.0f);
    rig.run (buffer);

    for (int ch = 0; ch < 2; ++ch)
    {
        SCOPED_TRACE (ch);
        double sum = 0.0, moment = 0.0, energy = 0.0, energyNearDelay = 0.0;
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const double y = buffer.getSample (ch, i);
            sum += y;
            moment += y * i;
            energy += y * y;
            if (std::abs (i - param.expectedDelay) <= 2.0)
                energyNearDelay += y * y;
        }
        EXPECT_NEAR (trob::test::toDb (std::abs (sum)), 0.0, 0.01) << "unity gain";
        EXPECT_NEAR (moment / sum, param.expectedDelay, 0.01) << "half a window of delay";
        EXPECT_GT (energyNearDelay / energy, 0.999) << "a clean delay, no second tap";
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, ShifterHalfWindow,
                          ::testing::Values (HalfWindowCase { 44100.0, 220.5 }, HalfWindowCase { 48000.0, 240.0 },
                                             HalfWindowCase { 96000.0, 480.0 }));

struct PitchCase
{
    float coarse, spread;
    double expectedLeftHz, expectedRightHz;
};

void PrintTo (const PitchCase& c, std::ostream* os)
{
    *os << "coarse " << c.coarse << " st, spread " << c.spread << " ct -> " << c.expectedLeftHz << " Hz / "
        << c.expectedRightHz << " Hz";
}

class ShifterPitch : public ::testing::TestWithParam<PitchCase>
{
};

TEST_P (ShifterPitch, OneKilohertzSineComesOutAtTheTransposedPitch)
{
    const auto param = GetParam();
    constexpr double rate = 44100.0;
    ShifterRig rig (rate);
    rig.set ("coarse", param.coarse);
    rig.set ("spread", param.spread);
    rig.set ("dryWet", 100.0f);
    rig.settle();

    juce::AudioBuffer<float> buffer (2, 70000);
    trob::test::fillSine (buffer, 1000.0, rate, 0.5f);
    rig.run (buffer);

    const int skip = buffer.getNumSamples() - (1 << 16);
    EXPECT_NEAR (dominantFrequency (buffer.getReadPointer (0) + skip, rate), param.expectedLeftHz, 1.0);
    EXPECT_NEAR (dominantFrequency (buffer.getReadPointer (1) + skip, rate), param.expectedRightHz, 1.0);
}

// Positive coarse transposes down; channel 0 sits half the spread above -coarse.
INSTANTIATE_TEST_SUITE_P (Transpositions, ShifterPitch,
                          ::testing::Values (PitchCase { 12.0f, 0.0f, 500.0, 500.0 },
                                             PitchCase { -12.0f, 0.0f, 2000.0, 2000.0 },
                                             PitchCase { 7.0f, 0.0f, 667.42, 667.42 },
                                             PitchCase { 0.0f, 100.0f, 1029.30, 971.53 }));

TEST (Shifter, DryWetZeroPassesTheInputExactly)
{
    ShifterRig rig (48000.0);
    rig.set ("coarse", 7.0f);
    rig.set ("dryWet", 0.0f);
    rig.settle();

    juce::AudioBuffer<float> buffer (2, 4096), input (2, 4096);
    trob::test::fillNoise (buffer);
    input.makeCopyOf (buffer);
    rig.run (buffer);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_EQ (buffer.getSample (ch, i), input.getSample (ch, i)) << ch << " " << i;
}

TEST (Shifter, MonoBufferRunsChannelZeroOnly)
{
    ShifterRig rig (44100.0);
    rig.set ("coarse", 12.0f);
    rig.settle();
    rig.shifter.reset();

    juce::AudioBuffer<float> mono (1, 1024);
    trob::test::fillNoise (mono);
    rig.run (mono);
    EXPECT_NE (rig.shifter.phases[0], 0.0f);
    EXPECT_EQ (rig.shifter.phases[1], 0.5f);
    EXPECT_TRUE (trob::test::allFinite (mono));
}

TEST (Shifter, DelayLinesHoldTheLongestWindow)
{
    ShifterRig rig (44100.0);
    EXPECT_EQ (rig.shifter.delayLines[0].buffer.size(), 16384u);
    EXPECT_EQ (rig.shifter.delayLines[0].maxDelay, 16381.0f);
    ShifterRig fast (96000.0);
    EXPECT_EQ (fast.shifter.delayLines[1].buffer.size(), 32768u);
}
} // namespace
