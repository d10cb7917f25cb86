// The spectrum feed: only the requested source is taken, a long block keeps
// its newest 4096 samples, the ring wraps, a source change clears it, and the
// running position survives values past the 32-bit range and its wrap, and a
// reader never takes a frame torn by the writer or by a clear.
#include <gtest/gtest.h>

#include "dsp/SpectrumTap.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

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

TEST (SpectrumTap, ReaderTakesTheNewestSamplesOnceEnoughAreWritten)
{
    auto tap = std::make_unique<SpectrumTap>();
    std::vector<float> frame (4096);
    EXPECT_FALSE (tap->readLatest (frame.data(), 4096));

    tap->requestSource (Source::input);
    tap->push (countingBlock (4000), 4000, Source::input);
    EXPECT_FALSE (tap->readLatest (frame.data(), 4096)); // not a whole frame yet

    tap->push (countingBlock (3000, 4000), 3000, Source::input);
    ASSERT_TRUE (tap->readLatest (frame.data(), 4096));
    for (int k = 0; k < 4096; ++k)
        ASSERT_EQ (frame[(size_t) k], 2.0f * (7000 - 4096 + k + 1)) << k;

    // A source change clears the ring: no frame until the new source has filled one,
    // never a mix of old samples and the cleared ring.
    tap->requestSource (Source::output);
    tap->push (countingBlock (2000), 2000, Source::output);
    EXPECT_FALSE (tap->readLatest (frame.data(), 4096));
    EXPECT_FALSE (tap->readLatest (frame.data(), SpectrumTap::maxFrameSamples + 1));
    EXPECT_FALSE (tap->readLatest (nullptr, 16));
}

TEST (SpectrumTap, CounterStartedNearItsWrapPointKeepsWorking)
{
    auto tap = std::make_unique<SpectrumTap>();
    tap->requestSource (Source::input);
    tap->push (countingBlock (1), 1, Source::input); // takes over the ring for this source

    const std::uint64_t nearWrap = ~std::uint64_t { 0 } - 2999; // 3000 samples before the wrap
    tap->writePos.store (nearWrap);
    tap->reservedEnd.store (nearWrap);
    for (int b = 0; b < 6; ++b)
        tap->push (countingBlock (1000, b * 1000), 1000, Source::input);

    EXPECT_EQ (tap->writePos.load(), std::uint64_t { 3000 }); // wrapped past zero
    std::vector<float> frame (4096);
    ASSERT_TRUE (tap->readLatest (frame.data(), 4096));
    for (int k = 0; k < 4096; ++k)
        ASSERT_EQ (frame[(size_t) k], 2.0f * (6000 - 4096 + k + 1)) << k;
}

// A writer thread streams a counting signal and keeps switching the source (each
// switch clears the ring); every frame the reader accepts must be one unbroken run.
// The reader goes on until it has seen enough frames and the writer enough
// switches, however slowly a busy machine runs either thread.
TEST (SpectrumTap, ConcurrentReaderNeverAcceptsATornFrame)
{
    auto tap = std::make_unique<SpectrumTap>();
    std::atomic<bool> stop { false };
    std::atomic<int> blocksWritten { 0 };
    tap->requestSource (Source::input);

    std::thread writer ([&] {
        juce::AudioBuffer<float> block (2, 512);
        int counter = 0, blocks = 0;
        auto source = Source::input;
        while (! stop.load())
        {
            for (int i = 0; i < 512; ++i)
            {
                const auto v = (float) (counter++ & 0xFFFFF);
                block.setSample (0, i, v);
                block.setSample (1, i, v);
            }
            tap->push (block, 512, source);
            blocksWritten.store (++blocks);
            if (blocks % 40 == 0)
            {
                source = source == Source::input ? Source::output : Source::input;
                tap->requestSource (source);
            }
            std::this_thread::yield();
        }
    });

    std::vector<float> frame (4096);
    int accepted = 0, broken = 0;
    constexpr int kFrames = 200, kBlocks = 40 * 50; // fifty switches
    while (accepted < kFrames || blocksWritten.load() < kBlocks)
    {
        if (! tap->readLatest (frame.data(), 4096))
            continue;
        ++accepted;
        for (int k = 1; k < 4096; ++k)
            if ((((int) frame[(size_t) k - 1] + 1) & 0xFFFFF) != (int) frame[(size_t) k])
            {
                if (broken == 0)
                    ADD_FAILURE() << "break at " << k << ": " << frame[(size_t) k - 1] << " then " << frame[(size_t) k];
                ++broken;
                break;
            }
    }
    stop.store (true);
    writer.join();

    EXPECT_GE (accepted, kFrames);
    EXPECT_EQ (broken, 0) << "of " << accepted;
}
} // namespace
