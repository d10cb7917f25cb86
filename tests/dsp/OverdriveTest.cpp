// Overdrive: band-pass widths, the compressor figures the drive and dynamics
// give, the tone tilt heard at high frequencies, dry/wet through the
// oversampler, and stability at extreme settings.
#include <gtest/gtest.h>

#include "BoundModule.h"
#include "dsp/Overdrive.h"
#include "TestNames.h"

namespace
{
using trob::test::BoundModule;

constexpr double kRate = 48000.0;

struct OverdriveTest : ::testing::Test
{
    OverdriveTest() { od.module.prepare ({ kRate, 512, 2 }); }

    void pull()
    {
        juce::AudioBuffer<float> buffer (2, 16);
        buffer.clear();
        od.module.process (buffer);
    }

    BoundModule<cvn::dsp::Overdrive> od;
};

TEST_F (OverdriveTest, BandwidthInOctavesGivesTheBandPassQ)
{
    const struct { float octaves, q; } rows[] = {
        { 0.5f, 2.871f }, { 1.0f, 1.41421f }, { 2.0f, 0.66667f }, { 6.5f, 0.10629f }, { 9.0f, 0.04428f }
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.octaves);
        od.set ("bpBw", row.octaves);
        pull();
        EXPECT_NEAR (od.module.bandPass[0].q, row.q, row.q * 1.0e-3f);
        EXPECT_FLOAT_EQ (od.module.bandPass[1].q, od.module.bandPass[0].q);
    }
}

TEST_F (OverdriveTest, DriveAndDynamicsSetTheCompressor)
{
    const struct { float drive, dynamics, ratio, thresholdDb, makeupDb; } rows[] = {
        { 30.0f, 50.0f, 1.6f, -7.8f, 0.75f },
        { 100.0f, 0.0f, 5.0f, -18.0f, 5.0f },
        { 100.0f, 100.0f, 1.0f, -6.0f, 0.0f },
        { 0.0f, 0.0f, 1.0f, -6.0f, 0.0f },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << row.drive << " / " << row.dynamics);
        od.set ("drive", row.drive);
        od.set ("dynamics", row.dynamics);
        pull();
        EXPECT_NEAR (od.module.ratio, row.ratio, 1.0e-5f);
        EXPECT_NEAR (20.0f * std::log10 (od.module.threshold), row.thresholdDb, 1.0e-3f);
        EXPECT_NEAR (20.0f * std::log10 (od.module.makeupGain), row.makeupDb, 1.0e-3f);
        EXPECT_NEAR (od.module.driveGain, std::pow (13.0f, 0.01f * row.drive), 1.0e-4f);
    }
}

TEST_F (OverdriveTest, UnboundInstanceUsesItsOwnDriveAndMix)
{
    cvn::dsp::Overdrive unbound;
    unbound.prepare ({ kRate, 64, 2 });
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    unbound.process (buffer);
    EXPECT_NEAR (unbound.driveAmount, 0.3f, 1.0e-6f);
    EXPECT_NEAR (unbound.ratio, 1.6f, 1.0e-5f);
    EXPECT_NEAR (unbound.bandPass[0].q, 0.10629f, 1.0e-4f);
}

TEST_F (OverdriveTest, ToneTiltsTheHighsBySixDecibels)
{
    od.set ("drive", 0.0f);
    od.set ("dynamics", 100.0f);
    od.set ("dryWet", 100.0f);
    const auto highDb = [this] (float tone)
    {
        od.set ("tone", tone);
        od.module.reset();
        return od.sineGainDb (8000.0, kRate, 0.01f, 9600, 9600);
    };
    const auto flat = highDb (50.0f);
    EXPECT_NEAR (highDb (100.0f) - flat, 6.0, 0.5);
    EXPECT_NEAR (highDb (0.0f) - flat, -6.0, 0.5);
    // At the band centre with a neutral tone, small signals pass at unity.
    od.set ("tone", 50.0f);
    od.module.reset();
    EXPECT_NEAR (od.sineGainDb (1250.0, kRate, 0.01f, 9600, 9600), 0.0, 0.1);
}

// Without the oversampler dry/wet 0 is the input itself (tests/dsp/ModuleTablesTest.cpp).
TEST (Overdrive, DryWetZeroIsTheInputThroughTheOversampler)
{
    BoundModule<cvn::dsp::Overdrive> od;
    od.module.oversample2x = true;
    od.module.prepare ({ kRate, 512, 2 });
    od.set ("dryWet", 0.0f);
    od.set ("drive", 100.0f);

    juce::dsp::Oversampling<float> reference (2, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR,
                                              true, false);
    reference.initProcessing (512);
    const auto input = [] (int i) { return trob::test::sine (900.0, kRate, i, 0.7f); };
    // Once the 20 ms mix ramp has ended, a cleared module gives exactly what the up/down filters alone give.
    od.run (input, 1536);
    juce::AudioBuffer<float> expected (2, 512), actual (2, 512);
    reference.reset();
    od.module.reset();
    for (int block = 0; block < 4; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                expected.setSample (ch, i, input (block * 512 + i));
        actual.makeCopyOf (expected);
        juce::dsp::AudioBlock<float> b (expected);
        reference.processSamplesUp (b);
        reference.processSamplesDown (b);
        od.module.process (actual);
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (actual.getSample (0, i), expected.getSample (0, i)) << block << ":" << i;
    }
}

// Each path of a stereo stream comes out bit for bit as a mono instance gives it on that path alone, whatever the
// block length (chunks cut short, a lone sample), whether the band-pass glides to a new tuning mid-stream, on the
// portable filter kernels as on the widest, and down in the underflow range, where the filter steps the kernels
// take round apart.
TEST (Overdrive, EachStereoPathIsItsMonoInstanceBitForBit)
{
    const struct { bool oversample; bool retune; int block; bool baseline; float scale; } rows[] = {
        { false, false, 512, false, 1.0f }, { false, false, 100, false, 1.0f }, { false, false, 1, false, 1.0f },
        { false, true, 301, false, 1.0f },  { true, false, 37, false, 1.0f },   { true, true, 512, false, 1.0f },
        { false, false, 100, true, 1.0f },  { true, true, 301, true, 1.0f },    { false, false, 512, false, 1.0e-38f },
        { false, false, 512, true, 1.0e-38f },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << "oversample " << row.oversample << " retune " << row.retune << " block "
                                         << row.block << " baseline " << row.baseline << " scale " << row.scale);
        cvn::dsp::svfdetail::useBaselineKernels (row.baseline);
        BoundModule<cvn::dsp::Overdrive> stereo, monoLeft, monoRight;
        for (auto* od : { &stereo, &monoLeft, &monoRight })
        {
            od->module.oversample2x = row.oversample;
            od->module.prepare ({ kRate, 512, od == &stereo ? 2 : 1 });
            od->set ("drive", 80.0f);
            od->set ("dynamics", 10.0f);
            od->set ("tone", 70.0f);
        }
        juce::Random random (11);
        constexpr int total = 4096;
        juce::AudioBuffer<float> both (2, total), left (1, total), right (1, total);
        for (int i = 0; i < total; ++i)
        {
            // Loud bursts that drive the compressor over its threshold, and quiet stretches that let it recover.
            const auto level = row.scale * ((i / 700) % 2 == 0 ? 1.5f : 0.05f);
            both.setSample (0, i, level * (2.0f * random.nextFloat() - 1.0f));
            both.setSample (1, i, level * std::sin (0.03f * static_cast<float> (i)));
        }
        left.copyFrom (0, 0, both, 0, 0, total);
        right.copyFrom (0, 0, both, 1, 0, total);

        for (int start = 0; start < total; start += row.block)
        {
            if (row.retune && start >= total / 2)
                for (auto* od : { &stereo, &monoLeft, &monoRight })
                    od->set ("bpFreq", 3000.0f);
            const auto n = std::min (row.block, total - start);
            juce::AudioBuffer<float> views[] { { both.getArrayOfWritePointers(), 2, start, n },
                                               { left.getArrayOfWritePointers(), 1, start, n },
                                               { right.getArrayOfWritePointers(), 1, start, n } };
            stereo.module.process (views[0]);
            monoLeft.module.process (views[1]);
            monoRight.module.process (views[2]);
        }
        for (int i = 0; i < total; ++i)
        {
            ASSERT_EQ (both.getSample (0, i), left.getSample (0, i)) << i;
            ASSERT_EQ (both.getSample (1, i), right.getSample (0, i)) << i;
        }
    }
    cvn::dsp::svfdetail::useBaselineKernels (false);
}

// Extreme settings stay finite and bounded at every stream rate, with and without oversampling.
class OverdriveExtremes : public ::testing::TestWithParam<double>
{
};

TEST_P (OverdriveExtremes, FiniteAndBounded)
{
    const auto rate = GetParam();
    for (bool oversample : { false, true })
    {
        for (float freq : { 60.0f, 18000.0f })
        {
            for (float width : { 0.5f, 9.0f })
            {
                for (float tone : { 0.0f, 100.0f })
                {
                    SCOPED_TRACE (testing::Message() << "oversample " << oversample << " freq " << freq << " width "
                                                     << width << " tone " << tone);
                    BoundModule<cvn::dsp::Overdrive> od;
                    od.module.oversample2x = oversample;
                    od.module.prepare ({ rate, 512, 2 });
                    od.set ("bpFreq", freq);
                    od.set ("bpBw", width);
                    od.set ("drive", 100.0f);
                    od.set ("dynamics", 0.0f);
                    od.set ("tone", tone);
                    od.set ("dryWet", 100.0f);
                    juce::Random random (5);
                    const auto out = od.run ([&] (int) { return 4.0f * (2.0f * random.nextFloat() - 1.0f); }, 8192);
                    ASSERT_TRUE (trob::test::allFinite (out));
                    // tanh at most 1, tilt +6 dB, makeup +5 dB, plus filter overshoot.
                    EXPECT_LT (trob::test::maxAbs (out), 10.0f);
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, OverdriveExtremes, ::testing::ValuesIn (trob::test::kTestRates),
                          [] (const auto& testInfo) { return trob::test::numberName (testInfo.param) + "Hz"; });
} // namespace
