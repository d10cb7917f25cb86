// What JUCE 7.0.5's LV2 wrapper (as patched) does around the plug-in, seen
// from a lilv host: what it allocates, counted at the C allocation functions
// (nothing in any run call, whatever the length of its block), which values
// it sends, how it answers a host that asks for them, that nothing but an
// edit tells the host its state changed, and the one bypass that the host's
// "enabled" port and the "bypass" parameter share.
#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "LilvHost.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace
{
using namespace trob::lilvhost;

constexpr int kRunBlock = 512;
constexpr int kParameterCount = 70;

// Runs blocks until the plug-in has told the host every value, which its
// message thread does shortly after start-up; false after about five seconds.
bool runUntilEveryValueReported (Instance& instance)
{
    for (int attempt = 0; attempt < 500; ++attempt)
    {
        instance.run (kRunBlock);
        if (instance.reported.size() >= static_cast<size_t> (kParameterCount))
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    return false;
}

// Neither the start, an idle second, the host's switch nor a value the host
// sets is a change of the host's session: the plug-in sends no
// state:StateChanged for any of them (an edit in the editor does: see
// HostEditorTest).
TEST (Lv2Wrapper, AnIdleSecondSendsNoValuesAndAMovedSwitchSendsOne)
{
    World world;
    ASSERT_NE (world.plugin, nullptr);
    Instance instance (world, 48000.0, kRunBlock);
    ASSERT_TRUE (instance.isValid());
    ASSERT_TRUE (runUntilEveryValueReported (instance));
    EXPECT_EQ (instance.stateChanges, 0) << "a session just loaded is not modified";

    const auto runOneSecond = [&]
    {
        const int before = instance.reportedMessages;
        for (int b = 0; b < 48000 / kRunBlock; ++b)
            instance.run (kRunBlock);
        return instance.reportedMessages - before;
    };
    EXPECT_EQ (runOneSecond(), 0) << "values sent while nothing changed";

    // The host's switch turned off: "bypass" follows it, reported with that very block.
    instance.reported.clear();
    instance.enabled = 0.0f;
    const int before = instance.reportedMessages;
    instance.run (kRunBlock);
    EXPECT_EQ (instance.reportedMessages - before, 1);
    ASSERT_EQ (instance.reported.count ("bypass"), 1u);
    EXPECT_EQ (instance.reported["bypass"], 1.0f);

    instance.queueSet ("trob", 50.0f);
    for (int b = 0; b < 8; ++b)
        instance.run (kRunBlock);
    EXPECT_NEAR (instance.reported["trob"], 50.0f, 1.0e-3f) << "the host's value is echoed";
    EXPECT_EQ (instance.stateChanges, 0) << "the host's own switch and value";
}

// A host that asks hears: a patch:Get naming no property brings every value
// in the next block, one naming a parameter brings that one, without an
// allocation in the block that answers, and the block after sends nothing again.
TEST (Lv2Wrapper, APatchGetIsAnsweredInTheNextBlock)
{
    World world;
    ASSERT_NE (world.plugin, nullptr);
    Instance instance (world, 48000.0, kRunBlock);
    ASSERT_TRUE (instance.isValid());
    ASSERT_TRUE (runUntilEveryValueReported (instance));
    const auto told = instance.reported;
    for (int b = 0; b < 48000 / kRunBlock; ++b)
        instance.run (kRunBlock);

    const auto answerTo = [&] (const std::string& id)
    {
        instance.reported.clear();
        const int before = instance.reportedMessages;
        instance.queueGet (id);
        std::size_t allocationsInTheBlock = 0;
        {
            const trob::test::ScopedAllocationCount allocations;
            instance.runPlugin (kRunBlock);
            allocationsInTheBlock = allocations.count();
        }
        instance.collect();
        EXPECT_EQ (allocationsInTheBlock, 0u) << "asked for " << (id.empty() ? "every value" : id);
        return instance.reportedMessages - before;
    };

    EXPECT_EQ (answerTo (""), kParameterCount);
    EXPECT_EQ (instance.reported, told);

    EXPECT_EQ (answerTo ("trob"), 1);
    ASSERT_EQ (instance.reported.count ("trob"), 1u);
    EXPECT_EQ (instance.reported["trob"], told.at ("trob"));

    const int before = instance.reportedMessages;
    instance.run (kRunBlock);
    EXPECT_EQ (instance.reportedMessages - before, 0) << "values sent again unasked";
}

// The "bypass" parameter a host offers bypasses the plug-in, and the host's
// enable switch still does too: whichever moved last decides. Bypassed, the
// output is the input delayed by the reported latency, sample for sample.
TEST (Lv2Wrapper, TheBypassParameterAndTheEnablePortAreOneBypass)
{
    World world;
    ASSERT_NE (world.plugin, nullptr);
    Instance instance (world, 48000.0, kRunBlock);
    ASSERT_TRUE (instance.isValid());

    std::vector<float> input, output;
    uint32_t seed = 17;
    const auto runBlock = [&]
    {
        for (int i = 0; i < kRunBlock; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            const float x = 0.5f * (static_cast<float> (seed >> 8) / 16777216.0f - 0.5f);
            instance.audio[0][static_cast<size_t> (i)] = x;
            instance.audio[1][static_cast<size_t> (i)] = x;
            input.push_back (x);
        }
        instance.run (kRunBlock);
        output.insert (output.end(), instance.audio[2].begin(), instance.audio[2].begin() + kRunBlock);
    };
    // The largest difference between a block's output and the input delayed by the latency.
    const auto lastBlockOffDelayedInput = [&]
    {
        const auto latency = static_cast<size_t> (std::lround (instance.latency));
        float worst = 0.0f;
        for (size_t i = output.size() - kRunBlock; i < output.size(); ++i)
            worst = std::max (worst, std::abs (output[i] - (i >= latency ? input[i - latency] : 0.0f)));
        return worst;
    };
    const auto runBlocks = [&] (int count)
    {
        for (int b = 0; b < count; ++b)
            runBlock();
    };

    runBlocks (8);
    ASSERT_GT (instance.latency, 0.0f);
    EXPECT_GT (lastBlockOffDelayedInput(), 1.0e-3f) << "processed at start";

    instance.queueSet ("bypass", 1.0f);
    runBlocks (2);
    EXPECT_EQ (lastBlockOffDelayedInput(), 0.0f) << "the bypass parameter set by the host";

    instance.queueSet ("bypass", 0.0f);
    runBlocks (2);
    EXPECT_GT (lastBlockOffDelayedInput(), 1.0e-3f) << "the bypass parameter cleared by the host";

    instance.enabled = 0.0f;
    runBlocks (2);
    EXPECT_EQ (lastBlockOffDelayedInput(), 0.0f) << "the host's enable switch off";

    instance.queueSet ("bypass", 0.0f);
    runBlocks (2);
    EXPECT_GT (lastBlockOffDelayedInput(), 1.0e-3f) << "the parameter cleared after the switch";

    instance.enabled = 1.0f;
    runBlocks (2);
    EXPECT_GT (lastBlockOffDelayedInput(), 1.0e-3f) << "the switch back on";

    instance.queueSet ("bypass", 1.0f);
    runBlocks (2);
    EXPECT_EQ (lastBlockOffDelayedInput(), 0.0f) << "the parameter set with the switch on";

    instance.enabled = 0.0f;
    runBlocks (1);
    instance.enabled = 1.0f;
    runBlocks (2);
    EXPECT_GT (lastBlockOffDelayedInput(), 1.0e-3f) << "the switch off and on again";
}

// Hosts vary the block (cycles split at loop points and automation events):
// no run call allocates, whether its block is longer than the one before or
// not, in a fixed sequence and in a random one of the length of a few seconds.
TEST (Lv2Wrapper, RunNeverAllocatesWhateverTheBlockLength)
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

    const auto allocationsIn = [&] (int size)
    {
        std::size_t count = 0;
        {
            const trob::test::ScopedAllocationCount allocations;
            instance.runPlugin (static_cast<uint32_t> (size));
            count = allocations.count();
        }
        instance.collect();
        return count;
    };

    int previous = kMaxBlock;
    for (const int size : { 100, 100, 50, 200, 512, 512, 1, 300, 299, 511 })
    {
        EXPECT_EQ (allocationsIn (size), 0u) << size << " samples after " << previous;
        previous = size;
    }

    uint32_t seed = 29;
    std::size_t total = 0;
    int calls = 0, growing = 0;
    for (; calls < 2000; ++calls)
    {
        seed = seed * 1664525u + 1013904223u;
        const int size = 1 + static_cast<int> ((seed >> 8) % kMaxBlock);
        growing += size > previous ? 1 : 0;
        total += allocationsIn (size);
        previous = size;
    }
    EXPECT_EQ (total, 0u) << "in " << calls << " run calls of 1 to " << kMaxBlock << " samples, " << growing
                          << " of them longer than the one before";
}
} // namespace
