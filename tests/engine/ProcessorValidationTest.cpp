// The processor run in-process the way demanding hosts drive it: every common
// rate and block size, blocks longer than prepared, every oversampling order
// and macro setting, re-preparing while active, state restores and preset loads
// from another thread. processBlock must never allocate, lock or wait and its
// output must stay normal.
#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "LockCounter.h"
#include "ProcessorTestUtil.h"
#include "ScopedTestHome.h"
#include "TestSignals.h"
#include "store/FactoryPresets.h"
#include "engine/PluginProcessor.h"
#include "store/PresetManager.h"

#include <pthread.h>
#include <semaphore.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr double kRates[] = { 44100.0, 48000.0, 96000.0, 192000.0 };
constexpr int kVaryingBlock = 0;   // a new block size every call, up to the prepared size
constexpr int kOversizeBlock = -1; // new sizes every call, up to four times the prepared size
constexpr int kBlockModes[] = { 1, 64, 511, 1024, kVaryingBlock, kOversizeBlock };
constexpr int kPreparedForVarying = 1024;
constexpr int kPreparedForOversize = 256;
constexpr double kSecondsPerCase = 0.1;
constexpr int kSingleSampleCaseLength = 1024;
constexpr double kNoiseShare = 0.75; // then silence, where decaying tails go subnormal
const char* const kMacroIds[] = { "wd_wide", "buzz", "disp", "trob", "shift" };

std::string firstFault (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const int kind = std::fpclassify (buffer.getSample (ch, i));
            if (kind == FP_NAN || kind == FP_INFINITE || kind == FP_SUBNORMAL)
                return "channel " + std::to_string (ch) + " sample " + std::to_string (i) + " is "
                       + (kind == FP_NAN ? "NaN" : kind == FP_INFINITE ? "Inf" : "subnormal");
        }
    return {};
}

// Every host-visible parameter but "bypass", which would stop the processing under test.
std::vector<juce::RangedAudioParameter*> automatable (GainAudioProcessor& p)
{
    std::vector<juce::RangedAudioParameter*> result;
    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            if (ranged->getParameterID() != "bypass")
                result.push_back (ranged);
    return result;
}

using trob::test::setPlain;

// Feeds noise, then silence, in blocks shaped by blockMode, moving two
// parameters before each block (outside the counted call, as a host's
// automation arrives). run() returns the first allocation, blocking call,
// faulty sample, runaway or trip of the output guard it meets, or "" when
// there was none; it touches no test assertion, so it can drive the audio from
// any thread.
class Driver
{
public:
    Driver (GainAudioProcessor& processor, int preparedBlock, juce::int64 seed)
        : p (processor), params (automatable (processor)), random (seed), prepared (preparedBlock),
          storage (2, 4 * preparedBlock)
    {
    }

    std::string run (int blockMode, int numSamples, bool automate = true)
    {
        const int noiseSamples = static_cast<int> (numSamples * kNoiseShare);
        int done = 0;
        for (int blockIndex = 0; done < numSamples; ++blockIndex)
        {
            const int size = juce::jmin (numSamples - done, nextSize (blockMode));
            if (automate && (blockMode != 1 || blockIndex % 32 == 0))
                for (int k = 0; k < 2; ++k)
                    params[static_cast<size_t> (random.nextInt (static_cast<int> (params.size())))]
                        ->setValueNotifyingHost (random.nextFloat());

            juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), 2, size);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < size; ++i)
                    block.setSample (ch, i,
                                     done + i < noiseSamples ? 0.5f * (2.0f * random.nextFloat() - 1.0f) : 0.0f);

            std::size_t allocations = 0, locks = 0;
            std::string firstLock;
            const int guardTrips = p.nonFiniteBlocks.load();
            {
                const juce::ScopedLock hostLock (p.getCallbackLock()); // as the plug-in wrappers hold it
                if (p.isSuspended())
                    continue;
                const trob::test::ScopedAllocationCount allocationCounter;
                const trob::test::ScopedLockCount lockCounter;
                p.processBlock (block, midi);
                allocations = allocationCounter.count();
                locks = lockCounter.count();
                firstLock = lockCounter.firstCall();
            }
            const auto where = " in block " + std::to_string (blockIndex) + " of " + std::to_string (size) + " samples";
            if (allocations != 0)
                return std::to_string (allocations) + " allocations" + where;
            if (locks != 0)
                return std::to_string (locks) + " blocking calls (first " + firstLock + ")" + where;
            const auto fault = firstFault (block);
            if (! fault.empty())
                return fault + where;
            trob::test::OutputWatch watch;
            watch.add (block);
            watch.addGuardTrips (p.nonFiniteBlocks.load() - guardTrips);
            if (const auto runaway = watch.fault(); ! runaway.empty())
                return runaway + where;
            done += size;
        }
        return {};
    }

private:
    int nextSize (int blockMode)
    {
        if (blockMode == kVaryingBlock)
            return 1 + random.nextInt (prepared);
        if (blockMode == kOversizeBlock)
            return 1 + random.nextInt (4 * prepared);
        return blockMode;
    }

    GainAudioProcessor& p;
    std::vector<juce::RangedAudioParameter*> params;
    juce::Random random;
    int prepared;
    juce::AudioBuffer<float> storage;
    juce::MidiBuffer midi;
};

std::string modeName (int mode)
{
    return mode == kVaryingBlock ? "varying" : mode == kOversizeBlock ? "longer than prepared" : std::to_string (mode);
}

int preparedSizeFor (int mode)
{
    return mode == kVaryingBlock ? kPreparedForVarying : mode == kOversizeBlock ? kPreparedForOversize : mode;
}

// The lock check below could not fail if the counter missed the blocking calls
// that the locks and waits an audio path could reach make.
TEST (ProcessorRealtime, LockCounterSeesCriticalSectionsAndMutexes)
{
    juce::CriticalSection section;
    std::mutex mutex;
    const trob::test::ScopedLockCount locks;
    {
        const juce::ScopedLock held (section);
    }
    {
        const std::lock_guard<std::mutex> held (mutex);
    }
    EXPECT_EQ (locks.count(), 2u);
}

TEST (ProcessorRealtime, LockCounterSeesEveryOtherKindOfWait)
{
    std::shared_mutex shared;
    pthread_spinlock_t spin;
    ASSERT_EQ (pthread_spin_init (&spin, PTHREAD_PROCESS_PRIVATE), 0);
    sem_t semaphore;
    ASSERT_EQ (sem_init (&semaphore, 0, 2), 0);
    std::mutex mutex;
    std::condition_variable condition;
    std::unique_lock<std::mutex> conditionLock (mutex);

    struct Case
    {
        const char* name; // the C call the primitive must reach first
        std::function<void()> wait;
    };
    const Case cases[] = {
        { "pthread_rwlock_wrlock", [&] { const std::unique_lock<std::shared_mutex> held (shared); } },
        { "pthread_rwlock_rdlock", [&] { const std::shared_lock<std::shared_mutex> held (shared); } },
        { "pthread_rwlock_tryrdlock", [&] { if (shared.try_lock_shared()) shared.unlock_shared(); } },
        { "pthread_rwlock_trywrlock", [&] { if (shared.try_lock()) shared.unlock(); } },
        { "pthread_spin_lock", [&] { pthread_spin_lock (&spin); pthread_spin_unlock (&spin); } },
        { "pthread_spin_trylock", [&] { if (pthread_spin_trylock (&spin) == 0) pthread_spin_unlock (&spin); } },
        { "sem_wait", [&] { sem_wait (&semaphore); } },
        { "sem_trywait", [&] { sem_trywait (&semaphore); } },
        { "sem_timedwait", [&] { const timespec past {}; sem_timedwait (&semaphore, &past); } },
        { "pthread_cond_clockwait", [&] { condition.wait_for (conditionLock, std::chrono::microseconds (1)); } },
        { "nanosleep", [] { std::this_thread::sleep_for (std::chrono::microseconds (1)); } },
        { "nanosleep", [] { juce::Thread::sleep (0); } },
        { "sched_yield", [] { std::this_thread::yield(); } },
        { "usleep", [] { usleep (0); } },
    };
    for (const auto& c : cases)
    {
        const trob::test::ScopedLockCount locks;
        c.wait();
        EXPECT_GE (locks.count(), 1u) << c.name;
        EXPECT_STREQ (locks.firstCall(), c.name);
    }

    // The condition waits of other clocks and libraries.
    {
        const trob::test::ScopedLockCount locks;
        pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
        const timespec past {};
        pthread_cond_timedwait (&cond, conditionLock.mutex()->native_handle(), &past);
        EXPECT_STREQ (locks.firstCall(), "pthread_cond_timedwait");
    }

    sem_destroy (&semaphore);
    pthread_spin_destroy (&spin);
}

class ProcessorValidation : public ::testing::TestWithParam<double>
{
};

// One processor per rate, re-prepared for each block mode without a release
// in between, as hosts do when the audio settings change.
TEST_P (ProcessorValidation, EveryBlockModeStaysRealtimeSafeAndNormal)
{
    const double rate = GetParam();
    GainAudioProcessor p;
    for (const int mode : kBlockModes)
    {
        SCOPED_TRACE ("block size " + modeName (mode));
        const int prepared = preparedSizeFor (mode);
        p.setRateAndBufferSizeDetails (rate, prepared);
        p.prepareToPlay (rate, prepared);
        Driver driver (p, prepared, static_cast<juce::int64> (rate) + mode);
        const auto fault =
            driver.run (mode, mode == 1 ? kSingleSampleCaseLength : static_cast<int> (rate * kSecondsPerCase));
        ASSERT_EQ (fault, "");
    }
    p.releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Rates, ProcessorValidation, ::testing::ValuesIn (kRates),
                          [] (const auto& rate) { return std::to_string (static_cast<int> (rate.param)); });

// Each macro swept across its range with the others at random, at every
// oversampling order, then all macros at both ends together.
TEST (ProcessorRealtime, EveryOversamplingOrderAndMacroSettingStaysRealtimeSafe)
{
    constexpr int block = 512;
    const float sweep[] = { 0.0f, 32.0f, 64.0f, 96.0f, 127.0f };
    for (int order = 0; order <= 4; ++order)
    {
        SCOPED_TRACE ("osOrder " + std::to_string (order));
        GainAudioProcessor p;
        p.osOrder = order;
        p.setRateAndBufferSizeDetails (48000.0, block);
        p.prepareToPlay (48000.0, block);
        Driver driver (p, block, order);
        juce::Random random (order);

        for (const char* id : kMacroIds)
            for (const float value : sweep)
            {
                SCOPED_TRACE (std::string (id) + " at " + std::to_string (value));
                for (const char* other : kMacroIds)
                    setPlain (p, other, 127.0f * random.nextFloat());
                setPlain (p, id, value);
                ASSERT_EQ (driver.run (block, 2 * block, false), "");
            }

        for (const float end : { 0.0f, 127.0f })
        {
            for (const char* id : kMacroIds)
                setPlain (p, id, end);
            ASSERT_EQ (driver.run (block, 4 * block, false), "");
        }
        p.releaseResources();
    }
}

// A host restores states (preset changes, undo) on its own thread while audio
// runs; states with another oversampling order make the processor re-prepare.
TEST (ProcessorRealtime, StateRestoresFromAnotherThreadWhileAudioRuns)
{
    std::vector<juce::MemoryBlock> states;
    {
        GainAudioProcessor source;
        const auto params = automatable (source);
        juce::Random random (17);
        for (int i = 0; i < 6; ++i)
        {
            for (auto* param : params)
                param->setValueNotifyingHost (random.nextFloat());
            source.osOrder = i % 3;
            states.emplace_back();
            source.getStateInformation (states.back());
        }
    }

    constexpr int block = 256;
    GainAudioProcessor p;
    p.setRateAndBufferSizeDetails (48000.0, block);
    p.prepareToPlay (48000.0, block);

    constexpr int kRestores = 40;
    std::atomic<bool> running { true };
    std::atomic<int> restores { 0 };
    std::thread host ([&]
                      {
                          for (size_t i = 0; running.load(); ++i)
                          {
                              const auto& state = states[i % states.size()];
                              p.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
                              ++restores;
                              std::this_thread::sleep_for (std::chrono::microseconds (200));
                          }
                      });

    Driver driver (p, block, 23);
    std::string fault;
    while (restores.load() < kRestores && fault.empty())
        fault = driver.run (kVaryingBlock, 4096);
    running = false;
    host.join();
    p.releaseResources();
    EXPECT_EQ (fault, "");
}

// The editor loads presets on the message thread while the host's audio thread
// renders: every load replaces the parameter tree and puts the chains back to
// their designed values under running blocks. A preset holds parameters only,
// so a load never changes the oversampling order; each order gets its own run.
TEST (ProcessorRealtime, PresetLoadsOnTheMessageThreadWhileAudioRuns)
{
    ASSERT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
    const trob::test::ScopedTestHome home;

    constexpr int block = 512;
    constexpr int kRounds = 3;
    constexpr int kBlocksPerLoad = 2; // the audio renders at least this many blocks after each load
    GainAudioProcessor p;
    auto& store = *p.presetManager;

    // A user preset beside the factory ones: every macro at full travel, with
    // SHIFT in sync mode, TIGHT on and the dry path mixed in.
    for (const char* id : kMacroIds)
        setPlain (p, id, 127.0f);
    setPlain (p, "shift_sync", 1.0f);
    setPlain (p, "tight", 80.0f);
    setPlain (p, "mix", 60.0f);
    ASSERT_TRUE (store.saveUserPreset ("Everything Up"));
    ASSERT_EQ (store.presets.size(), static_cast<size_t> (trob::kNumFactoryPresets) + 1);

    for (int order = 0; order <= 4; ++order)
    {
        SCOPED_TRACE ("osOrder " + std::to_string (order));
        p.osOrder = order;
        p.setRateAndBufferSizeDetails (48000.0, block);
        p.prepareToPlay (48000.0, block);

        std::atomic<bool> running { true };
        std::atomic<int> blocksDone { 0 };
        std::string audioFault; // written by the audio thread only, read after the join
        std::thread audio ([&]
                           {
                               Driver driver (p, block, order);
                               while (running.load() && audioFault.empty())
                               {
                                   audioFault = driver.run (block, block, false);
                                   ++blocksDone;
                               }
                               running = false;
                           });

        for (int round = 0; round < kRounds && running.load(); ++round)
            for (int index = 0; index < static_cast<int> (store.presets.size()) && running.load(); ++index)
            {
                store.loadPreset (index);
                const int target = blocksDone.load() + kBlocksPerLoad;
                while (running.load() && blocksDone.load() < target)
                    std::this_thread::yield();
            }
        running = false;
        audio.join();
        ASSERT_EQ (audioFault, "");
        EXPECT_GE (blocksDone.load(), kRounds * static_cast<int> (store.presets.size()) * kBlocksPerLoad);
    }
    p.releaseResources();
}
} // namespace
