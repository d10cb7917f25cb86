// One preparation at a time: a host preparing the processor on its own thread
// while the window changes the oversampling order never runs two
// preparations at once, and the latency reported at the end is the one of
// the order that stands.
#include "engine/ProcessorTestUtil.h"
#include "engine/PluginProcessor.h"
#include "ScopedTestHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST (PrepareOwner, HostPreparationBesideAnOrderChange)
{
    trob::test::ScopedTestHome home;
    constexpr double rate = 44100.0;
    constexpr int block = 128;
    const auto latencyOf = trob::test::latencyAtEachOrder (rate, block);

    GainAudioProcessor p;
    p.setRateAndBufferSizeDetails (rate, block);
    p.prepareToPlay (rate, block);
    std::atomic<bool> running { true };
    std::thread host ([&]
    {
        while (running.load())
            p.prepareToPlay (rate, block);
    });
    for (int round = 0; round < 40; ++round)
        p.changeOversamplingOrder (round % 5);
    running = false;
    host.join();

    EXPECT_EQ (p.osOrder, 4);
    EXPECT_EQ (p.getLatencySamples(), latencyOf[4]);
    EXPECT_FALSE (p.isSuspended());
}
