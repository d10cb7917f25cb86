// Frequency shifter: a sine in the middle band moves by the set number of
// hertz with its image cancelled, the low band stays put, and the dead band
// around the centre of the shift scale leaves audio and state untouched.
#include <gtest/gtest.h>

#include "ParamTree.h"
#include "TestSignals.h"
#include "dsp/FreqShift.h"
#include "TestNames.h"

#include <cmath>
#include <complex>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

// Amplitude of one frequency in a signal, through a Hann-windowed DFT bin.
double amplitudeAt (const std::vector<float>& signal, double frequency, double rate)
{
    std::complex<double> sum { 0.0, 0.0 };
    double windowSum = 0.0;
    const auto n = signal.size();
    for (size_t i = 0; i < n; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * static_cast<double> (i) / static_cast<double> (n));
        const double phase = juce::MathConstants<double>::twoPi * frequency * static_cast<double> (i) / rate;
        sum += w * static_cast<double> (signal[i]) * std::complex<double> (std::cos (phase), -std::sin (phase));
        windowSum += w;
    }
    return 2.0 * std::abs (sum) / windowSum;
}

class FreqShiftTest : public ::testing::Test
{
protected:
    FreqShiftTest() { shifter.prepare ({ kRate, kBlock, 2 }); }

    // Engine-style drive: a shift in hertz with a shift value outside the dead band.
    void driveHz (float hz)
    {
        shifter.shiftOverride = 100.0f;
        shifter.useShiftHzOverride = true;
        shifter.shiftHzOverride = hz;
        shifter.xfreqOverride = 250.0f;
    }

    // Runs a stereo sine for two seconds and returns the left output of the last second.
    std::vector<float> runSine (double frequency, float amplitude = 0.5f)
    {
        const int total = 2 * static_cast<int> (kRate);
        std::vector<float> tail;
        juce::AudioBuffer<float> buffer (2, kBlock);
        for (int start = 0; start < total; start += kBlock)
        {
            trob::test::fillSine (buffer, frequency, kRate, amplitude, start);
            shifter.process (buffer);
            for (int i = 0; i < kBlock; ++i)
                if (start + i >= total / 2)
                    tail.push_back (buffer.getSample (0, i));
        }
        tail.resize (static_cast<size_t> (kRate));
        return tail;
    }

    cvn::dsp::FreqShift shifter;
};

struct ShiftCase
{
    float shiftHz;
    double inHz, outHz, imageHz, gain;
};

void PrintTo (const ShiftCase& c, std::ostream* os)
{
    const double gainDb = std::round (trob::test::toDb (c.gain) * 100.0) / 100.0;
    *os << "shift " << c.shiftHz << " Hz: " << c.inHz << " Hz -> " << c.outHz << " Hz at " << gainDb << " dB";
}

class FreqShiftBand : public FreqShiftTest, public ::testing::WithParamInterface<ShiftCase>
{
};

TEST_P (FreqShiftBand, MiddleBandSineMovesWithoutImage)
{
    const auto c = GetParam();
    driveHz (c.shiftHz);
    const auto out = runSine (c.inHz);
    const double amplitude = 0.5;
    EXPECT_NEAR (amplitudeAt (out, c.outHz, kRate) / amplitude, c.gain, 0.002);
    EXPECT_LT (trob::test::toDb (amplitudeAt (out, c.imageHz, kRate) / amplitude), -60.0);
    EXPECT_LT (trob::test::toDb (amplitudeAt (out, c.inHz, kRate) / amplitude), -60.0);
}

INSTANTIATE_TEST_SUITE_P (Shifts, FreqShiftBand,
                          ::testing::Values (ShiftCase { 100.0f, 1000.0, 1100.0, 900.0, 0.988553 },   // 10^(-0.005)
                                             ShiftCase { -100.0f, 1000.0, 900.0, 1100.0, 1.011579 },  // 10^(+0.005)
                                             ShiftCase { 1000.0f, 3000.0, 4000.0, 2000.0, 0.891251 }), // -1 dB
                          [] (const auto& testInfo)
                          {
                              return trob::test::caseName ("shift" + trob::test::numberName (testInfo.param.shiftHz) + "Hz",
                                                           "in" + trob::test::numberName (testInfo.param.inHz) + "Hz");
                          });

TEST_F (FreqShiftTest, LowBandStaysUnshiftedAtItsLevel)
{
    driveHz (100.0f);
    const auto out = runSine (100.0);
    EXPECT_NEAR (trob::test::toDb (amplitudeAt (out, 100.0, kRate) / 0.5), 0.0, 0.05);
    EXPECT_LT (trob::test::toDb (amplitudeAt (out, 200.0, kRate) / 0.5), -40.0);
}

TEST_F (FreqShiftTest, DeadBandIsBitIdenticalAndKeepsState)
{
    // Move some state first so that "no state moves" can be seen.
    driveHz (50.0f);
    runSine (700.0);
    const auto phaseBefore = shifter.channelState[0].phase;
    const auto rampBefore = shifter.shiftHzRamp.getCurrentValue();
    const auto lpStateBefore = shifter.channelState[1].xoverLpState;

    for (float shift : { 64.0f, 63.5f, 64.49f })
    {
        shifter.shiftOverride = shift;
        shifter.shiftHzOverride = 300.0f; // a hertz value does not override the dead band
        juce::AudioBuffer<float> buffer (2, kBlock), input (2, kBlock);
        trob::test::fillNoise (buffer);
        input.makeCopyOf (buffer);
        shifter.process (buffer);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kBlock; ++i)
                ASSERT_EQ (buffer.getSample (ch, i), input.getSample (ch, i)) << shift;
    }
    EXPECT_EQ (shifter.channelState[0].phase, phaseBefore);
    EXPECT_EQ (shifter.shiftHzRamp.getCurrentValue(), rampBefore);
    EXPECT_EQ (shifter.channelState[1].xoverLpState, lpStateBefore);

    shifter.shiftOverride = 64.5f;
    juce::AudioBuffer<float> buffer (2, kBlock);
    trob::test::fillNoise (buffer);
    shifter.process (buffer);
    EXPECT_NE (shifter.channelState[0].phase, phaseBefore);
}

TEST_F (FreqShiftTest, UnboundDefaultsPassAudioUnchanged)
{
    cvn::dsp::FreqShift fresh;
    juce::AudioBuffer<float> buffer (2, kBlock), input (2, kBlock);
    trob::test::fillNoise (buffer);
    input.makeCopyOf (buffer);
    fresh.process (buffer);
    for (int i = 0; i < kBlock; ++i)
        ASSERT_EQ (buffer.getSample (0, i), input.getSample (0, i));
}

TEST_F (FreqShiftTest, ShiftScaleMapsCubicallyOntoHertz)
{
    // Bound to its own parameters, as a parameter-driven instance.
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    cvn::dsp::FreqShift::addParams (layout, "fs_");
    trob::test::TreeOwner owner;
    juce::AudioProcessorValueTreeState tree (owner, nullptr, "T", std::move (layout));
    shifter.bind (tree, "fs_");

    for (const auto& [shift, hz, gain] : { std::tuple { 127.0f, 1000.0f, 0.891251f }, std::tuple { 0.0f, -1000.0f, 1.122018f },
                                           std::tuple { 96.0f, 134.07f, 0.984680f } })
    {
        trob::test::setParam (tree, "fs_shift", shift);
        juce::AudioBuffer<float> buffer (2, kBlock);
        buffer.clear();
        shifter.process (buffer);
        EXPECT_NEAR (shifter.shiftHzRamp.getTargetValue(), hz, 0.01f) << shift;
        EXPECT_NEAR (shifter.bandGainRamp.getTargetValue(), gain, 1.0e-5f) << shift;
    }
}

TEST_F (FreqShiftTest, SilenceInSilenceOutAndChannelsBeyondTwoUntouched)
{
    driveHz (250.0f);
    juce::AudioBuffer<float> buffer (3, kBlock);
    for (int b = 0; b < 8; ++b)
    {
        buffer.clear();
        buffer.setSample (2, 7, 0.25f);
        shifter.process (buffer);
        ASSERT_EQ (buffer.getMagnitude (0, 0, kBlock), 0.0f);
        ASSERT_EQ (buffer.getMagnitude (1, 0, kBlock), 0.0f);
        ASSERT_EQ (buffer.getSample (2, 7), 0.25f);
    }

    trob::test::fillNoise (buffer, 0.9f);
    shifter.process (buffer);
    EXPECT_TRUE (trob::test::allFinite (buffer));
}

TEST_F (FreqShiftTest, PhaseOverrideSetsTheOscillatorForTheBlock)
{
    driveHz (480.0f);
    shifter.applyPhaseOverride = true;
    shifter.phaseOverride = 1.0;
    juce::AudioBuffer<float> buffer (2, 1);
    buffer.clear();
    shifter.process (buffer);
    // The 10 ms ramp (480 steps) has taken its first step: 1 Hz.
    const double w = 1.0 * juce::MathConstants<double>::twoPi / kRate;
    EXPECT_NEAR (shifter.channelState[0].phase, 1.0 + w, 1.0e-12);
    EXPECT_NEAR (shifter.channelState[1].phase, 1.0 + w, 1.0e-12);
}
// The two channels run side by side in one loop: each comes out sample for sample as a one-channel instance
// gives it, with the oscillators in step and, after a phase set on one channel only, apart.
TEST (FreqShiftPair, EachChannelMatchesItsOwnOneChannelRun)
{
    for (const bool apart : { false, true })
    {
        cvn::dsp::FreqShift pair, mono[2];
        for (auto* s : { &pair, &mono[0], &mono[1] })
        {
            s->prepare ({ kRate, kBlock, 2 });
            s->shiftOverride = 100.0f;
            s->useShiftHzOverride = true;
            s->xfreqOverride = 320.0f;
        }
        if (apart)
        {
            pair.channelState[1].phase = 2.0;
            mono[1].channelState[0].phase = 2.0;
        }

        juce::Random random (5);
        for (int block = 0; block < 12; ++block)
        {
            // The shift glides between blocks, so the ramps run too.
            for (auto* s : { &pair, &mono[0], &mono[1] })
                s->shiftHzOverride = 150.0f * static_cast<float> (block % 5) - 300.0f;
            juce::AudioBuffer<float> stereo (2, kBlock), left (1, kBlock), right (1, kBlock);
            for (int i = 0; i < kBlock; ++i)
            {
                stereo.setSample (0, i, random.nextFloat() - 0.5f);
                stereo.setSample (1, i, random.nextFloat() - 0.5f);
            }
            left.copyFrom (0, 0, stereo, 0, 0, kBlock);
            right.copyFrom (0, 0, stereo, 1, 0, kBlock);
            pair.process (stereo);
            mono[0].process (left);
            mono[1].process (right);
            for (int i = 0; i < kBlock; ++i)
            {
                ASSERT_EQ (stereo.getSample (0, i), left.getSample (0, i)) << "block " << block << " sample " << i;
                ASSERT_EQ (stereo.getSample (1, i), right.getSample (0, i)) << "block " << block << " sample " << i;
            }
        }
        EXPECT_EQ (pair.channelState[1].phase, mono[1].channelState[0].phase);
    }
}
} // namespace

namespace
{
// The stereo path against one-channel runs over odd block lengths, a moving
// shift and crossover, and one-channel blocks in between, which carry the
// left channel on alone: every sample bit for bit (the right channel until
// the first one-channel block, after which the pair's shared ramps are ahead
// of the right channel's own run).
TEST (FreqShiftPair, OddBlocksMovingSettingsAndOneChannelBlocksMatchOneChannelRuns)
{
    cvn::dsp::FreqShift pair, mono[2];
    for (auto* s : { &pair, &mono[0], &mono[1] })
    {
        s->prepare ({ kRate, kBlock, 2 });
        s->shiftOverride = 100.0f;
        s->useShiftHzOverride = true;
    }
    constexpr int lengths[] = { 1, 127, 129, 511, 13, 1024, 7, 300, 255, 2, 640, 97 };
    juce::Random random (17);
    bool rightInStep = true;
    for (int block = 0; block < 36; ++block)
    {
        const int n = lengths[block % 12];
        const bool oneChannel = block % 7 == 3;
        for (auto* s : { &pair, &mono[0], &mono[1] })
        {
            s->shiftHzOverride = 40.0f * static_cast<float> (block % 9) - 170.0f;
            s->xfreqOverride = block % 4 == 0 ? 320.0f : 180.0f + 25.0f * static_cast<float> (block % 5);
        }
        juce::AudioBuffer<float> stereo (oneChannel ? 1 : 2, n), left (1, n), right (1, n);
        for (int ch = 0; ch < stereo.getNumChannels(); ++ch)
            for (int i = 0; i < n; ++i)
                stereo.setSample (ch, i, random.nextFloat() - 0.5f);
        left.copyFrom (0, 0, stereo, 0, 0, n);
        if (! oneChannel)
            right.copyFrom (0, 0, stereo, 1, 0, n);
        pair.process (stereo);
        mono[0].process (left);
        if (! oneChannel)
            mono[1].process (right);
        for (int i = 0; i < n; ++i)
        {
            ASSERT_EQ (stereo.getSample (0, i), left.getSample (0, i)) << "block " << block << " sample " << i;
            if (rightInStep && ! oneChannel)
            {
                ASSERT_EQ (stereo.getSample (1, i), right.getSample (0, i)) << "block " << block << " sample " << i;
            }
        }
        rightInStep = rightInStep && ! oneChannel;
    }
}
} // namespace
