// Drum buss: drive and compressor levels, damp and boom tunings heard as
// filter responses, the gain cell's curve, and stability at extreme settings.
#include <gtest/gtest.h>

#include <cstring>

#include "BoundModule.h"
#include "dsp/DrumBuss.h"
#include "TestNames.h"

namespace
{
using trob::test::BoundModule;

constexpr double kRate = 48000.0;

struct DrumBussTest : ::testing::Test
{
    DrumBussTest() { buss.module.prepare ({ kRate, 512, 2 }); }

    double gainDb (double frequency, float amplitude, int settle = 24000)
    {
        return buss.sineGainDb (frequency, kRate, amplitude, settle, 9600);
    }

    BoundModule<cvn::dsp::DrumBuss> buss;
};

TEST_F (DrumBussTest, DefaultDriveGainIsLinearBelowTheFollowerKnee)
{
    EXPECT_NEAR (cvn::dsp::DrumBuss::driveGainFor (0.4f, 0), 1.6596f, 1.0e-4f);
    buss.set ("dryWet", 100.0f); // drive 40 %, "Medium", "Legacy" stay at their defaults
    EXPECT_NEAR (gainDb (1000.0, 0.05f), 20.0 * std::log10 (1.6596), 0.05);
}

TEST_F (DrumBussTest, DryWetZeroReturnsTheOversampledInput)
{
    buss.set ("dryWet", 0.0f);
    buss.set ("drive", 100.0f);
    EXPECT_NEAR (gainDb (1000.0, 0.5f), 0.0, 0.01);
    // Without the oversampler it is the input itself (tests/dsp/ModuleTablesTest.cpp).
}

TEST_F (DrumBussTest, CompressorAddsItsMakeupBelowThreshold)
{
    buss.set ("comp", 1.0f);
    buss.set ("drive", 0.0f);
    buss.set ("dryWet", 100.0f);
    EXPECT_NEAR (gainDb (1000.0, 0.02f), 20.0 * std::log10 (1.99526), 0.05);
}

TEST_F (DrumBussTest, SoftClipModeSitsAbout6dBLower)
{
    buss.set ("drive", 0.0f);
    buss.set ("distortionMode", 1.0f);
    buss.set ("dryWet", 100.0f);
    EXPECT_NEAR (gainDb (1000.0, 0.01f), 20.0 * std::log10 (0.49502), 0.05);
}

TEST_F (DrumBussTest, DampMovesTheLowPassFrom18kTo250Hz)
{
    buss.set ("drive", 0.0f);
    buss.set ("dryWet", 100.0f);
    const struct { float damp, hz; } rows[] = { { 0.0f, 18000.0f }, { 50.0f, 2121.3f }, { 100.0f, 250.0f } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.damp);
        buss.set ("damp", row.damp);
        buss.module.reset();
        // -3 dB at the cutoff of the Butterworth low-pass.
        EXPECT_NEAR (gainDb (row.hz, 0.05f), -3.01, 0.15);
        EXPECT_NEAR (buss.module.dampHz, row.hz, 0.1f);
    }
}

TEST_F (DrumBussTest, BoomDecaySetsTheResonanceQ)
{
    buss.set ("drive", 0.0f);
    buss.set ("dryWet", 100.0f);
    buss.set ("boomAudition", 1.0f);
    buss.set ("freq", 80.0f);
    const struct { float decay, q; } rows[] = { { 0.0f, 0.7071f }, { 50.0f, 3.7071f }, { 100.0f, 12.7071f } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.decay);
        buss.set ("decay", row.decay);
        buss.module.reset();
        // A low-pass with quality Q has gain Q at its cutoff; audition plays it alone.
        EXPECT_NEAR (gainDb (80.0, 0.005f, 96000), 20.0 * std::log10 (row.q), 0.2);
        EXPECT_NEAR (buss.module.boomFilters[0].q, row.q, 1.0e-4f);
    }
}

TEST_F (DrumBussTest, UnboundInstanceUsesItsFallbacks)
{
    cvn::dsp::DrumBuss unbound;
    unbound.prepare ({ kRate, 64, 2 });
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    unbound.process (buffer);
    EXPECT_FLOAT_EQ (unbound.boomHz, 80.0f);
    EXPECT_FLOAT_EQ (unbound.decay, 0.5f);
    EXPECT_FLOAT_EQ (unbound.dryWet, 1.0f);
    EXPECT_FLOAT_EQ (unbound.drive, 0.0f);
    EXPECT_NEAR (unbound.boomFilters[0].q, 3.7071f, 1.0e-4f);
}

// The chain runs stage by stage over internal chunks; a host block of one sample must hear the same.
TEST (DrumBuss, OutputDoesNotDependOnTheHostBlockLength)
{
    for (const int channels : { 2, 1 })
    {
        SCOPED_TRACE (channels);
        std::vector<float> reference;
        for (const int block : { 1, 37, 512 })
        {
            BoundModule<cvn::dsp::DrumBuss> buss;
            buss.module.oversample = false;
            for (const auto& [id, value] : { std::pair { "comp", 1.0f }, { "drive", 70.0f }, { "crunch", 30.0f },
                                             { "transients", -60.0f }, { "boom", 40.0f }, { "dryWet", 80.0f } })
                buss.set (id, value);
            buss.prepare (kRate, 512, channels);
            juce::Random random (7);
            std::vector<float> input (3000);
            for (auto& x : input)
                x = 0.8f * (2.0f * random.nextFloat() - 1.0f);
            const auto out = buss.run ([&] (int i) { return input[static_cast<size_t> (i)]; }, 3000, block, channels);
            if (reference.empty())
                reference = out;
            for (size_t i = 0; i < out.size(); ++i)
                ASSERT_NEAR (out[i], reference[i], 1.0e-6f) << "block " << block << " sample " << i;
        }
    }
}

// At boom 0 the boom band is skipped: the output is the one of the band filtering as always, sample for sample,
// whatever else runs, on stereo and mono streams, at the stream rate and oversampled.
TEST (DrumBuss, SilentBoomSkippedGivesTheSameOutputAsRunningIt)
{
    struct Case { bool oversample; int channels; float transients, crunch, decay; };
    for (const auto& c : { Case { false, 2, -100.0f, 0.0f, 0.0f }, Case { false, 1, 60.0f, 30.0f, 100.0f },
                           Case { true, 2, 0.0f, 0.0f, 50.0f } })
    {
        SCOPED_TRACE (testing::Message() << "oversample " << c.oversample << ", channels " << c.channels);
        std::vector<float> outputs[2];
        for (const bool runSilent : { true, false })
        {
            cvn::dsp::drumbussdetail::runSilentBoom (runSilent);
            BoundModule<cvn::dsp::DrumBuss> buss;
            buss.module.oversample = c.oversample;
            for (const auto& [id, value] : { std::pair { "drive", 60.0f }, { "distortionMode", 1.0f },
                                             { "transients", c.transients }, { "crunch", c.crunch },
                                             { "decay", c.decay }, { "boom", 0.0f }, { "dryWet", 70.0f } })
                buss.set (id, value);
            buss.prepare (kRate, 512, c.channels);
            juce::Random random (11);
            std::vector<float> input (6000);
            for (size_t i = 0; i < input.size(); ++i)
                input[i] = (i % 1500 < 300 ? 0.9f : 0.05f) * (2.0f * random.nextFloat() - 1.0f);
            outputs[runSilent ? 0 : 1] = buss.run ([&] (int i) { return input[static_cast<size_t> (i)]; }, 6000, 512,
                                                  c.channels);
        }
        cvn::dsp::drumbussdetail::runSilentBoom (false);
        for (size_t i = 0; i < outputs[0].size(); ++i)
            ASSERT_EQ (outputs[1][i], outputs[0][i]) << "sample " << i;
    }
}

// A stereo stream with its own signal on each side through the buss in blocks of uneven length, a setting
// script applied at given samples; both channels, interleaved, for a bit-for-bit comparison.
struct DrumBussScriptStep
{
    int at;
    const char* id;
    float value;
};

std::vector<float> runStereoScript (BoundModule<cvn::dsp::DrumBuss>& buss, const std::vector<DrumBussScriptStep>& script,
                                    int length)
{
    juce::Random random (23);
    std::vector<float> out;
    juce::AudioBuffer<float> buffer (2, 512);
    const int blocks[] { 1, 77, 512, 130, 3, 301, 64, 65 };
    size_t next = 0;
    for (int start = 0, b = 0; start < length; ++b)
    {
        // Settings change at block starts: a step lands on the first block starting at or after its sample.
        for (; next < script.size() && script[next].at <= start; ++next)
            buss.set (script[next].id, script[next].value);
        const int n = std::min (blocks[static_cast<size_t> (b) % std::size (blocks)], length - start);
        buffer.setSize (2, n, false, false, true);
        for (int i = 0; i < n; ++i)
        {
            const float burst = (start + i) % 2400 < 400 ? 0.9f : 0.08f;
            buffer.setSample (0, i, burst * (2.0f * random.nextFloat() - 1.0f));
            buffer.setSample (1, i, 0.5f * std::sin (0.01f * static_cast<float> (start + i)) * burst);
        }
        buss.module.process (buffer);
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < 2; ++ch)
                out.push_back (buffer.getSample (ch, i));
        start += n;
    }
    return out;
}

// With no crunch and no boom the stages after the drive run fused in one loop: the output is the one of the
// stage-by-stage loops bit for bit, with the transients working or at rest, while the damping glides, and across
// the moments crunch, boom or the transients come in and go again.
TEST (DrumBuss, FusedStagesGiveTheStageLoopsOutputBitForBit)
{
    using Step = DrumBussScriptStep;
    struct Case
    {
        const char* name;
        bool oversample;
        std::vector<Step> script;
    };
    const std::vector<Case> cases {
        { "transients held", false, { { 0, "transients", -100.0f }, { 0, "distortionMode", 1.0f }, { 0, "drive", 40.0f } } },
        { "transients at rest", false, { { 0, "transients", 0.0f }, { 0, "dryWet", 40.0f } } },
        { "damp gliding", false, { { 0, "transients", 60.0f }, { 2000, "damp", 70.0f }, { 5000, "damp", 10.0f } } },
        { "settings moving", false, { { 0, "transients", -50.0f }, { 0, "comp", 1.0f }, { 1500, "crunch", 40.0f },
                                      { 3000, "crunch", 0.0f }, { 4000, "boom", 50.0f }, { 5500, "boom", 0.0f },
                                      { 6500, "transients", 0.0f }, { 7500, "transients", 80.0f },
                                      { 8200, "distType", 2.0f }, { 9000, "distType", 0.0f } } },
        { "oversampled", true, { { 0, "transients", -100.0f }, { 3000, "transients", 0.0f } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<float> outputs[2];
        for (const bool apart : { true, false })
        {
            cvn::dsp::drumbussdetail::runStagesApart (apart);
            BoundModule<cvn::dsp::DrumBuss> buss;
            buss.module.oversample = c.oversample;
            buss.prepare (kRate, 512, 2);
            outputs[apart ? 0 : 1] = runStereoScript (buss, c.script, 11000);
        }
        cvn::dsp::drumbussdetail::runStagesApart (false);
        ASSERT_EQ (outputs[0].size(), outputs[1].size());
        for (size_t i = 0; i < outputs[0].size(); ++i)
            ASSERT_EQ (std::memcmp (&outputs[1][i], &outputs[0][i], sizeof (float)), 0)
                << "sample " << i / 2 << " channel " << i % 2 << ": " << outputs[1][i] << " vs " << outputs[0][i];
    }
}

// Boom coming back after it was skipped: the band starts from rest and rises from zero, so the output takes no
// step where it returns. A step shows as a second difference far above a low tone's: across the return it stays
// within the settled boomed tone's, where the band filtering all along comes in at once at its full share.
TEST (DrumBuss, BoomComesBackWithoutAStep)
{
    const auto input = [] (int i) { return trob::test::sine (70.0, kRate, i, 0.3f); };
    const auto largestBend = [] (const std::vector<float>& x, size_t from, size_t to)
    {
        float largest = 0.0f;
        for (size_t i = from + 2; i < to; ++i)
            largest = std::max (largest, std::abs (x[i] - 2.0f * x[i - 1] + x[i - 2]));
        return largest;
    };

    std::vector<float> outputs[2];
    for (const bool runSilent : { false, true })
    {
        cvn::dsp::drumbussdetail::runSilentBoom (runSilent);
        BoundModule<cvn::dsp::DrumBuss> buss;
        buss.module.oversample = false;
        buss.set ("drive", 0.0f);
        buss.set ("dryWet", 100.0f);
        buss.set ("decay", 60.0f);
        buss.set ("boom", 0.0f);
        buss.prepare (kRate);
        auto& out = outputs[runSilent ? 1 : 0];
        out = buss.run (input, 4096);
        buss.set ("boom", 80.0f);
        const auto rest = buss.run ([&] (int i) { return input (4096 + i); }, 19200);
        out.insert (out.end(), rest.begin(), rest.end());
    }
    cvn::dsp::drumbussdetail::runSilentBoom (false);

    const auto& skipped = outputs[0];
    const float settledBend = largestBend (skipped, 4096 + 9600, skipped.size());
    EXPECT_LE (largestBend (skipped, 4096 - 2, 4096 + 512), settledBend) << "no step where the boom returns";
    EXPECT_GT (largestBend (outputs[1], 4096 - 2, 4096 + 512), 4.0f * settledBend)
        << "the band filtering all along steps in at once";
    EXPECT_GT (settledBend, 1.5f * largestBend (skipped, 2048, 4096)) << "the boom is heard once back";
}

TEST (SoftKneeVCA, StaticCurveAroundTheKnee)
{
    cvn::dsp::SoftKneeVCA cell;
    cell.thresholdDb = -18.0f;
    cell.kneeDb = 6.0f;
    cell.slope = 0.75f;
    cell.attackMs = 0.0f;
    cell.releaseMs = 0.0f;
    cell.makeupDb = 6.0f;
    cell.prepare (48000.0);
    EXPECT_NEAR (cell.edgeGain, 0.0891250819f, 1.0e-7f);
    EXPECT_NEAR (cell.makeupGain, 1.99526238f, 1.0e-6f);

    // A steady level: below the knee only the makeup, at the threshold half way into the knee, above it
    // the straight line of slope 0.75.
    const struct { float level, expectedDb; } rows[] = {
        { 0.05f, 6.0f },
        { 0.125893f, 6.0f - 0.75f * 0.5f * 3.0f * std::sqrt (0.5f) },
        { 0.5f, 6.0f - 0.75f * (20.0f * std::log10 (0.5f) + 18.0f) },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.level);
        cell.reset();
        const auto out = cell.processSample (row.level, row.level);
        EXPECT_NEAR (20.0f * std::log10 (out / row.level), row.expectedDb, 0.01f);
    }
}

TEST (SoftKneeVCA, ApproximationsTrackLog2AndExp2)
{
    for (float v : { 1.0e-9f, 0.001f, 0.3f, 1.0f, 1.7f, 1000.0f })
        EXPECT_NEAR (cvn::dsp::SoftKneeVCA::log2Approx (v), std::log2 (v), 1.0e-4f) << v;
    for (float y : { -126.0f, -10.5f, -0.25f, 0.0f, 3.75f, 126.0f })
        EXPECT_NEAR (cvn::dsp::SoftKneeVCA::exp2Approx (y) / std::exp2 (y), 1.0f, 1.0e-5f) << y;
}

// Extreme settings stay finite and bounded at every stream rate, with and without oversampling.
class DrumBussExtremes : public ::testing::TestWithParam<double>
{
};

TEST_P (DrumBussExtremes, FiniteAndBounded)
{
    const auto rate = GetParam();
    for (bool oversample : { false, true })
    {
        for (int type = 0; type < 3; ++type)
        {
            for (int mode = 0; mode < 2; ++mode)
            {
                for (float transients : { -100.0f, 100.0f })
                {
                    SCOPED_TRACE (testing::Message() << "oversample " << oversample << " type " << type << " mode "
                                                     << mode << " transients " << transients);
                    BoundModule<cvn::dsp::DrumBuss> b;
                    b.module.oversample = oversample;
                    b.module.prepare ({ rate, 512, 2 });
                    b.set ("comp", 1.0f);
                    b.set ("drive", 100.0f);
                    b.set ("distType", static_cast<float> (type));
                    b.set ("distortionMode", static_cast<float> (mode));
                    b.set ("crunch", 100.0f);
                    b.set ("damp", 0.0f); // 18 kHz, beyond Nyquist at the lower rates
                    b.set ("transients", transients);
                    b.set ("boom", 100.0f);
                    b.set ("freq", 300.0f);
                    b.set ("decay", 100.0f);
                    b.set ("dryWet", 100.0f);
                    b.set ("output", 12.0f);
                    juce::Random random (3);
                    const auto out = b.run ([&] (int i) { return (i % 4000 < 200 ? 4.0f : 0.2f)
                                                                 * (2.0f * random.nextFloat() - 1.0f); },
                                            16384);
                    ASSERT_TRUE (trob::test::allFinite (out));
                    EXPECT_LT (trob::test::maxAbs (out), 2000.0f);
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, DrumBussExtremes, ::testing::ValuesIn (trob::test::kTestRates),
                          [] (const auto& testInfo) { return trob::test::numberName (testInfo.param) + "Hz"; });
} // namespace
