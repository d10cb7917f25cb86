// The modules' oversampler against JUCE's: the same oversampled block and the
// same output, bit for bit, at every order, quality and channel count the
// modules use, over blocks of changing length and through near-silence
// (where the filter states snap to zero), with the same latency.
#include <gtest/gtest.h>

#include "dsp/Oversampler.h"
#include "TestNames.h"

#include <cstring>

namespace
{
using JuceOversampling = juce::dsp::Oversampling<float>;
// One filter type for both sides: bit equality can only hold if JUCE's oversampler and ours are
// asked for the same design.
constexpr auto kIir = JuceOversampling::filterHalfBandPolyphaseIIR;

// One parameter set, handed unchanged to both constructors so that the two sides are built alike.
struct Case
{
    // Counts doublings, not the factor: order 3 oversamples by 8, so a 37-sample block becomes 296
    // samples.
    size_t order;
    bool maxQuality;
    int channels;
};

// Compares representations, not values: 0.0f and -0.0f count as different, and two NaNs with the
// same bits count as equal, the reverse of ==. A tolerance would hide a change in the order of the
// arithmetic.
bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

// Empty because each run builds its own pair of oversamplers; the base class only supplies the
// Case.
class OversamplerMatch : public ::testing::TestWithParam<Case>
{
};

// Made with the kernels built for the designs' section counts, or with the ones that read them.
void expectSameSamplesAsJuce (const Case& c, bool genericKernels)
{
    // Both kernel runs share one test name, so the trace is what tells them apart in a failure
    // message.
    SCOPED_TRACE (genericKernels ? "generic kernels" : "kernels for the designs");
    // Upper bound for the lengths below; both sides are prepared for it, and no block may be
    // longer.
    constexpr int kMaxBlock = 256;
    JuceOversampling reference (static_cast<size_t> (c.channels), c.order, kIir, c.maxQuality, false);
    // The switch is shared by all instances and is on only while the constructor runs, so the
    // kernel choice has to be taken there for the two runs to differ. It goes back at once so that
    // no later instance inherits it, even if an assertion ends this function early.
    cvn::dsp::oversamplerdetail::useGenericKernels (genericKernels);
    cvn::dsp::Oversampler ours (static_cast<size_t> (c.channels), c.order, kIir, c.maxQuality, false);
    cvn::dsp::oversamplerdetail::useGenericKernels (false);
    reference.initProcessing (kMaxBlock);
    ours.initProcessing (kMaxBlock);
    // Compared exactly although the latency can be fractional: the last constructor argument is
    // false, so it is not rounded up to whole samples.
    EXPECT_EQ (ours.getLatencyInSamples(), reference.getLatencyInSamples());
    EXPECT_EQ (ours.getOversamplingFactor(), reference.getOversamplingFactor());

    // The seed depends on order and channel count, 42 for order 4 with 2 channels, so a failure
    // repeats with the same noise. Quality and kernel choice do not enter it, so those runs see
    // identical input.
    juce::Random random (static_cast<juce::int64> (c.order * 10 + static_cast<size_t> (c.channels)));
    // Filter states carry over from block to block, so a full block after a single sample or an
    // odd length shows whether they were stored correctly. The first six blocks, 755 samples, are
    // loud; the last four, 579 samples, are the quiet tail. The loop bound must match the number
    // of entries.
    const int lengths[] = { 256, 1, 37, 200, 256, 5, 64, 256, 256, 3 };
    for (int block = 0; block < 10; ++block)
    {
        const int n = lengths[block];
        // Loud noise, then a tail of near-silence the states decay through.
        const float level = block < 6 ? 0.8f : 1.0e-7f;
        juce::AudioBuffer<float> a (c.channels, n), b (c.channels, n);
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < n; ++i)
                a.setSample (ch, i, level * (2.0f * random.nextFloat() - 1.0f));
        // Copied before any processing, because the down pass writes its result back into these
        // buffers.
        b.makeCopyOf (a);

        // The blocks only refer to the memory of a and b, which is why the final comparison can
        // read the buffers directly.
        juce::dsp::AudioBlock<float> blockA (a), blockB (b);
        // The returned block views the oversampler's own storage. Shaping it in place below
        // therefore changes what the down pass reads, with nothing handed back.
        auto upA = reference.processSamplesUp (blockA);
        auto upB = ours.processSamplesUp (blockB);
        // Fatal on purpose: the loops below take their bounds from JUCE's block and index ours
        // with them.
        ASSERT_EQ (upA.getNumSamples(), upB.getNumSamples());
        ASSERT_EQ (upA.getNumChannels(), upB.getNumChannels());
        for (size_t ch = 0; ch < upA.getNumChannels(); ++ch)
            for (size_t i = 0; i < upA.getNumSamples(); ++i)
                ASSERT_TRUE (sameBits (upA.getSample (static_cast<int> (ch), static_cast<int> (i)),
                                       upB.getSample (static_cast<int> (ch), static_cast<int> (i))))
                    << "up, block " << block << " channel " << ch << " sample " << i;

        // A shaper between the two directions, as the modules have.
        for (auto* up : { &upA, &upB })
            for (size_t ch = 0; ch < up->getNumChannels(); ++ch)
                for (size_t i = 0; i < up->getNumSamples(); ++i)
                    up->setSample (static_cast<int> (ch), static_cast<int> (i),
                                   std::tanh (3.0f * up->getSample (static_cast<int> (ch), static_cast<int> (i))));

        // Has to follow the up pass of the same block, whose oversampled samples it filters and
        // decimates into a and b.
        reference.processSamplesDown (blockA);
        ours.processSamplesDown (blockB);
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < n; ++i)
                ASSERT_TRUE (sameBits (a.getSample (ch, i), b.getSample (ch, i)))
                    << "down, block " << block << " channel " << ch << " sample " << i;
    }

    // After a reset both start again from silence.
    reference.reset();
    ours.reset();
    // A unit impulse in 16 samples: state left over from the blocks above would add to the
    // response and break the match. The buffer is cleared first because a new AudioBuffer does not
    // zero its samples.
    juce::AudioBuffer<float> a (c.channels, 16), b (c.channels, 16);
    a.clear();
    for (int ch = 0; ch < c.channels; ++ch)
        a.setSample (ch, 0, 1.0f);
    b.makeCopyOf (a);
    juce::dsp::AudioBlock<float> blockA (a), blockB (b);
    reference.processSamplesUp (blockA);
    ours.processSamplesUp (blockB);
    reference.processSamplesDown (blockA);
    ours.processSamplesDown (blockB);
    for (int ch = 0; ch < c.channels; ++ch)
        for (int i = 0; i < 16; ++i)
            ASSERT_TRUE (sameBits (a.getSample (ch, i), b.getSample (ch, i))) << "after reset, sample " << i;
}

TEST_P (OversamplerMatch, SameSamplesAsJuce)
{
    // A fatal assertion leaves only the helper, so the second kernel choice still runs after the
    // first has failed.
    for (const bool generic : { false, true })
        expectSameSamplesAsJuce (GetParam(), generic);
}

// Stereo covers all four orders at both qualities; one and three channels are spot checks at the
// lowest and highest order.
INSTANTIATE_TEST_SUITE_P (OrdersAndChannels, OversamplerMatch,
                          ::testing::Values (Case { 1, true, 2 }, Case { 2, true, 2 }, Case { 3, true, 2 },
                                             Case { 4, true, 2 }, Case { 1, true, 1 }, Case { 4, true, 3 },
                                             Case { 1, false, 2 }, Case { 2, false, 2 }, Case { 3, false, 2 },
                                             Case { 4, false, 2 }, Case { 4, false, 1 }),
                          [] (const auto& testInfo)
                          {
                              // The name uses every field of Case, since gtest needs a distinct
                              // name for each parameter.
                              return trob::test::caseName ("order" + std::to_string (testInfo.param.order),
                                                           testInfo.param.maxQuality ? "maxQuality" : "lowLatency",
                                                           std::to_string (testInfo.param.channels) + "ch");
                          });

// Fewer channels in the block than prepared: the others stay as they were, as in JUCE's.
TEST (Oversampler, NarrowerBlockLeavesOtherChannelsAlone)
{
    // Prepared for two channels at four times the rate, then given one channel, so 64 samples
    // become 256.
    JuceOversampling reference (2, 2, kIir, true, false);
    cvn::dsp::Oversampler ours (2, 2, kIir, true, false);
    reference.initProcessing (64);
    ours.initProcessing (64);
    juce::AudioBuffer<float> a (1, 64), b (1, 64);
    juce::Random random (3);
    for (int i = 0; i < 64; ++i)
        a.setSample (0, i, random.nextFloat() - 0.5f);
    b.makeCopyOf (a);
    juce::dsp::AudioBlock<float> blockA (a), blockB (b);
    auto upA = reference.processSamplesUp (blockA);
    auto upB = ours.processSamplesUp (blockB);
    // The oversampled block keeps the prepared width, so the channel without input can be compared
    // too.
    ASSERT_EQ (upB.getNumChannels(), 2u);
    for (size_t ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < upA.getNumSamples(); ++i)
            ASSERT_TRUE (sameBits (upA.getSample (static_cast<int> (ch), static_cast<int> (i)),
                                   upB.getSample (static_cast<int> (ch), static_cast<int> (i))));
    reference.processSamplesDown (blockA);
    ours.processSamplesDown (blockB);
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE (sameBits (a.getSample (0, i), b.getSample (0, i)));
}
// A block with fewer channels between full ones: the channel left out still
// runs through the later stages as in JUCE's, so it comes back the same.
TEST (Oversampler, ChannelCountChangesMatchJuce)
{
    JuceOversampling reference (2, 3, kIir, true, false);
    cvn::dsp::Oversampler ours (2, 3, kIir, true, false);
    reference.initProcessing (64);
    ours.initProcessing (64);
    juce::Random random (4);
    // No reset in between: the second channel drops out for one block, returns, then drops out for
    // two, so what its states did meanwhile shows when it comes back.
    for (const int channels : { 2, 1, 2, 1, 1, 2 })
    {
        juce::AudioBuffer<float> a (channels, 64), b (channels, 64);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < 64; ++i)
                a.setSample (ch, i, random.nextFloat() - 0.5f);
        b.makeCopyOf (a);
        juce::dsp::AudioBlock<float> blockA (a), blockB (b);
        auto upA = reference.processSamplesUp (blockA);
        auto upB = ours.processSamplesUp (blockB);
        // Runs over both prepared channels even when the block has one; the down comparison covers
        // just the channels the block has.
        for (size_t ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < upA.getNumSamples(); ++i)
                ASSERT_TRUE (sameBits (upA.getSample (static_cast<int> (ch), static_cast<int> (i)),
                                       upB.getSample (static_cast<int> (ch), static_cast<int> (i))))
                    << channels << " channels, up " << ch << " " << i;
        reference.processSamplesDown (blockA);
        ours.processSamplesDown (blockB);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < 64; ++i)
                ASSERT_TRUE (sameBits (a.getSample (ch, i), b.getSample (ch, i))) << channels << " channels, down " << i;
    }
}
} // namespace

namespace
{
// The up pass with the DC blockers in it: JUCE's oversampled block, then each
// channel through its own blocker, bit for bit, over blocks of changing
// length; a block without the channel pair leaves the blockers to the caller.
TEST (Oversampler, UpPassThroughDcBlockersMatchesJuceThenBlockers)
{
    for (const size_t order : { 1u, 2u, 3u, 4u })
        for (const int channels : { 2, 1 })
        {
            SCOPED_TRACE (testing::Message() << "order " << order << ", " << channels << " channels");
            // Always prepared for two channels, so the one-channel case is a narrower block rather
            // than a mono oversampler.
            JuceOversampling reference (2, order, kIir, true, false);
            cvn::dsp::Oversampler ours (2, order, kIir, true, false);
            reference.initProcessing (256);
            ours.initProcessing (256);
            // Two sets with equal settings: one is applied by hand to JUCE's output, the other
            // goes into our up pass. They run at the oversampled rate, 384000 for order 3, and
            // keep their state across the blocks.
            std::array<cvn::dsp::DCBlocker, 2> expected, blockers;
            for (auto* set : { &expected, &blockers })
                for (auto& blocker : *set)
                    blocker.setup (48000.0 * static_cast<double> (1 << order), 5.0f);

            juce::Random random (static_cast<juce::int64> (order * 7 + static_cast<size_t> (channels)));
            for (const int n : { 256, 1, 37, 3, 200 })
            {
                juce::AudioBuffer<float> a (channels, n), b (channels, n);
                for (int ch = 0; ch < channels; ++ch)
                    for (int i = 0; i < n; ++i)
                        a.setSample (ch, i, 0.3f + 0.6f * (random.nextFloat() - 0.5f)); // with an offset to block
                b.makeCopyOf (a);
                juce::dsp::AudioBlock<float> blockA (a), blockB (b);
                auto upA = reference.processSamplesUp (blockA);
                // Starts as true so that the one-channel case passes only if the call itself
                // writes false.
                bool blocked = true;
                auto upB = ours.processSamplesUp (blockB, blockers, blocked);
                ASSERT_EQ (blocked, channels == 2);
                for (int ch = 0; ch < channels; ++ch)
                    for (size_t i = 0; i < upA.getNumSamples(); ++i)
                    {
                        auto want = upA.getSample (ch, static_cast<int> (i));
                        // Without the pair, ours must equal JUCE's plain output, so the expected
                        // value stays unfiltered.
                        if (blocked)
                            want = expected[static_cast<size_t> (ch)].process (want);
                        ASSERT_TRUE (sameBits (want, upB.getSample (ch, static_cast<int> (i))))
                            << "block of " << n << ", channel " << ch << ", sample " << i;
                    }
                // A declined call must leave the caller's blockers untouched. They have processed
                // nothing in any earlier block of this case either, so exact zero is the right
                // expectation.
                if (! blocked)
                    for (size_t ch = 0; ch < 2; ++ch)
                    {
                        EXPECT_EQ (blockers[ch].x1, 0.0f);
                        EXPECT_EQ (blockers[ch].y1, 0.0f);
                    }
                // Completes the cycle for each block; the comparison in this test ends with the up
                // pass.
                reference.processSamplesDown (blockA);
                ours.processSamplesDown (blockB);
            }
        }
}
} // namespace
