// What the build's VST3 wrapper does around the plug-in. JUCE 7.0.5's own
// copied a bus mapping on every block (one heap allocation per process call)
// and copied a block longer than the host had announced into a scratch buffer
// of the announced size; the build compiles the wrapper mended, so the
// process call allocates nothing and a longer block sounds exactly as the
// same samples in announced-size blocks do.
#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "HostUtil.h"
#include "TestSignals.h"

namespace
{
using trob::host::findByName;
using trob::host::Format;
using trob::host::loadPlugin;

TEST (Vst3Wrapper, ProcessAllocatesNothing)
{
    constexpr int kMaxBlock = 512;
    auto plugin = loadPlugin (Format::Vst3, 48000.0, kMaxBlock);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, kMaxBlock);
    juce::AudioBuffer<float> buffer (2, kMaxBlock);
    juce::MidiBuffer midi;
    juce::Random random (12);
    for (int warmUp = 0; warmUp < 4; ++warmUp)
    {
        buffer.clear();
        plugin->processBlock (buffer, midi);
    }

    for (int b = 0; b < 40; ++b)
    {
        const int size = 1 + random.nextInt (kMaxBlock);
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, size);
        trob::test::fillNoise (block, random);
        const trob::test::ScopedAllocationCount allocations;
        plugin->processBlock (block, midi);
        EXPECT_EQ (allocations.count(), 0u) << "block " << b << " of " << size << " samples";
    }
    plugin->releaseResources();
}

// Renders the same noise through an instance prepared for `announced`
// samples, in host blocks of `hostBlock`; the macros whose stages carry
// noise of their own are at rest, so two instances sound the same.
juce::AudioBuffer<float> renderInBlocks (int announced, int hostBlock, int length)
{
    auto plugin = loadPlugin (Format::Vst3, 48000.0, announced);
    EXPECT_NE (plugin, nullptr);
    juce::AudioBuffer<float> signal (2, length);
    if (plugin == nullptr)
        return signal;
    for (const char* name : { "WIDE", "FUZZ" })
        findByName (*plugin, name)->setValueNotifyingHost (0.0f);
    plugin->prepareToPlay (48000.0, announced);

    juce::Random random (31);
    trob::test::fillNoise (signal, random, 0.25f);
    juce::MidiBuffer midi;
    for (int start = 0; start < length; start += hostBlock)
    {
        juce::AudioBuffer<float> block (signal.getArrayOfWritePointers(), 2, start, std::min (hostBlock, length - start));
        plugin->processBlock (block, midi);
    }
    plugin->releaseResources();
    return signal;
}

TEST (Vst3Wrapper, ABlockLongerThanAnnouncedSoundsAsAnnouncedBlocksDo)
{
    constexpr int kAnnounced = 256, kLength = 48000;
    const auto reference = renderInBlocks (kAnnounced, kAnnounced, kLength);
    // Whole multiples, so the slices fall where the announced blocks do (the
    // engine reads its settings once per block, so other cuts sound different).
    for (const int hostBlock : { 1024, 4096, 768 })
    {
        const auto longer = renderInBlocks (kAnnounced, hostBlock, kLength);
        float worst = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kLength; ++i)
                worst = std::max (worst, std::abs (longer.getSample (ch, i) - reference.getSample (ch, i)));
        EXPECT_LT (worst, 1.0e-6f) << "host blocks of " << hostBlock << " after announcing " << kAnnounced;
    }
}
} // namespace
