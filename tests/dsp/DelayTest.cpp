// Delay: dry/wet law, echo times, feedback decay and its clamp, ping-pong,
// ring sizes, the read clamp at long modulated times, and a loop that stays
// bounded with the narrowest filter at full feedback.
#include <gtest/gtest.h>

#include <cstring>

#include "BoundModule.h"
#include "dsp/Delay.h"
#include "TestNames.h"

namespace
{
using cvn::dsp::Delay;

// Prepares the module on construction, so a test sets its parameters on a delay whose rings
// already have the size for the rate.
struct DelayRig : trob::test::BoundModule<Delay>
{
    explicit DelayRig (double rate) { prepare (rate); }
};

juce::AudioBuffer<float> impulse (int length, int channels = 2, bool leftOnly = false)
{
    juce::AudioBuffer<float> buffer (channels, length);
    buffer.clear();
    for (int ch = 0; ch < (leftOnly ? 1 : channels); ++ch)
        buffer.setSample (ch, 0, 1.0f);
    return buffer;
}

// Index and value of the largest magnitude in [from, to).
std::pair<int, float> peak (const juce::AudioBuffer<float>& buffer, int channel, int from, int to)
{
    // Starting at from and replacing only on a strictly larger magnitude makes the earliest of
    // equal peaks win. The value keeps its sign, and from must be a valid index even for an empty
    // range, because it is read regardless.
    int best = from;
    for (int i = from; i < to; ++i)
        if (std::abs (buffer.getSample (channel, i)) > std::abs (buffer.getSample (channel, best)))
            best = i;
    return { best, buffer.getSample (channel, best) };
}

//==============================================================================
TEST (Delay, HalfMixIsEqualPower)
{
    DelayRig rig (48000.0);
    rig.set ("feedback", 0.0f);
    auto buffer = impulse (13000);
    rig.run (buffer);
    // The mix is left at its default. Equal power at the halfway point gives dry and wet sqrt(0.5)
    // each, so the impulse and its echo at 12000 samples (250 ms) both stand at 0.7071.
    EXPECT_NEAR (buffer.getSample (0, 0), 0.70710678f, 1.0e-6f);
    EXPECT_NEAR (buffer.getSample (0, 12000), 0.70710678f, 1.0e-6f);
}

//==============================================================================
struct EchoCase
{
    // The expected index is time times rate: 100 ms at 44100 Hz is sample 4410. With link on, the
    // right channel takes the left time, so 250 and 500 ms both return at 12000.
    double rate;
    float timeL, timeR;
    bool link;
    int expectedL, expectedR;
};

class DelayEchoTime : public ::testing::TestWithParam<EchoCase> {};

TEST_P (DelayEchoTime, ImpulseReturnsAtTheSetTime)
{
    const auto c = GetParam();
    DelayRig rig (c.rate);
    rig.set ("dryWet", 100.0f);
    rig.set ("feedback", 0.0f);
    rig.set ("stereoLink", c.link ? 1.0f : 0.0f);
    rig.set ("timeL", c.timeL);
    rig.set ("timeR", c.timeR);

    // The extra 100 samples let the loop also check for silence after the later echo.
    auto buffer = impulse (juce::jmax (c.expectedL, c.expectedR) + 100);
    rig.run (buffer);
    const int expected[2] = { c.expectedL, c.expectedR };
    // Checking each sample, not just the echo, shows that no dry signal leaks through at index 0,
    // that nothing repeats, and that a whole-sample delay is not smeared over its neighbours.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_NEAR (buffer.getSample (ch, i), i == expected[ch] ? 1.0f : 0.0f, 1.0e-6f)
                << "channel " << ch << " sample " << i;
}

INSTANTIATE_TEST_SUITE_P (Times, DelayEchoTime,
                          ::testing::Values (EchoCase { 48000.0, 250.0f, 500.0f, true, 12000, 12000 },
                                             EchoCase { 48000.0, 250.0f, 500.0f, false, 12000, 24000 },
                                             EchoCase { 44100.0, 100.0f, 10.0f, false, 4410, 441 },
                                             EchoCase { 48000.0, 1.0f, 1.0f, true, 48, 48 }),
                          [] (const auto& testInfo)
                          {
                              const auto& c = testInfo.param;
                              // The link state has to be part of the name: the first two cases
                              // differ in nothing else, and gtest requires unique names within a
                              // suite.
                              return trob::test::caseName (trob::test::numberName (c.rate) + "Hz",
                                                           "left" + trob::test::numberName (c.timeL) + "ms",
                                                           "right" + trob::test::numberName (c.timeR) + "ms",
                                                           c.link ? "linked" : "unlinked");
                          });

TEST (Delay, MonoBufferGetsItsEcho)
{
    DelayRig rig (48000.0);
    rig.set ("dryWet", 100.0f);
    rig.set ("feedback", 0.0f);
    auto buffer = impulse (12100, 1);
    rig.run (buffer);
    EXPECT_NEAR (buffer.getSample (0, 12000), 1.0f, 1.0e-6f);
}

//==============================================================================
class DelayFeedbackClamp : public ::testing::TestWithParam<float> {};

// 97 % and 100 % must give the same decay, because feedback is capped at 0.97. Each repeat is
// compared with the one before, so the check is on the ratio: the sixth stands near 0.97^5, about
// 0.859.
TEST_P (DelayFeedbackClamp, RepeatsDecayByNinetySevenPercent)
{
    DelayRig rig (48000.0);
    rig.set ("dryWet", 100.0f);
    rig.set ("feedback", GetParam());
    rig.set ("timeL", 20.0f); // 960 samples

    constexpr int echo = 960;
    auto buffer = impulse (8 * echo);
    rig.run (buffer);
    // The first echo has not been through the feedback path yet, so it returns at full level and
    // serves as the reference for the second.
    float previous = peak (buffer, 0, echo - 4, echo + 4).second;
    EXPECT_NEAR (previous, 1.0f, 1.0e-6f);
    for (int k = 2; k <= 6; ++k)
    {
        const float value = peak (buffer, 0, k * echo - 4, k * echo + 8).second;
        EXPECT_NEAR (value / previous, 0.97f, 1.0e-5f) << "repeat " << k;
        previous = value;
    }
}

INSTANTIATE_TEST_SUITE_P (AtAndAboveTheLimit, DelayFeedbackClamp, ::testing::Values (97.0f, 100.0f),
                          [] (const auto& testInfo) { return "feedback" + trob::test::numberName (testInfo.param); });

TEST (Delay, PingPongAlternatesChannels)
{
    DelayRig rig (48000.0);
    rig.set ("dryWet", 100.0f);
    rig.set ("feedback", 50.0f);
    rig.set ("pingPong", 1.0f);
    rig.set ("timeL", 20.0f);

    constexpr int echo = 960;
    // Only the left channel is fed. The repeats should then run left 1, right 0.5, left 0.25,
    // right 0.125, left 0.0625, with the opposite channel silent each time.
    auto buffer = impulse (6 * echo, 2, true);
    rig.run (buffer);
    float expected = 1.0f;
    for (int k = 1; k <= 5; ++k)
    {
        const int loud = (k % 2 == 1) ? 0 : 1;
        const auto [index, value] = peak (buffer, loud, k * echo - 4, k * echo + 8);
        EXPECT_NEAR (value, expected, 1.0e-5f) << "repeat " << k;
        EXPECT_NEAR (peak (buffer, 1 - loud, k * echo - 4, k * echo + 8).second, 0.0f, 1.0e-6f) << "repeat " << k;
        juce::ignoreUnused (index);
        expected *= 0.5f;
    }
}

//==============================================================================
TEST (Delay, RingsHoldFiveSecondsWithHeadroom)
{
    // The ring is the next power of two above 5 s plus 10 %. At 44100 Hz that is 242550 samples,
    // so 262144; at 48000 Hz it is 264000, just too many for that size, so 524288. A rate of 0
    // gets the 44100 Hz size.
    const std::pair<double, size_t> cases[] = { { 44100.0, 262144u }, { 48000.0, 524288u }, { 0.0, 262144u } };
    for (const auto& [rate, size] : cases)
    {
        Delay delay;
        delay.prepare ({ rate, 512, 2 });
        for (const auto& line : delay.lines)
        {
            EXPECT_EQ (line.buffer.size(), size) << rate;
            // The longest delay that can be read is three samples short of the ring, which gives
            // the 262141 used in the next test.
            EXPECT_EQ (line.maxDelay, static_cast<float> (size - 3)) << rate;
        }
    }
}

TEST (Delay, LongTimeWithFullLfoIsHeldInsideTheRing)
{
    DelayRig rig (44100.0);
    rig.set ("dryWet", 100.0f);
    rig.set ("feedback", 0.0f);
    rig.set ("timeL", 5000.0f);
    rig.set ("lfoShape", 3.0f); // square: +1 for the first half cycle, 50 s at 0.01 Hz
    rig.set ("lfoRate", 0.01f);
    rig.set ("lfoDelayAmt", 100.0f);

    const int ringEnd = static_cast<int> (rig.module.lines[0].maxDelay);
    ASSERT_EQ (ringEnd, 262141);
    // The run lasts about 5.9 s, well inside the square's first half cycle, so the swing stays at
    // its top throughout.
    auto buffer = impulse (ringEnd + 100);
    rig.run (buffer);
    // 7.5 s would wrap around the ring; the read is held at its far end instead.
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto [index, value] = peak (buffer, ch, 1, buffer.getNumSamples());
        EXPECT_EQ (index, ringEnd);
        EXPECT_NEAR (value, 1.0f, 1.0e-6f);
        // The swung time is 5 s x 1.5 = 330750 samples. Wrapped around the 262144 ring it would
        // put the pulse near sample 68606, which this silence check over everything before ringEnd
        // would catch.
        EXPECT_LT (buffer.getMagnitude (ch, 1, ringEnd - 1), 1.0e-6f);
    }
}

TEST (Delay, SweptLongTimesStayFinite)
{
    DelayRig rig (44100.0);
    rig.set ("timeL", 5000.0f);
    // Unlinked, so that one line works at the far end of its ring while the other swings around a
    // mere 44 samples.
    rig.set ("stereoLink", 0.0f);
    rig.set ("timeR", 1.0f);
    rig.set ("lfoRate", 20.0f);
    rig.set ("lfoDelayAmt", 100.0f);
    rig.set ("feedback", 100.0f);
    // 8 s is longer than the ring, so the left line's echoes do come back and feed the loop before
    // the run ends.
    juce::AudioBuffer<float> buffer (2, 44100 * 8);
    trob::test::fillNoise (buffer);
    rig.run (buffer);
    EXPECT_TRUE (trob::test::allFinite (buffer));
}

//==============================================================================
struct FilterLoopCase
{
    // echoRatio is feedback times the filter's Q, where Q = sqrt(2^w) / (2^w - 1) for a width of w
    // octaves. Two octaves give 2 / 3 and one gives 1.414. Half an octave gives 2.87, and 0.97 x
    // 2.87 is far above 1, so the cap of 0.98 applies.
    float widthOctaves, feedbackPercent, echoRatio;
};

class DelayFilterLoop : public ::testing::TestWithParam<FilterLoopCase> {};

// A 1 kHz burst at the filter centre: each pass scales it by feedback x Q, held at 0.98.
TEST_P (DelayFilterLoop, CentreEchoesDecayByTheLoopGain)
{
    const auto c = GetParam();
    constexpr double rate = 48000.0;
    // The echo time is twice the burst, so each pass has half a second to ring out before the next
    // one starts and the measured levels do not overlap.
    constexpr int echo = 48000;
    constexpr int burst = 24000; // long enough for the narrowest band to settle after several passes
    DelayRig rig (rate);
    rig.set ("dryWet", 100.0f);
    rig.set ("filterOn", 1.0f);
    rig.set ("filterFreq", 1000.0f);
    rig.set ("filterWidth", c.widthOctaves);
    rig.set ("feedback", c.feedbackPercent);
    rig.set ("timeL", 1000.0f);

    juce::AudioBuffer<float> buffer (2, 5 * echo);
    buffer.clear();
    for (int i = 0; i < burst; ++i)
        for (int ch = 0; ch < 2; ++ch)
            buffer.setSample (ch, i, trob::test::sine (1000.0, rate, i, 0.25f));
    rig.run (buffer);
    ASSERT_TRUE (trob::test::allFinite (buffer));

    // The window starts halfway into the echoed burst, once the filter has settled, and ends
    // before the burst does. Its 6000 samples hold 125 whole cycles of 1 kHz, so no partial cycle
    // biases the level.
    double previous = trob::test::rms (buffer.getReadPointer (0, echo + burst / 2), burst / 4);
    for (int k = 2; k <= 4; ++k)
    {
        const double level = trob::test::rms (buffer.getReadPointer (0, k * echo + burst / 2), burst / 4);
        EXPECT_NEAR (level / previous, c.echoRatio, 0.01 * c.echoRatio) << "repeat " << k;
        previous = level;
    }
}

INSTANTIATE_TEST_SUITE_P (Widths, DelayFilterLoop,
                          ::testing::Values (FilterLoopCase { 2.0f, 50.0f, 0.5f * 0.6666667f }, // ordinary: untouched
                                             FilterLoopCase { 1.0f, 30.0f, 0.3f * 1.4142135f },
                                             FilterLoopCase { 0.5f, 97.0f, 0.98f }, // Q 2.87: held
                                             FilterLoopCase { 0.1f, 97.0f, 0.98f }),
                          [] (const auto& testInfo)
                          {
                              return trob::test::caseName ("width" + trob::test::numberName (testInfo.param.widthOctaves),
                                                           "feedback" + trob::test::numberName (testInfo.param.feedbackPercent));
                          });

TEST (Delay, NarrowestFilterAtFullFeedbackStaysBounded)
{
    for (bool sweep : { false, true })
    {
        SCOPED_TRACE (sweep ? "filter swept" : "filter fixed");
        DelayRig rig (48000.0);
        rig.set ("dryWet", 100.0f);
        rig.set ("filterOn", 1.0f);
        rig.set ("filterWidth", 0.1f);
        rig.set ("feedback", 100.0f);
        // 1 ms is 48 samples, about 1000 trips round the loop each second. Over 60 s even a loop
        // gain slightly above 1 would grow beyond bounds.
        rig.set ("timeL", 1.0f);
        rig.set ("pingPong", sweep ? 1.0f : 0.0f);
        rig.set ("lfoFiltAmt", sweep ? 100.0f : 0.0f);
        rig.set ("lfoDelayAmt", sweep ? 100.0f : 0.0f);
        rig.set ("lfoRate", 7.0f);

        // 60 s of noise, in one-second chunks.
        juce::AudioBuffer<float> buffer (2, 48000);
        float loudest = 0.0f;
        for (int second = 0; second < 60; ++second)
        {
            // run() works in place, so the noise is refilled with a new seed each second. The rig
            // is kept, letting the loop's state build up over the whole minute.
            trob::test::fillNoise (buffer, 0.5f, second + 1);
            rig.run (buffer);
            ASSERT_TRUE (trob::test::allFinite (buffer)) << "second " << second;
            loudest = std::max ({ loudest, buffer.getMagnitude (0, 0, 48000), buffer.getMagnitude (1, 0, 48000) });
        }
        // At a loop gain of 0.98 the repeats of a steady level sum to 1 / (1 - 0.98) = 50 times
        // that level, so the build-up has a ceiling; a gain of 1 or more would have none.
        EXPECT_LT (loudest, 30.0f);
    }
}

class DelayNyquist : public ::testing::TestWithParam<double> {};

TEST_P (DelayNyquist, FilterAboveHalfTheRateStaysFinite)
{
    // The centre of 18 kHz lies above half of both rates (11025 and 16000 Hz). It is tried at rest
    // and moved by the oscillator, with a new rig for each so no state carries over.
    for (float sweep : { 0.0f, 100.0f })
    {
        DelayRig rig (GetParam());
        rig.set ("filterOn", 1.0f);
        rig.set ("filterFreq", 18000.0f);
        rig.set ("lfoFiltAmt", sweep);
        rig.set ("feedback", 80.0f);
        rig.set ("timeL", 5.0f);
        juce::AudioBuffer<float> buffer (2, 32768);
        trob::test::fillNoise (buffer);
        rig.run (buffer);
        EXPECT_TRUE (trob::test::allFinite (buffer)) << "sweep " << sweep;
        EXPECT_LT (buffer.getMagnitude (0, 32768), 30.0f) << "sweep " << sweep;
    }
}

INSTANTIATE_TEST_SUITE_P (LowRates, DelayNyquist, ::testing::Values (22050.0, 32000.0),
                          [] (const auto& testInfo) { return trob::test::numberName (testInfo.param) + "Hz"; });

TEST (Delay, SilenceInSilenceOut)
{
    DelayRig rig (48000.0);
    rig.set ("filterOn", 1.0f);
    rig.set ("feedback", 97.0f);
    rig.set ("lfoFiltAmt", 50.0f);
    juce::AudioBuffer<float> buffer (2, 48000);
    buffer.clear();
    rig.run (buffer);
    // Exactly zero, not merely small: neither the filter, the loop nor the moving oscillator may
    // add anything of its own.
    EXPECT_EQ (buffer.getMagnitude (0, 48000), 0.0f);
}
} // namespace

namespace
{
// The feedback-free path as a sample loop of its own: each sample's oscillator value scales the swing, the line is
// written, then read at the swung time, and the mix taken. The module's staged chunks must give this bit for bit.
struct OpenDelayReference
{
    explicit OpenDelayReference (double rate)
    {
        // Has to ask for the same length as the module, since the resulting maxDelay is the upper
        // limit of the read time in process().
        for (auto& line : lines)
            line.setMaxDelay (5.0 * 1.1 * rate);
        for (auto& lfo : lfos)
        {
            lfo.prepare (rate);
            lfo.reset();
        }
    }

    // Takes the targets, gains and oscillator settings from the module as they stand after it has
    // processed the same block, so the module must run first. The lines and oscillators here are
    // its own and carry over from block to block.
    void process (const Delay& settings, juce::AudioBuffer<float>& buffer)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            lfos[ch].setShape (settings.lfos[ch].shape);
            lfos[ch].setRate (settings.lfos[ch].frequencyHz);
            const float target = settings.targetDelay[ch];
            // At full amount the swing is half the set time. For 15 ms at 48 kHz (720 samples) and
            // 40 %, depth is 144, so the read moves between 576 and 864 samples.
            const float depth = target * 0.5f * settings.lfoDelayAmt;
            auto* x = buffer.getWritePointer (ch);
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                // The oscillator ticks even when depth is 0. Its phase has to keep advancing, or
                // the swing would resume at the wrong point once the amount rises again.
                const float d = juce::jlimit (1.0f, lines[ch].maxDelay, target + depth * lfos[ch].tick());
                // Writing comes first for two reasons: the next line overwrites x[i] with the mix,
                // and reading before the write would shift the echo by a sample.
                lines[ch].write (x[i]);
                x[i] = settings.dryGain * x[i] + settings.wetGain * lines[ch].read (d);
            }
        }
    }

    cvn::dsp::DelayLine lines[2];
    cvn::dsp::LFO lfos[2];
};
} // namespace

// Without feedback or filter the delay runs staged chunks, and a line whose time does not swing skips its
// oscillator's waveform: both give the sample loop's output bit for bit, for every oscillator shape, with the
// swing held at zero, held above it and moving between the two, the times moving, in blocks of uneven length.
TEST (Delay, FeedbackFreePathMatchesTheSampleLoopBitForBit)
{
    for (int shape = 0; shape <= 5; ++shape)
    {
        SCOPED_TRACE (shape);
        DelayRig rig (48000.0);
        OpenDelayReference reference (48000.0);
        rig.set ("feedback", 0.0f);
        // Unlinked, so the right time holds at 20 ms while the left one moves.
        rig.set ("stereoLink", 0.0f);
        rig.set ("lfoShape", static_cast<float> (shape));
        rig.set ("lfoRate", 7.0f);
        rig.set ("dryWet", 70.0f);
        juce::Random random (shape + 3);
        const int blocks[] { 512, 1, 77, 300, 13, 256, 511 };
        for (int b = 0; b < 28; ++b)
        {
            // Each phase runs through all seven block lengths, 1670 samples: no swing, swing held
            // at 40 %, no swing with the left time jumping between 1 and 31 ms, then a new random
            // swing for each block. The first phase outlasts both delay times, so the later ones
            // read real signal.
            const auto phase = b / 7;
            rig.set ("lfoDelayAmt", phase == 1 ? 40.0f : (phase == 3 ? 100.0f * random.nextFloat() : 0.0f));
            rig.set ("timeL", phase == 2 ? 1.0f + 30.0f * random.nextFloat() : 15.0f);
            rig.set ("timeR", 20.0f);
            const int n = blocks[b % 7];
            juce::AudioBuffer<float> buffer (2, n), expected (2, n);
            trob::test::fillStereoNoise (buffer, random, 0.7f, -0.4f);
            // Copied before the module runs, because both sides process in place and need the same
            // input.
            expected.makeCopyOf (buffer);
            rig.module.process (buffer);
            reference.process (rig.module, expected);
            // Comparing bytes is stricter than comparing floats: 0.0 and -0.0 count as different.
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_EQ (std::memcmp (buffer.getReadPointer (ch), expected.getReadPointer (ch), sizeof (float) * (size_t) n), 0)
                    << "block " << b << " channel " << ch;
        }
    }
}
