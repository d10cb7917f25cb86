// Disperser: section placement in both layouts, flat magnitude when fully
// wet, the notch of a half-wet mix, layout updates driven by the owner's
// control block, the envelope's retune and the fallback for a missing rate.
#include <gtest/gtest.h>

#include "ParamTree.h"
#include "TestSignals.h"
#include "dsp/Disperser.h"
#include "dsp/SVF2.h"

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

class DisperserTest : public ::testing::Test
{
protected:
    DisperserTest() { prepare (kRate); }

    void prepare (double rate)
    {
        disperser.prepare ({ rate, kBlock, 2 });
        disperser.reset();
    }

    // Level change in dB of a steady stereo sine, after the tuning and the
    // cascade have settled.
    double sineGainDb (double frequency, double rate = kRate)
    {
        const int settle = static_cast<int> (rate * 0.5);
        const int measure = static_cast<int> (rate * 0.5);
        double in = 0.0, out = 0.0;
        juce::AudioBuffer<float> buffer (2, kBlock);
        for (int start = 0; start < settle + measure; start += kBlock)
        {
            trob::test::fillSine (buffer, frequency, rate, 0.5f, start);
            disperser.process (buffer);
            if (start < settle)
                continue;
            for (int i = 0; i < kBlock; ++i)
            {
                const double x = trob::test::sine (frequency, rate, start + i, 0.5f);
                const double y = buffer.getSample (1, i);
                in += x * x;
                out += y * y;
            }
        }
        return 10.0 * std::log10 (out / in);
    }

    void runSilence (int blocks = 4)
    {
        juce::AudioBuffer<float> buffer (2, kBlock);
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            disperser.process (buffer);
        }
    }

    cvn::dsp::Disperser disperser;
};

TEST_F (DisperserTest, UnboundDefaultsPlaceFourSectionsAroundOneKilohertz)
{
    EXPECT_EQ (disperser.activeSections, 4);
    EXPECT_NEAR (disperser.spacingOct, 0.13917f, 1.0e-4f);
    EXPECT_NEAR (disperser.sectionQ, 1.45453f, 1.0e-4f);
    const float expected[] = { 865.3f, 952.9f, 1049.4f, 1155.7f };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_NEAR (disperser.sections[static_cast<size_t> (i)].cutoffHz, expected[i], 0.1f) << i;
        EXPECT_NEAR (disperser.sections[static_cast<size_t> (i)].q, 1.45453f, 1.0e-4f);
        EXPECT_EQ (disperser.sections[static_cast<size_t> (i)].mode, 6);
    }
}

TEST_F (DisperserTest, FullyWetCascadeHasFlatMagnitude)
{
    disperser.notchesOverride = 12.0f;
    for (double f : { 60.0, 400.0, 950.0, 1000.0, 1100.0, 3000.0, 12000.0 })
        EXPECT_NEAR (sineGainDb (f), 0.0, 0.01) << f;
}

TEST_F (DisperserTest, HalfWetSingleSectionNullsTheCentre)
{
    disperser.notchesOverride = 1.0f;
    disperser.dryWetOverride = 50.0f;
    disperser.centerOverride = 2000.0f;
    runSilence();
    ASSERT_EQ (disperser.activeSections, 1);
    EXPECT_EQ (disperser.sections[0].cutoffHz, 2000.0f);

    EXPECT_LT (sineGainDb (2000.0), -50.0);
    // One notch only: well away from the centre the mix is back near unity.
    for (double f : { 100.0, 250.0, 16000.0 })
        EXPECT_GT (sineGainDb (f), -1.0) << f;
    EXPECT_LT (sineGainDb (1600.0), -3.0);
    EXPECT_LT (sineGainDb (2500.0), -3.0);
}

TEST_F (DisperserTest, DryOnlyIsInputTimesOutputGain)
{
    disperser.dryWetOverride = 0.0f;
    disperser.outputOverride = 6.0f;
    juce::AudioBuffer<float> buffer (2, kBlock), input (2, kBlock);
    for (int b = 0; b < 4; ++b) // let the output ramp finish
    {
        trob::test::fillNoise (buffer);
        disperser.process (buffer);
    }
    trob::test::fillNoise (buffer);
    input.makeCopyOf (buffer);
    disperser.process (buffer);
    const float gain = std::pow (10.0f, 0.3f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < kBlock; ++i)
            ASSERT_NEAR (buffer.getSample (ch, i), input.getSample (ch, i) * gain, 1.0e-6f);
}

TEST_F (DisperserTest, RangedLayoutWithAPartialSection)
{
    disperser.rangeLowHz = 100.0f;
    disperser.rangeQ = 2.0f;
    disperser.notchesOverride = 3.5f;
    runSilence (1);
    ASSERT_EQ (disperser.activeSections, 4);
    EXPECT_EQ (disperser.lowerPartialIndex, 3);
    const float r = std::pow (10.0f, 1.0f / 2.5f); // (hi / lo)^(1 / (span - 1)), hi = 1000 Hz
    EXPECT_NEAR (disperser.sections[0].cutoffHz, 100.0f, 0.01f);
    EXPECT_NEAR (disperser.sections[1].cutoffHz, 100.0f * r, 0.05f);
    EXPECT_NEAR (disperser.sections[2].cutoffHz, 100.0f * r * r, 0.1f);
    EXPECT_NEAR (disperser.sections[3].cutoffHz, 100.0f * r * r * r, 0.2f);
    EXPECT_GT (disperser.sections[3].cutoffHz, 1000.0f);
    EXPECT_EQ (disperser.sections[0].q, 2.0f);

    disperser.notchesOverride = 4.0f;
    runSilence (1);
    EXPECT_EQ (disperser.lowerPartialIndex, -1);
    EXPECT_NEAR (disperser.sections[3].cutoffHz, 1000.0f, 0.1f);

    // A change of the ranged Q alone reaches the sections.
    disperser.rangeQ = 3.0f;
    runSilence (1);
    EXPECT_EQ (disperser.sectionQ, 3.0f);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (disperser.sections[static_cast<size_t> (i)].q, 3.0f) << i;

    // The upper group is clamped to 71 sections, leaving room for one below.
    disperser.upperCount = 71.5f;
    disperser.rangePeakQ = 6.0f;
    runSilence (1);
    EXPECT_EQ (disperser.upperWhole, 71);
    EXPECT_EQ (disperser.lowerWhole, 1);
    EXPECT_EQ (disperser.activeSections, 72);
    EXPECT_TRUE (std::isfinite (disperser.sections[71].cutoffHz));
    EXPECT_LE (disperser.sections[71].cutoffHz, 0.49f * static_cast<float> (kRate));
    EXPECT_GT (disperser.sections[71].q, disperser.sections[1].q);
}

TEST_F (DisperserTest, GrowingTheCountClearsJoiningSectionsOnly)
{
    disperser.notchesOverride = 2.0f;
    juce::AudioBuffer<float> buffer (2, kBlock);
    trob::test::fillNoise (buffer);
    disperser.notchesOverride = 6.0f;
    disperser.process (buffer);
    disperser.notchesOverride = 2.0f;
    // Leaving sections fade out over a few blocks, then stop.
    for (int b = 0; b < 8; ++b)
        disperser.process (buffer);
    ASSERT_EQ (disperser.activeSections, 2);
    ASSERT_EQ (disperser.runSections, 2);
    // Sections 2 to 5 left the cascade with signal in their states.
    EXPECT_NE (disperser.sections[4].states[0], 0.0f);

    disperser.notchesOverride = 6.0f;
    disperser.updateSections();
    for (int i = 2; i < 6; ++i)
        for (float s : disperser.sections[static_cast<size_t> (i)].states)
            EXPECT_EQ (s, 0.0f) << i;
    EXPECT_NE (disperser.sections[0].states[0], 0.0f);
}

TEST_F (DisperserTest, EnvelopeRaisesTheCentreAfterEightyThreeChunks)
{
    disperser.envDepthOct = 3.5f;
    juce::AudioBuffer<float> chunk (2, 32);
    for (int c = 0; c < 82; ++c)
    {
        chunk.clear();
        chunk.setSample (0, 5, 1.0f);
        chunk.setSample (1, 5, -1.0f);
        disperser.process (chunk);
    }
    EXPECT_LT (disperser.envLevel, 0.25f);
    chunk.clear();
    chunk.setSample (0, 5, 1.0f);
    chunk.setSample (1, 5, 1.0f);
    disperser.process (chunk);
    EXPECT_GE (disperser.envLevel, 0.25f);
    EXPECT_NEAR (disperser.lastAppliedCenter, 1000.0f * std::exp2 (3.5f), 0.5f);
}

TEST_F (DisperserTest, NonPositiveRateFallsBackAndStaysFinite)
{
    prepare (0.0);
    EXPECT_EQ (disperser.sections[0].sampleRate, 44100.0);
    EXPECT_GT (disperser.attackCoef, 0.0f);
    EXPECT_LT (disperser.attackCoef, 1.0f);
    disperser.centerOverride = 30000.0f;
    disperser.envAttackMs = 3.0f;
    juce::AudioBuffer<float> buffer (2, kBlock);
    trob::test::fillNoise (buffer);
    disperser.process (buffer);
    EXPECT_TRUE (trob::test::allFinite (buffer));
    for (int i = 0; i < disperser.activeSections; ++i)
        EXPECT_LE (disperser.sections[static_cast<size_t> (i)].cutoffHz, 0.49f * 44100.0f);
}

TEST_F (DisperserTest, RangeAtTheTopKeepsEverySectionBelowTheLimit)
{
    // A range whose low edge and Q-rise start sit above the top frequency.
    disperser.rangeLowHz = 30000.0f;
    disperser.rangeMidHz = 24000.0f;
    disperser.rangeQ = 1.0f;
    disperser.rangePeakQ = 3.0f;
    disperser.upperCount = 3.0f;
    disperser.notchesOverride = 2.0f;
    juce::AudioBuffer<float> buffer (2, kBlock);
    for (int b = 0; b < 8; ++b)
    {
        trob::test::fillNoise (buffer);
        disperser.process (buffer);
    }
    ASSERT_EQ (disperser.activeSections, 5);
    for (int i = 0; i < disperser.activeSections; ++i)
        EXPECT_LE (disperser.sections[static_cast<size_t> (i)].cutoffHz, 0.49f * static_cast<float> (kRate)) << i;
    EXPECT_TRUE (trob::test::allFinite (buffer));
    EXPECT_LT (buffer.getMagnitude (0, kBlock), 4.0f);
}

TEST_F (DisperserTest, SilenceInSilenceOutAndMonoBuffers)
{
    disperser.notchesOverride = 42.0f;
    runSilence (8);
    juce::AudioBuffer<float> buffer (2, kBlock);
    buffer.clear();
    disperser.process (buffer);
    EXPECT_EQ (buffer.getMagnitude (0, kBlock), 0.0f);

    juce::AudioBuffer<float> mono (1, kBlock), input;
    trob::test::fillNoise (mono);
    input.makeCopyOf (mono);
    disperser.dryWetOverride = 0.0f;
    disperser.outputOverride = -999.5f; // unset: the output parameter's default, 0 dB
    for (int b = 0; b < 4; ++b)
        disperser.process (mono);
    trob::test::fillNoise (mono);
    disperser.process (mono);
    for (int i = 0; i < kBlock; ++i)
        ASSERT_FLOAT_EQ (mono.getSample (0, i), input.getSample (0, i));
}

// A cascade spread to the top of a 192 kHz stream, prepared again at 48 kHz:
// every section stands on a tuning below the new Nyquist, at once, and the
// output stays at the input's level.
TEST_F (DisperserTest, PreparedAgainAtASlowerRateStandsOnTuningsBelowNyquist)
{
    disperser.notchesOverride = 42.0f;
    disperser.centerOverride = 18500.0f;
    disperser.spreadOverride = 100.0f;
    prepare (192000.0);
    juce::Random random (5);
    juce::AudioBuffer<float> buffer (2, kBlock);
    for (int block = 0; block < 8; ++block)
    {
        trob::test::fillNoise (buffer, random, 0.5f);
        disperser.process (buffer);
    }
    ASSERT_GT (disperser.sections[41].cutoffHz, 0.49f * 96000.0f) << "the top sections sit above 48 kHz";

    prepare (48000.0);
    for (const auto& section : disperser.sections)
    {
        EXPECT_LE (section.cutoffHz, 0.49f * 48000.0f);
        EXPECT_GT (section.gGlide.current, 0.0f) << section.cutoffHz << " Hz";
        EXPECT_FALSE (section.isSmoothing()) << section.cutoffHz << " Hz";
    }
    trob::test::OutputWatch watch;
    for (int block = 0; block < 8; ++block)
    {
        trob::test::fillNoise (buffer, random, 0.5f);
        disperser.process (buffer);
        watch.add (buffer);
    }
    EXPECT_EQ (watch.fault(), "");
    EXPECT_LT (watch.peak(), 8.0f) << "an all-pass cascade keeps noise near its level";
}

// The owner's envelope times hold at the new rate too, even when the owner
// writes the same times as before the preparation.
TEST_F (DisperserTest, PreparedAgainKeepsTheOwnersEnvelopeTimes)
{
    disperser.envAttackMs = 50.0f;
    disperser.envReleaseMs = 1000.0f;
    juce::AudioBuffer<float> buffer (2, kBlock);
    for (const double rate : { 48000.0, 96000.0, 22050.0 })
    {
        SCOPED_TRACE (rate);
        prepare (rate);
        buffer.clear();
        disperser.process (buffer);
        EXPECT_FLOAT_EQ (disperser.attackCoef, std::exp (-1.0f / static_cast<float> (50.0 * 0.001 * rate)));
        EXPECT_FLOAT_EQ (disperser.releaseCoef, std::exp (-1.0f / static_cast<float> (1000.0 * 0.001 * rate)));
    }
}

TEST (Disperser, BoundParametersAndTables)
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    cvn::dsp::Disperser::addParams (layout, "dispz_");
    trob::test::TreeOwner owner;
    juce::AudioProcessorValueTreeState tree (owner, nullptr, "T", std::move (layout));
    cvn::dsp::Disperser disperser;
    disperser.bind (tree, "dispz_");
    trob::test::setParam (tree, "dispz_notches", 2.0f);
    trob::test::setParam (tree, "dispz_spread", 50.0f);
    disperser.prepare ({ kRate, kBlock, 2 });
    EXPECT_EQ (disperser.activeSections, 2);
    EXPECT_NEAR (disperser.spacingOct, 2.112f, 1.0e-4f);
    EXPECT_NEAR (disperser.sections[1].cutoffHz / disperser.sections[0].cutoffHz, std::exp2 (2.112f), 1.0e-3f);

    // The owner's override wins over the bound value.
    disperser.notchesOverride = 42.0f;
    disperser.updateSections();
    EXPECT_EQ (disperser.activeSections, 42);
    EXPECT_NEAR (disperser.sectionQ, 4.19f, 0.01f);

    EXPECT_FLOAT_EQ (cvn::dsp::Disperser::spreadSpanMultiplier (0.138f), 0.055f);
    EXPECT_FLOAT_EQ (cvn::dsp::Disperser::spreadQMultiplier (0.0f), 2.8f);
    EXPECT_FLOAT_EQ (cvn::dsp::Disperser::spreadQMultiplier (2.0f), 0.25f);
    EXPECT_EQ (cvn::dsp::Disperser::describeParams ("dispz_")[1].id, "dispz_center");
}
} // namespace

namespace
{
// The cascade against its definition: one frame at a time through every
// section, each the library's stereo all-pass filter, here with a retune that
// makes the sections glide for a while and then settle, with the portable and
// with the widest kernels.
TEST (DisperserCascade, MatchesOneFrameAtATimeThroughEverySection)
{
    for (const bool baseline : { false, true })
    {
        SCOPED_TRACE (baseline ? "baseline kernels" : "widest kernels");
        cvn::dsp::svfdetail::useBaselineKernels (baseline);
        cvn::dsp::disperserdetail::useBaselineKernel (baseline);
        cvn::dsp::Disperser disperser;
        disperser.notchesOverride = 24.0f;
        disperser.centerOverride = 900.0f;
        disperser.dryWetOverride = 100.0f;
        disperser.outputOverride = 0.0f;
        disperser.prepare ({ kRate, kBlock, 2 });
        disperser.reset();
        ASSERT_EQ (disperser.activeSections, 24);
        // Prepared at the filter's own defaults, then tuned as the disperser's
        // preparation tunes its sections: they start out gliding.
        std::array<cvn::dsp::SVF2, 24> reference;
        for (int s = 0; s < 24; ++s)
        {
            auto& r = reference[static_cast<size_t> (s)];
            r.mode = cvn::dsp::SVF::Mode::Allpass;
            r.prepare (kRate);
            r.cutoffHz = disperser.sections[static_cast<size_t> (s)].cutoffHz;
            r.q = disperser.sections[static_cast<size_t> (s)].q;
            r.recomputeTargets();
        }

        juce::Random random (99);
        juce::AudioBuffer<float> buffer (2, kBlock);
        for (int b = 0; b < 12; ++b)
        {
            if (b == 3)
            {
                disperser.centerOverride = 2500.0f;
                disperser.updateSections();
                disperser.applyCenter (2500.0f);
                for (int s = 0; s < 24; ++s)
                {
                    auto& r = reference[static_cast<size_t> (s)];
                    r.cutoffHz = disperser.sections[static_cast<size_t> (s)].cutoffHz;
                    r.q = disperser.sections[static_cast<size_t> (s)].q;
                    r.recomputeTargets();
                }
            }
            // Blocks of different lengths, so spans and slices fall anywhere.
            const int n = b % 3 == 0 ? kBlock : 37 + 113 * b % 400;
            buffer.setSize (2, n, false, false, true);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (c, i, 0.5f * (2.0f * random.nextFloat() - 1.0f));
            juce::AudioBuffer<float> input (buffer);
            disperser.process (buffer);
            for (int i = 0; i < n; ++i)
            {
                cvn::dsp::SVF2::Frame frame { input.getSample (0, i), input.getSample (1, i) };
                for (int s = 0; s < 24; ++s)
                    frame = reference[static_cast<size_t> (s)].processSample (frame);
                ASSERT_EQ (buffer.getSample (0, i), frame.left) << "block " << b << " sample " << i;
                ASSERT_EQ (buffer.getSample (1, i), frame.right) << "block " << b << " sample " << i;
            }
        }
    }
    cvn::dsp::svfdetail::useBaselineKernels (false);
    cvn::dsp::disperserdetail::useBaselineKernel (false);
}
} // namespace

namespace
{
// Layouts the DISP stage runs: the low band's (sections from 70 Hz, one Q)
// and the high band's (Q rising to 40 over an upper group, so Q glides too),
// and centred ones of a dozen and of four sections.
struct RetuneCase
{
    const char* name;
    float notches, centreHz, rangeLowHz, rangePeakQ, rangeMidHz, rangeCurve, upperCount;
};

constexpr RetuneCase kRetuneCases[] = {
    { "low band", 28.35f, 1500.0f, 70.0f, 0.0f, 500.0f, 2.0f, 0.0f },
    { "high band", 28.35f, 1500.0f, 500.0f, 40.0f, 500.0f, 2.5f, 31.18f },
    { "centred", 13.0f, 900.0f, 0.0f, 0.0f, 500.0f, 2.0f, 0.0f },
    { "four centred", 4.0f, 1000.0f, 0.0f, 0.0f, 500.0f, 2.0f, 0.0f },
};

void setUpRetuning (cvn::dsp::Disperser& d, const RetuneCase& c)
{
    d.notchesOverride = c.notches;
    d.centerOverride = c.centreHz;
    d.spreadOverride = 29.92f;
    d.dryWetOverride = 100.0f;
    d.outputOverride = 0.0f;
    d.spacingScale = 1.3f;
    d.envDepthOct = 3.5f;
    d.rangeLowHz = c.rangeLowHz;
    d.rangeQ = c.rangeLowHz > 0.0f ? 1.0f : 0.0f;
    d.rangePeakQ = c.rangePeakQ;
    d.rangeMidHz = c.rangeMidHz;
    d.rangeCurve = c.rangeCurve;
    d.upperCount = c.upperCount;
}

// Noise whose level moves from block to block: loud stretches hold the
// envelope at its top (no retunes, so the sections settle), quiet ones let
// it fall (a retune every chunk), and some cross the top now and then.
float blockLevel (int block) { return (block / 3) % 3 == 0 ? 0.9f : ((block / 3) % 3 == 1 ? 0.05f : 0.4f); }

// Block lengths from one sample to beyond a slice, odd ones mostly.
int blockLength (int block)
{
    constexpr int lengths[] = { 512, 37, 1, 263, 700, 31, 33, 129, 1500, 95, 64, 451 };
    return lengths[block % 12];
}

// The envelope's retunes against the definition: one frame at a time through
// every section, each the library's stereo all-pass filter, retuned at the
// end of every 32-sample chunk whose envelope moves the centre.
TEST (DisperserCascade, EnvelopeRetunesMatchOneFrameAtATime)
{
    for (const auto& c : kRetuneCases)
        for (const bool baseline : { false, true })
        {
            SCOPED_TRACE (std::string (c.name) + (baseline ? ", baseline kernels" : ", widest kernels"));
            cvn::dsp::svfdetail::useBaselineKernels (baseline);
            cvn::dsp::disperserdetail::useBaselineKernel (baseline);
            cvn::dsp::Disperser disperser, tuner;
            for (auto* d : { &disperser, &tuner })
            {
                setUpRetuning (*d, c);
                d->prepare ({ kRate, kBlock, 2 });
                d->reset();
            }
            const int count = disperser.activeSections;
            ASSERT_GE (count, 4);

            std::vector<cvn::dsp::SVF2> reference (static_cast<size_t> (count));
            auto retuneReference = [&]
            {
                for (int s = 0; s < count; ++s)
                {
                    auto& r = reference[static_cast<size_t> (s)];
                    r.cutoffHz = tuner.sections[static_cast<size_t> (s)].cutoffHz;
                    r.q = tuner.sections[static_cast<size_t> (s)].q;
                    r.recomputeTargets();
                }
            };
            for (auto& r : reference)
            {
                r.mode = cvn::dsp::SVF::Mode::Allpass;
                r.prepare (kRate);
            }
            retuneReference();

            // The envelope as the module defines it: a follower's coefficients once per chunk on the chunk's peak.
            const float attack = std::exp (-1.0f / static_cast<float> (6.0f * 0.001 * kRate));
            const float release = std::exp (-1.0f / static_cast<float> (200.0f * 0.001 * kRate));
            float envLevel = 0.0f, chunkPeak = 0.0f;
            int chunkFill = 0, retunes = 0, heldChunks = 0;

            juce::Random random (7);
            juce::AudioBuffer<float> buffer;
            for (int b = 0; b < 36; ++b)
            {
                const int n = blockLength (b);
                buffer.setSize (2, n, false, false, true);
                trob::test::fillNoise (buffer, random, blockLevel (b));
                juce::AudioBuffer<float> input (buffer);
                disperser.process (buffer);
                for (int i = 0; i < n; ++i)
                {
                    const float l = input.getSample (0, i), r = input.getSample (1, i);
                    cvn::dsp::SVF2::Frame frame { l, r };
                    for (auto& section : reference)
                        frame = section.processSample (frame);
                    ASSERT_EQ (buffer.getSample (0, i), frame.left) << "block " << b << " sample " << i;
                    ASSERT_EQ (buffer.getSample (1, i), frame.right) << "block " << b << " sample " << i;

                    chunkPeak = std::max (chunkPeak, (std::abs (l) + std::abs (r)) * 0.5f);
                    if (++chunkFill < 32)
                        continue;
                    envLevel = chunkPeak + (envLevel - chunkPeak) * (chunkPeak > envLevel ? attack : release);
                    chunkPeak = 0.0f;
                    chunkFill = 0;
                    const float centre = c.centreHz * std::exp2 (juce::jlimit (0.0f, 1.0f, 4.0f * envLevel) * 3.5f);
                    if (std::abs (centre - tuner.lastAppliedCenter) < 0.01f)
                    {
                        ++heldChunks;
                        continue;
                    }
                    ++retunes;
                    tuner.applyCenter (centre);
                    retuneReference();
                }
            }
            // Both kinds of stretch came up.
            EXPECT_GT (retunes, 100);
            EXPECT_GT (heldChunks, 50);
        }
    cvn::dsp::svfdetail::useBaselineKernels (false);
    cvn::dsp::disperserdetail::useBaselineKernel (false);
}

// Sections fading in and out against their definition: one frame at a time
// through every section that passes signal, each the library's stereo
// all-pass filter, its output mixed in by the section's share, the share
// moved a step a sample first; a leaving section whose share has run out
// passes its input on untouched. The count rises as the module's settings
// arrive in the first block, falls while sections still fade in, rises while
// others fade out, and drops to one section and comes back, over odd block
// lengths, in both layouts, with the portable and with the widest kernels.
TEST (DisperserCascade, FadingSectionsMatchOneFrameAtATime)
{
    struct Step
    {
        int block;
        float notches;
    };
    constexpr Step kSteps[] = { { 0, 40.0f }, { 4, 13.0f }, { 7, 30.0f }, { 13, 1.0f }, { 18, 42.0f } };
    for (const auto& c : { kRetuneCases[2], kRetuneCases[0] })
        for (const bool baseline : { false, true })
        {
            SCOPED_TRACE (std::string (c.name) + (baseline ? ", baseline kernels" : ", widest kernels"));
            cvn::dsp::svfdetail::useBaselineKernels (baseline);
            cvn::dsp::disperserdetail::useBaselineKernel (baseline);
            cvn::dsp::Disperser disperser, tuner;
            for (auto* d : { &disperser, &tuner })
            {
                setUpRetuning (*d, c);
                d->envDepthOct = 0.0f;
                d->notchesOverride = 4.0f;
                d->prepare ({ kRate, kBlock, 2 });
                d->reset();
            }
            constexpr int kMax = cvn::dsp::Disperser::kMaxSections;
            std::vector<cvn::dsp::SVF2> reference (kMax);
            std::vector<float> share (kMax, 0.0f);
            for (auto& r : reference)
            {
                r.mode = cvn::dsp::SVF::Mode::Allpass;
                r.prepare (kRate);
            }
            auto retuneReference = [&]
            {
                for (int s = 0; s < tuner.activeSections; ++s)
                {
                    auto& r = reference[static_cast<size_t> (s)];
                    r.cutoffHz = tuner.sections[static_cast<size_t> (s)].cutoffHz;
                    r.q = tuner.sections[static_cast<size_t> (s)].q;
                    r.recomputeTargets();
                }
            };
            retuneReference();
            for (int s = 0; s < tuner.activeSections; ++s)
                share[static_cast<size_t> (s)] = 1.0f;
            const float step = disperser.mixStep;

            juce::Random random (23);
            juce::AudioBuffer<float> buffer;
            int fadingFrames = 0;
            for (int b = 0; b < 26; ++b)
            {
                for (const auto& st : kSteps)
                    if (st.block == b)
                    {
                        disperser.notchesOverride = tuner.notchesOverride = st.notches;
                        const int before = tuner.activeSections;
                        tuner.updateSections();
                        // Joining sections start from silence unless they still fade out.
                        for (int s = before; s < tuner.activeSections; ++s)
                            if (share[static_cast<size_t> (s)] <= 0.0f)
                                reference[static_cast<size_t> (s)].clear();
                        tuner.applyCenter (c.centreHz);
                        retuneReference();
                    }
                const int active = tuner.activeSections;

                const int n = blockLength (b);
                buffer.setSize (2, n, false, false, true);
                trob::test::fillNoise (buffer, random, 0.5f);
                juce::AudioBuffer<float> input (buffer);
                disperser.process (buffer);
                ASSERT_EQ (disperser.activeSections, active);
                for (int i = 0; i < n; ++i)
                {
                    cvn::dsp::SVF2::Frame frame { input.getSample (0, i), input.getSample (1, i) };
                    bool fading = false;
                    for (int s = 0; s < kMax; ++s)
                    {
                        float& mix = share[static_cast<size_t> (s)];
                        const bool joining = s < active;
                        if (! joining && mix <= 0.0f)
                            continue;
                        const auto out = reference[static_cast<size_t> (s)].processSample (frame);
                        mix = joining ? juce::jmin (1.0f, mix + step) : juce::jmax (0.0f, mix - step);
                        fading = fading || mix < 1.0f;
                        if (mix >= 1.0f)
                            frame = out;
                        else
                            frame = { frame.left + mix * (out.left - frame.left),
                                      frame.right + mix * (out.right - frame.right) };
                    }
                    fadingFrames += fading ? 1 : 0;
                    ASSERT_EQ (buffer.getSample (0, i), frame.left) << "block " << b << " sample " << i;
                    ASSERT_EQ (buffer.getSample (1, i), frame.right) << "block " << b << " sample " << i;
                }
            }
            // Most of the run had sections fading.
            EXPECT_GT (fadingFrames, 6000);
        }
    cvn::dsp::svfdetail::useBaselineKernels (false);
    cvn::dsp::disperserdetail::useBaselineKernel (false);
}

// However the host cuts the stream, the output is the same: one sample a
// block (every retune handed to the sections between spans) against long and
// odd blocks (retunes reaching the sections inside the gliding lanes), through
// a change of the section count that fades sections in and out.
TEST (DisperserCascade, HostBlockLengthsLeaveTheOutputAlone)
{
    for (const auto& c : kRetuneCases)
    {
        SCOPED_TRACE (c.name);
        cvn::dsp::Disperser bySample, byBlock;
        for (auto* d : { &bySample, &byBlock })
        {
            setUpRetuning (*d, c);
            d->dryWetOverride = 80.0f;
            d->outputOverride = -2.5f;
            d->prepare ({ kRate, kBlock, 2 });
            d->reset();
        }
        juce::Random random (11);
        juce::AudioBuffer<float> buffer, one (2, 1);
        for (int b = 0; b < 30; ++b)
        {
            if (b == 10 || b == 20)
                for (auto* d : { &bySample, &byBlock })
                    d->notchesOverride = b == 10 ? c.notches - 7.5f : c.notches;
            const int n = blockLength (b);
            buffer.setSize (2, n, false, false, true);
            trob::test::fillNoise (buffer, random, blockLevel (b));
            juce::AudioBuffer<float> expected (buffer);
            for (int i = 0; i < n; ++i)
            {
                one.setSample (0, 0, expected.getSample (0, i));
                one.setSample (1, 0, expected.getSample (1, i));
                bySample.process (one);
                expected.setSample (0, i, one.getSample (0, 0));
                expected.setSample (1, i, one.getSample (1, 0));
            }
            byBlock.process (buffer);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ (buffer.getSample (ch, i), expected.getSample (ch, i))
                        << "block " << b << " channel " << ch << " sample " << i;
        }
    }
}
} // namespace
