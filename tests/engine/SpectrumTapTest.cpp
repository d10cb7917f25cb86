// The spectrum feed: only the requested source is taken, a long block keeps
// its newest 4096 samples, the ring wraps, a source change clears it, and the
// running position survives values past the 32-bit range.
#include <gtest/gtest.h>

#include "engine/SpectrumTap.h"

#include <memory>

namespace
{
using trob::SpectrumTap;
using Source = SpectrumTap::Source;

// Left carries n + 1, right 3 × (n + 1), so the mono mix of sample n is 2 × (n + 1).
juce::AudioBuffer<float> countingBlock (int numSamples, int start = 0, int channels = 2)
{
    juce::AudioBuffer<float> buffer (channels, numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        buffer.setSample (0, i, (float) (start + i + 1));
        if (channels > 1)
            buffer.setSample (1, i, 3.0f * (float) (start + i + 1));
    }
    return buffer;
}

float at (const SpectrumTap& tap, int index) { return tap.ring[(size_t) index].load(); }

TEST (SpectrumTap, TakesOnlyTheRequestedSource)
{
    auto tap = std::make_unique<SpectrumTap>();
    const auto block = countingBlock (256);
    tap->push (block, 256, Source::input);
    EXPECT_EQ (tap->writePos.load(), 0u);
    EXPECT_EQ (at (*tap, 0), 0.0f);

    tap->requestSource (Source::output);
    tap->push (block, 256, Source::input);
    EXPECT_EQ (tap->writePos.load(), 0u);
    tap->push (block, 256, Source::output);
    EXPECT_EQ (tap->writePos.load(), 256u);
    EXPECT_EQ (tap->lastSource.load(), (int) Source::output);
    EXPECT_EQ (at (*tap, 0), 2.0f);
    EXPECT_EQ (at (*tap, 255), 512.0f);
}

TEST (SpectrumTap, LongBlockKeepsItsNewest4096Samples)
{
    auto tap = std::make_unique<SpectrumTap>();
    tap->requestSource (Source::input);
    const auto block = countingBlock (10000);
    tap->push (block, 10000, Source::input);

    EXPECT_EQ (tap->writePos.load(), 4096u);
    EXPECT_EQ (at (*tap, 0), 2.0f * (10000 - 4096 + 1));
    EXPECT_EQ (at (*tap, 4095), 2.0f * 10000);
    for (int i = 4096; i < SpectrumTap::ringSize; ++i)
        ASSERT_EQ (at (*tap, i), 0.0f) << i;
}

TEST (SpectrumTap, MonoBlockIsTappedAsItself)
{
    auto tap = std::make_unique<SpectrumTap>();
    tap->requestSource (Source::dry);
    const auto block = countingBlock (100, 0, 1);
    tap->push (block, 100, Source::dry);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ (at (*tap, i), (float) (i + 1));
}

TEST (SpectrumTap, RingWrapsAtItsEnd)
{
    auto tap = std::make_unique<SpectrumTap>();
    tap->requestSource (Source::input);
    for (int b = 0; b < 3; ++b)
        tap->push (countingBlock (3000, b * 3000), 3000, Source::input);

    EXPECT_EQ (tap->writePos.load(), 9000u);
    const int newest = SpectrumTap::ringIndex (9000 - 1);
    EXPECT_EQ (newest, 9000 - 1 - SpectrumTap::ringSize);
    EXPECT_EQ (at (*tap, newest), 2.0f * 9000);
    EXPECT_EQ (at (*tap, SpectrumTap::ringSize - 1), 2.0f * SpectrumTap::ringSize);
    EXPECT_EQ (at (*tap, newest + 1), 2.0f * (newest + 2));
}

TEST (SpectrumTap, SourceChangeClearsTheRingAndNoneStopsPushes)
{
    auto tap = std::make_unique<SpectrumTap>();
    tap->requestSource (Source::input);
    tap->push (countingBlock (5000), 5000, Source::input);
    ASSERT_EQ (tap->writePos.load(), 4096u);

    tap->requestSource (Source::output);
    tap->push (countingBlock (100, 50000), 100, Source::input); // no longer requested: ignored
    EXPECT_EQ (tap->writePos.load(), 4096u);

    tap->push (countingBlock (100), 100, Source::output);
    EXPECT_EQ (tap->writePos.load(), 100u);
    EXPECT_EQ (at (*tap, 0), 2.0f);
    for (int i = 100; i < SpectrumTap::ringSize; ++i)
        ASSERT_EQ (at (*tap, i), 0.0f) << i;

    // Source 0 stops every push and leaves the ring as it is.
    tap->requestSource (Source::none);
    tap->push (countingBlock (100, 7000), 100, Source::output);
    EXPECT_EQ (tap->writePos.load(), 100u);
    EXPECT_EQ (at (*tap, 0), 2.0f);

    // Empty input changes nothing but still takes over the ring for its source.
    tap->requestSource (Source::dry);
    juce::AudioBuffer<float> empty;
    tap->push (empty, 64, Source::dry);
    tap->push (countingBlock (64), 0, Source::dry);
    EXPECT_EQ (tap->lastSource.load(), (int) Source::dry);
    EXPECT_EQ (tap->writePos.load(), 0u);
}

TEST (SpectrumTap, PositionKeepsCountingPastThe32BitRange)
{
    auto tap = std::make_unique<SpectrumTap>();
    tap->requestSource (Source::input);
    tap->push (countingBlock (1), 1, Source::input);

    // Hours of audio later: a 32-bit signed count would have gone negative here.
    const std::uint64_t late = (std::uint64_t { 1 } << 32) - 10;
    tap->writePos.store (late);
    tap->push (countingBlock (100), 100, Source::input);
    EXPECT_EQ (tap->writePos.load(), late + 100);
    const int first = SpectrumTap::ringIndex (late);
    EXPECT_EQ (first, SpectrumTap::ringSize - 10);
    EXPECT_EQ (at (*tap, first), 2.0f);
    EXPECT_EQ (at (*tap, SpectrumTap::ringIndex (late + 99)), 200.0f);
}

TEST (SpectrumTap, SampleCountBeyondTheBufferIsLimitedToIt)
{
    auto tap = std::make_unique<SpectrumTap>();
    tap->requestSource (Source::input);
    tap->push (countingBlock (32), 1000, Source::input);
    EXPECT_EQ (tap->writePos.load(), 32u);
}
} // namespace
