// The value echo for LV2 hosts: every value announced once, then only the ones
// that changed unheard; and only inside the LV2 wrapper, from the preparation
// on the host's thread, never on the message thread and never from a block.
// The SHIFT swap a host's change defers lands in a block and reaches the
// wrapper from the host's next call.
#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "LockCounter.h"
#include "ParamTree.h"
#include "editor/PluginEditor.h"
#include "engine/HostValueEcho.h"
#include "engine/PluginProcessor.h"

#include <map>
#include <string>
#include <thread>

namespace
{
// What a wrapper's listener hears: parameter index to the last value announced.
struct Heard : public juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        values[index] = value;
        ++calls;
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    std::map<int, float> values;
    int calls = 0;
};

struct EchoRig
{
    EchoRig() { owner.addListener (&heard); }
    ~EchoRig() { owner.removeListener (&heard); }

    trob::test::TreeOwner owner;
    juce::AudioProcessorValueTreeState tree { owner, nullptr, "Parameters", GainAudioProcessor::createParameterLayout() };
    trob::HostValueEcho echo { owner };
    Heard heard;
};
} // namespace

TEST (HostValueEcho, AnnouncesEveryValueOnceThenOnlyChanges)
{
    EchoRig rig;
    const auto& params = rig.owner.getParameters();
    ASSERT_EQ (params.size(), 70);

    rig.echo.announceChanges();
    EXPECT_EQ (rig.heard.calls, 70);
    for (int i = 0; i < params.size(); ++i)
        EXPECT_EQ (rig.heard.values[i], params[i]->getValue()) << params[i]->getName (64);

    rig.heard.calls = 0;
    rig.echo.announceChanges();
    EXPECT_EQ (rig.heard.calls, 0);

    // A change the wrapper keeps to itself (a host's own patch:Set) is still announced.
    auto* dispFreq = rig.tree.getParameter ("disp_freq");
    dispFreq->setValue (dispFreq->convertTo0to1 (2500.0f));
    rig.echo.announceChanges();
    EXPECT_EQ (rig.heard.calls, 1);
    EXPECT_FLOAT_EQ (dispFreq->convertFrom0to1 (rig.heard.values[dispFreq->getParameterIndex()]), 2500.0f);
}

TEST (HostValueEcho, RunsOnlyInsideTheLv2Wrapper)
{
    using W = juce::AudioProcessor::WrapperType;
    EXPECT_TRUE (trob::HostValueEcho::isNeededFor (W::wrapperType_LV2));
    for (const auto other : { W::wrapperType_VST3, W::wrapperType_AudioUnit, W::wrapperType_Standalone,
                              W::wrapperType_Undefined })
        EXPECT_FALSE (trob::HostValueEcho::isNeededFor (other));
}

//==============================================================================
namespace
{
// Stands in for JUCE 7.0.5's LV2 wrapper: it listens to the processor like the
// wrapper's parameter store, keeps a host's own change to itself as that store
// does, and notes the thread of every call it hears.
struct WrapperStore : public juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        if (ignoring)
            return;
        values[index] = value;
        ++calls;
        if (juce::MessageManager::existsAndIsCurrentThread())
            ++callsOnMessageThread;
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    // A host's patch:Set as the wrapper applies it, on the host's thread.
    void setFromHost (juce::AudioProcessorParameter& param, float normalised)
    {
        ignoring = true;
        param.setValueNotifyingHost (normalised);
        ignoring = false;
    }

    std::map<int, float> values;
    int calls = 0;
    int callsOnMessageThread = 0;
    bool ignoring = false;
};

// The host's threads: each step runs on a thread of its own while the test's
// message thread dispatches nothing, as when a host creates, runs and destroys
// an instance away from the wrapper's message thread.
template <typename Step>
void onHostThread (Step&& step)
{
    std::thread host (std::forward<Step> (step));
    host.join();
}

class Lv2HostThreads : public ::testing::Test
{
protected:
    static constexpr int kBlock = 256;

    Lv2HostThreads()
    {
        onHostThread ([this] {
            juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);
            processor = std::make_unique<GainAudioProcessor>();
            juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
            processor->addListener (&store); // the wrapper's store exists before its first preparation
        });
    }

    ~Lv2HostThreads() override
    {
        // The wrapper deletes its store first, then the processor, whose
        // destructor holds the message thread for a moment: it keeps running.
        juce::WaitableEvent destroyed (true);
        std::thread host ([this, &destroyed] {
            processor->removeListener (&store);
            processor.reset();
            destroyed.signal();
        });
        while (! destroyed.wait (0))
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        host.join();
    }

    void renderBlock()
    {
        buffer.clear();
        processor->processBlock (buffer, midi);
    }

    juce::RangedAudioParameter& param (const char* id) { return *processor->apvts.getParameter (id); }

    WrapperStore store;
    std::unique_ptr<GainAudioProcessor> processor;
    juce::AudioBuffer<float> buffer { 2, kBlock };
    juce::MidiBuffer midi;
};
} // namespace

// The wrapper hears every value from the preparation, on the host's thread. A
// host's own change (which the wrapper echoes itself) is not told again, by
// the blocks after it, which take no lock, or by the next preparation.
TEST_F (Lv2HostThreads, ValuesReachTheWrapperFromThePreparationOnly)
{
    ASSERT_EQ (processor->wrapperType, juce::AudioProcessor::wrapperType_LV2);
    onHostThread ([this] { processor->prepareToPlay (48000.0, kBlock); });
    const auto& params = processor->getParameters();
    ASSERT_EQ (store.values.size(), static_cast<size_t> (params.size()));
    for (int i = 0; i < params.size(); ++i)
        EXPECT_EQ (store.values[i], params[i]->getValue()) << params[i]->getName (64);

    store.calls = 0;
    onHostThread ([this] {
        renderBlock();
        renderBlock();
    });
    EXPECT_EQ (store.calls, 0) << "values already announced came again";

    auto& dispFreq = param ("disp_freq");
    std::size_t locks = 1;
    std::string firstLock;
    onHostThread ([&] {
        store.setFromHost (dispFreq, dispFreq.convertTo0to1 (2500.0f));
        const trob::test::ScopedLockCount lockCount;
        renderBlock();
        locks = lockCount.count();
        firstLock = lockCount.firstCall();
    });
    EXPECT_EQ (locks, 0u) << firstLock;
    onHostThread ([this] { processor->prepareToPlay (48000.0, kBlock); });
    EXPECT_EQ (store.calls, 0);
    EXPECT_EQ (store.callsOnMessageThread, 0);
}

// A change the host heard of already (the editor's, on the message thread) is
// not repeated by a block, and a block with nothing to tell waits on no lock
// and allocates nothing.
TEST_F (Lv2HostThreads, BlocksRepeatNothingTheHostHeardAndNeverBlock)
{
    onHostThread ([this] {
        processor->prepareToPlay (48000.0, kBlock);
        renderBlock();
    });
    ASSERT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
    trob::test::setParam (processor->apvts, "mix", 30.0f);
    ASSERT_EQ (store.callsOnMessageThread, 1);

    store.calls = 0;
    std::size_t locks = 0, allocations = 0;
    const char* firstLock = "";
    onHostThread ([&] {
        renderBlock(); // settles what the preparation left
        const trob::test::ScopedLockCount lockCount;
        const trob::test::ScopedAllocationCount allocationCount;
        for (int b = 0; b < 4; ++b)
            renderBlock();
        locks = lockCount.count();
        firstLock = lockCount.firstCall();
        allocations = allocationCount.count();
    });
    EXPECT_EQ (store.calls, 0);
    EXPECT_EQ (locks, 0u) << firstLock;
    EXPECT_EQ (allocations, 0u);
}

// A host's flip of "shift_sync" swaps SHIFT in the next block, on the host's
// thread, which tells no one; the host's next call into the instance (a
// release) tells the wrapper SHIFT's new value on the host's thread, and
// nothing is left for the message thread.
TEST_F (Lv2HostThreads, AHostsSyncFlipSwapsShiftInTheNextBlock)
{
    auto& shift = param ("shift");
    auto& sync = param ("shift_sync");
    onHostThread ([&] {
        processor->prepareToPlay (48000.0, kBlock);
        renderBlock();
        store.setFromHost (shift, shift.convertTo0to1 (40.0f));
        store.setFromHost (sync, 1.0f);
        renderBlock();
        store.setFromHost (shift, shift.convertTo0to1 (90.0f));
        store.setFromHost (sync, 0.0f);
        store.calls = 0;
        renderBlock();
    });
    EXPECT_FALSE (processor->shiftSwap.isPending());
    EXPECT_EQ (store.calls, 0) << "the block notified";
    EXPECT_FLOAT_EQ (processor->shiftSwap.shiftSource (processor->apvts.getRawParameterValue ("shift"))->load(), 40.0f);

    onHostThread ([&] { processor->releaseResources(); });
    EXPECT_FLOAT_EQ (processor->apvts.getRawParameterValue ("shift")->load(), 40.0f);
    EXPECT_FLOAT_EQ (shift.convertFrom0to1 (store.values[shift.getParameterIndex()]), 40.0f);
    EXPECT_EQ (store.values[sync.getParameterIndex()], 0.0f);
    EXPECT_EQ (store.callsOnMessageThread, 0);
}

// The whole life of LV2 instances on host threads while the message thread
// runs every timer: the wrapper's store never hears from the message thread,
// so nothing of the plug-in runs into the wrapper's teardown there.
TEST (Lv2Lifetime, InstancesLiveAndDieOnHostThreadsWhileTheMessageThreadRuns)
{
    ASSERT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
    constexpr int kRounds = 4, kBlocks = 64, kBlock = 128;
    std::atomic<int> heardOnMessageThread { 0 };
    for (int round = 0; round < kRounds; ++round)
    {
        juce::WaitableEvent finished (true);
        std::thread host ([&, round] {
            juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);
            auto processor = std::make_unique<GainAudioProcessor>();
            juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
            auto store = std::make_unique<WrapperStore>();
            processor->addListener (store.get());
            processor->prepareToPlay (48000.0, kBlock);
            juce::AudioBuffer<float> buffer (2, kBlock);
            juce::MidiBuffer midi;
            juce::Random random (round + 1);
            const auto& params = processor->getParameters();
            for (int b = 0; b < kBlocks; ++b)
            {
                store->setFromHost (*params[random.nextInt (params.size())], random.nextFloat());
                buffer.clear();
                processor->processBlock (buffer, midi);
            }
            heardOnMessageThread += store->callsOnMessageThread;
            processor->removeListener (store.get());
            store.reset();
            processor.reset();
            finished.signal();
        });
        while (! finished.wait (0))
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        host.join();
    }
    EXPECT_EQ (heardOnMessageThread.load(), 0);
}

namespace
{
// A processor of the VST3 wrapper's, made and prepared on a host thread.
std::unique_ptr<GainAudioProcessor> makeVst3Processor (juce::AudioProcessorListener* controller)
{
    std::unique_ptr<GainAudioProcessor> processor;
    onHostThread ([&] {
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
        processor = std::make_unique<GainAudioProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        if (controller != nullptr)
            processor->addListener (controller);
        processor->prepareToPlay (48000.0, 256);
    });
    return processor;
}

// The host's automation on its thread: SHIFT at 40 in free mode, a flip to
// synced, SHIFT at 90 there and a flip back, each flip followed by a block.
void flipAroundOnHostThread (GainAudioProcessor& processor)
{
    auto& shift = *processor.apvts.getParameter ("shift");
    auto& sync = *processor.apvts.getParameter ("shift_sync");
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    onHostThread ([&] {
        shift.setValueNotifyingHost (shift.convertTo0to1 (40.0f));
        sync.setValueNotifyingHost (1.0f);
        processor.processBlock (buffer, midi);
        shift.setValueNotifyingHost (shift.convertTo0to1 (90.0f));
        sync.setValueNotifyingHost (0.0f);
        processor.processBlock (buffer, midi);
    });
}

// Destroyed on a host thread while the message thread keeps running.
void destroyOnHostThread (std::unique_ptr<GainAudioProcessor>& processor, juce::AudioProcessorListener* controller)
{
    juce::WaitableEvent destroyed (true);
    std::thread host ([&] {
        if (controller != nullptr)
            processor->removeListener (controller);
        processor.reset();
        destroyed.signal();
    });
    while (! destroyed.wait (0))
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    host.join();
}
} // namespace

// Inside the VST3 wrapper too a swap deferred by the host's automation lands
// in the next block: the wrapper's controller hears SHIFT's value from the
// host's next call (a state save) on the host's thread, which it passes on
// with the next block, and never from the message thread, where it would call
// the host while the host tears down.
TEST (Vst3HostThreads, AnAutomatedSyncFlipSwapsShiftInTheNextBlock)
{
    WrapperStore controller;
    auto processor = makeVst3Processor (&controller);
    flipAroundOnHostThread (*processor);
    EXPECT_FALSE (processor->shiftSwap.isPending());
    EXPECT_FLOAT_EQ (processor->apvts.getRawParameterValue ("shift")->load(), 90.0f) << "the block notified";
    onHostThread ([&] {
        juce::MemoryBlock state;
        processor->getStateInformation (state);
    });
    auto& shift = *processor->apvts.getParameter ("shift");
    EXPECT_FLOAT_EQ (processor->apvts.getRawParameterValue ("shift")->load(), 40.0f);
    EXPECT_FLOAT_EQ (shift.convertFrom0to1 (controller.values[shift.getParameterIndex()]), 40.0f);
    EXPECT_EQ (controller.callsOnMessageThread, 0);
    destroyOnHostThread (processor, &controller);
}

// With an editor open its tick tells the parameter, and so the wrapper, of a
// SHIFT value a block landed, on the message thread, as a knob drag would.
TEST (Vst3HostThreads, AnOpenEditorsTickDeliversALandedSwap)
{
    auto processor = makeVst3Processor (nullptr);
    auto editor = std::make_unique<GainAudioProcessorEditor> (*processor);
    editor->stopTimer(); // ticked by hand
    flipAroundOnHostThread (*processor);
    ASSERT_TRUE (processor->shiftSwap.hasLanded());
    editor->timerCallback();
    EXPECT_FALSE (processor->shiftSwap.hasLanded());
    EXPECT_FLOAT_EQ (processor->apvts.getRawParameterValue ("shift")->load(), 40.0f);
    editor.reset();
    destroyOnHostThread (processor, nullptr);
}
