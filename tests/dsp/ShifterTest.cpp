// Pitch shifter: the unshifted path is a half-window delay at unity, coarse
// and spread move the pitch the documented way (positive coarse goes down),
// and a mono buffer leaves channel 1's state alone. (Dry/wet 0 is in
// ModuleTablesTest.cpp, beside the other modules'.)
#include <gtest/gtest.h>

#include "BoundModule.h"
#include "dsp/FastMath.h"
#include "dsp/Shifter.h"
#include "TestNames.h"

#include <atomic>
#include <cstring>
#include <vector>

namespace
{
using cvn::dsp::Shifter;

// Rig for driving one shifter through its parameters. The order in the tests matters: set the
// parameters, call settle() so that no ramp is still moving, then reset() where the test needs the
// tap phases back at their start values.
struct ShifterRig : trob::test::BoundModule<Shifter>
{
    explicit ShifterRig (double rate) { prepare (rate); }

    // Runs silence long enough for every ramp to reach the parameter values.
    void settle()
    {
        // 4096 samples are about 43 ms at 96 kHz, the highest rate used here, against ramps of 20
        // ms (1920 samples at that rate). Feeding silence means the settling leaves no signal
        // behind in the delay lines.
        juce::AudioBuffer<float> silence (2, 4096);
        silence.clear();
        run (silence);
    }
};

// Frequency of the strongest spectral peak, from a Hann-windowed FFT with
// parabolic interpolation between bins.
double dominantFrequency (const float* data, double rate)
{
    // An order of 16 gives 65536 points, so data must hold at least that many samples. At 44.1 kHz
    // a bin is 0.673 Hz wide, and 1000 Hz falls at bin 1486.08.
    constexpr int order = 16;
    constexpr int size = 1 << order;
    juce::dsp::FFT fft (order);
    // The frequency-only transform works in place and needs twice the FFT size, though only the
    // first half is filled with signal.
    std::vector<float> work (2 * size, 0.0f);
    for (int i = 0; i < size; ++i)
        work[(size_t) i] = data[i] * (0.5f - 0.5f * std::cos (juce::MathConstants<float>::twoPi * i / size));
    fft.performFrequencyOnlyForwardTransform (work.data());
    // The search leaves out DC and stops short of the last bins, so that peak - 1 and peak + 1 are
    // valid neighbours for the interpolation.
    int peak = 1;
    for (int i = 2; i < size / 2 - 1; ++i)
        if (work[(size_t) i] > work[(size_t) peak])
            peak = i;
    // The parabola goes through the logarithms of the three magnitudes, where a Hann main lobe is
    // close to one. The tiny offset keeps an empty bin from giving log (0).
    const double a = std::log (work[(size_t) peak - 1] + 1e-20), b = std::log (work[(size_t) peak] + 1e-20),
                 c = std::log (work[(size_t) peak + 1] + 1e-20);
    // Vertex of the parabola in bins relative to the peak: equal neighbours give 0, and a larger
    // right neighbour moves it to the right.
    const double offset = 0.5 * (a - c) / (a - 2.0 * b + c);
    return (peak + offset) * rate / size;
}

struct HalfWindowCase
{
    double rate;
    // Half of 10 ms in samples, fractional where the rate makes it so: 44100 * 0.010 / 2 = 220.5.
    double expectedDelay;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the sentence for a failed
// case instead of the raw bytes of the struct.
void PrintTo (const HalfWindowCase& c, std::ostream* os)
{
    *os << "10 ms window at " << c.rate / 1000.0 << " kHz -> " << c.expectedDelay << " samples";
}

class ShifterHalfWindow : public ::testing::TestWithParam<HalfWindowCase>
{
};

// With no transposition the phase increment is zero, so the taps stand still at phases 0 and 0.5.
// The tap at 0 has no gain and the one at 0.5 has full gain, which leaves a single delay of half a
// window. An impulse makes gain, delay and stray taps readable from one output.
TEST_P (ShifterHalfWindow, UnshiftedWetIsTheInputDelayedByHalfAWindowAtUnity)
{
    const auto param = GetParam();
    ShifterRig rig (param.rate);
    rig.set ("coarse", 0.0f);
    rig.set ("spread", 0.0f);
    rig.set ("window", 10.0f);
    rig.settle();
    // Puts the phases back to 0 and 0.5 in case they moved while the ramps were still gliding.
    // Without this the standing taps could rest anywhere in the window.
    rig.module.reset();

    juce::AudioBuffer<float> buffer (2, 2048);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    buffer.setSample (1, 0, 1.0f);
    rig.run (buffer);

    for (int ch = 0; ch < 2; ++ch)
    {
        SCOPED_TRACE (ch);
        // The sum of the impulse response is its gain at DC, and moment / sum is its centre of
        // gravity. That centre gives the delay even at 220.5 samples, where interpolation spreads
        // the impulse over neighbouring samples and no single peak marks it.
        double sum = 0.0, moment = 0.0, energy = 0.0, energyNearDelay = 0.0;
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const double y = buffer.getSample (ch, i);
            sum += y;
            moment += y * i;
            energy += y * y;
            // Wide enough for the interpolated impulse: around 220.5 it takes in samples 219 to
            // 222. Dry signal at sample 0 or a second tap would fall outside and lower the ratio.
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
                                             HalfWindowCase { 96000.0, 480.0 }),
                          [] (const auto& testInfo) { return trob::test::numberName (testInfo.param.rate) + "Hz"; });

struct PitchCase
{
    // Coarse is in semitones and spread in cents. The expected pitch is 1000 * 2^(-s / 12), with s
    // = coarse - spread / 200 on the left and coarse + spread / 200 on the right. A spread of 100
    // gives s = -0.5 and +0.5, hence 1029.30 and 971.53 Hz.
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

    // Analyses the last 65536 samples, the length dominantFrequency reads. The 4464 samples before
    // them let the delay lines fill with the sine; a 100 ms window takes 4410.
    const int skip = buffer.getNumSamples() - (1 << 16);
    EXPECT_NEAR (dominantFrequency (buffer.getReadPointer (0) + skip, rate), param.expectedLeftHz, 1.0);
    EXPECT_NEAR (dominantFrequency (buffer.getReadPointer (1) + skip, rate), param.expectedRightHz, 1.0);
}

// Positive coarse transposes down; channel 0 sits half the spread above -coarse.
INSTANTIATE_TEST_SUITE_P (Transpositions, ShifterPitch,
                          ::testing::Values (PitchCase { 12.0f, 0.0f, 500.0, 500.0 },
                                             PitchCase { -12.0f, 0.0f, 2000.0, 2000.0 },
                                             PitchCase { 7.0f, 0.0f, 667.42, 667.42 },
                                             PitchCase { 0.0f, 100.0f, 1029.30, 971.53 }),
                          [] (const auto& testInfo)
                          {
                              return trob::test::caseName ("coarse" + trob::test::numberName (testInfo.param.coarse),
                                                           "spread" + trob::test::numberName (testInfo.param.spread));
                          });

// The first channel moves because a coarse of 12 gives a non-zero increment. The second must still
// hold exactly the 0.5 that reset() gave it, although the stereo settling run had moved it before.
TEST (Shifter, MonoBufferRunsChannelZeroOnly)
{
    ShifterRig rig (44100.0);
    rig.set ("coarse", 12.0f);
    rig.settle();
    rig.module.reset();

    juce::AudioBuffer<float> mono (1, 1024);
    trob::test::fillNoise (mono);
    rig.run (mono);
    EXPECT_NE (rig.module.phases[0], 0.0f);
    EXPECT_EQ (rig.module.phases[1], 0.5f);
    EXPECT_TRUE (trob::test::allFinite (mono));
}

// The expected sizes are a quarter of a second rounded up to a power of two: 11025 samples become
// 16384, and 24000 become 32768. The longest window, 200 ms, needs 8820 samples at 44.1 kHz, well
// below the largest readable delay, which is 3 less than the buffer size.
TEST (Shifter, DelayLinesHoldTheLongestWindow)
{
    ShifterRig rig (44100.0);
    EXPECT_EQ (rig.module.delayLines[0].buffer.size(), 16384u);
    EXPECT_EQ (rig.module.delayLines[0].maxDelay, 16381.0f);
    ShifterRig fast (96000.0);
    EXPECT_EQ (fast.module.delayLines[1].buffer.size(), 32768u);
}
} // namespace

// The shifter as a plain per-sample loop: every sample the ramps step, the
// controls are derived afresh and each channel writes its line, reads both
// taps through DelayLine::read and mixes. The block paths must match it bit for bit.
namespace
{
// Serves as the yardstick for the bit comparison, so the order and float precision of its
// arithmetic are part of its contract: regrouping a product or moving to double can change the
// last bit and fail the matching tests.
struct ReferenceShifter
{
    explicit ReferenceShifter (double rate) : sampleRate (rate)
    {
        for (auto& line : lines)
        {
            line.sampleRate = rate;
            line.setMaxDelay (0.25 * rate);
        }
        for (auto* ramp : { &coarse, &spread, &window, &dryWet })
            cvn::dsp::prepareRamp (*ramp, rate, 0.02);
        // Starting values of the ramps. They have to agree with the values the tested shifter is
        // prepared with, or the two would glide from different points and differ from the first
        // sample.
        coarse.setCurrentAndTargetValue (0.0f);
        spread.setCurrentAndTargetValue (0.0f);
        window.setCurrentAndTargetValue (100.0f);
        dryWet.setCurrentAndTargetValue (1.0f);
    }

    // Targets are taken once per call, at the start of a block, while the ramps advance per
    // sample. Both shifters therefore have to be given the same block cuts whenever a setting
    // changes.
    void process (juce::AudioBuffer<float>& buffer, float coarseValue, float spreadValue, float windowValue,
                  float dryWetValue)
    {
        cvn::dsp::setRampTarget (coarse, juce::jlimit (-24.0f, 24.0f, coarseValue));
        cvn::dsp::setRampTarget (spread, juce::jlimit (0.0f, 100.0f, spreadValue));
        cvn::dsp::setRampTarget (window, juce::jlimit (1.0f, 200.0f, windowValue));
        cvn::dsp::setRampTarget (dryWet, juce::jlimit (0.0f, 100.0f, dryWetValue) * 0.01f);

        const int numChannels = juce::jmin (2, buffer.getNumChannels());
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const float c = coarse.getNextValue(), s = spread.getNextValue(), w = window.getNextValue(),
                        mix = dryWet.getNextValue();
            // Half the spread, converted from cents to semitones: 100 ct gives 0.5.
            const float halfSpread = 0.005f * s;
            const float semitones[2] { c - halfSpread, c + halfSpread };
            // The floor of 8 samples keeps the division below bounded. With the window limited to
            // 1 ms or more, it takes effect only at rates under 8 kHz.
            const float windowSamples = juce::jmax (8.0f, w * 0.001f * static_cast<float> (sampleRate));
            // Equal-power mix. At full wet the float cosine is about -4e-8 rather than 0, so the
            // dry term still belongs in the sum when bits are compared.
            const float angle = mix * 3.1415927f * 0.5f;
            const float dryGain = std::cos (angle), wetGain = std::sin (angle);
            for (int ch = 0; ch < numChannels; ++ch)
            {
                // The delay grows by increment * windowSamples = 1 - 2^(-s / 12) each sample, so
                // the tap reads at a speed of 2^(-s / 12). For s = 12 the delay grows by half a
                // sample per sample and the pitch halves; a negative s shrinks the delay and
                // raises the pitch.
                const float increment = (1.0f - 1.0f / std::exp2 (semitones[ch] / 12.0f)) / windowSamples;
                auto& line = lines[ch];
                const float x = buffer.getSample (ch, i);
                // Written before the taps read, so a delay of zero refers to the current sample.
                line.write (x);
                const float p = phases[ch];
                const float ahead = p + 0.5f;
                const float q = ahead >= 1.0f ? ahead - 1.0f : ahead;
                const auto tapDelay = [&] (float phase) { return juce::jlimit (0.0f, line.maxDelay, windowSamples * phase); };
                // A tap's gain is zero where its phase wraps, which hides the jump between a full
                // window and no delay. The other tap, half a window away, is then at full gain.
                const float wet = cvn::dsp::fastHalfSine (p) * line.read (tapDelay (p))
                                + cvn::dsp::fastHalfSine (q) * line.read (tapDelay (q));
                // One correction is enough because the increment stays well below 1 in size: at
                // most about 3.12 samples of delay change over a window of at least 8.
                float next = p + increment;
                if (next >= 1.0f)
                    next -= 1.0f;
                else if (next < 0.0f)
                    next += 1.0f;
                phases[ch] = next;
                buffer.setSample (ch, i, dryGain * x + wetGain * wet);
            }
        }
    }

    double sampleRate;
    cvn::dsp::DelayLine lines[2];
    float phases[2] { 0.0f, 0.5f };
    cvn::dsp::LinearRamp coarse, spread, window, dryWet;
};

// Settings from a sample onwards: coarse, spread, window, dry/wet in the parameters' units.
struct SettingChange
{
    // Takes effect at the first block that starts at or after this sample, not inside a block.
    // With kOddBlocks, a change at 3000 arrives at 3128.
    int fromSample;
    float coarse, spread, window, dryWet;
};

struct MatchCase
{
    const char* name;
    double rate;
    int channels;
    int length;
    // Must not be empty, since the index is taken modulo its size, and no length may exceed the
    // 512 the shifter is prepared for.
    std::vector<int> blocks; // block lengths, cycled
    // Must be in ascending order of fromSample, as the test walks through the list once.
    std::vector<SettingChange> changes;
};

void PrintTo (const MatchCase& c, std::ostream* os) { *os << c.name; }

class ShifterMatchesThePerSampleLoop : public ::testing::TestWithParam<MatchCase>
{
};

TEST_P (ShifterMatchesThePerSampleLoop, BitForBit)
{
    const auto& param = GetParam();
    // The shifter reads its parameters through pointers to these atomics, so they are declared
    // before it and outlive it. They hold the reference's starting values while prepare runs; the
    // settings at sample 0 come later and start a glide in both.
    std::atomic<float> coarse { 0.0f }, spread { 0.0f }, window { 100.0f }, dryWet { 100.0f };
    Shifter shifter;
    shifter.handles[Shifter::coarseParam] = &coarse;
    shifter.handles[Shifter::spreadParam] = &spread;
    shifter.handles[Shifter::windowParam] = &window;
    shifter.handles[Shifter::dryWetParam] = &dryWet;
    shifter.prepare ({ param.rate, 512, param.channels });
    ReferenceShifter reference (param.rate);

    juce::AudioBuffer<float> input (param.channels, param.length);
    trob::test::fillNoise (input, 0.5f, 7);
    juce::AudioBuffer<float> expected (input), actual (input);

    size_t nextChange = 0, blockIndex = 0;
    for (int start = 0; start < param.length;)
    {
        // When several changes are due by the same block, the last one wins.
        while (nextChange < param.changes.size() && param.changes[nextChange].fromSample <= start)
        {
            const auto& change = param.changes[nextChange++];
            coarse = change.coarse;
            spread = change.spread;
            window = change.window;
            dryWet = change.dryWet;
        }
        const int n = juce::jmin (param.blocks[blockIndex++ % param.blocks.size()], param.length - start);
        // The views refer to the buffers' own memory, so both shifters process in place, each on
        // its own copy of the noise.
        juce::AudioBuffer<float> expectedView (expected.getArrayOfWritePointers(), param.channels, start, n);
        juce::AudioBuffer<float> actualView (actual.getArrayOfWritePointers(), param.channels, start, n);
        reference.process (expectedView, coarse, spread, window, dryWet);
        shifter.process (actualView);
        start += n;
    }

    for (int ch = 0; ch < param.channels; ++ch)
    {
        const auto d = trob::test::bitDifference (expected.getReadPointer (ch), actual.getReadPointer (ch), param.length);
        EXPECT_EQ (d.count, 0) << "channel " << ch << ", first at sample " << d.first;
    }
    // The final phases are compared as well, since a drift there might not have reached the output
    // yet. In the mono case this also checks that the second phase has stayed at 0.5.
    EXPECT_EQ (shifter.phases[0], reference.phases[0]);
    EXPECT_EQ (shifter.phases[1], reference.phases[1]);
}

// Lengths on and beside 64 and 512, plus single samples. One cycle adds up to 1635 samples, so
// block starts shift against the settings' change points.
const std::vector<int> kOddBlocks { 1, 7, 64, 65, 333, 511, 512, 13, 129 };

// In "extremes", -24 st with full spread and a 1 ms window moves the left phase by about -0.071 a
// sample, a wrap every 14 samples or so. In "moving", the change listed at 9500 arrives 512
// samples after the one before it, inside the 960-sample ramp, so ramps are retargeted in
// mid-glide.
INSTANTIATE_TEST_SUITE_P (
    Settings, ShifterMatchesThePerSampleLoop,
    ::testing::Values (
        // The wide chain's unshifted voices: the taps crawl, a whole sweep takes longer than a second.
        MatchCase { "slowSweepHeld", 48000.0, 2, 60000, { 512 }, { { 0, 0.0f, 10.8f, 2.305464f, 100.0f } } },
        MatchCase { "slowSweepOddBlocks", 44100.0, 2, 30000, kOddBlocks, { { 0, 0.0f, 12.0f, 2.0f, 100.0f } } },
        MatchCase { "fifthDown", 48000.0, 2, 20000, { 512 }, { { 0, 7.0f, 0.0f, 100.0f, 100.0f } } },
        MatchCase { "extremes", 44100.0, 2, 40000, kOddBlocks,
                    { { 0, 24.0f, 100.0f, 1.0f, 70.0f }, { 8000, -24.0f, 100.0f, 1.0f, 70.0f },
                      { 16000, -24.0f, 0.0f, 200.0f, 100.0f }, { 28000, 24.0f, 3.0f, 200.0f, 100.0f } } },
        MatchCase { "moving", 48000.0, 2, 40000, kOddBlocks,
                    { { 0, 0.0f, 12.0f, 10.0f, 100.0f }, { 3000, 12.0f, 12.0f, 10.0f, 100.0f },
                      { 7000, 12.0f, 40.0f, 50.0f, 100.0f }, { 9100, -5.0f, 40.0f, 50.0f, 30.0f },
                      { 9500, -5.0f, 40.0f, 3.0f, 0.0f }, { 15000, 0.0f, 0.0f, 3.0f, 100.0f },
                      { 20000, 0.3f, 100.0f, 120.0f, 55.0f } } },
        // Each setting moves on its own, long enough apart for the steady blocks between to run on what it gives.
        MatchCase { "eachSettingAlone", 48000.0, 2, 24000, { 64, 32, 37 },
                    { { 0, 3.0f, 12.0f, 20.0f, 100.0f }, { 4000, -4.0f, 12.0f, 20.0f, 100.0f },
                      { 8000, -4.0f, 60.0f, 20.0f, 100.0f }, { 12000, -4.0f, 60.0f, 45.0f, 100.0f },
                      { 16000, -4.0f, 60.0f, 45.0f, 40.0f } } },
        MatchCase { "mono", 44100.0, 1, 20000, kOddBlocks,
                    { { 0, 5.0f, 20.0f, 20.0f, 100.0f }, { 9000, -7.0f, 20.0f, 6.0f, 80.0f } } },
        MatchCase { "highRate", 96000.0, 2, 30000, { 512, 100 },
                    { { 0, 0.0f, 9.1f, 2.7f, 100.0f }, { 15000, -3.0f, 9.1f, 2.7f, 100.0f } } }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });
} // namespace

// The phase recursion in closed form: wherever it claims to hold, it gives
// the recursion's phases bit for bit; it holds for the common case and
// refuses an increment halfway between two multiples of the phase's ulp,
// where the recursion's rounding alternates.
namespace
{
// One step of the same recursion as in ReferenceShifter, with the same order of comparison and
// correction, so that rounding at a wrap is the same too.
float advanced (float p, float increment)
{
    const float next = p + increment;
    return next >= 1.0f ? next - 1.0f : (next < 0.0f ? next + 1.0f : next);
}

// Returns the number of differing phases, 0 meaning agreement. A refusal also counts as agreement
// provided stepPhases left the phase as it was, so callers have to look at held to tell the two
// apart. n may be at most 64, the size of phaseAt.
int checkAgainstRecursion (float start, float increment, int n, bool& held)
{
    float phaseAt[64];
    float phase = start;
    held = Shifter::stepPhases (phase, increment, phaseAt, n);
    if (! held)
        return phase == start ? 0 : 1;
    int mismatches = 0;
    float p = start;
    for (int i = 0; i < n; ++i)
    {
        // phaseAt[i] is the phase sample i uses, before its own step; the phase after the last
        // step is handed back through the reference and compared at the end. Comparing bytes also
        // tells 0.0 from -0.0.
        mismatches += std::memcmp (&p, phaseAt + i, sizeof (float)) != 0 ? 1 : 0;
        p = advanced (p, increment);
    }
    return mismatches + (std::memcmp (&p, &phase, sizeof (float)) != 0 ? 1 : 0);
}

TEST (ShifterPhases, ClosedFormMatchesTheRecursionWhereverItHolds)
{
    juce::Random random (17);
    int held = 0, tries = 0;
    // Starts at and beside 0, 0.25, 0.5 and 1, where the float spacing changes or the phase wraps.
    // Every fourth trial takes one in turn: trial 44 uses index 11 % 10 = 1. The 10 there must
    // follow the length of this list.
    const float edges[] { 0.0f, 1.0e-30f, 0.001f, 0.2499999f, 0.25f, 0.4999f, 0.5f, 0.5000001f, 0.99f, 0.9999999f };
    for (int trial = 0; trial < 40000; ++trial)
    {
        const float start = trial % 4 == 0 ? edges[trial / 4 % 10] : random.nextFloat();
        // Increments as the shifter makes them: up to 3 samples a sample over windows of 8 samples and up.
        const float magnitude = std::exp2 (-25.0f + 23.5f * random.nextFloat());
        // Sizes are spread evenly over the octaves from 2^-25 (about 3e-8) to 2^-1.5 (about 0.35),
        // so slow crawls are tried as often as fast sweeps.
        const float increment = random.nextBool() ? magnitude : -magnitude;
        const int n = 1 + random.nextInt (64);
        bool h = false;
        ASSERT_EQ (checkAgainstRecursion (start, increment, n, h), 0) << start << " " << increment << " " << n;
        held += h ? 1 : 0;
        ++tries;
    }
    // Needed because refusals pass the check above: a stepPhases that refused every call would
    // otherwise go unnoticed.
    EXPECT_GT (held, tries / 2) << "the closed form should cover most passes";
}

TEST (ShifterPhases, AnIncrementHalfwayBetweenTwoStepsIsLeftToTheRecursion)
{
    for (const float start : { 0.6f, 0.3f, 0.07f })
    {
        int exponent = 0;
        std::frexp (start, &exponent);
        // Spacing of floats around start, from the 24-bit significand: 0.6 has exponent 0 and a
        // spacing of 2^-24, 0.07 has exponent -3 and a spacing of 2^-27.
        const float ulp = std::ldexp (1.0f, exponent - 24);
        // At 40.5 spacings each sum lies midway between two floats and rounds to the even one, so
        // the real step is 40 from an even phase and 41 from an odd one. A quarter more, 40.75,
        // rounds to 41 from either. Over 64 steps the phase neither wraps nor reaches a range with
        // another spacing, so the rounding alone decides.
        for (const float multiples : { 40.5f, -40.5f, 1001.5f })
        {
            // Starts as the opposite of the expected answer, so the check fails if the call does
            // not set it.
            bool h = true;
            EXPECT_EQ (checkAgainstRecursion (start, multiples * ulp, 64, h), 0);
            EXPECT_FALSE (h) << start << " " << multiples;
            EXPECT_EQ (checkAgainstRecursion (start, (multiples + 0.25f) * ulp, 64, h), 0);
            EXPECT_TRUE (h) << start << " " << multiples;
        }
    }
}
} // namespace
