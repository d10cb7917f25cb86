// What JUCE 7.0.5's VST3 wrapper allocates around the plug-in: one heap
// allocation in every process call, a by-value copy of the input bus's channel
// mapping in the wrapper's processAudio, and nothing from the plug-in itself.
#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "HostUtil.h"
#include "TestSignals.h"

namespace
{
using trob::host::Format;
using trob::host::loadPlugin;

TEST (Vst3Wrapper, ProcessAllocatesOnceInTheWrapper)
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
        EXPECT_EQ (allocations.count(), 1u) << "block " << b << " of " << size << " samples";
    }
    plugin->releaseResources();
}
} // namespace
