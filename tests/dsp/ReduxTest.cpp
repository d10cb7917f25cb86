// Redux: hold periods as whole samples, the quantiser grid, the jittered
// period's bounds and spread (its dry end, dry/wet 0, is in
// ModuleTablesTest.cpp).
#include <gtest/gtest.h>

#include "BoundModule.h"
#include "dsp/Redux.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
using cvn::dsp::Redux;
using Rig = trob::test::BoundModule<Redux>;

constexpr double kRate = 44100.0;
constexpr float kFullWetDryLeak = -4.371139e-08f; // cos of pi/2 in single precision

// A rig with nothing between hold and quantiser, fully wet, settled.
void setUpPlain (Rig& rig, float rate, float bits = 16.0f)
{
    rig.setRaw ("rate", rate);
    rig.setRaw ("postOn", 0.0f);
    rig.setRaw ("preOn", 0.0f);
    rig.setRaw ("bits", bits);
    rig.setRaw ("dryWet", 100.0f);
    rig.prepare (kRate);
}

// Lengths of the runs of equal wet samples (the first and last runs dropped).
std::vector<int> holdRuns (const std::vector<float>& wet)
{
    std::vector<int> runs;
    int length = 1;
    for (size_t i = 1; i < wet.size(); ++i)
    {
        if (std::abs (wet[i] - wet[i - 1]) < 1e-6f)
        {
            ++length;
            continue;
        }
        runs.push_back (length);
        length = 1;
    }
    if (! runs.empty())
        runs.erase (runs.begin());
    return runs;
}

// A stepped ramp whose neighbours differ by far more than a 16-bit step.
std::vector<float> runThrough (Rig& rig, int numSamples)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    for (int i = 0; i < numSamples; ++i)
        for (int ch = 0; ch < 2; ++ch)
            buffer.setSample (ch, i, 0.9f * static_cast<float> (i % 1000) / 1000.0f - 0.45f);
    juce::AudioBuffer<float> input (buffer);
    rig.module.process (buffer);
    std::vector<float> wet (static_cast<size_t> (numSamples));
    for (int i = 0; i < numSamples; ++i)
        wet[static_cast<size_t> (i)] = buffer.getSample (0, i) - kFullWetDryLeak * input.getSample (0, i);
    return wet;
}

TEST (Redux, HoldPeriodsAreWholeSamples)
{
    struct Case
    {
        float rate;
        int period;
    };
    for (const auto& c : { Case { 22050.0f, 2 }, Case { 17640.0f, 3 }, Case { 27000.0f, 2 }, Case { 17641.0f, 2 },
                           Case { 14700.0f, 3 }, Case { 44100.0f, 1 }, Case { 11025.0f, 4 } })
    {
        SCOPED_TRACE (c.rate);
        Rig rig;
        setUpPlain (rig, c.rate);
        const auto wet = runThrough (rig, 4096);
        EXPECT_EQ (rig.module.hold[0].period, c.period);
        const auto runs = holdRuns (wet);
        ASSERT_GT (runs.size(), 100u);
        for (int run : runs)
            ASSERT_EQ (run, c.period);
        // Right after a reset the hold stage still outputs 0 until its first capture.
        if (c.period > 1)
        {
            EXPECT_EQ (wet[0], 0.0f);
        }
    }
}

TEST (Redux, QuantiserStepIsTwoOverLevels)
{
    for (float bits : { 3.0f, 8.0f, 12.0f, 16.0f })
    {
        SCOPED_TRACE (bits);
        Rig rig;
        setUpPlain (rig, static_cast<float> (kRate), bits);
        const auto wet = runThrough (rig, 2000);
        const float levels = std::exp2 (bits) - 1.0f;
        const float step = 2.0f / levels;
        for (size_t i = 0; i < wet.size(); ++i)
        {
            const float x = 0.9f * static_cast<float> (i % 1000) / 1000.0f - 0.45f;
            const float gridIndex = wet[i] / step;
            ASSERT_NEAR (gridIndex, std::round (gridIndex), 1e-3f);
            ASSERT_LE (std::abs (wet[i] - x), 0.5f * step + 1e-6f);
        }
    }
}

TEST (Redux, OneBitSilencesEverythingBelowFullScale)
{
    Rig rig;
    setUpPlain (rig, static_cast<float> (kRate), 1.0f);
    for (float w : runThrough (rig, 2000))
        ASSERT_EQ (w, 0.0f);
}

TEST (Redux, DcShiftMovesTheGridByHalfAStep)
{
    Rig rig;
    setUpPlain (rig, static_cast<float> (kRate), 8.0f);
    rig.setRaw ("dcShift", 1.0f);
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    rig.module.process (buffer);
    for (int i = 0; i < 256; ++i)
        ASSERT_NEAR (buffer.getSample (0, i), 1.0f / 255.0f, 1e-7f);
}

TEST (Redux, CompandingKeepsQuietSignalsFiner)
{
    Rig linear, companded;
    setUpPlain (linear, static_cast<float> (kRate), 6.0f);
    setUpPlain (companded, static_cast<float> (kRate), 6.0f);
    companded.setRaw ("shape", 100.0f);

    juce::AudioBuffer<float> a (1, 512), b (1, 512);
    for (int i = 0; i < 512; ++i)
        a.setSample (0, i, 0.01f * std::sin (0.05f * static_cast<float> (i)));
    b.makeCopyOf (a);
    const juce::AudioBuffer<float> input (a);
    linear.module.process (a);
    companded.module.process (b);

    double linearError = 0.0, compandedError = 0.0;
    for (int i = 0; i < 512; ++i)
    {
        linearError += std::abs (a.getSample (0, i) - input.getSample (0, i));
        compandedError += std::abs (b.getSample (0, i) - input.getSample (0, i));
    }
    EXPECT_LT (compandedError, 0.25 * linearError);
}

// The mu-law expansion of short words comes from a table of the step counts: it must give what the
// library log and exp give, bit for bit, over the whole input range and every word length.
TEST (Redux, CompandedStepsMatchTheLibraryExpansionBitForBit)
{
    for (const float shape : { 3.0f, 50.0f, 100.0f })
        for (int bits = 1; bits <= 16; ++bits)
        {
            Rig rig;
            setUpPlain (rig, static_cast<float> (kRate), static_cast<float> (bits));
            rig.setRaw ("shape", shape);
            rig.module.pullBlock();

            const float levels = static_cast<float> (1 << bits) - 1.0f, half = levels * 0.5f;
            const float mu = 1.0f + 255.0f * shape * 0.01f, logRange = std::log (mu + 1.0f);
            int mismatches = 0;
            for (int i = -40000; i <= 40000; ++i)
            {
                const float u = juce::jlimit (-1.0f, 1.0f, static_cast<float> (i) * 2.6e-5f);
                const float sign = u < 0.0f ? -1.0f : 1.0f;
                const float compressed = (1.0f / logRange) * (sign * std::log (1.0f + mu * std::abs (u)));
                const float stepped = std::round (half * compressed) * (1.0f / half);
                const float expected = sign * (std::exp (logRange * std::abs (stepped)) - 1.0f) * (1.0f / mu);
                const float got = rig.module.quantise (u);
                if (std::memcmp (&expected, &got, sizeof (float)) != 0)
                    ++mismatches;
            }
            EXPECT_EQ (mismatches, 0) << bits << " bits, shape " << shape;
        }
}

// The quantiser over a run takes its own loops (the rounding by selects, the log apart, short companded words
// by counting thresholds): every value must be the per-sample one, signed zeros, NaN, halves of a step (of the
// linear and of the companded grid, a few ulps either side), out-of-range and long words included.
TEST (Redux, QuantiserRunMatchesThePerSampleQuantiserBitForBit)
{
    struct Setting { float bits, shape, dcShift; };
    for (const auto& setting : { Setting { 1.0f, 0.0f, 0.0f }, Setting { 5.0f, 0.0f, 1.0f }, Setting { 16.0f, 0.0f, 0.0f },
                                 Setting { 5.0f, 100.0f, 0.0f }, Setting { 8.0f, 3.0f, 1.0f }, Setting { 12.0f, 50.0f, 0.0f },
                                 Setting { 16.0f, 100.0f, 1.0f }, Setting { 1.0f, 100.0f, 0.0f }, Setting { 3.0f, 0.1f, 1.0f },
                                 Setting { 6.0f, 100.0f, 0.0f }, Setting { 6.0f, 37.0f, 1.0f }, Setting { 7.0f, 100.0f, 0.0f } })
    {
        Rig rig;
        setUpPlain (rig, static_cast<float> (kRate), setting.bits);
        rig.setRaw ("shape", setting.shape);
        rig.setRaw ("dcShift", setting.dcShift);
        rig.module.pullBlock();
        SCOPED_TRACE (testing::Message() << setting.bits << " bits, shape " << setting.shape << ", dc shift " << setting.dcShift);

        const float half = 0.5f * (std::exp2 (setting.bits) - 1.0f);
        std::vector<float> in { 0.0f, -0.0f, 1.0f, -1.0f, 1.5f, -7.0f, 1.0e-40f, -1.0e-40f, 3.0e38f,
                                std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                std::numeric_limits<float>::quiet_NaN() };
        const auto withNeighbours = [&in] (float x)
        {
            for (const float v : { x, -x })
            {
                in.push_back (v);
                float up = v, down = v;
                for (int ulps = 1; ulps <= 4; ++ulps)
                    in.insert (in.end(), { up = std::nextafter (up, 2.0f), down = std::nextafter (down, -2.0f) });
            }
        };
        for (int k = 0; k <= 40; ++k) // the halves of the linear grid
            withNeighbours ((static_cast<float> (k) + 0.5f) / half);
        const float mu = 1.0f + 2.55f * setting.shape, logRange = std::log (mu + 1.0f);
        for (int k = 0; k <= 70 && k <= half; ++k) // the halves of the companded grid
            withNeighbours ((std::exp (logRange * (static_cast<float> (k) + 0.5f) / half) - 1.0f) / mu);
        juce::Random random (7);
        for (int i = 0; i < 3000; ++i)
            in.push_back (2.4f * random.nextFloat() - 1.2f);

        std::vector<float> run (in.size());
        rig.module.quantiseRun (in.data(), run.data(), static_cast<int> (in.size()));
        int mismatches = 0;
        for (size_t i = 0; i < in.size(); ++i)
        {
            const float expected = rig.module.quantise (in[i]);
            if (std::memcmp (&expected, &run[i], sizeof (float)) != 0 && ++mismatches <= 3)
                ADD_FAILURE() << "input " << in[i] << ": " << run[i] << " instead of " << expected;
        }
        EXPECT_EQ (mismatches, 0);
    }
}

// A run counts a companded sample's steps against thresholds found with the library's log where short words
// allow; that count is the log's rounding only while the log never steps down over the arguments the compander
// gives it (1 to 257, every float).
TEST (Redux, LibraryLogNeverStepsDownOverTheCompandersArguments)
{
    float previous = std::log (1.0f);
    int fallsBack = 0;
    for (float x = 1.0f; x <= 257.0f; x = std::nextafter (x, 300.0f))
    {
        const float value = std::log (x);
        fallsBack += value < previous ? 1 : 0;
        previous = value;
    }
    EXPECT_EQ (fallsBack, 0);
}

// With jitter 100 % and a base period of 4 each drawn period lies in 1 to 8;
// the draws spread over the whole range and average near the base.
TEST (Redux, JitteredPeriodsStayInBoundsAndSpread)
{
    Rig rig;
    setUpPlain (rig, 11025.0f);
    rig.setRaw ("jitter", 100.0f);
    const auto runs = holdRuns (runThrough (rig, 200000));
    ASSERT_GT (runs.size(), 20000u);

    int shortest = 100, longest = 0;
    double sum = 0.0;
    for (int run : runs)
    {
        shortest = std::min (shortest, run);
        longest = std::max (longest, run);
        sum += run;
    }
    EXPECT_EQ (shortest, 1);
    EXPECT_EQ (longest, 8);
    // Four plus the small lift from sums below 1 being held at 1.
    EXPECT_NEAR (sum / static_cast<double> (runs.size()), 4.06, 0.15);
}

TEST (Redux, JitterSourceIsUniformOverItsRange)
{
    Redux::HoldState state;
    state.seed = 0xBEEF;
    double sum = 0.0, sumSquares = 0.0;
    float lowest = 1.0f, highest = -1.0f;
    constexpr int kDraws = 100000;
    for (int i = 0; i < kDraws; ++i)
    {
        const float r = state.nextJitter();
        lowest = std::min (lowest, r);
        highest = std::max (highest, r);
        sum += r;
        sumSquares += static_cast<double> (r) * r;
    }
    const double mean = sum / kDraws;
    EXPECT_GE (lowest, -0.5f);
    EXPECT_LE (highest, 0.5f);
    EXPECT_NEAR (mean, 0.0, 0.01);
    EXPECT_NEAR (sumSquares / kDraws - mean * mean, 1.0 / 12.0, 0.003);
}

TEST (Redux, NoJitterLeavesTheRandomSourceAlone)
{
    Rig rig;
    setUpPlain (rig, 11025.0f);
    runThrough (rig, 4096);
    EXPECT_EQ (rig.module.hold[0].seed, 0xBEEFu);
    EXPECT_EQ (rig.module.hold[1].seed, 0xFEEDu);
}

TEST (Redux, OnlyTheFirstTwoChannelsAreTouched)
{
    Rig rig;
    setUpPlain (rig, 5000.0f, 3.0f);
    juce::AudioBuffer<float> buffer (3, 256);
    for (int i = 0; i < 256; ++i)
        for (int ch = 0; ch < 3; ++ch)
            buffer.setSample (ch, i, 0.3f * std::sin (0.1f * static_cast<float> (i)));
    rig.module.process (buffer);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (buffer.getSample (2, i), 0.3f * std::sin (0.1f * static_cast<float> (i)));
}
} // namespace
