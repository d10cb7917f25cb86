// What JUCE 7.0.5's LV2 wrapper allocates around the plug-in, counted at the
// C allocation functions: one allocation in a run call whose block is longer
// than the one before (the wrapper regrows its own copy of the block), none
// in any other, and none from the plug-in itself.
#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "LilvHost.h"

namespace
{
using namespace trob::lilvhost;

TEST (Lv2Wrapper, RunAllocatesOnlyWhenTheBlockGrows)
{
    constexpr int kMaxBlock = 512;
    World world;
    ASSERT_NE (world.plugin, nullptr);
    Instance instance (world, 48000.0, kMaxBlock);
    ASSERT_TRUE (instance.isValid());

    // Settles the plug-in (and its first reports to the host) at full size.
    for (int b = 0; b < 8; ++b)
        instance.run (kMaxBlock);

    for (const int channel : { 0, 1 })
        for (int i = 0; i < kMaxBlock; ++i)
            instance.audio[channel][static_cast<size_t> (i)] = 0.25f * static_cast<float> ((i * 7919 + channel) % 200 - 100) / 100.0f;

    int previous = kMaxBlock;
    for (const int size : { 100, 100, 50, 200, 512, 512, 1, 300, 299, 511 })
    {
        std::size_t count = 0;
        {
            const trob::test::ScopedAllocationCount allocations;
            instance.runPlugin (static_cast<uint32_t> (size));
            count = allocations.count();
        }
        instance.collect();
        EXPECT_EQ (count, size > previous ? 1u : 0u) << size << " samples after " << previous;
        previous = size;
    }
}
} // namespace
