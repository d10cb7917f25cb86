// One preparation at a time: a host preparing the processor on its own thread
// while the window changes the oversampling order never runs two
// preparations at once, of two changes that overlap the one asked for last
// stands, and the latency reported at the end is the one of the order that
// stands.
#include "engine/ProcessorTestUtil.h"
#include "engine/PluginProcessor.h"
#include "HangWatch.h"
#include "LockCounter.h"
#include "ScopedTestHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

namespace
{
// The two ways an order is asked for: the settings menu's choice and a host's state restore.
enum class Asked
{
    menu,
    restore
};

void askFor (GainAudioProcessor& p, Asked how, int order)
{
    if (how == Asked::menu)
    {
        p.changeOversamplingOrder (order);
        return;
    }
    juce::XmlElement state ("TrobState");
    state.setAttribute ("osOrder", order);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (state, block);
    p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
}

struct Overlap
{
    const char* name;
    Asked first;
    int firstOrder;
    Asked last;
    int lastOrder;
};
} // namespace

// The first change comes to the callback lock while a host holds it around a
// call of its own (as around a block), and the second is asked for in that
// call: the second stands, from the order prepared before or from a third.
TEST (PrepareOwner, OfTwoOverlappingOrderChangesTheLastAskedForStands)
{
    trob::test::ScopedTestHome home;
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    constexpr int kPrepared = 2;
    const auto latencyOf = trob::test::latencyAtEachOrder (rate, block);
    constexpr Overlap kCases[] = {
        { "the menu's order, then a restore's of the order prepared", Asked::menu, 1, Asked::restore, kPrepared },
        { "a restore's order, then the menu's of the order prepared", Asked::restore, 1, Asked::menu, kPrepared },
        { "a restore's order, then the menu's of a third", Asked::restore, 4, Asked::menu, 3 },
        { "the menu's order, then a restore's of a third", Asked::menu, 0, Asked::restore, 1 },
    };

    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        GainAudioProcessor p;
        p.osOrder = kPrepared;
        p.setRateAndBufferSizeDetails (rate, block);
        p.prepareToPlay (rate, block);

        std::thread first;
        bool firstWaits = false;
        {
            const juce::ScopedLock hostCall (p.getCallbackLock());
            const trob::test::ScopedLockWatch watch (&p.getCallbackLock());
            first = std::thread ([&] { askFor (p, c.first, c.firstOrder); });
            // Only a bound on a failure: the first change always comes to the lock.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
            while (watch.locks() == 0 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            firstWaits = watch.locks() > 0;
            if (firstWaits)
                askFor (p, c.last, c.lastOrder);
        }
        first.join();
        ASSERT_TRUE (firstWaits) << "the first change never came to the callback lock";

        EXPECT_EQ (p.osOrder, c.lastOrder);
        EXPECT_EQ (p.getLatencySamples(), latencyOf[static_cast<size_t> (c.lastOrder)]);
        EXPECT_FALSE (p.isSuspended());
    }
}

namespace
{
// A host that deactivates and activates the processor right inside the
// notice of a new latency, as the VST3 rule for that notice asks, at its own
// rate and block size.
class ReactivatingHost : private juce::AudioProcessorListener
{
public:
    ReactivatingHost (GainAudioProcessor& p, double hostRate, int hostBlock)
        : processor (p), rate (hostRate), block (hostBlock)
    {
        processor.addListener (this);
    }
    ~ReactivatingHost() override { processor.removeListener (this); }

    int reactivations = 0;
    bool blocksHeldInside = true; // no block may run inside the preparation that told the host

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (! details.latencyChanged)
            return;
        ++reactivations;
        processor.releaseResources();
        processor.setRateAndBufferSizeDetails (rate, block);
        processor.prepareToPlay (rate, block);
        blocksHeldInside = blocksHeldInside && processor.isSuspended();
    }

    GainAudioProcessor& processor;
    double rate;
    int block;
};

struct Reactivation
{
    const char* name;
    enum { menu, restore, host } asked;
    int order;
    double hostRate;
    int hostBlock;
};
} // namespace

// On the thread that asked (the message thread here), whatever asked: the
// call returns, blocks resume, and the engine stands at the order asked for
// last, at the host's rate and block size, with that latency reported.
TEST (PrepareOwner, AHostThatReactivatesInsideTheLatencyNoticeGetsTheLastOrderAtItsRate)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    constexpr Reactivation kCases[] = {
        { "the menu's order, the host at the same rate", Reactivation::menu, 2, rate, block },
        { "the menu's order, the host at another rate and block size", Reactivation::menu, 2, 96000.0, 256 },
        { "a restore's order, the host at the same rate", Reactivation::restore, 3, rate, block },
        { "a restore's order, the host at another rate and block size", Reactivation::restore, 4, 44100.0, 1024 },
        { "the host's own preparation at a new rate", Reactivation::host, 0, 96000.0, 1024 },
    };

    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        const auto latencyOf = trob::test::latencyAtEachOrder (c.hostRate, c.hostBlock);
        GainAudioProcessor p;
        p.setRateAndBufferSizeDetails (rate, block);
        p.prepareToPlay (rate, block);
        ReactivatingHost hostReactivating (p, c.hostRate, c.hostBlock);
        {
            const trob::test::ScopedHangWatch watch (std::string ("the preparation (") + c.name + ")");
            if (c.asked == Reactivation::host)
            {
                p.setRateAndBufferSizeDetails (c.hostRate, c.hostBlock);
                p.prepareToPlay (c.hostRate, c.hostBlock);
            }
            else
            {
                askFor (p, c.asked == Reactivation::menu ? Asked::menu : Asked::restore, c.order);
            }
        }

        EXPECT_GE (hostReactivating.reactivations, 1);
        EXPECT_TRUE (hostReactivating.blocksHeldInside);
        EXPECT_FALSE (p.isSuspended());
        EXPECT_EQ (p.osOrder, c.order);
        EXPECT_EQ (p.getLatencySamples(), latencyOf[static_cast<size_t> (c.order)]);
    }
}
