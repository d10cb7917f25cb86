// The SHIFT value kept per mode: swaps on the message thread and from other
// threads, changes during a load, merged changes, the end of a load and the
// owner going away with a swap still queued.
#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "LockCounter.h"
#include "ParamTree.h"
#include "engine/PluginProcessor.h"
#include "engine/ShiftModeSwap.h"
#include "PostedMessages.h"

#include <string>
#include <thread>

namespace
{
// The owner's fields, as the processor holds them.
struct StashFields
{
    float free = 64.0f, sync = 64.0f;
    bool freeSeen = false, syncSeen = false;
    std::atomic<bool> mode { false }, loading { false };
};

// A host-visible tree with the swap behind its "shift_sync" listener, as the processor wires it.
struct SwapRig : public juce::AudioProcessorValueTreeState::Listener
{
    explicit SwapRig (StashFields& f, trob::ShiftModeSwap::Delivery d = trob::ShiftModeSwap::Delivery::messageThread)
        : fields (f), swap (tree, { f.free, f.sync, f.freeSeen, f.syncSeen, f.mode, f.loading }, d)
    {
        tree.addParameterListener ("shift_sync", this);
        tree.addParameterListener ("shift", this);
    }
    ~SwapRig() override
    {
        tree.removeParameterListener ("shift_sync", this);
        tree.removeParameterListener ("shift", this);
    }

    void parameterChanged (const juce::String& id, float) override { swap.parameterChanged (id); }

    void setShift (float v) { trob::test::setParam (tree, "shift", v); }
    void setSync (bool on) { trob::test::setParam (tree, "shift_sync", on ? 1.0f : 0.0f); }
    float shift() const { return tree.getRawParameterValue ("shift")->load(); }
    // What a block plays SHIFT at.
    float shiftForSound() const { return swap.shiftSource (tree.getRawParameterValue ("shift"))->load(); }

    void setSyncFromAnotherThread (std::initializer_list<bool> values)
    {
        std::thread host ([this, values] { for (const bool v : values) setSync (v); });
        host.join();
    }

    trob::test::TreeOwner owner;
    juce::AudioProcessorValueTreeState tree { owner, nullptr, "Parameters", GainAudioProcessor::createParameterLayout() };
    StashFields& fields;
    trob::ShiftModeSwap swap;
};

// The swap's delivery is a message-thread timer (every 10 ms), which a busy
// machine may run late. JUCE calls due timers soonest first, so once a timer
// of a longer period, started now, has fired, the swap's timer has fired too.
void deliverPendingMessages()
{
    struct Probe : juce::Timer
    {
        bool fired = false;
        void timerCallback() override
        {
            fired = true;
            stopTimer();
        }
    } probe;
    probe.startTimer (40);
    while (! probe.fired)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    trob::test::runPostedMessages();
}

class ShiftModeSwapTest : public ::testing::Test
{
protected:
    StashFields fields;
    SwapRig rig { fields };
};
} // namespace

//==============================================================================
TEST_F (ShiftModeSwapTest, FirstFlipStashesAndKeepsTheValue)
{
    rig.setShift (40.0f);
    rig.setSync (true);

    EXPECT_TRUE (fields.mode);
    EXPECT_TRUE (fields.freeSeen);
    EXPECT_FLOAT_EQ (fields.free, 40.0f);
    EXPECT_FALSE (fields.syncSeen);
    EXPECT_FLOAT_EQ (rig.shift(), 40.0f); // nothing stored for the synced mode yet
}

TEST_F (ShiftModeSwapTest, EachModeGetsItsOwnValueBack)
{
    rig.setShift (40.0f);
    rig.setSync (true);
    rig.setShift (90.0f);
    rig.setSync (false);

    EXPECT_FLOAT_EQ (rig.shift(), 40.0f);
    EXPECT_FLOAT_EQ (fields.sync, 90.0f);
    EXPECT_TRUE (fields.syncSeen);
    EXPECT_FALSE (fields.mode);

    rig.setSync (true);
    EXPECT_FLOAT_EQ (rig.shift(), 90.0f);
    EXPECT_FLOAT_EQ (fields.free, 40.0f);
}

TEST_F (ShiftModeSwapTest, ChangesDuringALoadNeitherSwapNorQueue)
{
    rig.setShift (40.0f);
    fields.loading = true;
    rig.setSync (true);
    rig.setSyncFromAnotherThread ({ false, true });

    EXPECT_FALSE (rig.swap.isPending());
    EXPECT_FALSE (fields.mode);
    EXPECT_FALSE (fields.freeSeen);
}

TEST_F (ShiftModeSwapTest, ChangesFromAnotherThreadSwapOnTheMessageThread)
{
    rig.setShift (40.0f);
    rig.swap.editStash ([] (auto& s) { s.sync = 100.0f; s.syncSeen = true; });

    rig.setSyncFromAnotherThread ({ true });
    EXPECT_TRUE (rig.swap.isPending());
    EXPECT_FALSE (fields.mode);
    EXPECT_FLOAT_EQ (rig.shift(), 40.0f);

    deliverPendingMessages();
    EXPECT_TRUE (fields.mode);
    EXPECT_FLOAT_EQ (rig.shift(), 100.0f);
    EXPECT_FLOAT_EQ (fields.free, 40.0f);
}

TEST_F (ShiftModeSwapTest, ChangesThatCancelOutBeforeDeliveryDoNothing)
{
    rig.setShift (40.0f);
    rig.swap.editStash ([] (auto& s) { s.sync = 100.0f; s.syncSeen = true; });

    rig.setSyncFromAnotherThread ({ true, false });
    deliverPendingMessages();

    EXPECT_FALSE (rig.swap.isPending());
    EXPECT_FALSE (fields.mode);
    EXPECT_FALSE (fields.freeSeen);
    EXPECT_FLOAT_EQ (rig.shift(), 40.0f);
}

TEST_F (ShiftModeSwapTest, OnlyAChangeOfModeAndOfShiftSyncCounts)
{
    rig.setShift (40.0f);

    // The recorded mode already matches the switch.
    rig.swap.parameterChanged ("shift_sync");
    EXPECT_FALSE (fields.freeSeen);

    // The switch on without the listener hearing it: another ID must not swap.
    rig.tree.removeParameterListener ("shift_sync", &rig);
    rig.setSync (true);
    rig.swap.parameterChanged ("shift");
    rig.swap.parameterChanged ("Shift_Sync");
    EXPECT_FALSE (fields.mode);

    rig.swap.parameterChanged ("shift_sync");
    EXPECT_TRUE (fields.mode);
    rig.tree.addParameterListener ("shift_sync", &rig);
}

// The end of a load records the loaded mode and drops what was queued before.
TEST_F (ShiftModeSwapTest, EndOfALoadRecordsTheModeAndCancels)
{
    rig.setShift (40.0f);
    rig.setSyncFromAnotherThread ({ true });
    ASSERT_TRUE (rig.swap.isPending());

    rig.swap.recordModeAndCancel();
    EXPECT_FALSE (rig.swap.isPending());
    EXPECT_TRUE (fields.mode);

    deliverPendingMessages();
    EXPECT_FALSE (fields.freeSeen);
}

// A swap that reaches the message thread while a restore runs elsewhere waits
// for the restore, which records the mode itself when it ends.
TEST_F (ShiftModeSwapTest, SwapDeliveredDuringALoadIsHeldBack)
{
    rig.setShift (40.0f);
    rig.setSyncFromAnotherThread ({ true });
    fields.loading = true;
    deliverPendingMessages();

    EXPECT_FALSE (fields.freeSeen);
    EXPECT_FALSE (fields.mode);
}

TEST_F (ShiftModeSwapTest, StashEditsArriveWhole)
{
    rig.swap.editStash ([] (auto& s)
                        {
                            EXPECT_FLOAT_EQ (s.free, 64.0f);
                            s.free = 12.0f;
                            s.syncSeen = true;
                        });
    const auto s = rig.swap.readStash();
    EXPECT_FLOAT_EQ (s.free, 12.0f);
    EXPECT_FLOAT_EQ (s.sync, 64.0f);
    EXPECT_FALSE (s.freeSeen);
    EXPECT_TRUE (s.syncSeen);
    EXPECT_FLOAT_EQ (fields.free, 12.0f);
}

TEST (ShiftModeSwap, OwnerGoneWithASwapQueuedRunsNone)
{
    StashFields fields;
    auto rig = std::make_unique<SwapRig> (fields);
    rig->setShift (40.0f);
    rig->setSyncFromAnotherThread ({ true });
    ASSERT_TRUE (rig->swap.isPending());

    rig.reset();
    deliverPendingMessages();

    EXPECT_FALSE (fields.mode);
    EXPECT_FALSE (fields.freeSeen);
    EXPECT_FLOAT_EQ (fields.free, 64.0f);
}

TEST (ShiftModeSwap, WithoutAShiftParameterOnlyTheModeMoves)
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "shift_sync", 1 }, "shift sync", false));
    trob::test::TreeOwner owner;
    juce::AudioProcessorValueTreeState tree { owner, nullptr, "Parameters", std::move (layout) };
    StashFields fields;
    trob::ShiftModeSwap swap { tree, { fields.free, fields.sync, fields.freeSeen, fields.syncSeen, fields.mode,
                                       fields.loading } };

    trob::test::setParam (tree, "shift_sync", 1.0f);
    swap.parameterChanged ("shift_sync");
    EXPECT_TRUE (fields.mode);
    EXPECT_FALSE (fields.freeSeen);
}

// Hosts play "shift_sync" automation on their audio thread: the swap's part
// there only marks the change, without touching the heap.
TEST_F (ShiftModeSwapTest, AChangeOnAnAudioThreadOnlyMarksTheSwap)
{
    const juce::String id ("shift_sync");
    std::size_t allocations = 1;
    std::thread audio ([&] {
        trob::test::ScopedAllocationCount count;
        rig.swap.parameterChanged (id);
        allocations = count.count();
    });
    audio.join();
    EXPECT_EQ (allocations, 0u);
    EXPECT_TRUE (rig.swap.isPending());
    deliverPendingMessages();
    EXPECT_FALSE (rig.swap.isPending());
}

// A wrapper hands the message thread over (VST3 to the host's run loop while
// an editor opens) while the host automates "shift_sync" on its audio thread:
// each change there only marks the swap, without a lock, and the thread that
// moved the message thread never took part in the test. Under ThreadSanitizer
// (scripts/race.sh) a test of the thread that reads the id JUCE moves is
// reported.
TEST_F (ShiftModeSwapTest, AChangeOnAnAudioThreadWhileTheMessageThreadMovesOnlyMarksTheSwap)
{
    constexpr int kChanges = 200;
    const juce::String id ("shift_sync");
    // The switch is on; a swap made on the audio thread would record the new mode there.
    rig.tree.removeParameterListener (id, &rig);
    rig.setSync (true);
    std::atomic<bool> automating { true };
    std::thread wrapper ([&]
    {
        while (automating.load())
            juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    });
    std::size_t blockingCalls = 0;
    int swappedThere = 0;
    std::thread audio ([&]
    {
        for (int i = 0; i < kChanges; ++i)
        {
            {
                const trob::test::ScopedLockCount locks;
                rig.swap.parameterChanged (id);
                blockingCalls += locks.count();
            }
            if (fields.mode.load())
                ++swappedThere;
        }
        automating = false;
    });
    audio.join();
    wrapper.join();
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();

    EXPECT_EQ (blockingCalls, 0u);
    EXPECT_EQ (swappedThere, 0);
    EXPECT_TRUE (rig.swap.isPending());
}

// Delivered by the host's blocks (a wrapper whose message thread is its own):
// the message thread never swaps; the next block does, on its own thread,
// without a lock or an allocation, and SHIFT's value lands there for the sound
// only. The parameter, and whoever listens to it, follows when another thread
// delivers it. A block with no swap deferred waits on nothing either.
TEST (ShiftModeSwap, BlockDeliverySwapsInTheNextBlockOnly)
{
    StashFields fields;
    SwapRig rig (fields, trob::ShiftModeSwap::Delivery::blocks);
    rig.setShift (40.0f);
    rig.swap.editStash ([] (auto& s) { s.sync = 100.0f; s.syncSeen = true; });

    rig.setSyncFromAnotherThread ({ true });
    deliverPendingMessages();
    EXPECT_TRUE (rig.swap.isPending());
    EXPECT_FLOAT_EQ (rig.shift(), 40.0f);

    const auto onBlockThread = [&]
    {
        std::size_t locks = 1, allocations = 1;
        std::string firstLock;
        std::thread block ([&] {
            const trob::test::ScopedLockCount lockCount;
            const trob::test::ScopedAllocationCount allocationCount;
            rig.swap.deliverFromBlock();
            locks = lockCount.count();
            firstLock = lockCount.firstCall();
            allocations = allocationCount.count();
        });
        block.join();
        EXPECT_EQ (locks, 0u) << firstLock;
        EXPECT_EQ (allocations, 0u);
    };
    onBlockThread();
    EXPECT_FALSE (rig.swap.isPending());
    EXPECT_TRUE (fields.mode);
    EXPECT_FLOAT_EQ (rig.shiftForSound(), 100.0f) << "the swap lands in the block";
    EXPECT_FLOAT_EQ (rig.shift(), 40.0f) << "the block told the parameter";
    deliverPendingMessages();
    EXPECT_TRUE (rig.swap.hasLanded()) << "a timer delivered";

    std::thread host ([&] { rig.swap.deliverLanded(); });
    host.join();
    EXPECT_FALSE (rig.swap.hasLanded());
    EXPECT_FLOAT_EQ (rig.shift(), 100.0f);
    EXPECT_FLOAT_EQ (rig.shiftForSound(), 100.0f);

    onBlockThread();
}

// Host automation of SHIFT itself after a swap landed plays at once and is not
// undone by a later delivery; a restore drops a landed value too.
TEST (ShiftModeSwap, ALandedValueGivesWayToTheHostAndToARestore)
{
    StashFields fields;
    SwapRig rig (fields, trob::ShiftModeSwap::Delivery::blocks);
    const auto landSwap = [&] (bool toSync)
    {
        rig.setSyncFromAnotherThread ({ toSync });
        std::thread block ([&] { rig.swap.deliverFromBlock(); });
        block.join();
        ASSERT_TRUE (rig.swap.hasLanded());
    };
    rig.setShift (40.0f);
    rig.swap.editStash ([] (auto& s) { s.sync = 100.0f; s.syncSeen = true; });
    landSwap (true);

    std::thread automation ([&] { rig.setShift (70.0f); });
    automation.join();
    EXPECT_FALSE (rig.swap.hasLanded());
    EXPECT_FLOAT_EQ (rig.shiftForSound(), 70.0f);
    rig.swap.deliverLanded();
    EXPECT_FLOAT_EQ (rig.shift(), 70.0f);

    landSwap (false);
    EXPECT_FLOAT_EQ (rig.shiftForSound(), 40.0f);
    rig.swap.recordModeAndCancel();
    EXPECT_FALSE (rig.swap.hasLanded());
    EXPECT_FLOAT_EQ (rig.shiftForSound(), 70.0f);
}

// Two flips with no delivery between: the second stashes what the first landed.
TEST (ShiftModeSwap, ASecondFlipBeforeADeliveryStashesWhatPlays)
{
    StashFields fields;
    SwapRig rig (fields, trob::ShiftModeSwap::Delivery::blocks);
    rig.setShift (40.0f);
    rig.swap.editStash ([] (auto& s) { s.sync = 100.0f; s.syncSeen = true; });
    for (const bool toSync : { true, false })
    {
        rig.setSyncFromAnotherThread ({ toSync });
        std::thread block ([&] { rig.swap.deliverFromBlock(); });
        block.join();
    }
    EXPECT_FLOAT_EQ (rig.shiftForSound(), 40.0f);
    EXPECT_FLOAT_EQ (rig.swap.readStash().sync, 100.0f);
    rig.swap.deliverLanded();
    EXPECT_FLOAT_EQ (rig.shift(), 40.0f);
    EXPECT_FALSE (rig.swap.hasLanded());
}

TEST (ShiftModeSwap, PluginWrappersDeliverFromBlocks)
{
    using W = juce::AudioProcessor::WrapperType;
    using D = trob::ShiftModeSwap::Delivery;
    EXPECT_EQ (trob::ShiftModeSwap::deliveryFor (W::wrapperType_LV2), D::blocks);
    EXPECT_EQ (trob::ShiftModeSwap::deliveryFor (W::wrapperType_VST3), D::blocks);
    EXPECT_EQ (trob::ShiftModeSwap::deliveryFor (W::wrapperType_Standalone), D::messageThread);
    EXPECT_EQ (trob::ShiftModeSwap::deliveryFor (W::wrapperType_Undefined), D::messageThread);
}
