// Saturator (dry/wet 0 at every oversampling order is in ModuleTablesTest.cpp): the Soft Sine
// factors, the transfer curves and stability at extreme settings.
#include <gtest/gtest.h>

#include "BoundModule.h"
#include "dsp/Saturator.h"
#include "TestNames.h"

namespace
{
using trob::test::BoundModule;

struct SaturatorTest : ::testing::Test
{
    void prepare (double rate, int order, int block = 512)
    {
        sat.module.osOrder = order;
        sat.module.prepare ({ rate, block, 2 });
    }

    // Output of one sample fed into freshly cleared state: the DC blocker passes it as is,
    // so this is the curve's transfer value at v.
    float transfer (float v)
    {
        sat.module.reset();
        juce::AudioBuffer<float> buffer (2, 1);
        buffer.setSample (0, 0, v);
        buffer.setSample (1, 0, v);
        sat.module.process (buffer);
        return buffer.getSample (0, 0);
    }

    BoundModule<cvn::dsp::Saturator> sat;
};

TEST_F (SaturatorTest, DryWetFullIsTheWetPathAlone)
{
    prepare (44100.0, 0);
    sat.set ("curve", 5.0f); // Digital Clip
    const auto out = sat.run ([] (int i) { return i == 0 ? 3.0f : 0.0f; }, 4);
    EXPECT_FLOAT_EQ (out[0], 1.0f) << "the DC-blocked input clamped to [-1, 1]";
}

TEST_F (SaturatorTest, SoftSineFactorsFollowTheDriveWithoutTheDriveRamp)
{
    struct Row { float driveDb, gain, scale; };
    const Row rows[] = { { 0.0f, 1.4299f, 1.2837f }, { 12.0f, 1.16024f, 6.3643f },
                         { 24.0f, 1.01822f, 25.2947f }, { 36.0f, 1.00385f, 58.0751f } };
    prepare (44100.0, 0);
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.driveDb);
        sat.set ("drive", row.driveDb);
        const auto v = 0.01f;
        const auto out = transfer (v);
        EXPECT_NEAR (sat.module.softSineGain, row.gain, 1.0e-4f);
        EXPECT_NEAR (sat.module.softSineScale, row.scale, 1.0e-3f);
        // The factors act at once: the first sample after a drive change already carries them.
        EXPECT_NEAR (out, row.gain * std::tanh (row.scale * v), 2.0e-5f);
    }
}

TEST_F (SaturatorTest, MediumCurveValuesAndItsStepAtOne)
{
    prepare (44100.0, 0);
    sat.set ("curve", 2.0f);
    EXPECT_NEAR (transfer (0.5f), 0.458333f, 1.0e-5f);
    EXPECT_NEAR (transfer (-0.5f), -0.458333f, 1.0e-5f);
    EXPECT_NEAR (transfer (0.999f), 0.667f, 1.0e-3f);
    EXPECT_FLOAT_EQ (transfer (1.001f), 1.0f);
    EXPECT_FLOAT_EQ (transfer (-4.0f), -1.0f);
}

TEST_F (SaturatorTest, BassShaperPassesBelowThresholdAndFoldsBackBeyondOne)
{
    prepare (44100.0, 0);
    sat.set ("curve", 7.0f); // threshold at its default of -6 dB, 0.501187
    EXPECT_FLOAT_EQ (transfer (0.5f), 0.5f);
    EXPECT_FLOAT_EQ (transfer (-0.2f), -0.2f);
    EXPECT_NEAR (transfer (0.8f), 0.904303f, 1.0e-4f);
    EXPECT_NEAR (transfer (-0.8f), -0.904303f, 1.0e-4f);
    EXPECT_NEAR (transfer (1.0f), 1.0f, 1.0e-5f);
    EXPECT_NEAR (transfer (2.0f), 0.00237f, 1.0e-3f);
    EXPECT_LT (transfer (2.0f), transfer (1.0f));
}

TEST_F (SaturatorTest, WaveshaperAtZeroDrivePassesTheDrivenSignal)
{
    prepare (44100.0, 0);
    sat.set ("curve", 6.0f);
    sat.set ("wsDrive", 0.0f);
    sat.set ("wsDepth", 80.0f);
    EXPECT_NEAR (transfer (0.3f), 0.3f, 1.0e-6f);
}

TEST_F (SaturatorTest, NeutralColourLeavesTheSignalUnchanged)
{
    prepare (48000.0, 0);
    sat.set ("curve", 5.0f);
    const auto input = [] (int i) { return trob::test::sine (1000.0, 48000.0, i, 0.5f); };
    const auto plain = sat.run (input, 4096);
    sat.module.reset();
    sat.set ("colorOn", 1.0f);
    const auto coloured = sat.run (input, 4096);
    for (size_t i = 0; i < plain.size(); ++i)
        ASSERT_NEAR (coloured[i], plain[i], 1.0e-5f) << i;
}

// At 0 dB the colour pair is skipped: the same output bit for bit as with colour off; when an amount moves, the
// pair fades in within its glide, with no step larger than the signal's own.
TEST_F (SaturatorTest, FlatColourIsExactAndAnAmountMovingFromZeroDoesNotClick)
{
    prepare (48000.0, 0);
    sat.set ("curve", 1.0f);
    int start = 0; // the sine runs on unbroken across the last run
    const auto input = [&start] (int i) { return trob::test::sine (220.0, 48000.0, start + i, 0.4f); };
    const auto plain = sat.run (input, 4096);
    sat.module.reset();
    sat.set ("colorOn", 1.0f);
    const auto coloured = sat.run (input, 4096);
    for (size_t i = 0; i < plain.size(); ++i)
        ASSERT_EQ (coloured[i], plain[i]) << i;

    // The largest second difference: a click stands out of a low sine's smooth curve.
    const auto roughness = [] (const std::vector<float>& y, size_t from, size_t to)
    {
        float worst = 0.0f;
        for (size_t i = std::max<size_t> (from, 2); i < to; ++i)
            worst = std::max (worst, std::abs (y[i] - 2.0f * y[i - 1] + y[i - 2]));
        return worst;
    };
    sat.set ("amtLo", 100.0f);
    sat.set ("amtHi", -100.0f);
    start = 4096;
    const auto moving = sat.run (input, 4096);
    const float settled = std::max (roughness (coloured, 0, coloured.size()), roughness (moving, 2048, 4096));
    EXPECT_LE (roughness (moving, 0, 2048), 1.1f * settled);
}

// Colour filters asked for no emphasis take their tuning in the preparation instead of gliding to it in the
// first block; a glide at 0 dB gives out its input unchanged, so the output is the same sample for sample as that
// of a saturator prepared on another tuning, which glides, at each oversampling order.
TEST (SaturatorColour, FlatFiltersSettledInThePreparationSoundAsTheirGlideWould)
{
    for (int order : { 0, 2, 4 })
    {
        SCOPED_TRACE (order);
        BoundModule<cvn::dsp::Saturator> settled, gliding;
        for (auto* sat : { &settled, &gliding })
        {
            sat->module.osOrder = order;
            sat->set ("curve", 1.0f);
            sat->set ("drive", 12.0f);
            sat->set ("colorOn", 1.0f);
            sat->set ("colorFreq", 180.0f);
            sat->set ("colorWidth", 85.0f);
        }
        gliding.set ("colorFreq", 5000.0f);
        gliding.set ("colorWidth", 0.0f);
        settled.prepare (48000.0);
        gliding.prepare (48000.0);
        gliding.set ("colorFreq", 180.0f);
        gliding.set ("colorWidth", 85.0f);

        const auto input = [] (int i) { return trob::test::sine (97.0, 48000.0, i, 0.6f) + 0.05f; };
        const auto a = settled.run (input, 4096);
        const auto b = gliding.run (input, 4096);
        for (size_t i = 0; i < a.size(); ++i)
            ASSERT_EQ (a[i], b[i]) << i;
    }
}

// A colour setting moved on its own between blocks takes effect: once the filters have glided to it and their
// states have forgotten the old tuning, the output is the one of a saturator that had it from the start. Each run
// has a saturator of its own, so nothing of another's history can stand in for the moved setting.
TEST (SaturatorColour, ASettingMovedAloneEndsWhereItWouldHaveStarted)
{
    struct Case
    {
        const char* suffix;
        float before, after;
    };
    const Case cases[] { { "amtLo", 30.0f, 80.0f }, { "amtHi", 20.0f, -50.0f }, { "colorFreq", 1000.0f, 300.0f },
                         { "colorWidth", 30.0f, 80.0f } };
    constexpr int half = 24576, compareFrom = 36864; // half a second each side of the move, at 48 kHz
    const auto input = [] (int i)
    { return trob::test::sine (220.0, 48000.0, i, 0.4f) + trob::test::sine (3100.0, 48000.0, i, 0.1f); };
    const auto render = [&] (const Case& c, float first)
    {
        BoundModule<cvn::dsp::Saturator> sat;
        sat.set ("curve", 1.0f);
        sat.set ("colorOn", 1.0f);
        sat.set ("amtLo", 30.0f);
        sat.set ("amtHi", 20.0f);
        sat.set (c.suffix, first);
        sat.prepare (48000.0);
        auto out = sat.run (input, half);
        sat.set (c.suffix, c.after);
        const auto rest = sat.run ([&input] (int i) { return input (24576 + i); }, half);
        out.insert (out.end(), rest.begin(), rest.end());
        return out;
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.suffix);
        const auto moved = render (c, c.before);
        const auto fromStart = render (c, c.after);
        double difference = 0.0, level = 0.0;
        for (size_t i = compareFrom; i < moved.size(); ++i)
        {
            const double d = (double) moved[i] - (double) fromStart[i];
            difference += d * d;
            level += (double) fromStart[i] * (double) fromStart[i];
        }
        ASSERT_GT (level, 0.0);
        EXPECT_LT (trob::test::toDb (std::sqrt (difference / level)), -60.0);
    }
}

TEST_F (SaturatorTest, MonoBufferIsProcessedOnItsOneChannel)
{
    prepare (48000.0, 1);
    sat.set ("curve", 5.0f);
    const auto out = sat.run ([] (int) { return 3.0f; }, 4096, 512, 1);
    EXPECT_TRUE (trob::test::allFinite (out));
    EXPECT_LE (trob::test::maxAbs (out), 1.2f);
}

TEST_F (SaturatorTest, ChannelsBeyondTheSecondPassUntouchedWhileOversampling)
{
    sat.module.osOrder = 2;
    sat.module.prepare ({ 48000.0, 512, 4 });
    juce::AudioBuffer<float> buffer (4, 512), input (4, 512);
    trob::test::fillNoise (buffer);
    input.makeCopyOf (buffer);
    sat.module.process (buffer);
    for (int ch = 2; ch < 4; ++ch)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), input.getSample (ch, i)) << ch << ":" << i;
}

TEST_F (SaturatorTest, BlocksLongerThanPreparedAreSliced)
{
    prepare (48000.0, 2, 256);
    sat.set ("dryWet", 0.0f);
    const auto input = [] (int i) { return trob::test::sine (300.0, 48000.0, i, 0.5f); };
    const auto out = sat.run (input, 8192, 1000);
    const auto delay = sat.module.getDryDelaySamples();
    for (int i = 4096; i < 8192; ++i)
        ASSERT_EQ (out[static_cast<size_t> (i)], input (i - delay)) << i;
}

// The wet chain runs stage by stage over internal chunks; a host block of one sample must hear the same,
// through a drive glide and with the colour filters on.
TEST_F (SaturatorTest, OutputDoesNotDependOnTheHostBlockLength)
{
    for (const int curve : { 1, 3 })
    {
        SCOPED_TRACE (curve);
        std::vector<float> reference;
        for (const int block : { 1, 37, 512 })
        {
            BoundModule<cvn::dsp::Saturator> s;
            s.set ("curve", static_cast<float> (curve));
            s.set ("drive", 18.0f);
            s.set ("colorOn", 1.0f);
            s.set ("amtLo", 50.0f);
            s.set ("amtHi", -40.0f);
            s.set ("postClip", 1.0f);
            s.prepare (48000.0, 512, 2);
            const auto input = [] (int i) { return trob::test::sine (220.0, 48000.0, i, 0.7f); };
            auto out = s.run (input, 2000, block);
            s.set ("drive", 30.0f);
            const auto glide = s.run (input, 2000, block);
            out.insert (out.end(), glide.begin(), glide.end());
            if (reference.empty())
                reference = out;
            for (size_t i = 0; i < out.size(); ++i)
                ASSERT_NEAR (out[i], reference[i], 1.0e-6f) << "block " << block << " sample " << i;
        }
    }
}

// With nothing to colour (colour off, or on at 0 dB) the wet path at the stream rate gives the same samples bit for
// bit however the host cuts the stream, each curve family and clip, with the drive and output ramps running from
// the first block on; and each path of a stereo stream is what a mono instance gives on that path alone.
TEST (SaturatorPlainPath, HostBlockLengthChangesNoBit)
{
    const struct { int curve, clip; bool colour; int channels; } rows[] = {
        { 1, 0, false, 2 }, { 1, 1, true, 2 }, { 3, 2, false, 2 }, { 6, 0, true, 2 }, { 7, 1, false, 1 }, { 1, 2, true, 1 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << "curve " << row.curve << " clip " << row.clip << " colour " << row.colour
                                         << " channels " << row.channels);
        constexpr int total = 3000;
        juce::Random random (3);
        juce::AudioBuffer<float> input (row.channels, total);
        for (int i = 0; i < total; ++i)
        {
            // A DC offset for the blockers to take out, under a loud noise on the left and a sine on the right.
            input.setSample (0, i, 0.3f + 1.2f * (2.0f * random.nextFloat() - 1.0f));
            if (row.channels == 2)
                input.setSample (1, i, -0.2f + 0.9f * std::sin (0.021f * static_cast<float> (i)));
        }

        const auto render = [&] (const juce::AudioBuffer<float>& in, int block)
        {
            BoundModule<cvn::dsp::Saturator> s;
            s.set ("curve", static_cast<float> (row.curve));
            s.set ("postClip", static_cast<float> (row.clip));
            s.set ("colorOn", row.colour ? 1.0f : 0.0f);
            s.set ("drive", 14.0f);
            s.set ("output", -3.0f);
            const auto channels = in.getNumChannels();
            s.module.prepare ({ 48000.0, 512, channels });
            juce::AudioBuffer<float> out;
            out.makeCopyOf (in);
            for (int start = 0; start < total; start += block)
            {
                juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), channels, start,
                                               std::min (block, total - start));
                s.module.process (view);
            }
            return out;
        };

        const auto reference = render (input, 1);
        for (const int block : { 37, 64, 100, 301, 512 })
        {
            SCOPED_TRACE (block);
            const auto out = render (input, block);
            for (int ch = 0; ch < row.channels; ++ch)
                for (int i = 0; i < total; ++i)
                    ASSERT_EQ (out.getSample (ch, i), reference.getSample (ch, i)) << ch << ":" << i;
        }
        for (int ch = 0; ch < row.channels && row.channels == 2; ++ch)
        {
            SCOPED_TRACE (testing::Message() << "mono path " << ch);
            juce::AudioBuffer<float> path (1, total);
            path.copyFrom (0, 0, input, ch, 0, total);
            const auto mono = render (path, 512);
            for (int i = 0; i < total; ++i)
                ASSERT_EQ (mono.getSample (0, i), reference.getSample (ch, i)) << i;
        }
    }
}

// Extreme settings stay finite at every stream rate and oversampling order; every curve but the
// waveshaper (which has no bound of its own) also stays within a fixed bound.
struct ExtremeCase
{
    float colorFreq, colorWidth, amount;
};

class SaturatorExtremes : public ::testing::TestWithParam<double>
{
};

TEST_P (SaturatorExtremes, FiniteAndBounded)
{
    const ExtremeCase cases[] = { { 16000.0f, 0.0f, 100.0f }, { 16000.0f, 0.0f, -100.0f }, { 30.0f, 100.0f, 100.0f } };
    const auto rate = GetParam();
    for (int order : { 0, 2 })
    {
        for (int curve = 0; curve < 8; ++curve)
        {
            for (const auto& c : cases)
            {
                SCOPED_TRACE (testing::Message() << "order " << order << " curve " << curve << " freq " << c.colorFreq
                                                 << " amount " << c.amount);
                BoundModule<cvn::dsp::Saturator> s;
                s.module.osOrder = order;
                s.module.prepare ({ rate, 512, 2 });
                s.set ("drive", 36.0f);
                s.set ("output", 24.0f);
                s.set ("curve", static_cast<float> (curve));
                s.set ("colorOn", 1.0f);
                s.set ("colorFreq", c.colorFreq);
                s.set ("colorWidth", c.colorWidth);
                s.set ("amtLo", c.amount);
                s.set ("amtHi", c.amount);
                s.set ("wsCurve", 100.0f);
                s.set ("wsDepth", 100.0f);
                s.set ("wsPeriod", 100.0f);
                s.set ("bassThresh", -50.0f);
                juce::Random random (7);
                const auto out = s.run ([&] (int i) { return 2.0f * random.nextFloat() - 1.0f
                                                             + trob::test::sine (40.0, rate, i, 2.0f); },
                                        8192);
                ASSERT_TRUE (trob::test::allFinite (out));
                // Curve at most 4, post emphasis at most +48 dB, output +24 dB.
                if (curve != cvn::dsp::Saturator::waveshaper)
                {
                    EXPECT_LT (trob::test::maxAbs (out), 16000.0f);
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, SaturatorExtremes, ::testing::ValuesIn (trob::test::kTestRates),
                          [] (const auto& testInfo) { return trob::test::numberName (testInfo.param) + "Hz"; });
} // namespace
