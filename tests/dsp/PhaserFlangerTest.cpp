// Phaser-flanger (dry/wet 0 is in ModuleTablesTest.cpp): the flanger and doubler delay
// sweeps measured on a ramp signal, the notch count of the stage chain, the
// channel phase offset, a bass band that the inversion never reaches, and
// bounded output at the harshest settings.
#include <gtest/gtest.h>

#include <cstring>

#include "BoundModule.h"
#include "dsp/PhaserFlanger.h"
#include "TestNames.h"

namespace
{
using cvn::dsp::PhaserFlanger;

struct PhaserRig : trob::test::BoundModule<PhaserFlanger>
{
    explicit PhaserRig (double rate, int block = 512) { prepare (rate, block); }
};

constexpr float kRampSlope = 1.0e-3f;

// Feeds a rising ramp at full wet without feedback; since the output is the
// mean of input and delayed input, and the cubic read is exact on a ramp, the
// delay of every sample can be read back. Returns the delays per channel.
std::array<std::vector<double>, 2> measureDelays (PhaserRig& rig, int length)
{
    juce::AudioBuffer<float> buffer (2, length);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            buffer.setSample (ch, i, kRampSlope * static_cast<float> (i));
    rig.run (buffer);

    std::array<std::vector<double>, 2> delays;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
        {
            const double x = kRampSlope * static_cast<float> (i);
            const double delayed = 2.0 * buffer.getSample (ch, i) - x;
            delays[(size_t) ch].push_back ((x - delayed) / kRampSlope);
        }
    return delays;
}

struct SweepCase
{
    int mode;
    double longestDelay, shortestDelay;
    double shareAtShortest; // of one oscillator cycle
};

class PhaserFlangerSweep : public ::testing::TestWithParam<SweepCase>
{
};

TEST_P (PhaserFlangerSweep, DelayMovesBetweenItsLimits)
{
    const auto param = GetParam();
    PhaserRig rig (44100.0);
    rig.set ("mode", (float) param.mode);
    rig.set ("modFreq", 2.0f); // a quick cycle; the limits do not depend on the rate

    constexpr int cycle = 22050;
    const auto delays = measureDelays (rig, 8192 + cycle);
    for (int ch = 0; ch < 2; ++ch)
    {
        SCOPED_TRACE (ch);
        const auto& d = delays[(size_t) ch];
        const auto first = d.begin() + 8192, last = d.end();
        EXPECT_NEAR (*std::max_element (first, last), param.longestDelay, 0.01);
        EXPECT_NEAR (*std::min_element (first, last), param.shortestDelay, 0.01);
        const auto atShortest = std::count_if (first, last, [&] (double v) { return v < param.shortestDelay + 0.01; });
        EXPECT_NEAR ((double) atShortest / cycle, param.shareAtShortest, 0.01);
    }
}

// Flanger at its defaults (2.5 ms, 75 %): 110.25 samples down to 1, where it
// rests while the oscillator is above 0.6516 (17.4 % of the cycle). Doubler:
// 80 ms +- 75 % of 20 ms.
INSTANTIATE_TEST_SUITE_P (Modes, PhaserFlangerSweep,
                          ::testing::Values (SweepCase { 1, 110.25, 1.0, 0.174 },
                                             SweepCase { 2, 3528.0 + 661.5, 3528.0 - 661.5, 0.0 }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.mode == 1 ? "flanger" : "doubler"); });

TEST (PhaserFlanger, PhaseOffsetPutsTheChannelsInOppositionAfterEveryReset)
{
    PhaserRig rig (44100.0);
    rig.set ("modPhaseDeg", 180.0f);
    rig.set ("modFreq", 2.0f);
    for (int pass = 0; pass < 2; ++pass)
    {
        SCOPED_TRACE (pass);
        const auto delays = measureDelays (rig, 512);
        // The first oscillator starts at its minimum (longest flanger delay) and rises by 4 x 2 Hz / rate
        // per sample; the second starts at its maximum, where the delay rests at 1 sample.
        const double rise = 200.0 * 4.0 * 2.0 / 44100.0;
        EXPECT_NEAR (delays[0][200], 110.25 - 0.5 * 132.3 * rise, 0.01);
        EXPECT_NEAR (delays[1][200], 1.0, 0.01);
        rig.module.reset();
    }
}

// Counts the notches of the stage chain: runs of FFT bins at least 12 dB down
// in the impulse response.
int countNotches (PhaserRig& rig, double rate)
{
    constexpr int order = 16;
    constexpr int size = 1 << order;
    juce::AudioBuffer<float> buffer (2, size);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    buffer.setSample (1, 0, 1.0f);
    rig.run (buffer);

    juce::dsp::FFT fft (order);
    std::vector<float> work (2 * size, 0.0f);
    std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + size, work.begin());
    fft.performFrequencyOnlyForwardTransform (work.data());

    const int lowestBin = (int) std::ceil (1.0 * size / rate);
    int notches = 0;
    bool inNotch = false;
    for (int i = lowestBin; i <= size / 2; ++i)
    {
        const bool deep = work[(size_t) i] < 0.25f;
        if (deep && ! inNotch)
            ++notches;
        inNotch = deep;
    }
    return notches;
}

class PhaserFlangerNotches : public ::testing::TestWithParam<int>
{
};

TEST_P (PhaserFlangerNotches, EachNotchTakesTwoFirstOrderStages)
{
    constexpr double rate = 44100.0;
    PhaserRig rig (rate);
    rig.set ("mode", 0.0f);
    rig.set ("amount", 0.0f);
    rig.set ("spread", 0.0f);
    rig.set ("notches", (float) GetParam());
    EXPECT_EQ (countNotches (rig, rate), GetParam());
}

INSTANTIATE_TEST_SUITE_P (Counts, PhaserFlangerNotches, ::testing::Values (1, 2, 5, 42),
                          [] (const auto& testInfo) { return std::to_string (testInfo.param) + "notches"; });

TEST (PhaserFlanger, NotchesBeyondTheParameterRangeStopAtEightyFourStages)
{
    PhaserRig rig (44100.0);
    std::atomic<float> notches { 60.0f }, mode { 0.0f }, amount { 0.0f }, spread { 0.0f };
    rig.module.handles[PhaserFlanger::notchesParam] = &notches;
    rig.module.handles[PhaserFlanger::modeParam] = &mode;
    rig.module.handles[PhaserFlanger::amountParam] = &amount;
    rig.module.handles[PhaserFlanger::spreadParam] = &spread;
    EXPECT_EQ (countNotches (rig, 44100.0), 42);
}

// Correlation of a channel with the input: +1 in phase, -1 inverted.
double correlation (const float* a, const float* b, int length)
{
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (int i = 0; i < length; ++i)
    {
        ab += (double) a[i] * b[i];
        aa += (double) a[i] * a[i];
        bb += (double) b[i] * b[i];
    }
    return ab / std::sqrt (aa * bb);
}

TEST (PhaserFlanger, InversionNeverReachesTheSafeBass)
{
    constexpr double rate = 48000.0;
    for (int mode = 0; mode < 3; ++mode)
    {
        SCOPED_TRACE (mode);
        const auto input = trob::test::makeSine (40.0, rate, 48000, 0.5f);
        auto runWith = [&] (float safeBass)
        {
            PhaserRig rig (rate);
            rig.set ("mode", (float) mode);
            rig.set ("invertWet", 1.0f);
            rig.set ("safeBassFreq", safeBass);
            juce::AudioBuffer<float> buffer (2, (int) input.size());
            for (int ch = 0; ch < 2; ++ch)
                std::copy (input.begin(), input.end(), buffer.getWritePointer (ch));
            rig.run (buffer);
            return buffer;
        };

        const int skip = 24000, length = (int) input.size() - skip;
        const auto inverted = runWith (0.0f);
        EXPECT_LT (correlation (inverted.getReadPointer (0) + skip, input.data() + skip, length), 0.0)
            << "without the split the bass is inverted with the rest";

        const auto split = runWith (1000.0f);
        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_GT (correlation (split.getReadPointer (ch) + skip, input.data() + skip, length), 0.99);
            const double gainDb = trob::test::toDb (trob::test::rms (split.getReadPointer (ch) + skip, length)
                                                    / trob::test::rms (input.data() + skip, length));
            EXPECT_NEAR (gainDb, 0.0, 0.5);
        }
    }
}

TEST (PhaserFlanger, HarshestPhaserSettingsStayBounded)
{
    for (int stageOrder = 0; stageOrder < 2; ++stageOrder)
        for (float center : { 50.0f, 15000.0f })
        {
            SCOPED_TRACE (juce::String (stageOrder) + " " + juce::String (center));
            PhaserRig rig (44100.0);
            rig.set ("mode", 0.0f);
            rig.set ("stageOrder", (float) stageOrder);
            rig.set ("stageQ", 15.0f);
            rig.set ("notches", 42.0f);
            rig.set ("amount", 100.0f);
            rig.set ("spread", 100.0f);
            rig.set ("modFreq", 20.0f);
            rig.set ("feedback", 100.0f);
            rig.set ("centerFreq", center);

            juce::AudioBuffer<float> buffer (2, 44100);
            trob::test::fillNoise (buffer, 1.0f);
            rig.run (buffer);
            EXPECT_TRUE (trob::test::allFinite (buffer));
            EXPECT_LT (buffer.getMagnitude (0, buffer.getNumSamples()), 100.0f);
        }
}

TEST (PhaserFlanger, MonoBufferSoundsLikeTheLeftOfAStereoPair)
{
    for (int mode = 0; mode < 3; ++mode)
    {
        SCOPED_TRACE (mode);
        PhaserRig monoRig (44100.0), stereoRig (44100.0);
        for (auto* rig : { &monoRig, &stereoRig })
        {
            rig->set ("mode", (float) mode);
            rig->set ("modPhaseDeg", 90.0f);
            rig->set ("feedback", 60.0f);
            rig->set ("safeBassFreq", 150.0f);
        }
        juce::AudioBuffer<float> mono (1, 8192), stereo (2, 8192);
        trob::test::fillNoise (mono);
        stereo.copyFrom (0, 0, mono, 0, 0, 8192);
        stereo.copyFrom (1, 0, mono, 0, 0, 8192);
        monoRig.run (mono);
        stereoRig.run (stereo);
        for (int i = 0; i < 8192; ++i)
            ASSERT_EQ (mono.getSample (0, i), stereo.getSample (0, i)) << i;
    }
}

TEST (PhaserFlanger, LongBlocksStillSplitTheBass)
{
    // Prepared for 64 samples, fed 4096 at once: the bass still bypasses the inversion.
    constexpr double rate = 48000.0;
    PhaserRig rig (rate, 64);
    rig.set ("invertWet", 1.0f);
    rig.set ("safeBassFreq", 1000.0f);
    juce::AudioBuffer<float> buffer (2, 48000);
    trob::test::fillSine (buffer, 40.0, rate, 0.5f);
    const auto input = trob::test::makeSine (40.0, rate, 48000, 0.5f);
    rig.run (buffer, 4096);
    EXPECT_GT (correlation (buffer.getReadPointer (0) + 24000, input.data() + 24000, 24000), 0.99);
}
} // namespace

namespace
{
// The feedback-free delay modes as a sample loop of their own: each channel's oscillator sets its read position,
// the line is written and read, and the mean with the input mixed. The module's staged chunks must give this bit
// for bit (no warmth, no safe bass).
struct OpenDelayReference
{
    void start (const PhaserFlanger& module)
    {
        for (int k = 0; k < 2; ++k)
        {
            lfos[k] = module.lfos[k];
            lines[k] = module.delayLines[k];
        }
    }

    void process (const PhaserFlanger& m, juce::AudioBuffer<float>& buffer)
    {
        const auto& s = m.settings;
        const bool doubler = s.mode == PhaserFlanger::Doubler;
        const float base = static_cast<float> ((doubler ? s.doublerTime : s.flangerTime) * m.sampleRate * 0.001);
        const float depth = static_cast<float> (m.sampleRate * (doubler ? 20.0 : 4.0) * 0.001) * s.amount;
        const float dry = 1.0f - s.dryWet, wet = s.invertWet ? -s.dryWet : s.dryWet;
        for (int k = 0; k < 2; ++k)
        {
            lfos[k].setRate (m.lfos[k].frequencyHz);
            auto* x = buffer.getWritePointer (k);
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const float mod = lfos[k].tick();
                const float d = juce::jmin (doubler ? juce::jmax (1.0f, base + depth * mod)
                                                    : juce::jmax (1.0f, base - 0.5f * depth * (mod + 1.0f)),
                                            lines[k].maxDelay);
                lines[k].write (x[i]);
                const float y = lines[k].read (d);
                x[i] = dry * x[i] + wet * (0.5f * (x[i] + y)) + 0.0f;
            }
        }
    }

    cvn::dsp::LFO lfos[2];
    cvn::dsp::DelayLine lines[2];
};
} // namespace

// Flanger and doubler without feedback, depth, rate, time and mix moving between blocks of uneven length, the
// wet inverted or not: the staged chunks give the sample loop's output bit for bit.
TEST (PhaserFlanger, FeedbackFreeDelayModesMatchTheSampleLoopBitForBit)
{
    for (const float mode : { 1.0f, 2.0f })
        for (const bool invert : { false, true })
        {
            SCOPED_TRACE (testing::Message() << "mode " << mode << ", inverted " << invert);
            PhaserRig rig (48000.0);
            rig.set ("mode", mode);
            rig.set ("feedback", 0.0f);
            rig.set ("modPhaseDeg", 90.0f);
            rig.set ("invertWet", invert ? 1.0f : 0.0f);
            OpenDelayReference reference;
            juce::Random random (static_cast<juce::int64> (mode) + (invert ? 5 : 0));
            const int blocks[] { 512, 1, 77, 300, 13, 256, 511 };
            for (int b = 0; b < 21; ++b)
            {
                if (b % 3 == 1)
                {
                    rig.set ("amount", 100.0f * random.nextFloat());
                    rig.set ("modFreq", 0.05f + 15.0f * random.nextFloat());
                    rig.set ("flangerTime", 0.1f + 19.0f * random.nextFloat());
                    rig.set ("doublerTime", 5.0f + 140.0f * random.nextFloat());
                    rig.set ("dryWet", 100.0f * random.nextFloat());
                }
                const int n = blocks[b % 7];
                juce::AudioBuffer<float> buffer (2, n), expected (2, n);
                trob::test::fillStereoNoise (buffer, random, 0.8f, -0.3f);
                expected.makeCopyOf (buffer);
                rig.module.pullBlock();
                if (b == 0)
                    reference.start (rig.module);
                rig.module.process (buffer);
                reference.process (rig.module, expected);
                for (int ch = 0; ch < 2; ++ch)
                    ASSERT_EQ (std::memcmp (buffer.getReadPointer (ch), expected.getReadPointer (ch),
                                            sizeof (float) * (size_t) n), 0)
                        << "block " << b << " channel " << ch;
            }
        }
}
