// One preparation at a time: a host preparing the processor on its own thread
// while the window changes the oversampling order never runs two
// preparations at once, of two changes that overlap the one asked for last
// stands, the latency reported at the end is the one of the order that
// stands, a host that prepares again inside the latency notice, on any
// thread, finds the preparation it was told of complete, and a host that
// prepares while another thread's notice runs reads its latency at once and
// ends on the latest.
#include "engine/HostLatency.h"
#include "engine/ProcessorTestUtil.h"
#include "engine/PluginProcessor.h"
#include "HangWatch.h"
#include "LockCounter.h"
#include "ScopedTestHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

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
    EXPECT_EQ (trob::latencyTold (p), latencyOf[4]);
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
        EXPECT_EQ (trob::latencyTold (p), latencyOf[static_cast<size_t> (c.lastOrder)]);
        EXPECT_FALSE (p.isSuspended());
    }
}

namespace
{
// A host that deactivates and activates the processor right inside the
// notice of a new latency, as the VST3 rule for that notice asks, at its own
// rate and block size: on the thread that told it, or on a thread of its own
// that it waits for. Before it does, it looks at what it was told of.
class ReactivatingHost : private juce::AudioProcessorListener
{
public:
    ReactivatingHost (GainAudioProcessor& p, double hostRate, int hostBlock, bool onThreadOfItsOwn)
        : processor (p), rate (hostRate), block (hostBlock), ownThread (onThreadOfItsOwn)
    {
        processor.addListener (this);
    }
    ~ReactivatingHost() override { processor.removeListener (this); }

    int reactivations = 0;
    // Each notice came once the preparation it tells of was complete.
    bool completeWhenTold = true;

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (! details.latencyChanged)
            return;
        ++reactivations;
        completeWhenTold = completeWhenTold && preparationComplete();
        if (! ownThread)
        {
            reactivate();
            return;
        }
        std::thread reactivation ([this] { reactivate(); });
        reactivation.join();
    }

    void reactivate()
    {
        processor.releaseResources();
        processor.setRateAndBufferSizeDetails (rate, block);
        processor.prepareToPlay (rate, block);
    }

    // Blocks run (a suspended processor gets none from a host), and the
    // bypassed path delays an impulse by exactly the latency the host reads. A restore
    // leaves the bypass off, so the host turns it on here.
    bool preparationComplete()
    {
        if (processor.isSuspended())
            return false;
        trob::test::setPlain (processor, "bypass", 1.0f);
        const int latency = processor.getLatencySamples();
        constexpr int kBlock = 64;
        juce::AudioBuffer<float> buffer (2, kBlock);
        juce::MidiBuffer midi;
        for (int start = 0; start <= latency; start += kBlock)
        {
            buffer.clear();
            if (start == 0)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample (ch, 0, 1.0f);
            processor.processBlock (buffer, midi);
            for (int i = 0; i < kBlock; ++i)
                if (buffer.getSample (0, i) != 0.0f)
                    return start + i == latency;
        }
        return false;
    }

    GainAudioProcessor& processor;
    double rate;
    int block;
    bool ownThread;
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

// On the thread that asked (the message thread here), whatever asked, and
// whether the host prepares on that thread or on one it waits for: the host
// is told once the preparation is complete, the call returns, blocks resume,
// and the engine stands at the order asked for last, at the host's rate and
// block size, with that latency reported.
TEST (PrepareOwner, AHostThatReactivatesInsideTheLatencyNoticeGetsTheLastOrderAtItsRate)
{
    trob::test::ScopedTestHome home;
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    constexpr Reactivation kCases[] = {
        { "the menu's order, the host at the same rate", Reactivation::menu, 2, rate, block },
        { "the menu's order, the host at another rate and block size", Reactivation::menu, 2, 96000.0, 256 },
        { "a restore's order, the host at the same rate", Reactivation::restore, 3, rate, block },
        { "a restore's order, the host at another rate and block size", Reactivation::restore, 4, 44100.0, 1024 },
        { "the host's own preparation at a new rate", Reactivation::host, 0, 96000.0, 1024 },
    };

    for (const bool onThreadOfItsOwn : { false, true })
    {
        for (const auto& c : kCases)
        {
            const std::string name = std::string (c.name) + (onThreadOfItsOwn ? ", on a thread of its own" : "");
            SCOPED_TRACE (name);
            const auto latencyOf = trob::test::latencyAtEachOrder (c.hostRate, c.hostBlock);
            GainAudioProcessor p;
            p.setRateAndBufferSizeDetails (rate, block);
            p.prepareToPlay (rate, block);
            ReactivatingHost hostReactivating (p, c.hostRate, c.hostBlock, onThreadOfItsOwn);
            {
                const trob::test::ScopedHangWatch watch ("the preparation (" + name + ")");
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
            EXPECT_TRUE (hostReactivating.completeWhenTold);
            EXPECT_FALSE (p.isSuspended());
            EXPECT_EQ (p.osOrder, c.order);
            EXPECT_EQ (p.getLatencySamples(), latencyOf[static_cast<size_t> (c.order)]);
            EXPECT_EQ (trob::latencyTold (p), latencyOf[static_cast<size_t> (c.order)]);
        }
    }
}

namespace
{
// What another thread does while the menu's notice runs: a host activating
// at a rate and block size of its own, a state restore of an order, or the
// menu's order; each at the rate and block size then prepared. The host reads
// the latency right after its own calls.
struct Meanwhile
{
    enum Kind
    {
        activation,
        restore,
        menu
    } kind;
    double rate;
    int block;
    int order;
    bool hostReads;
};

// A VST3 host as its wrapper makes it: on each notice of a latency that
// differs from the one told before, it reads the latency. The first notice is
// slow: it lasts until another thread has done what the case asks, and every
// read the host made on that thread counts as its own.
class SlowNoticeHost : private juce::AudioProcessorListener
{
public:
    SlowNoticeHost (GainAudioProcessor& p, std::vector<Meanwhile> steps)
        : processor (p), meanwhile (std::move (steps))
    {
        toldBefore = lastRead = told();
        other = std::thread ([this] { runMeanwhile(); });
        processor.addListener (this);
    }
    ~SlowNoticeHost() override
    {
        processor.removeListener (this);
        noticeStarted = true;
        other.join();
    }

    std::atomic<bool> noticeStarted { false }, meanwhileDone { false };
    std::vector<int> readsMeanwhile; // after each step the host read at
    int lastRead = 0;                // the latency the host read last
    int slowNotices = 0;

private:
    int told() const { return trob::latencyTold (processor); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (! details.latencyChanged)
            return;
        if (told() != toldBefore)
        {
            toldBefore = told();
            lastRead = processor.getLatencySamples();
        }
        if (noticeStarted.exchange (true))
            return;
        ++slowNotices;
        // Only a bound on a failure: the other thread finishes long before.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
        while (! meanwhileDone.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
    }

    void runMeanwhile()
    {
        while (! noticeStarted.load())
            std::this_thread::yield();
        for (const auto& step : meanwhile)
        {
            if (step.kind == Meanwhile::activation)
            {
                processor.releaseResources();
                processor.setRateAndBufferSizeDetails (step.rate, step.block);
                processor.prepareToPlay (step.rate, step.block);
            }
            else
            {
                askFor (processor, step.kind == Meanwhile::menu ? Asked::menu : Asked::restore, step.order);
            }
            if (step.hostReads)
            {
                lastRead = processor.getLatencySamples();
                readsMeanwhile.push_back (lastRead);
            }
        }
        meanwhileDone = true;
    }

    GainAudioProcessor& processor;
    std::vector<Meanwhile> meanwhile;
    int toldBefore = 0;
    std::thread other;
};

struct SlowNoticeCase
{
    const char* name;
    int preparedOrder; // at 48 kHz and 512 samples
    int menuOrder;     // the order whose notice is slow
    std::vector<Meanwhile> meanwhile;
};
} // namespace

// The menu's order change tells the host its latency on the message thread,
// and the notice is slow. Meanwhile, on another thread, the host activates the
// processor at another rate, or a restore changes the order the host then
// reads: the host reads the latency of that preparation right after the call
// that made it. And when the latency comes back to the one being told before
// the notice ends, the host hears of it again: it ends on the latency blocks
// run at, whatever it read in between.
TEST (PrepareOwner, AHostReadsTheLatencyItPreparedDuringASlowNoticeAndEndsOnTheLatest)
{
    trob::test::ScopedTestHome home;
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    const SlowNoticeCase kCases[] = {
        { "the host activating at 96 kHz and 1024 samples", 0, 2,
          { { Meanwhile::activation, 96000.0, 1024, 2, true } } },
        { "a restore's order the host reads, then the menu's of the order told", 3, 0,
          { { Meanwhile::restore, rate, block, 3, true }, { Meanwhile::menu, rate, block, 0, false } } },
    };

    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        GainAudioProcessor p;
        p.osOrder = c.preparedOrder;
        p.setRateAndBufferSizeDetails (rate, block);
        p.prepareToPlay (rate, block);
        {
            SlowNoticeHost host (p, c.meanwhile);
            {
                const trob::test::ScopedHangWatch watch (std::string ("the slow notice (") + c.name + ")");
                p.changeOversamplingOrder (c.menuOrder);
            }
            ASSERT_EQ (host.slowNotices, 1);
            ASSERT_TRUE (host.meanwhileDone.load()) << "the other thread did not finish inside the notice";

            std::vector<int> expectedReads;
            for (const auto& step : c.meanwhile)
                if (step.hostReads)
                    expectedReads.push_back (trob::test::latencyAtEachOrder (step.rate, step.block)[static_cast<size_t> (step.order)]);
            EXPECT_EQ (host.readsMeanwhile, expectedReads);

            const auto& last = c.meanwhile.back();
            const int latest = trob::test::latencyAtEachOrder (last.rate, last.block)[static_cast<size_t> (last.order)];
            EXPECT_EQ (host.lastRead, latest) << "the latency the host read last";
            EXPECT_EQ (trob::latencyTold (p), latest);
            EXPECT_EQ (p.getLatencySamples(), latest);
        }
        EXPECT_FALSE (p.isSuspended());
    }
}
