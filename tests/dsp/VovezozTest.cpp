// Vovezoz: amount 0 is a straight pass, the amount curve reaches full wet near
// 25.75, the noise level falls above 500 Hz, an owner's amount curve lasts one
// block, the stereo spread follows "stereoWidth", and low rates stay stable.
#include <gtest/gtest.h>

#include "BoundModule.h"
#include "TestSignals.h"
#include "dsp/FastMath.h"
#include "dsp/Vovezoz.h"
#include "TestNames.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace
{
using cvn::dsp::Vovezoz;
using Rig = trob::test::BoundModule<Vovezoz>;

// At this rate the 0.16 ms delay is 7.056 samples, the figure behind the weights expected in the
// impulse test.
constexpr double kRate = 44100.0;
constexpr int kBlock = 512;

// Values are uniform in [-0.5, 0.5). One generator runs through channel 0 and then the next, so
// the channels differ. Passing the same generator again continues its sequence, so successive
// blocks hold fresh material rather than a repeat.
void fillNoise (juce::AudioBuffer<float>& buffer, juce::Random& random)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, random.nextFloat() - 0.5f);
}

// The comparison is exact, with no tolerance. Size comes from a alone, so b must have at least as
// many channels and samples. Two empty buffers count as equal, and a NaN on either side counts as
// a difference.
bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample (ch, i) != b.getSample (ch, i))
                return false;
    return true;
}

TEST (Vovezoz, AmountZeroReturnsTheInputExactly)
{
    // The widths sit on either side of 1.95, where the plain loop further down switches to
    // saturated noise, so both noise paths are checked with and without amplitude modulation.
    for (float amDepth : { 0.0f, 100.0f })
        for (float filterWidth : { 1.0f, 2.2f })
        {
            // A new rig for each combination keeps delay, filter and noise state from carrying
            // over into the next one.
            Rig rig;
            rig.setRaw ("amount", 0.0f);
            rig.setRaw ("amDepth", amDepth);
            rig.setRaw ("filterWidth", filterWidth);
            rig.prepare (kRate);
            juce::Random random (3);
            juce::AudioBuffer<float> buffer (2, kBlock);
            for (int block = 0; block < 8; ++block)
            {
                fillNoise (buffer, random);
                // Processing happens in place, so the input has to be copied first to have
                // something to compare with.
                const juce::AudioBuffer<float> input (buffer);
                rig.module.process (buffer);
                ASSERT_TRUE (sameSamples (buffer, input));
            }
        }
}

TEST (Vovezoz, AmountCurveReachesFullWetNearTwentyFiveAndCapsAtTwo)
{
    EXPECT_NEAR (Vovezoz::amountToDepth (25.75f), 1.0f, 0.002f);
    // Depth keeps rising past full wet: between amounts of 25.75 and 71.32 it goes from 1 to 2. In
    // the plain loop below, depth beyond 1 no longer changes the wet/dry mix, only how far the
    // delay time is modulated.
    EXPECT_NEAR (Vovezoz::amountToDepth (71.32f), 2.0f, 0.002f);
    // The cap must be exactly 2, not merely close to it, hence no tolerance here or at 0.
    EXPECT_EQ (Vovezoz::amountToDepth (120.0f), 2.0f);
    EXPECT_EQ (Vovezoz::amountToDepth (0.0f), 0.0f);
    float previous = 0.0f;
    // The curve must rise strictly at each whole amount. The loop stops at 70 because the cap is
    // reached just above 71, where equal neighbours would fail the strict comparison.
    for (float a = 1.0f; a <= 70.0f; a += 1.0f)
    {
        const float depth = Vovezoz::amountToDepth (a);
        ASSERT_GT (depth, previous);
        previous = depth;
    }
}

// Fully wet: an impulse comes out only through the 0.16 ms delay (7.056
// samples at 44.1 kHz), with no dry part at its own time.
TEST (Vovezoz, FullyWetPassesOnlyTheDelayedCopy)
{
    Rig rig;
    // An amount of 30 lies past the full wet point of 25.75, so the dry share is exactly 0 and
    // sample 0 can be compared with exact zero.
    rig.setRaw ("amount", 30.0f);
    rig.setRaw ("noiseBlend", 0.0f);
    rig.setRaw ("freq", 1.0f); // the carrier barely moves over the block
    rig.prepare (kRate);
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    buffer.setSample (1, 0, 1.0f);
    rig.module.process (buffer);
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_EQ (buffer.getSample (ch, 0), 0.0f);
        // A linear read at 7.056 samples splits the impulse between its neighbours: 1 - 0.056 =
        // 0.944 lands on sample 7 and 0.056 on sample 8. The tolerance of 0.01 leaves room for the
        // carrier's slight movement by then.
        EXPECT_NEAR (buffer.getSample (ch, 7), 0.944f, 0.01f);
        EXPECT_NEAR (buffer.getSample (ch, 8), 0.056f, 0.01f);
    }
}

TEST (Vovezoz, NoiseLevelFallsAboveFiveHundredHertz)
{
    EXPECT_EQ (Vovezoz::noiseGainFor (100.0f), 1.0f);
    EXPECT_EQ (Vovezoz::noiseGainFor (500.0f), 1.0f);
    // Above 500 Hz the gain follows sqrt (500 / f): at 5000 Hz that is sqrt (0.1) = 0.3162. At 500
    // Hz the formula gives 1 as well, so the flat part and the slope meet without a step.
    EXPECT_NEAR (Vovezoz::noiseGainFor (5000.0f), 0.3162f, 1e-4f);
    EXPECT_NEAR (Vovezoz::noiseGainFor (20000.0f), std::sqrt (500.0f / 20000.0f), 1e-6f);
}

TEST (Vovezoz, AnOwnersCurveLastsOneBlock)
{
    Rig rig;
    rig.setRaw ("amount", 0.0f);
    rig.prepare (kRate);
    juce::Random random (11);
    juce::AudioBuffer<float> buffer (2, kBlock);
    // A curve needs one value per sample of the block. The module is handed a bare pointer, so
    // these vectors must stay alive until process has returned. A value of 150 lies well above the
    // cap, so it drives the depth to its maximum of 2.
    const std::vector<float> loud (kBlock, 150.0f), silentCurve (kBlock, 0.0f);

    fillNoise (buffer, random);
    juce::AudioBuffer<float> input (buffer);
    rig.module.amountBuffer = loud.data();
    rig.module.process (buffer);
    // The pointer must be cleared by process itself; otherwise the next block would read a curve
    // its owner may already have changed or freed.
    EXPECT_EQ (rig.module.amountBuffer, nullptr);
    EXPECT_FALSE (sameSamples (buffer, input));

    // No curve handed over: the block amount (0) applies again.
    fillNoise (buffer, random);
    // The earlier copy belongs to the previous block, so it is taken afresh before processing in
    // place.
    input.makeCopyOf (buffer);
    rig.module.process (buffer);
    EXPECT_TRUE (sameSamples (buffer, input));

    // A curve overrides the parameter sample by sample, here back to 0.
    rig.setRaw ("amount", 80.0f);
    fillNoise (buffer, random);
    input.makeCopyOf (buffer);
    rig.module.amountBuffer = silentCurve.data();
    rig.module.process (buffer);
    // The delay lines already hold two blocks of noise and the parameter asks for 80, so an exact
    // match shows that the curve alone decided the mix.
    EXPECT_TRUE (sameSamples (buffer, input));

    // An empty block still drops the curve.
    juce::AudioBuffer<float> empty (2, 0);
    rig.module.amountBuffer = loud.data();
    rig.module.process (empty);
    EXPECT_EQ (rig.module.amountBuffer, nullptr);
}

// Both channels get identical input; how far their outputs part shows whose
// modulation the right channel uses.
double channelDifference (float stereoWidth, float filterWidth)
{
    Rig rig;
    rig.setRaw ("amount", 60.0f);
    // Half carrier and half noise, so the result depends on the stereo handling of both modulation
    // sources at once.
    rig.setRaw ("noiseBlend", 50.0f);
    rig.setRaw ("stereoWidth", stereoWidth);
    rig.setRaw ("filterWidth", filterWidth);
    rig.prepare (kRate);
    juce::AudioBuffer<float> buffer (2, kBlock);
    double difference = 0.0;
    for (int block = 0; block < 8; ++block)
    {
        for (int i = 0; i < kBlock; ++i)
        {
            // The sine's argument counts samples across blocks (block 1 starts at 512), so the
            // tone runs on without a jump at the block edges.
            const float x = 0.5f * std::sin (0.05f * static_cast<float> (block * kBlock + i));
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
        }
        rig.module.process (buffer);
        for (int i = 0; i < kBlock; ++i)
            difference += std::abs (buffer.getSample (0, i) - buffer.getSample (1, i));
    }
    // The sum of absolute differences over 8 * 512 = 4096 sample pairs. It is 0 only if the two
    // channels agree exactly at each of them.
    return difference;
}

TEST (Vovezoz, StereoWidthMovesTheRightChannelTowardsItsOwnModulation)
{
    // At width 0 the right channel's modulation is 0 * right + 1 * left, which is the left's own
    // value. With identical input the outputs must then be identical, so exact zero is expected.
    EXPECT_EQ (channelDifference (0.0f, 1.0f), 0.0);
    EXPECT_GT (channelDifference (100.0f, 1.0f), 1.0);
    // Saturated noise is each channel's own, whatever the stereo width.
    EXPECT_GT (channelDifference (0.0f, 2.0f), 1.0);
}

// The Gaussian source: mean 0 and standard deviation 0.3 on each channel,
// the Gaussian share beyond two and three deviations, the two channels
// uncorrelated, without being tied to any one generator's sequence.
TEST (Vovezoz, NoiseSourceIsGaussianAtThreeTenths)
{
    // The noise source is used directly, without preparing the module: its draws need no sample
    // rate.
    Vovezoz module;
    // Enough draws to make the tolerances wide against chance: the standard error of the mean is
    // 0.3 / sqrt (200000), about 0.0007, against an allowed 0.005. Fewer draws would call for
    // looser limits.
    constexpr int kDraws = 200000;
    std::vector<float> first (kDraws), second (kDraws);
    module.noise.fill (first.data(), second.data(), kDraws);

    double cross = 0.0;
    for (const auto* draws : { &first, &second })
    {
        double sum = 0.0, sumSquares = 0.0;
        int beyondTwoSigma = 0, beyondThreeSigma = 0;
        for (const float v : *draws)
        {
            sum += v;
            sumSquares += static_cast<double> (v) * v;
            // With a deviation of 0.3, two deviations are 0.6 and three are 0.9. A Gaussian leaves
            // about 4.55 % and 0.27 % of its values outside them, which tells it from another
            // distribution with the same mean and deviation.
            beyondTwoSigma += std::abs (v) > 0.6f ? 1 : 0;
            beyondThreeSigma += std::abs (v) > 0.9f ? 1 : 0;
        }
        const double mean = sum / kDraws;
        EXPECT_NEAR (mean, 0.0, 0.005);
        // The deviation is computed as the root of the mean square less the squared mean.
        EXPECT_NEAR (std::sqrt (sumSquares / kDraws - mean * mean), 0.3, 0.005);
        EXPECT_NEAR (static_cast<double> (beyondTwoSigma) / kDraws, 0.0455, 0.004);
        EXPECT_NEAR (static_cast<double> (beyondThreeSigma) / kDraws, 0.0027, 0.0008);
    }
    for (int i = 0; i < kDraws; ++i)
        cross += static_cast<double> (first[static_cast<size_t> (i)]) * second[static_cast<size_t> (i)];
    // Dividing the mean product by 0.3 * 0.3 = 0.09 turns it into a correlation coefficient, which
    // is near 0 for uncorrelated channels.
    EXPECT_NEAR (cross / kDraws / 0.09, 0.0, 0.01);
}

// Drawn in chunks of any size, the source gives the same run as in one go.
// Drawn whole or in odd runs, through the sixteen-lane loop or the eight-lane one, from the first pair or across
// the counter's wrap: the same bits.
TEST (Vovezoz, NoiseRunDoesNotDependOnHowItIsDrawn)
{
    constexpr int kDraws = 1000;
    // The second start is 512 below 2^32, so the counter wraps to 0 after 512 of the 1000 pairs.
    for (const juce::uint32 from : { 0u, 0xFFFFFE00u })
    {
        // Each start value gets its own reference, taken from the first pass (wide, in one go).
        // The other three passes are compared with it.
        std::vector<float> reference[2];
        for (const bool wide : { true, false })
            for (const bool inRuns : { false, true })
            {
                cvn::dsp::GaussianPairSource source;
                source.counter = from;
                std::vector<float> a (kDraws), b (kDraws);
                // In runs, the length goes 1, 4, 13, 6, 2, 7, 5, 16 and so on, taking each value
                // from 1 to 17 except 8 before repeating, so runs end at many offsets within a
                // lane group. The step adds the old length to start before computing the new one;
                // swapping the two would leave gaps or overlaps. The minimum trims the last run to
                // the end of the vectors.
                for (int start = 0, length = inRuns ? 1 : kDraws; start < kDraws; start += length, length = length * 3 % 17 + 1)
                    source.fillWith (wide, a.data() + start, b.data() + start, std::min (length, kDraws - start));
                // The counter moves by one per pair, whatever the run lengths. The unsigned
                // addition wraps in the same way: 0xFFFFFE00 + 1000 gives 488.
                EXPECT_EQ (source.counter, from + static_cast<juce::uint32> (kDraws));
                if (reference[0].empty())
                {
                    reference[0] = a;
                    reference[1] = b;
                    continue;
                }
                SCOPED_TRACE (testing::Message() << "from " << from << (wide ? ", wide" : ", narrow") << (inRuns ? ", in runs" : ""));
                EXPECT_EQ (trob::test::bitDifference (reference[0].data(), a.data(), kDraws).count, 0);
                EXPECT_EQ (trob::test::bitDifference (reference[1].data(), b.data(), kDraws).count, 0);
            }
    }
}

TEST (Vovezoz, RingIsSizedForTwiceTheNominalDelay)
{
    struct Case
    {
        double rate;
        size_t size;
    };
    // Twice 0.16 ms is 0.32 ms: 14.1 samples at 44.1 kHz, 15.4 at 48 kHz and 30.7 at 96 kHz.
    // Rounded up with the two spare samples the plain loop also adds, that is 17, 18 and 33, and
    // the sizes expected here are the next powers of two.
    for (const auto& c : { Case { 44100.0, 32 }, Case { 48000.0, 32 }, Case { 96000.0, 64 } })
    {
        Vovezoz module;
        module.prepare ({ c.rate, 512, 2 });
        EXPECT_EQ (module.delayL.buffer.size(), c.size);
        EXPECT_EQ (module.delayR.buffer.size(), c.size);
    }
}

TEST (Vovezoz, HighBandAtALowRateStaysBelowNyquistAndFinite)
{
    Rig rig;
    rig.setRaw ("freq", 20000.0f);
    rig.setRaw ("amount", 100.0f);
    rig.setRaw ("amDepth", 100.0f);
    rig.setRaw ("noiseBlend", 100.0f);
    // At 96 kHz the 20 kHz band fits under the limit of 0.49 * 96000 = 47040 Hz. Running a block
    // here gives the filters a high tuning and some state before the rate drops.
    rig.prepare (96000.0);
    juce::Random random (5);
    juce::AudioBuffer<float> buffer (2, kBlock);
    fillNoise (buffer, random);
    rig.module.process (buffer);

    rig.prepare (8000.0); // retuned at the new rate without passing Nyquist
    // The limit at 8 kHz is 3920 Hz, far below the requested 20 kHz. It is checked right after
    // prepare, before any block could have corrected the tuning, and again after the blocks have
    // run.
    EXPECT_LE (rig.module.noiseFilterL.cutoffHz, 0.49f * 8000.0f);
    for (int block = 0; block < 50; ++block)
    {
        fillNoise (buffer, random);
        rig.module.process (buffer);
        // The input stays within 0.5, so a peak of 10 points to a filter running away rather than
        // to ordinary modulation.
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_LT (buffer.getMagnitude (ch, 0, kBlock), 10.0f);
    }
    EXPECT_LE (rig.module.noiseFilterL.cutoffHz, 0.49f * 8000.0f);
}

TEST (Vovezoz, ChannelsBeyondTheFirstTwoStayUntouched)
{
    Rig rig;
    rig.setRaw ("amount", 50.0f);
    rig.prepare (kRate);
    juce::Random random (9);
    // Three channels, of which only the first two are the effect's to change; the third must come
    // back exactly as it went in.
    juce::AudioBuffer<float> buffer (3, kBlock);
    fillNoise (buffer, random);
    const juce::AudioBuffer<float> input (buffer);
    rig.module.process (buffer);
    for (int i = 0; i < kBlock; ++i)
        ASSERT_EQ (buffer.getSample (2, i), input.getSample (2, i));
}
} // namespace

// The erosion as a plain loop: carriers, noise and its shaping a block at a
// time, then each sample's depth, write, linear read and mix in turn for the
// left channel and then the right. The block paths must match it bit for bit.
namespace
{
// The order of the fields matters: erosion() and the default partner settings fill them by
// position, so a reordering would silently swap values of the same type. The percentages are kept
// as 0 to 100 and scaled in process.
struct ErosionSettings
{
    float freq = 500.0f, amount = 20.0f, filterWidth = 1.0f, noiseBlend = 50.0f, stereoWidth = 25.0f,
          amDepth = 0.0f;
};

// Delay contents, carrier phases, filter state and the noise counter live on between calls, so one
// instance must be given one unit's blocks in order and without gaps.
struct ReferenceErosion
{
    explicit ReferenceErosion (double rate) : sampleRate (rate)
    {
        // At 44.1 kHz this is 14.112 rounded up to 15, and the line is then asked for 17 samples.
        const auto longest = static_cast<int> (std::ceil (static_cast<float> (0.00032 * rate)));
        for (auto* line : { &delayL, &delayR })
        {
            line->sampleRate = rate;
            line->setSize (longest + 2);
        }
        for (auto* lfo : { &lfoL, &lfoR })
        {
            lfo->prepare (rate);
            lfo->setShape (cvn::dsp::LFO::Shape::Sine);
        }
        for (auto* filter : { &noiseL, &noiseR })
        {
            // The cutoff is limited before prepare, so that at a low rate the filter is not set up
            // with a cutoff above Nyquist.
            filter->cutoffHz = juce::jmin (filter->cutoffHz, static_cast<float> (0.49 * rate));
            filter->prepare (rate);
            filter->setMode (cvn::dsp::SVF::Mode::BandpassNormalized);
        }
        // The right carrier starts half a cycle from the left, so at full stereo width the two
        // sines swing in opposite directions.
        lfoR.phase = 0.5;
    }

    // Works in place. A null curve means the amount in the settings holds for the whole block;
    // otherwise the curve must have a value for each sample and replaces that amount.
    void process (juce::AudioBuffer<float>& buffer, const ErosionSettings& s, const float* curve)
    {
        // A wider band means a lower Q: width 1 gives 1.252, width 2.5 about 0.69. The floor of
        // 0.05 keeps a width of 0, which the "moving" case uses, from dividing by zero; Q then
        // stops at about 8.6.
        const float bandQ = 1.252f / std::pow (s.filterWidth > 0.05f ? s.filterWidth : 0.05f, 0.645f);
        const float bandHz = juce::jmin (s.freq, static_cast<float> (0.49 * sampleRate));
        noiseL.setCutoffAndQ (bandHz, bandQ);
        noiseR.setCutoffAndQ (bandHz, bandQ);
        lfoL.setRate (juce::jmax (0.0f, s.freq));
        lfoR.setRate (juce::jmax (0.0f, s.freq));

        const int numSamples = buffer.getNumSamples();
        // This return comes after the retuning and before any draw: an empty block still takes
        // over new settings but moves neither the carriers nor the noise.
        if (buffer.getNumChannels() <= 0 || numSamples <= 0)
            return;
        const bool stereo = buffer.getNumChannels() >= 2;
        const float blend = 0.01f * s.noiseBlend, width = 0.01f * s.stereoWidth, amDepth = 0.01f * s.amDepth;
        const float nominalDelay = static_cast<float> (sampleRate * 0.00016);
        const float noiseLevel = 10.82f * Vovezoz::noiseGainFor (s.freq);
        const bool saturated = s.filterWidth >= 1.95f;

        std::vector<float> carrierL (static_cast<size_t> (numSamples)), carrierR (carrierL.size()),
            drawL (carrierL.size()), drawR (carrierL.size());
        for (int i = 0; i < numSamples; ++i)
        {
            // At full noise blend the carriers have no weight, so their values stay at the zeros
            // the vectors start with. Their phases must still move on, or a later drop in the
            // blend would bring them back at the wrong point of the cycle.
            if (blend >= 1.0f)
            {
                lfoL.advance();
                lfoR.advance();
            }
            else
            {
                carrierL[(size_t) i] = lfoL.tick();
                carrierR[(size_t) i] = lfoR.tick();
            }
        }
        for (int start = 0; start < numSamples; start += 64)
        {
            // The source and the filters are stepped the way the module steps them.
            const int n = juce::jmin (64, numSamples - start);
            // Noise is drawn and filtered even when the blend is 0 or the buffer is mono. The
            // source's position and the filter state therefore depend on the samples passed and
            // the tuning, not on whether the noise is heard.
            noise.fill (drawL.data() + start, drawR.data() + start, n);
            cvn::dsp::SVF::processBlock2 (noiseL, noiseR, drawL.data() + start, drawR.data() + start, n);
        }

        float depth = Vovezoz::amountToDepth (juce::jmax (0.0f, s.amount));
        for (int i = 0; i < numSamples; ++i)
        {
            // Curve values are held to 0 to 200 before conversion, and depth is then recomputed
            // for each sample.
            if (curve != nullptr)
                depth = Vovezoz::amountToDepth (juce::jlimit (0.0f, 200.0f, curve[i]));
            // Depth drives both the mix and the modulation, but the mix stops at fully wet. At
            // depth 1.5 and blend 0.5, wet is 1, dry is 0, and carrier and noise get a depth of
            // 0.75 each.
            const float wet = juce::jmin (depth, 1.0f), dry = 1.0f - wet;
            const float carrierDepth = depth * (1.0f - blend), noiseDepth = depth * blend;

            float nl, nr;
            if (saturated)
            {
                // Each channel shapes its own noise here and stereo width plays no part, unlike in
                // the linear branch.
                nl = cvn::dsp::fastTanh (3.0f * (0.09242144f * (drawL[(size_t) i] * noiseLevel)));
                nr = cvn::dsp::fastTanh (3.0f * (0.09242144f * (drawR[(size_t) i] * noiseLevel)));
            }
            else
            {
                const float p = drawL[(size_t) i] * noiseLevel, q = drawR[(size_t) i] * noiseLevel;
                nl = 0.09242144f * p;
                // Width 0.25 gives the right channel a quarter of its own noise and three quarters
                // of the left's. Keep the order of operations: float rounding depends on it, and
                // the results are compared bit by bit.
                nr = 0.09242144f * (width * q + (1.0f - width) * p);
            }

            const float xL = buffer.getSample (0, i);
            // The input is written before the read, so that the shortest delay, 0, can reach the
            // current sample. The floor at 0 is needed: at depth 2 with the carrier at -1 the
            // factor is 1 - 2 = -1, a negative delay.
            delayL.write (xL);
            const float yL = delayL.read (
                juce::jmax (0.0f, nominalDelay * (1.0f + carrierDepth * carrierL[(size_t) i] + noiseDepth * nl)));
            // The noise also scales the level of the delayed signal when amDepth is above 0; the
            // carrier never does.
            buffer.setSample (0, i, xL * dry + wet * ((1.0f + amDepth * noiseDepth * nl) * yL));
            if (stereo)
            {
                const float xR = buffer.getSample (1, i);
                delayR.write (xR);
                // The right carrier is blended towards the left one by stereo width, for saturated
                // and linear noise alike.
                const float carrier = width * carrierR[(size_t) i] + (1.0f - width) * carrierL[(size_t) i];
                const float yR = delayR.read (
                    juce::jmax (0.0f, nominalDelay * (1.0f + carrierDepth * carrier + noiseDepth * nr)));
                buffer.setSample (1, i, xR * dry + wet * ((1.0f + amDepth * noiseDepth * nr) * yR));
            }
        }
    }

    double sampleRate;
    cvn::dsp::LinearDelayLine delayL, delayR;
    cvn::dsp::LFO lfoL, lfoR;
    cvn::dsp::SVF noiseL, noiseR;
    // One source supplies both channels as pairs, so left and right stay in step by construction.
    cvn::dsp::GaussianPairSource noise;
};

enum class Curve
{
    none,
    steady,   // one value throughout, as a held owner writes it
    envelope, // a moving level, pinned at 0 and at 100 for stretches
};

// The block list and both change lists must not be empty: the test takes the first change before
// it starts and cycles the blocks modulo their count. Changes must be in ascending order, the
// first at 0, and each takes effect at the first block starting at or after its sample.
struct ErosionCase
{
    const char* name;
    double rate;
    int channels;
    int length;
    std::vector<int> blocks; // block lengths, cycled
    Curve curve;
    std::vector<std::pair<int, ErosionSettings>> changes; // settings from a sample onwards
    // A second unit on its own input and settings whose noise is drawn with this one's (drawNoiseTogether), as
    // the fuzz chain draws its two erosions'; each must still give out its own plain loop's bits.
    bool withPartner = false;
    std::vector<std::pair<int, ErosionSettings>> partnerChanges { { 0, { 2200.0f, 90.0f, 1.3f, 70.0f, 50.0f, 20.0f } } };
};

// GoogleTest finds this by argument-dependent lookup and prints a failing case by name instead of
// dumping its bytes.
void PrintTo (const ErosionCase& c, std::ostream* os) { *os << c.name; }

// The envelope runs from -15 to 115 before limiting, so it rests at 0 for roughly 330 samples and
// at 100 for roughly 1390 in each arch of about 4490. That takes whole blocks through both
// extremes as well as through the slopes between them.
float curveAt (Curve curve, int i)
{
    if (curve == Curve::steady)
        return 40.0f;
    const float level = 130.0f * std::abs (std::sin (0.0007f * static_cast<float> (i))) - 15.0f;
    return juce::jlimit (0.0f, 100.0f, level);
}

class VovezozMatchesThePlainLoop : public ::testing::TestWithParam<ErosionCase>
{
};

// Runs module and plain loop side by side over the same input, block by block with the same
// settings, and compares the complete outputs at the end. State carries across the blocks, so an
// error in one usually shows in later ones too; the sample reported as first is where to start
// looking.
TEST_P (VovezozMatchesThePlainLoop, BitForBit)
{
    const auto& param = GetParam();
    Rig rig, partner;
    const auto applyTo = [] (Rig& unit, const ErosionSettings& s)
    {
        unit.setRaw ("freq", s.freq);
        unit.setRaw ("amount", s.amount);
        unit.setRaw ("filterWidth", s.filterWidth);
        unit.setRaw ("noiseBlend", s.noiseBlend);
        unit.setRaw ("stereoWidth", s.stereoWidth);
        unit.setRaw ("amDepth", s.amDepth);
    };
    const auto apply = [&] (const ErosionSettings& s) { applyTo (rig, s); };
    // The opening settings are in place before prepare. The loop applies them again at sample 0,
    // which is what also copies them into the settings given to the plain loop.
    apply (param.changes.front().second);
    rig.prepare (param.rate, 512, param.channels);
    ReferenceErosion reference (param.rate);

    juce::AudioBuffer<float> input (param.channels, param.length);
    trob::test::fillNoise (input, 0.5f, 21);
    juce::AudioBuffer<float> expected (input), actual (input);
    std::vector<float> curve (static_cast<size_t> (param.length));
    for (int i = 0; i < param.length; ++i)
        curve[(size_t) i] = curveAt (param.curve, i);

    // The partner: its own settings (held by default, its noise filters gliding only when this unit's do not).
    size_t nextPartnerChange = 0;
    // The partner is set up for each case but runs only when the case asks for it. Otherwise its
    // two buffers remain equal copies of the input and the final comparison passes without saying
    // anything.
    ErosionSettings partnerSettings = param.partnerChanges.front().second;
    applyTo (partner, partnerSettings);
    partner.prepare (param.rate, 512, param.channels);
    ReferenceErosion partnerReference (param.rate);
    juce::AudioBuffer<float> partnerInput (param.channels, param.length);
    trob::test::fillNoise (partnerInput, 0.5f, 22);
    juce::AudioBuffer<float> partnerExpected (partnerInput), partnerActual (partnerInput);

    size_t nextChange = 0, blockIndex = 0;
    ErosionSettings settings;
    for (int start = 0; start < param.length;)
    {
        // A loop rather than a single test, because a long block can pass several change points;
        // they are applied in order and the last one stands.
        while (nextChange < param.changes.size() && param.changes[nextChange].first <= start)
            apply (settings = param.changes[nextChange++].second);
        while (nextPartnerChange < param.partnerChanges.size() && param.partnerChanges[nextPartnerChange].first <= start)
            applyTo (partner, partnerSettings = param.partnerChanges[nextPartnerChange++].second);
        const int n = juce::jmin (param.blocks[blockIndex++ % param.blocks.size()], param.length - start);
        // These views point into the full buffers at the block's offset and copy nothing, so both
        // sides write their output straight into the buffers compared at the end.
        juce::AudioBuffer<float> expectedView (expected.getArrayOfWritePointers(), param.channels, start, n);
        juce::AudioBuffer<float> actualView (actual.getArrayOfWritePointers(), param.channels, start, n);
        const float* blockCurve = param.curve == Curve::none ? nullptr : curve.data() + start;
        reference.process (expectedView, settings, blockCurve);
        // The shared draw has to come before either unit processes the block, and for the same n,
        // since it supplies the noise both are about to use.
        if (param.withPartner)
            Vovezoz::drawNoiseTogether (rig.module, partner.module, n);
        // The pointer is set anew for each block because process drops it. With no curve it is
        // null and the amount parameter applies.
        rig.module.amountBuffer = blockCurve;
        rig.module.process (actualView);
        if (param.withPartner)
        {
            juce::AudioBuffer<float> expectedPartner (partnerExpected.getArrayOfWritePointers(), param.channels, start, n);
            juce::AudioBuffer<float> actualPartner (partnerActual.getArrayOfWritePointers(), param.channels, start, n);
            partnerReference.process (expectedPartner, partnerSettings, nullptr);
            partner.module.process (actualPartner);
        }
        start += n;
    }

    for (int ch = 0; ch < param.channels; ++ch)
    {
        const auto d = trob::test::bitDifference (expected.getReadPointer (ch), actual.getReadPointer (ch), param.length);
        EXPECT_EQ (d.count, 0) << "channel " << ch << ", first at sample " << d.first;
        const auto p = trob::test::bitDifference (partnerExpected.getReadPointer (ch), partnerActual.getReadPointer (ch),
                                                  param.length);
        EXPECT_EQ (p.count, 0) << "partner, channel " << ch << ", first at sample " << p.first;
    }
}

// Arguments follow the field order of ErosionSettings and must change together with it.
ErosionSettings erosion (float freq, float amount, float filterWidth, float noiseBlend, float stereoWidth,
                         float amDepth)
{
    return { freq, amount, filterWidth, noiseBlend, stereoWidth, amDepth };
}

// The lengths lie on and around the plain loop's 64-sample step (64, 65, 129) and the prepared 512
// (511, 512), with very short blocks in between. Cycled against the change points, they shift
// where each slice begins.
const std::vector<int> kOddBlocks { 1, 7, 64, 65, 333, 511, 512, 13, 129 };

// Between them the cases cover both noise paths, filter widths on either side of 1.95, blends of
// 0, 100 and between, one and two channels, and rates from 22.05 to 96 kHz. The last lambda turns
// each case's name into part of the test name, so names must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P (
    Settings, VovezozMatchesThePlainLoop,
    ::testing::Values (
        // The fuzz chain's two: saturated noise only, one at its block amount, one on an envelope.
        ErosionCase { "saturatedNoiseHeld", 48000.0, 2, 20000, { 512 }, Curve::none,
                      { { 0, erosion (3950.9f, 36.4f, 2.5f, 100.0f, 25.0f, 0.0f) } } },
        ErosionCase { "saturatedNoiseOnEnvelope", 48000.0, 2, 30000, kOddBlocks, Curve::envelope,
                      { { 0, erosion (8181.1f, 0.0f, 2.5f, 100.0f, 25.0f, 0.0f) } } },
        ErosionCase { "carrierOnSteadyCurve", 48000.0, 2, 20000, { 512 }, Curve::steady,
                      { { 0, erosion (1000.0f, 0.0f, 1.0f, 0.0f, 100.0f, 0.0f) } } },
        ErosionCase { "moving", 44100.0, 2, 40000, kOddBlocks, Curve::none,
                      { { 0, erosion (700.0f, 80.0f, 1.0f, 50.0f, 60.0f, 70.0f) },
                        { 5000, erosion (700.0f, 200.0f, 2.2f, 50.0f, 60.0f, 100.0f) },
                        { 9000, erosion (12000.0f, 10.0f, 0.0f, 100.0f, 0.0f, 30.0f) },
                        { 15000, erosion (40.0f, 150.0f, 1.5f, 0.0f, 100.0f, 0.0f) },
                        { 22000, erosion (2500.0f, 0.0f, 1.0f, 30.0f, 40.0f, 50.0f) },
                        { 30000, erosion (2500.0f, 120.0f, 2.5f, 30.0f, 40.0f, 50.0f) } } },
        ErosionCase { "movingOnEnvelope", 48000.0, 2, 30000, kOddBlocks, Curve::envelope,
                      { { 0, erosion (300.0f, 0.0f, 0.7f, 40.0f, 80.0f, 90.0f) },
                        { 12000, erosion (5000.0f, 0.0f, 2.0f, 100.0f, 10.0f, 20.0f) } } },
        ErosionCase { "mono", 44100.0, 1, 20000, kOddBlocks, Curve::envelope,
                      { { 0, erosion (900.0f, 0.0f, 1.0f, 50.0f, 50.0f, 40.0f) } } },
        ErosionCase { "lowRate", 22050.0, 2, 20000, kOddBlocks, Curve::none,
                      { { 0, erosion (3000.0f, 200.0f, 0.3f, 20.0f, 70.0f, 100.0f) } } },
        ErosionCase { "highRate", 96000.0, 2, 30000, { 512, 100 }, Curve::envelope,
                      { { 0, erosion (8000.0f, 0.0f, 2.5f, 100.0f, 25.0f, 0.0f) },
                        { 15000, erosion (600.0f, 0.0f, 1.0f, 60.0f, 25.0f, 10.0f) } } },
        // Two units' noise drawn together, retuned while the partner holds; blocks longer than prepared go
        // through in slices, each unit drawing its own.
        ErosionCase { "drawnWithAPartner", 48000.0, 2, 30000, kOddBlocks, Curve::envelope,
                      { { 0, erosion (8181.1f, 0.0f, 2.5f, 100.0f, 25.0f, 0.0f) },
                        { 9000, erosion (700.0f, 0.0f, 1.0f, 50.0f, 60.0f, 70.0f) } },
                      true },
        ErosionCase { "longerBlocksThanPrepared", 44100.0, 2, 30000, { 1500, 512, 1030, 77 }, Curve::envelope,
                      { { 0, erosion (3950.9f, 0.0f, 2.5f, 100.0f, 25.0f, 0.0f) },
                        { 7000, erosion (300.0f, 0.0f, 0.7f, 40.0f, 80.0f, 90.0f) } },
                      true },
        // Both units' carriers muted (their phases step together, ahead of the passes), then heard again, the
        // partner's later and at another rate: each carrier must pick up where its own plain loop has it.
        ErosionCase { "mutedBesideAMutedPartner", 48000.0, 2, 30000, kOddBlocks, Curve::envelope,
                      { { 0, erosion (8181.1f, 0.0f, 2.5f, 100.0f, 25.0f, 0.0f) },
                        { 9000, erosion (8181.1f, 0.0f, 1.0f, 50.0f, 60.0f, 70.0f) } },
                      true,
                      { { 0, erosion (3950.9f, 36.4f, 2.5f, 100.0f, 100.0f, 0.0f) },
                        { 16000, erosion (3950.9f, 36.4f, 2.5f, 0.0f, 100.0f, 0.0f) } } }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });
} // namespace
