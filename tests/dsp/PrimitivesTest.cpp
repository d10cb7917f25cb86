// LFO, delay lines, envelope follower and DC blocker, and their lane forms.
#include <gtest/gtest.h>

#include "TestSignals.h"
#include "dsp/DCBlocker.h"
#include "dsp/DelayLine.h"
#include "dsp/EnvelopeFollower.h"
#include "dsp/FollowerLanes.h"
#include "dsp/LFO.h"

#include <cstring>
#include <vector>

using namespace cvn::dsp;

namespace
{
LFO makeLfo (LFO::Shape shape, float hz, double rate = 48000.0)
{
    LFO lfo;
    lfo.prepare (rate);
    lfo.setRate (hz);
    lfo.setShape (shape);
    lfo.reset();
    return lfo;
}

TEST (LFO, WaveformsStartWhereExpected)
{
    struct Case { LFO::Shape shape; float first; };
    for (const auto& c : { Case { LFO::Shape::Sine, 0.0f }, Case { LFO::Shape::Triangle, -1.0f },
                           Case { LFO::Shape::Ramp, -1.0f }, Case { LFO::Shape::Square, 1.0f },
                           Case { LFO::Shape::SampleHold, 0.0f } })
    {
        auto lfo = makeLfo (c.shape, 5.0f);
        EXPECT_FLOAT_EQ (lfo.tick(), c.first) << static_cast<int> (c.shape);
    }

    auto triangle = makeLfo (LFO::Shape::Triangle, 1.0f, 100.0);
    for (int i = 0; i < 50; ++i)
        triangle.tick();
    EXPECT_NEAR (triangle.tick(), 1.0f, 1.0e-5f) << "the triangle peaks half way";
}

TEST (LFO, RandomSequenceRepeatsAfterReset)
{
    auto a = makeLfo (LFO::Shape::SampleHold, 1000.0f);
    auto b = makeLfo (LFO::Shape::SampleHold, 1000.0f);
    EXPECT_FLOAT_EQ (a.tick(), 0.0f);
    const float firstDraw = a.tick();
    EXPECT_NE (firstDraw, 0.0f) << "the first tick draws, the second shows it";
    b.tick();
    EXPECT_FLOAT_EQ (b.tick(), firstDraw);

    std::vector<float> first, second;
    a.reset();
    for (int i = 0; i < 5000; ++i)
        first.push_back (a.tick());
    a.reset();
    for (int i = 0; i < 5000; ++i)
        second.push_back (a.tick());
    EXPECT_EQ (first, second);

    float lo = 1.0f, hi = -1.0f;
    for (float v : first)
    {
        lo = std::min (lo, v);
        hi = std::max (hi, v);
    }
    EXPECT_GE (lo, -1.0f);
    EXPECT_LT (hi, 1.0f);
    EXPECT_LT (lo, -0.5f);
    EXPECT_GT (hi, 0.5f);
}

TEST (LFO, WanderTimeConstantIsOneCycleButAtLeastTenMs)
{
    auto slow = makeLfo (LFO::Shape::Wander, 1.0f);
    EXPECT_NEAR (slow.wanderCoeff, std::exp (-1.0 / 48000.0), 1.0e-7);
    auto fast = makeLfo (LFO::Shape::Wander, 200.0f);
    EXPECT_NEAR (fast.wanderCoeff, std::exp (-1.0 / 480.0), 1.0e-7);
}

TEST (LFO, PhaseStaysInsideTheCycle)
{
    for (float hz : { 0.1f, 7.0f, 1234.5f, 23999.0f })
    {
        auto lfo = makeLfo (LFO::Shape::Ramp, hz);
        for (int i = 0; i < 20000; ++i)
        {
            lfo.tick();
            ASSERT_GE (lfo.phase, 0.0);
            ASSERT_LT (lfo.phase, 1.0);
        }
    }
}

bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

bool sameState (const LFO& a, const LFO& b)
{
    return a.phase == b.phase && a.rngState == b.rngState && sameBits (a.heldValue, b.heldValue)
        && sameBits (a.wanderValue, b.wanderValue) && sameBits (a.wanderTarget, b.wanderTarget);
}

// A block of the oscillator is the run of its samples: fill gives tick's values bit for bit and skip leaves the
// state tick leaves, for every shape, across phase wraps, from phase 0 at rest and at a standstill.
TEST (LFO, FillAndSkipMatchTickSampleForSample)
{
    for (int shapeIndex = 0; shapeIndex <= 5; ++shapeIndex)
        for (const float hz : { 0.0f, 0.9f, 437.0f, 11000.0f })
        {
            const auto shape = static_cast<LFO::Shape> (shapeIndex);
            SCOPED_TRACE (testing::Message() << "shape " << shapeIndex << ", " << hz << " Hz");
            auto ticked = makeLfo (shape, hz), filled = ticked, skipped = ticked, pairedBefore = ticked,
                 twinBefore = ticked;
            std::vector<float> block (300);
            for (const int n : { 1, 63, 300, 7, 256, 2 })
            {
                filled.fill (block.data(), n);
                // The pair form, once beside an oscillator of its own shape, once beside another shape.
                auto twin = twinBefore, sameShape = makeLfo (shape, 5.0f);
                auto otherShape = makeLfo (static_cast<LFO::Shape> ((shapeIndex + 2) % 6), 5.0f);
                auto sameAlone = sameShape, otherAlone = otherShape;
                std::vector<float> twinBlock (300), sameBlock (300), sameAloneBlock (300);
                LFO::fill (twin, sameShape, twinBlock.data(), sameBlock.data(), n, [] (float v) { return v; });
                sameAlone.fill (sameAloneBlock.data(), n);
                auto twinOther = twinBefore;
                std::vector<float> otherBlock (300), otherAloneBlock (300), twinOtherBlock (300);
                LFO::fill (twinOther, otherShape, twinOtherBlock.data(), otherBlock.data(), n, [] (float v) { return v; });
                otherAlone.fill (otherAloneBlock.data(), n);
                twinBefore = twin;
                ASSERT_EQ (std::memcmp (twinBlock.data(), block.data(), sizeof (float) * (size_t) n), 0);
                ASSERT_EQ (std::memcmp (twinOtherBlock.data(), block.data(), sizeof (float) * (size_t) n), 0);
                ASSERT_EQ (std::memcmp (sameBlock.data(), sameAloneBlock.data(), sizeof (float) * (size_t) n), 0);
                ASSERT_EQ (std::memcmp (otherBlock.data(), otherAloneBlock.data(), sizeof (float) * (size_t) n), 0);
                ASSERT_TRUE (sameState (sameShape, sameAlone));
                ASSERT_TRUE (sameState (otherShape, otherAlone));
                ASSERT_TRUE (sameState (twin, filled));
                ASSERT_TRUE (sameState (twinOther, filled));
                skipped.skip (n);
                // The pair form, beside an oscillator of another shape.
                auto partner = makeLfo (static_cast<LFO::Shape> ((shapeIndex + 1) % 6), 3.0f), partnerAlone = partner;
                auto paired = pairedBefore;
                LFO::skip (paired, partner, n);
                partnerAlone.skip (n);
                pairedBefore = paired;
                for (int i = 0; i < n; ++i)
                    ASSERT_TRUE (sameBits (block[(size_t) i], ticked.tick())) << "sample " << i << " of " << n;
                ASSERT_TRUE (sameState (filled, ticked));
                ASSERT_TRUE (sameState (skipped, ticked));
                ASSERT_TRUE (sameState (paired, ticked));
                ASSERT_TRUE (sameState (partner, partnerAlone));
            }
        }
}

// Runs whose phase steps a fixed amount are worked out in closed form; at the edges of that (a binade's ends, a
// wrap, a start from zero, an increment halfway between two of the phase's ulps, where the recursion's rounding
// hangs on the phase's last bit) the block forms must still give tick's values and state bit for bit.
TEST (LFO, BlockFormsMatchTickAtTheEdgesOfASteadyStep)
{
    const double ulpHalf = 0x1.0p-53; // the ulp of phases in [0.5, 1)
    struct Case
    {
        const char* name;
        double phase, increment;
    };
    const Case cases[] {
        { "inside one binade", 0.6, 1.0e-5 },
        { "crossing up into the next binade", 0.5 - 7.5e-4, 2.0e-5 },
        { "from a binade's floor", 0.25, 3.0e-6 },
        { "wrapping inside the run", 1.0 - 2.0e-4, 1.0e-5 },
        { "from zero", 0.0, 1.0e-5 },
        { "below the smallest binade taken", 0x1.0p-61, 0x1.0p-70 },
        { "halfway between two ulps", 0.75, 2.5 * ulpHalf },
        { "halfway, an odd phase", 0.75 + ulpHalf, 4.5 * ulpHalf },
        { "under two ulps", 0.75, 1.5 * ulpHalf },
        { "standing still", 0.3, 0.0 },
    };
    const LFO::Shape shapes[] { LFO::Shape::Sine, LFO::Shape::Triangle, LFO::Shape::Wander, LFO::Shape::SampleHold };
    for (const auto& c : cases)
        for (const auto shape : shapes)
            for (const int n : { 1, 5, 64, 200 })
            {
                SCOPED_TRACE (testing::Message() << c.name << ", shape " << static_cast<int> (shape) << ", n " << n);
                auto ticked = makeLfo (shape, 1.0f);
                ticked.phase = c.phase;
                ticked.phaseIncrement = c.increment;
                ticked.wanderValue = 0.25f;
                ticked.wanderTarget = -0.5f;
                auto filled = ticked, skipped = ticked, pairA = ticked, pairB = ticked, skipA = ticked, skipB = ticked;

                std::vector<float> block ((size_t) n), blockA ((size_t) n), blockB ((size_t) n);
                filled.fill (block.data(), n);
                LFO::fill (pairA, pairB, blockA.data(), blockB.data(), n, [] (float v) { return v; });
                skipped.skip (n);
                LFO::skip (skipA, skipB, n);
                for (int i = 0; i < n; ++i)
                {
                    const float v = ticked.tick();
                    ASSERT_TRUE (sameBits (block[(size_t) i], v)) << "sample " << i;
                    ASSERT_TRUE (sameBits (blockA[(size_t) i], v)) << "sample " << i;
                    ASSERT_TRUE (sameBits (blockB[(size_t) i], v)) << "sample " << i;
                }
                for (const auto* other : { &filled, &skipped, &pairA, &pairB, &skipA, &skipB })
                    ASSERT_TRUE (sameState (*other, ticked));
            }
}

TEST (DelayLine, SizesAndIntegerReads)
{
    DelayLine line;
    line.setMaxDelay (0.25 * 44100.0);
    EXPECT_EQ (line.buffer.size(), 16384u);
    EXPECT_FLOAT_EQ (line.maxDelay, 16381.0f);

    for (int i = 0; i < 100; ++i)
    {
        line.write (static_cast<float> (i));
        EXPECT_FLOAT_EQ (line.read (0.0f), static_cast<float> (i));
        if (i >= 10)
        {
            EXPECT_FLOAT_EQ (line.read (10.0f), static_cast<float> (i - 10));
        }
    }
}

// The chunked form writes first and reads after, across the ring's wrap and
// the gather's own sub-chunks; it must give what per-sample write/read pairs give.
TEST (DelayLine, ChunkedWriteThenReadEqualsSampleBySample)
{
    DelayLine chunked, single;
    chunked.setMaxDelay (200.0);
    single.setMaxDelay (200.0);
    juce::Random random (5);
    std::vector<float> in (150), delays (150), out (150);
    for (int chunk = 0; chunk < 12; ++chunk)
    {
        const int n = 1 + random.nextInt (150);
        for (int i = 0; i < n; ++i)
        {
            in[(size_t) i] = 2.0f * random.nextFloat() - 1.0f;
            // Some reads below one sample, where the newest sample is the edge.
            delays[(size_t) i] = i % 7 == 0 ? 0.9f * random.nextFloat() : 1.0f + 60.0f * random.nextFloat();
        }
        chunked.writeThenRead (in.data(), delays.data(), out.data(), n);
        for (int i = 0; i < n; ++i)
        {
            single.write (in[(size_t) i]);
            ASSERT_EQ (out[(size_t) i], single.read (delays[(size_t) i])) << "chunk " << chunk << " sample " << i;
        }
    }
}

// One chunk through writeThenRead, against write/read pairs sample by sample on a twin line: the first
// sample whose bits differ, or -1.
int firstChunkMismatch (DelayLine& chunked, DelayLine& single, const std::vector<float>& in,
                        const std::vector<float>& delays, std::vector<float>& out, int n)
{
    chunked.writeThenRead (in.data(), delays.data(), out.data(), n);
    for (int i = 0; i < n; ++i)
    {
        single.write (in[(size_t) i]);
        const float expected = single.read (delays[(size_t) i]);
        if (std::memcmp (&out[(size_t) i], &expected, sizeof (float)) != 0)
            return i;
    }
    return -1;
}

// Bit for bit the reads of read(), in a short ring whose end the four points straddle again and again, and in a
// long one where positions are large enough for the read position's rounding to matter; delays below one sample,
// whole ones and fractional ones; chunk lengths off the four-read groups.
TEST (DelayLine, WriteThenReadMatchesReadBitForBitAcrossTheRingEnd)
{
    for (const double longest : { 9.0, 264000.0 })
    {
        SCOPED_TRACE (longest);
        DelayLine chunked, single;
        chunked.setMaxDelay (longest);
        single.setMaxDelay (longest);
        const int ring = chunked.mask + 1;
        // The longest read leaves room for a chunk's writes ahead of it (see writeThenRead).
        const float reach = ring > 1000 ? std::min (chunked.maxDelay, static_cast<float> (ring - 75)) : 8.0f;
        juce::Random random (31);
        std::vector<float> in (70), delays (70), out (70);
        // Enough samples to go round the long ring more than once.
        for (int written = 0; written < 2 * ring + 500;)
        {
            const int n = 1 + random.nextInt (std::min (70, std::max (1, ring - static_cast<int> (reach) - 3)));
            for (int i = 0; i < n; ++i)
            {
                in[(size_t) i] = 2.0f * random.nextFloat() - 1.0f;
                const int kind = random.nextInt (4);
                delays[(size_t) i] = kind == 0 ? random.nextFloat()
                                   : kind == 1 ? static_cast<float> (1 + random.nextInt (static_cast<int> (reach)))
                                               : 1.0f + (reach - 1.0f) * random.nextFloat();
            }
            const int bad = firstChunkMismatch (chunked, single, in, delays, out, n);
            ASSERT_EQ (bad, -1) << "sample " << written + bad << ", delay " << delays[(size_t) std::max (bad, 0)];
            written += n;
        }
        EXPECT_EQ (chunked.writePos, single.writePos);
    }
}

// Delays that hold or sweep slowly, as modulated lines have them, read slot after slot in rows: bit for bit
// the reads of read(), where a row runs into the ring's end, where the sweep breaks a row at whole samples and
// where it crosses one sample of delay, in a short ring and a long one.
TEST (DelayLine, WriteThenReadOfSlowDelaysMatchesReadBitForBit)
{
    struct Sweep
    {
        const char* name;
        float start, perSample; // delay at the first sample, change per sample
    };
    const Sweep sweeps[] {
        { "held", 20.25f, 0.0f },
        { "held whole", 17.0f, 0.0f },
        { "rising", 3.1f, 0.0071f },
        { "falling through one sample", 2.6f, -0.0043f },
        { "fast rising", 1.0f, 0.26f },
        { "held below one sample", 0.4f, 0.0f },
    };
    for (const double longest : { 60.0, 3000.0 })
        for (const auto& sweep : sweeps)
        {
            SCOPED_TRACE (testing::Message() << sweep.name << ", ring for " << longest);
            DelayLine chunked, single;
            chunked.setMaxDelay (longest);
            single.setMaxDelay (longest);
            const int ring = chunked.mask + 1;
            const float reach = std::min (chunked.maxDelay, 50.0f);
            juce::Random random (9);
            std::vector<float> in (100), delays (100), out (100);
            float delay = sweep.start;
            float step = sweep.perSample;
            for (int written = 0; written < 3 * ring + 300;)
            {
                const int n = 1 + random.nextInt (std::min (100, ring - static_cast<int> (reach) - 3));
                for (int i = 0; i < n; ++i)
                {
                    in[(size_t) i] = 2.0f * random.nextFloat() - 1.0f;
                    delays[(size_t) i] = delay;
                    delay += step;
                    if (delay > reach || delay < 0.0f)
                    {
                        step = -step; // turns round at the ends of the reach
                        delay = juce::jlimit (0.0f, reach, delay);
                    }
                }
                const int bad = firstChunkMismatch (chunked, single, in, delays, out, n);
                ASSERT_EQ (bad, -1) << "sample " << written + bad << ", delay " << delays[(size_t) std::max (bad, 0)];
                written += n;
            }
        }
}

TEST (DelayLine, FractionalReadsInterpolateBetweenRealNeighbours)
{
    DelayLine line;
    line.setMaxDelay (16);
    // A ramp is reproduced exactly by the cubic read, wherever the read lands.
    for (int i = 1; i <= 8; ++i)
        line.write (static_cast<float> (i));
    EXPECT_NEAR (line.read (2.5f), 5.5f, 1.0e-5f);

    // Below one sample the read stays between the two newest samples instead
    // of reaching round to the oldest slot of the ring.
    line.buffer[static_cast<size_t> (line.writePos)] = 1000.0f; // the oldest slot, just ahead of the newest
    EXPECT_FLOAT_EQ (line.read (0.0f), 8.0f);
    for (float d : { 0.1f, 0.5f, 0.9f })
    {
        const float v = line.read (d);
        EXPECT_GE (v, 7.0f) << d;
        EXPECT_LE (v, 8.0f) << d;
    }
}

TEST (LinearDelayLine, SizeAndHalfSampleRead)
{
    LinearDelayLine line;
    line.setSize (14);
    EXPECT_EQ (line.buffer.size(), 16u);
    EXPECT_FLOAT_EQ (line.maxDelay, 15.0f);
    for (int i = 0; i < 10; ++i)
        line.write (static_cast<float> (i * i));
    EXPECT_FLOAT_EQ (line.read (0.0f), 81.0f);
    EXPECT_FLOAT_EQ (line.read (2.5f), 0.5f * (49.0f + 36.0f));
    EXPECT_FLOAT_EQ (line.read (100.0f), line.read (15.0f)) << "delays beyond the ring are limited";
}

TEST (EnvelopeFollower, ZeroAttackFollowsAndRmsSettles)
{
    EnvelopeFollower peak;
    peak.setup (48000.0, 0.0f, 50.0f, EnvelopeFollower::Detector::Peak);
    for (int i = 1; i <= 100; ++i)
        ASSERT_FLOAT_EQ (peak.process (0.01f * i), 0.01f * i);

    EnvelopeFollower rmsFollower;
    rmsFollower.setup (48000.0, 5.0f, 50.0f, EnvelopeFollower::Detector::Rms);
    float level = 0.0f;
    for (int i = 0; i < 48000; ++i)
        level = rmsFollower.process (0.3f);
    EXPECT_NEAR (level, 0.3f, 1.0e-4f);
}

TEST (DCBlocker, RemovesOffsetAndPassesAudio)
{
    DCBlocker blocker;
    blocker.setup (44100.0, 5.0f);
    float out = 1.0f;
    for (int i = 0; i < 44100; ++i)
        out = blocker.process (0.5f);
    EXPECT_NEAR (out, 0.0f, 1.0e-3f);

    blocker.reset();
    const double db = trob::test::magnitudeDb ([&] (float x) { return blocker.process (x); }, 1000.0, 44100.0);
    EXPECT_NEAR (db, 0.0, 0.01);

    DCBlocker extreme;
    extreme.setup (44100.0, 20000.0f);
    EXPECT_FLOAT_EQ (extreme.coeff, 0.0f);
    extreme.setup (44100.0, 0.0f);
    EXPECT_FLOAT_EQ (extreme.coeff, 0.999999f);
}

// The chains that run their paths as lanes keep their output bit for bit only if every lane steps exactly as
// the scalar follower and blocker do: four lanes of different times on bursts, a steady tone and silence.
TEST (FollowerLanes, EveryLaneStepsAsTheScalarFollowerAndBlockerBitForBit)
{
    struct Setting
    {
        float attackMs, releaseMs, dcHz;
    };
    constexpr Setting settings[4] { { 0.3f, 40.0f, 5.0f }, { 1.0f, 100.0f, 15.0f }, { 30.0f, 400.0f, 20.0f },
                                    { 0.0f, 0.0f, 2.0f } };
    EnvelopeFollower followers[4];
    DCBlocker blockers[4];
    FollowerLanes followerLanes;
    DCBlockerLanes blockerLanes;
    for (size_t l = 0; l < 4; ++l)
    {
        followers[l].setup (96000.0, settings[l].attackMs, settings[l].releaseMs, EnvelopeFollower::Detector::Peak);
        blockers[l].setup (96000.0, settings[l].dcHz);
        followerLanes.load (l, followers[l]);
        blockerLanes.load (l, blockers[l]);
    }

    juce::Random random (4417);
    const auto same = [] (float a, float b) { return std::memcmp (&a, &b, sizeof (a)) == 0; };
    for (int i = 0; i < 20000; ++i)
    {
        const bool burst = (i / 1500) % 3 == 0;
        Lane4 x {};
        for (size_t l = 0; l < 4; ++l)
            x[l] = i >= 18000 ? 0.0f
                              : (burst ? 0.9f * (2.0f * random.nextFloat() - 1.0f) : 0.0f)
                                    + 0.05f * std::sin (0.003f * static_cast<float> (i) * static_cast<float> (l + 1)) + 0.2f;
        const Lane4 blocked = blockerLanes.step (x);
        const Lane4 level = followerLanes.step (blocked);
        for (size_t l = 0; l < 4; ++l)
        {
            const float y = blockers[l].process (x[l]);
            const float e = followers[l].process (y);
            ASSERT_TRUE (same (blocked[l], y)) << "blocker lane " << l << ", sample " << i;
            ASSERT_TRUE (same (level[l], e)) << "follower lane " << l << ", sample " << i;
        }
    }

    EnvelopeFollower stored;
    DCBlocker storedBlocker;
    followerLanes.store (2, stored);
    blockerLanes.store (2, storedBlocker);
    EXPECT_TRUE (same (stored.peakEnv, followers[2].peakEnv));
    EXPECT_TRUE (same (storedBlocker.y1, blockers[2].y1));
    EXPECT_TRUE (same (storedBlocker.x1, blockers[2].x1));
}
} // namespace
