// Chorus ensemble (dry/wet 0 is in ModuleTablesTest.cpp): the static-delay voice mix, ring sizes,
// feedback limits, width, vibrato phase offsets, the oversampled path and
// slicing of blocks longer than the prepared size.
#include <gtest/gtest.h>

#include <cstring>

#include "BoundModule.h"
#include "dsp/ChorusEnsemble.h"
#include "TestNames.h"

namespace
{
using cvn::dsp::ChorusEnsemble;

struct ChorusRig : trob::test::BoundModule<ChorusEnsemble>
{
    ChorusRig (double rate, bool oversample, int block = 512)
    {
        // The choice must be in place before prepare: the ring test reads the oversampler and the
        // line sizes straight after construction, and both depend on it.
        module.oversample2x = oversample;
        prepare (rate, block);
    }

    // One voice reading at the fixed centre delay, wet only.
    void staticOneVoice()
    {
        // Raw tapCount 0 is one voice. An amount of 0 takes the oscillator out of the read
        // position, and delayAuto fixes the centre at 7 ms, 336 samples at 48 kHz. Even fully wet,
        // the voice mix keeps a direct share: 0.541 of the input plus 0.629 of the delayed sample.
        set ("mode", 0.0f);
        set ("tapCount", 0.0f);
        set ("amount", 0.0f);
        set ("feedback", 0.0f);
        set ("delayAuto", 1.0f);
        set ("dryWet", 100.0f);
    }
};

// Puts the same value on each channel, so the mono sum that feeds the lines equals the amplitude.
// The index at must lie below length.
juce::AudioBuffer<float> impulse (int length, int at, float amplitude = 1.0f, int channels = 2)
{
    juce::AudioBuffer<float> buffer (channels, length);
    buffer.clear();
    for (int ch = 0; ch < channels; ++ch)
        buffer.setSample (ch, at, amplitude);
    return buffer;
}

// Index of the largest magnitude in [from, to). Ties keep the earliest index and an empty range
// returns from. Comparing magnitudes lets it find inverted echoes too, while the caller still
// reads the signed sample.
int peakIndex (const juce::AudioBuffer<float>& buffer, int channel, int from, int to)
{
    int best = from;
    for (int i = from; i < to; ++i)
        if (std::abs (buffer.getSample (channel, i)) > std::abs (buffer.getSample (channel, best)))
            best = i;
    return best;
}

//==============================================================================
TEST (ChorusEnsemble, VibratoIsFullyWetWhateverTheMix)
{
    ChorusRig dry (48000.0, false), wet (48000.0, false);
    for (auto* rig : { &dry, &wet })
        rig->set ("mode", 2.0f);
    dry.set ("dryWet", 0.0f);
    wet.set ("dryWet", 100.0f);

    juce::AudioBuffer<float> a (2, 4096), b;
    trob::test::fillNoise (a);
    b.makeCopyOf (a);
    // The rigs run in place, so the input is kept for the difference sum. Without that sum, two
    // rigs that both passed the input straight through would satisfy the exact comparison.
    const juce::AudioBuffer<float> input (a);
    dry.run (a);
    wet.run (b);
    double difference = 0.0;
    for (int i = 0; i < a.getNumSamples(); ++i)
    {
        ASSERT_EQ (a.getSample (0, i), b.getSample (0, i));
        difference += std::abs (a.getSample (0, i) - input.getSample (0, i));
    }
    EXPECT_GT (difference, 1.0) << "vibrato output is the delayed signal, not the input";
}

TEST (ChorusEnsemble, OversampledDryPathKeepsTheLevel)
{
    ChorusRig rig (48000.0, true);
    rig.set ("dryWet", 0.0f);
    juce::AudioBuffer<float> buffer (2, 16384);
    trob::test::fillSine (buffer, 1000.0, 48000.0, 0.5f);
    rig.run (buffer);
    ASSERT_TRUE (trob::test::allFinite (buffer));
    // A sine of amplitude 0.5 has an RMS of 0.5 / sqrt (2), so unity gain reads 0 dB. The window
    // covers samples 4096 to 12287, which leaves out the start-up of the filters.
    const double level = trob::test::toDb (trob::test::rms (buffer.getReadPointer (0, 4096), 8192) / (0.5 / std::sqrt (2.0)));
    EXPECT_NEAR (level, 0.0, 0.05);
}

//==============================================================================
struct StaticDelayCase
{
    bool delayAuto;
    float delayMs;
    int expectedDelay; // samples at 48 kHz
};

class ChorusStaticDelay : public ::testing::TestWithParam<StaticDelayCase> {};

TEST_P (ChorusStaticDelay, OneVoiceIsTheDelayedMix)
{
    const auto c = GetParam();
    ChorusRig rig (48000.0, false);
    rig.staticOneVoice();
    rig.set ("delayAuto", c.delayAuto ? 1.0f : 0.0f);
    rig.set ("delayMs", c.delayMs);

    constexpr int at = 10;
    auto buffer = impulse (2048, at);
    rig.run (buffer);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            // The delays are whole numbers of samples, so the echo lands on one sample instead of
            // being spread by interpolation: 12 ms x 48 = 576 puts it at 586. Every other sample
            // must be zero, which also rules out a second voice or leftover feedback.
            const float expected = i == at ? 0.541f : (i == at + c.expectedDelay ? 0.629f : 0.0f);
            ASSERT_NEAR (buffer.getSample (ch, i), expected, 1.0e-6f) << "channel " << ch << " sample " << i;
        }
}

INSTANTIATE_TEST_SUITE_P (Times, ChorusStaticDelay,
                          ::testing::Values (StaticDelayCase { true, 20.0f, 336 }, // auto: 7 ms whatever the time
                                             StaticDelayCase { false, 12.0f, 576 },
                                             StaticDelayCase { false, 1.0f, 48 }),
                          [] (const auto& testInfo)
                          {
                              // GoogleTest needs a unique name for each case of a suite, so the
                              // name carries the mode as well as the time.
                              return trob::test::caseName (testInfo.param.delayAuto ? "auto" : "set",
                                                           trob::test::numberName (testInfo.param.delayMs) + "ms");
                          });

TEST (ChorusEnsemble, OversamplingKeepsTheDelayInMilliseconds)
{
    ChorusRig rig (48000.0, true);
    rig.staticOneVoice();
    auto buffer = impulse (2048, 10);
    rig.run (buffer);
    ASSERT_TRUE (trob::test::allFinite (buffer));
    // The oversampling filters shift the direct sound and the echo alike, so the test measures the
    // distance between the two peaks, not their positions. The split at 200 keeps them apart as
    // long as that shift stays well below 190 samples. At the doubled rate 7 ms is 672 samples,
    // which is 336 again at the outer rate.
    const int direct = peakIndex (buffer, 0, 0, 200);
    const int delayed = peakIndex (buffer, 0, 200, 1000);
    EXPECT_EQ (delayed - direct, 336);
    EXPECT_NEAR (buffer.getSample (0, delayed) / buffer.getSample (0, direct), 0.629f / 0.541f, 0.01f);
}

//==============================================================================
struct RingCase
{
    double rate;
    bool oversample;
    size_t size;
};

class ChorusRings : public ::testing::TestWithParam<RingCase> {};

TEST_P (ChorusRings, EveryLineHoldsTheLongestSweep)
{
    const auto c = GetParam();
    ChorusRig rig (c.rate, c.oversample);
    for (auto& channelLines : rig.module.lines)
        for (auto& line : channelLines)
        {
            EXPECT_EQ (line.buffer.size(), c.size);
            // The longest allowed read stays three samples short of the ring: 2045 for a ring of
            // 2048. Reads are limited to this value, so it must follow the size.
            EXPECT_EQ (line.maxDelay, static_cast<float> (c.size - 3));
        }
    EXPECT_EQ (rig.module.oversampler != nullptr, c.oversample);
}

// Oversampling doubles the rate the lines run at, so 44.1 kHz needs the larger ring as well. At 96
// kHz a 20 ms centre with 3 ms of sweep is 2208 samples, past the 2045 that a ring of 2048 can
// reach, hence 4096. A rate of 0 must still give a usable ring of 2048.
INSTANTIATE_TEST_SUITE_P (Rates, ChorusRings,
                          ::testing::Values (RingCase { 44100.0, false, 2048 }, RingCase { 44100.0, true, 4096 },
                                             RingCase { 48000.0, false, 2048 }, RingCase { 96000.0, false, 4096 },
                                             RingCase { 0.0, false, 2048 }),
                          [] (const auto& testInfo)
                          {
                              return trob::test::caseName (trob::test::numberName (testInfo.param.rate) + "Hz",
                                                           testInfo.param.oversample ? "oversampled" : "");
                          });

//==============================================================================
struct FeedbackCase
{
    float feedbackPercent;
    bool invert;
    float echoRatio; // second echo over first, one voice
};

class ChorusFeedback : public ::testing::TestWithParam<FeedbackCase> {};

TEST_P (ChorusFeedback, EchoesDecayByTheClampedGain)
{
    const auto c = GetParam();
    ChorusRig rig (48000.0, false);
    rig.staticOneVoice();
    rig.set ("feedback", c.feedbackPercent);
    rig.set ("fbInvert", c.invert ? 1.0f : 0.0f);

    constexpr int delay = 336;
    auto buffer = impulse (2048, 0);
    rig.run (buffer);
    const float first = buffer.getSample (0, delay);
    // The window runs from 667 to 676, so the test pins the level of the second echo but leaves
    // its exact position a few samples of room.
    const float second = buffer.getSample (0, peakIndex (buffer, 0, 2 * delay - 5, 2 * delay + 5));
    EXPECT_NEAR (first, 0.629f, 1.0e-5f);
    EXPECT_NEAR (second / first, c.echoRatio, 1.0e-4f);
}

INSTANTIATE_TEST_SUITE_P (Gains, ChorusFeedback,
                          ::testing::Values (FeedbackCase { 50.0f, false, 0.629f * 0.85f * 0.5f },
                                             FeedbackCase { 95.0f, false, 0.629f * 0.8075f },
                                             FeedbackCase { 100.0f, false, 0.629f * 0.8075f },
                                             FeedbackCase { 95.0f, true, -0.629f * 0.8075f }),
                          [] (const auto& testInfo)
                          {
                              return trob::test::caseName ("feedback" + trob::test::numberName (testInfo.param.feedbackPercent),
                                                           testInfo.param.invert ? "inverted" : "");
                          });

TEST (ChorusEnsemble, FeedbackInjectionIsHeldWithinTwo)
{
    ChorusRig rig (48000.0, false);
    rig.staticOneVoice();
    rig.set ("feedback", 100.0f);

    constexpr int delay = 336;
    // An impulse of 100 drives the feedback far past its limit. The first echo still comes out at
    // 62.9, so the limit acts on what is fed back and not on the input or the output.
    auto buffer = impulse (2048, 0, 100.0f);
    rig.run (buffer);
    EXPECT_NEAR (buffer.getSample (0, delay), 62.9f, 1.0e-3f);
    // The echo of a 62.9 wet sample is fed back as 2, not 0.8075 x 62.9.
    EXPECT_NEAR (buffer.getSample (0, peakIndex (buffer, 0, 2 * delay - 5, 2 * delay + 5)), 0.629f * 2.0f, 1.0e-4f);
}

//==============================================================================
TEST (ChorusEnsemble, WidthScalesTheSideSignal)
{
    auto sideRms = [] (float widthPercent)
    {
        ChorusRig rig (48000.0, false);
        rig.set ("dryWet", 100.0f);
        // Raw tapCount 1 is two voices, one per channel. A single voice gives both channels the
        // same signal, which would leave no side signal to scale. Full wet keeps the side signal
        // of the dry input out of the measurement.
        rig.set ("tapCount", 1.0f);
        rig.set ("width", widthPercent);
        juce::AudioBuffer<float> buffer (2, 8192);
        trob::test::fillNoise (buffer);
        rig.run (buffer);
        std::vector<float> side (8192);
        for (int i = 0; i < 8192; ++i)
            side[static_cast<size_t> (i)] = 0.5f * (buffer.getSample (0, i) - buffer.getSample (1, i));
        // The first 2048 samples are skipped so that the lines have filled. The results are
        // compared as a ratio, so each run needs a fresh rig: lines and oscillators have to start
        // from the same state.
        return trob::test::rms (side.data() + 2048, 6144);
    };
    EXPECT_LT (sideRms (0.0f), 1.0e-7);
    const double normal = sideRms (100.0f);
    EXPECT_GT (normal, 0.01);
    EXPECT_NEAR (sideRms (200.0f) / normal, 2.0, 1.0e-4);
}

TEST (ChorusEnsemble, VibratoOffsetSetsThePhaseBetweenChannels)
{
    auto channelDifference = [] (float offsetDeg)
    {
        ChorusRig rig (48000.0, false);
        rig.set ("mode", 2.0f);
        rig.set ("amount", 100.0f);
        rig.set ("rate", 5.0f);
        rig.set ("offsetDeg", offsetDeg);
        // 9600 samples are 0.2 s, one full cycle at 5 Hz, so the largest difference is found
        // wherever in the sweep it falls.
        juce::AudioBuffer<float> buffer (2, 9600);
        trob::test::fillSine (buffer, 2000.0, 48000.0, 0.5f);
        rig.run (buffer);
        double diff = 0.0;
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            diff = std::max (diff, static_cast<double> (std::abs (buffer.getSample (0, i) - buffer.getSample (1, i))));
        return diff;
    };
    EXPECT_LT (channelDifference (0.0f), 1.0e-6) << "in phase: identical inputs stay identical";
    EXPECT_GT (channelDifference (180.0f), 0.1) << "antiphase: the channels sweep apart";
}

TEST (ChorusEnsemble, HighPassAndWarmthShapeTheWetSignal)
{
    auto wetLevel = [] (bool highPass, float warmth, double frequency, float amplitude)
    {
        ChorusRig rig (48000.0, false);
        rig.staticOneVoice();
        rig.set ("hpEnable", highPass ? 1.0f : 0.0f);
        rig.set ("hpFreq", 500.0f);
        rig.set ("warmth", warmth);
        juce::AudioBuffer<float> buffer (2, 24000);
        trob::test::fillSine (buffer, frequency, 48000.0, amplitude);
        rig.run (buffer);
        // Peak over the second half, after 0.25 s for the filter to settle.
        return buffer.getMagnitude (0, 12000, 12000);
    };
    // Direct and delayed sound add up differently at each frequency, so a level is compared with
    // the same frequency without the high-pass, where that effect cancels. 40 Hz lies more than
    // three octaves below the 500 Hz corner; 8 kHz lies far above it and must pass nearly
    // unchanged.
    EXPECT_LT (trob::test::toDb (wetLevel (true, 0.0f, 40.0, 1.0f) / wetLevel (false, 0.0f, 40.0, 1.0f)), -35.0);
    EXPECT_NEAR (trob::test::toDb (wetLevel (true, 0.0f, 8000.0, 1.0f) / wetLevel (false, 0.0f, 8000.0, 1.0f)), 0.0,
                 0.5);
    // Full warmth: tanh(5x) / 5 never exceeds 0.2.
    EXPECT_LE (wetLevel (false, 100.0f, 200.0, 1.0f), 0.2f + 1.0e-6f);
}

//==============================================================================
TEST (ChorusEnsemble, LongBlocksAreSlicedLikeShortOnes)
{
    ChorusRig sliced (48000.0, true, 64), chunked (48000.0, true, 64);
    for (auto* rig : { &sliced, &chunked })
    {
        rig->set ("mode", 1.0f);
        rig->set ("feedback", 60.0f);
    }
    juce::AudioBuffer<float> a (2, 1000), b;
    trob::test::fillNoise (a);
    b.makeCopyOf (a);
    // The whole 1000 samples go in at once although the module was prepared for 64. The other rig
    // gets 15 chunks of 64 and one of 40. Exact equality means that oscillator, feedback and
    // filter state carry over the inner slice borders just as they do between calls.
    sliced.module.process (a);
    chunked.run (b, 64);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << ch << " " << i;
}

TEST (ChorusEnsemble, EveryModeStaysFiniteAndSilentOnSilence)
{
    for (int mode = 0; mode < 3; ++mode)
        for (bool oversample : { false, true })
        {
            // The trace number packs both loops: 5 is mode 2 with oversampling, 4 the same mode
            // without.
            SCOPED_TRACE (mode * 2 + (oversample ? 1 : 0));
            ChorusRig rig (44100.0, oversample);
            rig.set ("mode", static_cast<float> (mode));
            rig.set ("feedback", 100.0f);
            rig.set ("fbInvert", 1.0f);
            rig.set ("amount", 100.0f);
            rig.set ("rate", 20.0f);
            rig.set ("width", 200.0f);
            rig.set ("delayMs", 1.0f);
            rig.set ("hpEnable", 1.0f);
            rig.set ("output", 24.0f);

            // Silence has to come first: after the noise the lines would hold a tail, and the
            // output could not be exactly zero.
            juce::AudioBuffer<float> silence (2, 4096);
            silence.clear();
            rig.run (silence);
            EXPECT_EQ (silence.getMagnitude (0, 4096), 0.0f);

            juce::AudioBuffer<float> loud (2, 44100);
            trob::test::fillNoise (loud, 1.0f);
            rig.run (loud);
            EXPECT_TRUE (trob::test::allFinite (loud));
            EXPECT_LT (loud.getMagnitude (0, 44100), 200.0f);

            // A one-channel block follows the stereo ones without another prepare, so the module
            // must cope with a missing second channel while its lines still hold sound.
            juce::AudioBuffer<float> mono (1, 512);
            trob::test::fillNoise (mono);
            rig.run (mono);
            EXPECT_TRUE (trob::test::allFinite (mono));
        }
}

TEST (ChorusEnsemble, UnboundModuleRunsOnItsDefaults)
{
    // No parameter tree is bound, so process has to work from the member defaults and leave them
    // as they are; they are checked after the block for that reason. Without oversampling there is
    // no latency to report.
    ChorusEnsemble chorus;
    chorus.oversample2x = false;
    chorus.prepare ({ 44100.0, 256, 2 });
    juce::AudioBuffer<float> buffer (2, 256);
    trob::test::fillNoise (buffer);
    chorus.process (buffer);
    EXPECT_TRUE (trob::test::allFinite (buffer));
    EXPECT_EQ (chorus.mode, ChorusEnsemble::Chorus);
    EXPECT_TRUE (chorus.delayAuto);
    EXPECT_FLOAT_EQ (chorus.rate, 1.5f);
    EXPECT_EQ (chorus.tapCount, 2);
    EXPECT_EQ (chorus.latencySamples(), 0);
}
} // namespace

namespace
{
// The feedback-free voices as a sample loop of their own: each voice's oscillator gives its read position, the
// lines take the mono sum, then the voice mix, the width and the dry/wet mix. The module's staged chunks must give
// this bit for bit (high-pass and warmth off, no oversampling).
struct OpenVoicesReference
{
    // Copies the module's oscillators and lines, so both start from the same phase and the same
    // ring size. Call it once, before the module's first process. Channel 0's set is enough, since
    // without feedback the lines take the same mono sum.
    void start (const ChorusEnsemble& module)
    {
        for (int v = 0; v < ChorusEnsemble::kVoices; ++v)
        {
            lfos[v] = module.lfos[0][v];
            lines[v] = module.lines[0][v];
        }
    }

    void process (const ChorusEnsemble& m, juce::AudioBuffer<float>& buffer)
    {
        // Ensemble uses three voices whatever tapCount says. The set delay time counts in Chorus
        // with delayAuto off; otherwise the centre is 7 ms.
        const int voices = m.mode == ChorusEnsemble::Ensemble ? 3 : m.tapCount;
        const float centreMs = m.mode == ChorusEnsemble::Chorus && ! m.delayAuto ? m.delayMs : 7.0f;
        // The products are formed in double and rounded to float once at the end. Rounding earlier
        // could change the last bit and break the exact match.
        const auto centre = static_cast<float> (m.workRate * static_cast<double> (centreMs) * 0.001);
        const auto depth = static_cast<float> (m.workRate * 3.0 * static_cast<double> (m.amount) * 0.001);
        const float widthFactor = juce::jlimit (0.0f, 2.0f, m.width * 0.01f);
        const float dryGain = m.outputGain * (1.0f - m.dryWet), wetGain = m.outputGain * m.dryWet;
        for (int v = 0; v < ChorusEnsemble::kVoices; ++v)
        {
            // Shape and rate are taken from the module for each block, while the phase stays the
            // reference's own and runs on from block to block.
            lfos[v].setShape (m.lfos[0][v].shape);
            lfos[v].setRate (m.lfos[0][v].frequencyHz);
        }
        auto* left = buffer.getWritePointer (0);
        auto* right = buffer.getWritePointer (1);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            float y[3] {};
            const float mono = (left[i] + right[i]) * 0.5f;
            for (int v = 0; v < voices; ++v)
            {
                // A 1 ms centre is 48 samples at 48 kHz, while the sweep reaches 144 at an amount
                // of 1, so the sum can fall below zero and has to be held at 0. The write comes
                // before the read, so a delay of 0 gives the current sample.
                const float d = juce::jlimit (0.0f, lines[v].maxDelay, centre + depth * lfos[v].tick());
                lines[v].write (mono);
                y[v] = lines[v].read (d);
            }
            float l, r;
            // One voice feeds both channels and two voices take a side each. With three, voice 0
            // is shared, voice 1 goes left and voice 2 right, at half of 0.629 so that the pair
            // adds up to the same gain.
            if (voices == 1)
                l = r = 0.541f * mono + 0.629f * y[0];
            else if (voices == 2)
                l = 0.541f * mono + 0.629f * y[0], r = 0.541f * mono + 0.629f * y[1];
            else
                l = 0.541f * mono + 0.3145f * (y[0] + y[1]), r = 0.541f * mono + 0.3145f * (y[0] + y[2]);
            // Width scales just the side part: 0 gives l and r the same value, 1 leaves them as
            // they are and 2 doubles their difference. The dry part keeps the original stereo
            // input and is not touched by it.
            const float mid = (l + r) * 0.5f, side = (l - r) * 0.5f;
            left[i] = left[i] * dryGain + (mid + widthFactor * side) * wetGain;
            right[i] = right[i] * dryGain + (mid - widthFactor * side) * wetGain;
        }
    }

    cvn::dsp::LFO lfos[ChorusEnsemble::kVoices];
    cvn::dsp::DelayLine lines[ChorusEnsemble::kVoices];
};
} // namespace

// One, two and three voices without feedback, the rate, amount, width, time and mix moving between blocks of
// uneven length: the staged chunks give the sample loop's output bit for bit.
TEST (ChorusEnsemble, FeedbackFreeVoicesMatchTheSampleLoopBitForBit)
{
    struct Case { float mode, taps; };
    // These are raw settings: taps 0 and 1 give one and two voices, and mode 1 gives three.
    for (const auto c : { Case { 0.0f, 0.0f }, Case { 0.0f, 1.0f }, Case { 1.0f, 1.0f } })
    {
        SCOPED_TRACE (testing::Message() << "mode " << c.mode << ", taps " << c.taps);
        ChorusRig rig (48000.0, false);
        rig.set ("mode", c.mode);
        rig.set ("tapCount", c.taps);
        rig.set ("feedback", 0.0f);
        rig.set ("hpEnable", 0.0f);
        rig.set ("delayAuto", 0.0f);
        OpenVoicesReference reference;
        // The seeds come out as 0, 1 and 11, so each case has its own repeatable sequence.
        juce::Random random (static_cast<juce::int64> (c.mode * 10.0f + c.taps));
        // The lengths stay within the prepared 512 and include 1 and odd sizes, so chunk borders
        // fall in uneven places.
        const int blocks[] { 512, 1, 77, 300, 13, 256, 511 };
        for (int b = 0; b < 21; ++b)
        {
            // Settings change at blocks 1, 4, 7 and so on up to 19. Because 3 and 7 share no
            // factor, the seven changes meet each of the seven lengths once.
            if (b % 3 == 1)
            {
                rig.set ("rate", 0.05f + 15.0f * random.nextFloat());
                rig.set ("amount", 100.0f * random.nextFloat());
                rig.set ("width", 200.0f * random.nextFloat());
                rig.set ("delayMs", 1.0f + 19.0f * random.nextFloat());
                rig.set ("dryWet", 100.0f * random.nextFloat());
            }
            const int n = blocks[b % 7];
            juce::AudioBuffer<float> buffer (2, n), expected (2, n);
            trob::test::fillStereoNoise (buffer, random, 0.8f, -0.3f);
            expected.makeCopyOf (buffer);
            // The settings are pulled first, then the state is copied, then the module runs.
            // Copying after process would hand the reference oscillators and lines that had
            // already moved on by a block.
            rig.module.pullBlock();
            if (b == 0)
                reference.start (rig.module);
            rig.module.process (buffer);
            reference.process (rig.module, expected);
            // Comparing bytes is stricter than ==, since it also tells 0.0 from -0.0.
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_EQ (std::memcmp (buffer.getReadPointer (ch), expected.getReadPointer (ch), sizeof (float) * (size_t) n), 0)
                    << "block " << b << " channel " << ch;
        }
    }
}
