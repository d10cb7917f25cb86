// Transient shaper: untouched audio at amount 0, the steady-state gain offset,
// the attack boost and cut on a click, and the speed-dependent release, which
// follows the speed control whatever came before.
#include <gtest/gtest.h>

#include "ParamTree.h"
#include "TestSignals.h"
#include "dsp/TransientShaper.h"
#include "TestNames.h"

#include <functional>

namespace
{
// The expected numbers in these tests are worked out for this rate. The 1221-sample window, the
// 24000-sample history and the release coefficients all change with it, so a new rate needs new
// expectations.
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

juce::AudioProcessorValueTreeState::ParameterLayout hostLayout()
{
    // The engine declares these two host IDs itself; the module's own
    // registration under the "ts_" prefix yields the same IDs.
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    cvn::dsp::TransientShaper::addParams (layout, "ts_");
    return layout;
}

// Bound to the two host IDs, with the engine's boost depth, prepared.
void bindAsTheEngineDoes (cvn::dsp::TransientShaper& shaper, juce::AudioProcessorValueTreeState& tree)
{
    // Binding comes first so that the recalculation and the preparation below already work from
    // the tree's speed and amount.
    shaper.bind (tree, juce::String ("ts_amount"), juce::String ("ts_speed"));
    // 30 dB is a gain of 10^(30/20), about 31.62, which the click test expects at amount 100 %.
    // The cut has its own depth: amount -100 % ends at 0.125, about -18.06 dB.
    shaper.boostDepthDb = 30.0f;
    shaper.recalcCoeffs();
    shaper.prepare ({ kRate, kBlock, 2 });
}

// GoogleTest builds a new fixture for each test, so every test starts at the default amount and
// speed with a freshly prepared shaper. Tests that loop over several settings share one shaper and
// have to clear its state themselves.
class TransientShaperTest : public ::testing::Test
{
protected:
    TransientShaperTest() { bindAsTheEngineDoes (shaper, tree); }

    void set (const char* id, float value) { trob::test::setParam (tree, id, value); }

    // Runs a stereo sine through the shaper block by block and returns the
    // output/input level in dB over the last half second.
    double steadySineGainDb (float amplitude = 0.5f)
    {
        const int total = static_cast<int> (kRate); // one second
        // The first half second is left out of the sums, so the onset of the sine, which counts as
        // a transient, has died away before measuring starts.
        const int measureFrom = total / 2;
        double in = 0.0, out = 0.0;
        juce::AudioBuffer<float> buffer (2, kBlock);
        // 48000 / 512 is 93.75, so 94 blocks run and the last one ends at sample 48128. The
        // samples past the full second are measured too, which does no harm because both sums
        // cover the same range.
        for (int start = 0; start < total; start += kBlock)
        {
            // The start index keeps the sine's phase continuous from block to block. Restarting it
            // in each block could put a jump at the seams, and the shaper would answer that as a
            // new attack.
            trob::test::fillSine (buffer, 1000.0, kRate, amplitude, start);
            shaper.process (buffer);
            for (int i = 0; i < kBlock; ++i)
            {
                if (start + i < measureFrom)
                    continue;
                // The buffer was processed in place, so the input sample is computed again from
                // its index.
                const double x = trob::test::sine (1000.0, kRate, start + i, amplitude);
                const double y = buffer.getSample (0, i);
                in += x * x;
                out += y * y;
                // Both channels carry the same sine, so any difference here means they were not
                // given the same gain.
                EXPECT_EQ (buffer.getSample (0, i), buffer.getSample (1, i));
            }
        }
        // These are sums of squares, hence 10 and not 20 in front of the logarithm. An out/in
        // ratio of 1.104 gives about 0.43 dB.
        return 10.0 * std::log10 (out / in);
    }

    // The declaration order matters: the tree is built on the owner, and the constructor binds the
    // shaper to the tree. Destruction runs the other way, so the shaper goes first and the owner
    // last.
    trob::test::TreeOwner owner;
    juce::AudioProcessorValueTreeState tree { owner, nullptr, "T", hostLayout() };
    cvn::dsp::TransientShaper shaper;
};

TEST_F (TransientShaperTest, AmountZeroAndBypassLeaveAudioBitIdentical)
{
    // Processing overwrites the buffer, so the copy is the only record of the noise that went in.
    juce::AudioBuffer<float> buffer (2, kBlock), input (2, kBlock);
    trob::test::fillNoise (buffer);
    input.makeCopyOf (buffer);

    shaper.process (buffer); // amount defaults to 0
    set ("ts_amount", 80.0f);
    // The amount is now 80 %, so only the bypass can keep this second pass from changing the
    // audio. The one comparison below covers both passes, since neither may alter a bit.
    shaper.bypassed = true;
    shaper.process (buffer);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < kBlock; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), input.getSample (ch, i));
    // Neither resting pass may prime the detector. It is primed by the first block that is really
    // shaped, which the last pass checks.
    EXPECT_FALSE (shaper.primed);

    shaper.bypassed = false;
    shaper.process (buffer);
    EXPECT_TRUE (shaper.primed);
    EXPECT_TRUE (trob::test::allFinite (buffer));
}

TEST_F (TransientShaperTest, UnpreparedInstanceLeavesAudioUntouched)
{
    cvn::dsp::TransientShaper fresh;
    // With a non-zero amount, the untouched output has to come from the missing preparation and
    // not from amount 0.
    fresh.unboundAmountPct = 100.0f;
    juce::AudioBuffer<float> buffer (2, kBlock), input (2, kBlock);
    trob::test::fillNoise (buffer);
    input.makeCopyOf (buffer);
    fresh.process (buffer);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < kBlock; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), input.getSample (ch, i));
}

struct SteadyCase
{
    float amount, boostDepthDb, expectedDb;
};

// GoogleTest finds this by argument-dependent lookup and prints it when a case fails. Without it
// the report would show the raw bytes of the struct.
void PrintTo (const SteadyCase& c, std::ostream* os)
{
    *os << "amount " << c.amount << " %, boost depth " << c.boostDepthDb << " dB -> " << c.expectedDb << " dB";
}

class TransientShaperSteady : public TransientShaperTest, public ::testing::WithParamInterface<SteadyCase>
{
};

TEST_P (TransientShaperSteady, SteadySineGetsOnlyTheFloorStrengthOffset)
{
    const auto c = GetParam();
    // The fixture has already prepared the shaper with 30 dB. The new depth must work without
    // another recalculation, or the case with depth 0 would still measure 0.43 dB.
    shaper.boostDepthDb = c.boostDepthDb;
    set ("ts_amount", c.amount);
    EXPECT_NEAR (steadySineGainDb(), c.expectedDb, 0.003);
}

// A steady tone keeps a strength of about 0.014356, and the offset is that share of the depth:
// 0.014356 × 30 = 0.43 dB for the boost, 0.014356 × -18.06 = -0.26 dB for the cut. With no boost
// depth set, the boost mirrors the cut at +0.26 dB. Half the amount gives half the decibels,
// 0.215.
INSTANTIATE_TEST_SUITE_P (Gains, TransientShaperSteady,
                          ::testing::Values (SteadyCase { 100.0f, 30.0f, 0.43f },   // boost depth
                                             SteadyCase { -100.0f, 30.0f, -0.26f }, // cut depth
                                             SteadyCase { 100.0f, 0.0f, 0.26f },    // no boost depth set
                                             SteadyCase { 50.0f, 30.0f, 0.215f }),
                          [] (const auto& testInfo)
                          {
                              // Amount 100 occurs twice, so the depth has to be part of the name:
                              // GoogleTest rejects duplicate names within a suite.
                              return trob::test::caseName ("amount" + trob::test::numberName (testInfo.param.amount),
                                                           "depth" + trob::test::numberName (testInfo.param.boostDepthDb) + "dB");
                          });

TEST_F (TransientShaperTest, ClickAfterSilenceGetsTheFullDepth)
{
    for (const auto& [amount, expectedGain] : { std::pair { 100.0f, 31.6227766f }, std::pair { -100.0f, 0.125f } })
    {
        set ("ts_amount", amount);
        // Without the reset, the second amount would start with the first click still in the
        // detector's memory, and the click would no longer follow silence.
        shaper.reset();
        juce::AudioBuffer<float> buffer (2, kBlock);
        buffer.clear();
        buffer.setSample (0, 200, 0.5f);
        // The channels carry opposite signs and would cancel if summed, so the full gain is only
        // reached if the detector does not listen to a plain mono sum.
        buffer.setSample (1, 200, -0.5f);
        shaper.process (buffer);
        // The tolerance is relative, 0.01 % of the expected gain: about 0.003 for the boost and
        // 0.0000125 for the cut.
        EXPECT_NEAR (buffer.getSample (0, 200) / 0.5f, expectedGain, expectedGain * 1.0e-4f) << amount;
        EXPECT_NEAR (buffer.getSample (1, 200) / -0.5f, expectedGain, expectedGain * 1.0e-4f) << amount;
    }
}

TEST_F (TransientShaperTest, SilenceStaysSilentAndFinite)
{
    set ("ts_amount", 100.0f);
    juce::AudioBuffer<float> buffer (2, kBlock);
    for (int b = 0; b < 20; ++b)
    {
        buffer.clear();
        shaper.process (buffer);
        ASSERT_EQ (buffer.getMagnitude (0, kBlock), 0.0f);
    }
    // The level is kept in dB, and the logarithm of zero is minus infinity. One such value would
    // stay in a running average for good, so the 10240 silent samples must leave it finite.
    EXPECT_TRUE (std::isfinite (shaper.slowDb));
}

TEST_F (TransientShaperTest, CoefficientsAt48kHz)
{
    // The release value further down follows exp(-1 / (tau × rate)): at the default speed of 100
    // %, tau is 39.535 ms or about 1897.7 samples, which gives 0.999473.
    EXPECT_NEAR (shaper.envAttackCoeff, 0.870325f, 1.0e-6f);
    EXPECT_NEAR (shaper.envReleaseCoeff, 0.870325f, 1.0e-6f);
    EXPECT_EQ (shaper.windowLength, 1221);
    EXPECT_EQ (shaper.history.size(), 24000u);
    EXPECT_NEAR (shaper.transientReleaseCoeff, 0.999473f, 1.0e-6f);

    // A speed change reaches the release at the next processed block.
    set ("ts_amount", 50.0f);
    juce::AudioBuffer<float> buffer (2, kBlock);
    // Speed divides the time constant: 20 % makes it 197.675 ms and the coefficient 0.999895, 500
    // % makes it 7.907 ms and 0.997369.
    for (const auto& [speed, coeff] : { std::pair { 20.0f, 0.999895f }, std::pair { 500.0f, 0.997369f } })
    {
        set ("ts_speed", speed);
        trob::test::fillNoise (buffer, 0.1f);
        shaper.process (buffer);
        EXPECT_NEAR (shaper.transientReleaseCoeff, coeff, 1.0e-6f) << speed;
    }

    cvn::dsp::TransientShaper at44;
    at44.prepare ({ 44100.0, kBlock, 2 });
    EXPECT_EQ (at44.windowLength, 1121);
    cvn::dsp::TransientShaper noRate;
    // A rate of zero would put a division by zero into every time constant, so preparation falls
    // back to 48000 Hz.
    noRate.prepare ({ 0.0, 0, 0 });
    EXPECT_EQ (noRate.sampleRate, 48000.0);
}

TEST_F (TransientShaperTest, StrengthDecaysAtTheSpeedTimeConstant)
{
    // After a click the strength falls back towards its floor with a time
    // constant of 3953.5 ms / speed; measure it from the gain in dB.
    for (const auto& [speed, tauMs] : { std::pair { 100.0f, 39.535 }, std::pair { 20.0f, 197.675 } })
    {
        set ("ts_amount", 100.0f);
        set ("ts_speed", speed);
        shaper.reset();
        const int length = static_cast<int> (kRate);
        juce::AudioBuffer<float> buffer (1, length);
        buffer.clear();
        // A loud click, then a quiet steady tone well above the level gate.
        buffer.setSample (0, 1000, 1.0f);
        for (int i = 1001; i < length; ++i)
            buffer.setSample (0, i, 0.1f);
        juce::AudioBuffer<float> input;
        input.makeCopyOf (buffer);
        shaper.process (buffer);

        // The gain is read as output over input, so it only makes sense from the click at sample
        // 1000 on. The samples before it are zero.
        const auto gainDb = [&] (int i) { return trob::test::toDb (buffer.getSample (0, i) / input.getSample (0, i)); };
        // Speed 100 % gives 1897 samples and speed 20 % gives 9488, so the later reading point,
        // 3400 + 9488, still lies well inside the one-second buffer.
        const int tauSamples = static_cast<int> (tauMs * 0.001 * kRate);
        const int from = 1000 + 2400; // after the window has passed the click
        // The gain falls towards this floor of about 0.43 dB and not towards 0 dB. It has to be
        // subtracted from both readings, or their ratio would not be exp(-1), about 0.368, after
        // one time constant.
        const double floorDb = 30.0 * 0.014356;
        const double ratio = (gainDb (from + tauSamples) - floorDb) / (gainDb (from) - floorDb);
        EXPECT_NEAR (ratio, std::exp (-1.0), 0.02) << speed;
    }
}

// Drum hits: a falling sine with a short noise snap, every 250 ms, stereo.
juce::AudioBuffer<float> drumHits (int length)
{
    juce::AudioBuffer<float> hits (2, length);
    // The fixed seed makes every run use the same noise, so a failure can be repeated.
    juce::Random random (11);
    const int period = static_cast<int> (0.25 * kRate);
    for (int i = 0; i < length; ++i)
    {
        const double t = static_cast<double> (i % period) / kRate;
        const double body = 0.7 * std::exp (-t / 0.09) * std::sin (2.0 * juce::MathConstants<double>::pi * 60.0 * t);
        // The snap fills the first 192 samples of each 12000-sample period. It goes into the two
        // channels with opposite signs, so the hits are not plain mono.
        const double snap = t < 0.004 ? 0.3 * (2.0 * random.nextDouble() - 1.0) : 0.0;
        hits.setSample (0, i, static_cast<float> (body + snap));
        hits.setSample (1, i, static_cast<float> (0.9 * body - snap));
    }
    return hits;
}

// Whatever happened while the shaper rested (amount 0) or before a preparation,
// speed 100 % with the amount raised sounds as a shaper that only ever had speed
// 100 %: the gain each sample gets, in dB, over drum hits.
TEST_F (TransientShaperTest, TheReleaseFollowsTheSpeedWhateverCameBefore)
{
    const int length = static_cast<int> (kRate);
    const auto input = drumHits (length);
    const auto shaped = [&] (cvn::dsp::TransientShaper& s)
    {
        // The copy keeps the shared input intact for the later cases and for the comparison. The
        // blocks below are views into this copy, so processing writes straight into the result.
        auto buffer = input;
        for (int start = 0; start < length; start += kBlock)
        {
            // 93 full blocks cover 47616 samples, and the last one takes the remaining 384.
            const int n = juce::jmin (kBlock, length - start);
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, start, n);
            s.process (block);
        }
        return buffer;
    };
    const auto restAt = [&] (float amount, float speed)
    {
        set ("ts_amount", amount);
        set ("ts_speed", speed);
        auto quiet = input;
        shaper.process (quiet);
    };

    // All cases use the fixture's one shaper in turn, so each also inherits what the previous one
    // left behind. Each ends in a preparation or a reset at speed 30 %, after which nothing of
    // that speed may linger.
    const struct
    {
        const char* name;
        std::function<void()> before;
    } cases[] {
        { "restored at amount 0 and speed 30, then prepared",
          [&] { restAt (0.0f, 30.0f); shaper.prepare ({ kRate, kBlock, 2 }); } },
        { "played at speed 100, then speed 30 and a preparation",
          [&] { restAt (100.0f, 100.0f); set ("ts_speed", 30.0f); shaper.prepare ({ kRate, kBlock, 2 }); } },
        { "speed 30 taken by the owner's recalculation at amount 0",
          [&] { restAt (0.0f, 30.0f); shaper.recalcCoeffs(); shaper.reset(); } },
    };

    trob::test::TreeOwner freshOwner;
    juce::AudioProcessorValueTreeState freshTree { freshOwner, nullptr, "T", hostLayout() };
    cvn::dsp::TransientShaper fresh;
    bindAsTheEngineDoes (fresh, freshTree);
    trob::test::setParam (freshTree, "ts_amount", 100.0f);
    // The reference comes from a shaper whose speed was never touched, so its release has only
    // ever been computed for the default 100 %.
    const auto expected = shaped (fresh);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.before();
        set ("ts_speed", 100.0f);
        set ("ts_amount", 100.0f);
        const auto output = shaped (shaper);

        double worstDb = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
            {
                const double x = input.getSample (ch, i);
                // Dividing by a sample near zero would turn tiny rounding differences into large
                // ones in dB, so inputs below 0.001 are skipped.
                if (std::abs (x) < 1.0e-3)
                    continue;
                const double gotDb = trob::test::toDb (output.getSample (ch, i) / x);
                const double wantDb = trob::test::toDb (expected.getSample (ch, i) / x);
                worstDb = std::max (worstDb, std::abs (gotDb - wantDb));
            }
        EXPECT_LT (worstDb, 0.01);
    }
}

TEST (TransientShaper, UnboundInstanceAndDescriptions)
{
    cvn::dsp::TransientShaper shaper;
    // With no tree bound, the shaper has to answer with fixed values that match the parameter
    // defaults: no shaping, normal speed.
    EXPECT_EQ (shaper.currentAmountPct(), 0.0f);
    EXPECT_EQ (shaper.currentSpeedPct(), 100.0f);
    EXPECT_EQ (shaper.latencySamples(), 0);

    const auto described = cvn::dsp::TransientShaper::describeParams ("x.");
    ASSERT_EQ (described.size(), 2u);
    EXPECT_EQ (described[1].id, "x.speed");
    EXPECT_EQ (described[1].centerValue, 100.0f);
    EXPECT_EQ (described[0].group, "Transient");

    const auto range = cvn::dsp::TransientShaper::speedRange();
    // The speed control is skewed so that 100 % sits at its centre. Both directions of the mapping
    // are checked, since hosts store the 0 to 1 position.
    EXPECT_NEAR (range.convertFrom0to1 (0.5f), 100.0f, 0.01f);
    EXPECT_NEAR (range.convertTo0to1 (100.0f), 0.5f, 1.0e-5f);

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    cvn::dsp::TransientShaper::addParams (layout, "ts_");
    trob::test::TreeOwner owner;
    juce::AudioProcessorValueTreeState tree (owner, nullptr, "T", std::move (layout));
    auto* speed = tree.getParameter ("ts_speed");
    ASSERT_NE (speed, nullptr);
    // The text keeps one decimal at 55.5 but drops it at 250. The minus sign and the decimal of
    // the amount are checked below.
    EXPECT_EQ (speed->getText (speed->convertTo0to1 (55.5f), 32), "55.5 %");
    EXPECT_EQ (speed->getText (speed->convertTo0to1 (250.0f), 32), "250 %");
    auto* amount = tree.getParameter ("ts_amount");
    EXPECT_EQ (amount->getText (amount->convertTo0to1 (-12.3f), 32), "-12.3 %");

    shaper.bind (tree, "ts_"); // the prefix form finds the same two IDs
    trob::test::setParam (tree, "ts_amount", -40.0f);
    trob::test::setParam (tree, "ts_speed", 250.0f);
    EXPECT_NEAR (shaper.currentAmountPct(), -40.0f, 1.0e-4f);
    EXPECT_NEAR (shaper.currentSpeedPct(), 250.0f, 1.0e-4f);
}
} // namespace
