// The built bundles' audio thread while a host plays automation through them
// and their editors open and close on the message thread (which adds and
// removes parameter listeners under their locks). Inside the plug-in's block,
// that is while the wrapper holds the processor's callback lock around it,
// nothing may lock, wait, sleep or yield: the host's automation flips
// "shift_sync", which swaps SHIFT in the next block, and moves other values,
// which the LV2 host hears back. A flip's SHIFT value reaches the host too.
//
// What the wrappers themselves do around the block is theirs, so it is left
// out: JUCE 7.0.5 takes the callback lock for every block (and the LV2 wrapper,
// inside it, notifies the bypass stand-in's listeners, under its lock, every
// block), and notifies a parameter's listeners under that parameter's lock of
// a value the host set, before the callback lock. The locks every block of
// plain audio takes are found first, as the wrapper's; a block's trace counts
// what is called while one of them is held, apart from their own calls. (The
// in-process tests show that the plug-in's block locks nothing of its own.)
// Where the host moves every value in each call, what the plug-in's parameter
// listeners call is counted (see callsOfListeners).
#include <gtest/gtest.h>

#include "HostUtil.h"
#include "HostedEditor.h"
#include "LockCounter.h"
#include "TestSignals.h"
#include "window/Pump.h"
#include "window/XInput.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <thread>

namespace
{
using trob::host::findByName;
using trob::host::Format;
using trob::host::formatName;
using trob::test::LockTrace;
using trob::window::pump;
using trob::window::waitUntil;

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

// The mutexes a block's trace locks.
std::set<const void*> mutexesLockedIn (const LockTrace& trace)
{
    std::set<const void*> found;
    for (std::size_t i = 0; i < trace.size(); ++i)
        if (trace[i].kind == LockTrace::Kind::lock)
            found.insert (trace[i].object);
    return found;
}

// A trace as text, for a failure message: each call, and the lock it names.
std::string describe (const LockTrace& trace)
{
    std::string text;
    for (std::size_t i = 0; i < trace.size(); ++i)
        text += std::string (" ") + trace[i].call + "(" + juce::String::toHexString ((juce::pointer_sized_int) trace[i].object).toStdString() + ")";
    return text;
}

// The blocking calls a block's trace makes while one of the wrapper's locks is
// held, their own calls left out; the first one's name.
struct Inside
{
    int calls = 0;
    const char* first = nullptr;

    void add (const char* call)
    {
        ++calls;
        if (first == nullptr)
            first = call;
    }
};

Inside callsInside (const LockTrace& trace, const std::set<const void*>& wrapperLocks)
{
    Inside inside;
    int depth = 0;
    for (std::size_t i = 0; i < trace.size(); ++i)
    {
        const auto& event = trace[i];
        if (event.kind != LockTrace::Kind::other && wrapperLocks.count (event.object) != 0)
            depth += event.kind == LockTrace::Kind::lock ? 1 : -1;
        else if (depth > 0 && event.kind != LockTrace::Kind::unlock)
            inside.add (event.call);
    }
    return inside;
}

// The blocking calls the plug-in's parameter listeners make in a call's trace,
// wherever the wrapper notifies them: JUCE notifies a parameter's listeners
// under that parameter's lock, and the parameter tree calls the plug-in's
// listeners under a lock of its own, so whatever is locked while two such
// locks are held (the wrapper's own left aside), and any wait, is theirs.
Inside callsOfListeners (const LockTrace& trace, const std::set<const void*>& wrapperLocks)
{
    Inside inside;
    int notifying = 0;
    for (std::size_t i = 0; i < trace.size(); ++i)
    {
        const auto& event = trace[i];
        if (event.kind != LockTrace::Kind::other && wrapperLocks.count (event.object) != 0)
            continue;
        if (event.kind == LockTrace::Kind::other || (event.kind == LockTrace::Kind::lock && notifying >= 2))
            inside.add (event.call);
        if (event.kind != LockTrace::Kind::other)
            notifying = std::max (0, notifying + (event.kind == LockTrace::Kind::lock ? 1 : -1));
    }
    return inside;
}

class HostAudioLocks : public ::testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        // Its connection also keeps the X errors JUCE's embedding provokes from ending the process.
        ASSERT_TRUE (input.isOpen()) << "needs an X display with XTEST (run under scripts/x-server.sh)";
        plugin = trob::host::loadPreparedPlugin (GetParam(), kRate, kBlock);
        ASSERT_NE (plugin, nullptr) << "could not load the " << formatName (GetParam()) << " bundle";
        shift = findByName (*plugin, "SHIFT");
        shiftSync = findByName (*plugin, "shift sync");
        fuzz = findByName (*plugin, "FUZZ");
        ASSERT_TRUE (shift != nullptr && shiftSync != nullptr && fuzz != nullptr);
    }

    void TearDown() override
    {
        trob::host::closeHostedEditor (editor, window);
        if (plugin != nullptr)
            plugin->releaseResources();
        plugin.reset();
    }

    void openEditor()
    {
        ASSERT_TRUE (trob::host::openHostedEditor (*plugin, editor, window));
        pump (50);
    }

    // One host block of noise; false if its output went wrong.
    bool render (juce::AudioBuffer<float>& buffer, juce::Random& random)
    {
        trob::test::fillNoise (buffer, random);
        plugin->processBlock (buffer, midi);
        trob::test::OutputWatch watch;
        watch.add (buffer);
        return watch.fault().empty();
    }

    // Plain audio first: the locks each of these blocks takes are the
    // wrapper's. None in common is a problem, told in `problem`.
    std::set<const void*> findWrapperLocks (juce::AudioBuffer<float>& buffer, juce::Random& random, LockTrace& trace,
                                            bool& finite, std::string& problem)
    {
        constexpr int kCalibrationBlocks = 8;
        std::set<const void*> everyBlock;
        for (int b = 0; b < kCalibrationBlocks; ++b)
        {
            trace.open();
            finite = render (buffer, random) && finite;
            trace.close();
            const auto locked = mutexesLockedIn (trace);
            if (b == 0)
                everyBlock = locked;
            std::set<const void*> both;
            for (const auto* m : locked)
                if (everyBlock.count (m) != 0)
                    both.insert (m);
            everyBlock = both;
        }
        if (everyBlock.empty())
            problem = "plain blocks take no lock in common; the last:" + describe (trace);
        return everyBlock;
    }

    trob::window::XInput input;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::AudioProcessorParameter* shift = nullptr;
    juce::AudioProcessorParameter* shiftSync = nullptr;
    juce::AudioProcessorParameter* fuzz = nullptr;
    juce::MidiBuffer midi;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<trob::window::HostWindow> window;
};

TEST_P (HostAudioLocks, TheBlockTakesNoLockWhileEditorsOpenAndCloseUnderAutomation)
{
    constexpr int kCycles = 6, kFlipsPerPhase = 4;
    std::atomic<bool> stop { false }, calibrated { false }, finite { true };
    std::atomic<int> flips { 0 }, blocks { 0 }, insideCalls { 0 }, overflows { 0 };
    std::atomic<const char*> firstInside { nullptr };
    std::string calibration;

    std::thread audio ([&] {
        auto trace = std::make_unique<LockTrace>();
        juce::AudioBuffer<float> buffer (2, kBlock);
        juce::Random random (3);
        const auto period = std::chrono::microseconds (static_cast<int> (1.0e6 * kBlock / kRate));
        auto next = std::chrono::steady_clock::now();

        bool plainFinite = true;
        const auto wrapperLocks = findWrapperLocks (buffer, random, *trace, plainFinite, calibration);
        finite = plainFinite;
        calibrated = true;
        if (! calibration.empty())
            return;

        // Then the host's automation on this thread, as hosts play it: a flip
        // of "shift_sync" every fourth block, SHIFT and FUZZ moved between.
        bool sync = false;
        for (int b = 0; ! stop.load(); ++b)
        {
            if (b % 4 == 0)
            {
                sync = ! sync;
                shiftSync->setValue (sync ? 1.0f : 0.0f);
                ++flips;
            }
            else if (b % 4 == 2)
            {
                shift->setValue (random.nextFloat());
                fuzz->setValue (random.nextFloat());
            }
            trace->open();
            finite = render (buffer, random) && finite;
            trace->close();
            const auto inside = callsInside (*trace, wrapperLocks);
            if (inside.calls > 0 && firstInside.load() == nullptr)
                firstInside = inside.first;
            insideCalls += inside.calls;
            overflows += static_cast<int> (trace->overflow());
            ++blocks;
            next += period;
            std::this_thread::sleep_until (next);
        }
    });

    const bool ready = waitUntil ([&] { return calibrated.load(); }, 15000);
    const auto flipsFrom = [&] (int count) { return waitUntil ([&, target = flips.load() + count] { return flips.load() >= target; }, 15000); };
    for (int cycle = 0; ready && cycle < kCycles && calibration.empty(); ++cycle)
    {
        openEditor();
        EXPECT_TRUE (flipsFrom (kFlipsPerPhase)) << "the audio thread stalled with the editor open";
        trob::host::closeHostedEditor (editor, window);
        EXPECT_TRUE (flipsFrom (kFlipsPerPhase)) << "the audio thread stalled with the editor closed";
    }
    stop = true;
    audio.join();

    ASSERT_TRUE (ready) << "plain audio never finished";
    ASSERT_TRUE (calibration.empty()) << calibration;
    EXPECT_GE (flips.load(), 2 * kCycles * kFlipsPerPhase);
    EXPECT_EQ (overflows.load(), 0) << "a block's trace overflowed";
    EXPECT_EQ (insideCalls.load(), 0) << "the plug-in's block took a lock or waited: first "
                                      << (firstInside.load() != nullptr ? firstInside.load() : "");
    EXPECT_TRUE (finite.load());
    EXPECT_GT (blocks.load(), 0);
}

// A host that moves every parameter in every call, "shift_sync" among them,
// as automation does: the values reach the plug-in's listeners inside the
// call, on the host's audio thread, where they lock nothing either.
TEST_P (HostAudioLocks, ListenersTakeNoLockWhenTheHostAutomatesEveryParameter)
{
    constexpr int kCalls = 2000;
    bool finite = true;
    int pluginCalls = 0, overflows = 0, syncChanges = 0;
    const char* firstCall = nullptr;
    std::string calibration;

    std::thread audio ([&] {
        auto trace = std::make_unique<LockTrace>();
        juce::AudioBuffer<float> buffer (2, kBlock);
        juce::Random random (9);
        const auto wrapperLocks = findWrapperLocks (buffer, random, *trace, finite, calibration);
        if (! calibration.empty())
            return;
        for (int call = 0; call < kCalls; ++call)
        {
            const bool syncBefore = shiftSync->getValue() >= 0.5f;
            for (auto* param : plugin->getParameters())
                param->setValue (random.nextFloat());
            syncChanges += (shiftSync->getValue() >= 0.5f) != syncBefore ? 1 : 0;
            trace->open();
            finite = render (buffer, random) && finite;
            trace->close();
            const auto calls = callsOfListeners (*trace, wrapperLocks);
            if (calls.calls > 0 && firstCall == nullptr)
                firstCall = calls.first;
            pluginCalls += calls.calls;
            overflows += static_cast<int> (trace->overflow());
        }
    });
    audio.join();

    ASSERT_TRUE (calibration.empty()) << calibration;
    EXPECT_GT (syncChanges, kCalls / 4);
    EXPECT_EQ (overflows, 0) << "a call's trace overflowed";
    EXPECT_EQ (pluginCalls, 0) << "in " << kCalls << " calls the plug-in took a lock or waited: first "
                               << (firstCall != nullptr ? firstCall : "");
    EXPECT_TRUE (finite);
}

// A flip of "shift_sync" that brings back the other mode's SHIFT reaches the
// host from the host's next call into the instance (here a state save), with
// the wrapper's next block. Through LV2 only: JUCE 7.0.5's VST3 host hands the
// values a plug-in reports with a block to its edit controller and never to
// its own parameters, so its getValue() cannot show them.
class HostHearsShift : public HostAudioLocks
{
};

TEST_P (HostHearsShift, AFlipsShiftValueReachesTheHostAfterItsNextCall)
{
    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::Random random (5);
    const auto block = [&] { ASSERT_TRUE (render (buffer, random)); };
    shift->setValue (0.25f);
    block();
    shiftSync->setValue (1.0f);
    block();
    shift->setValue (0.75f);
    block();
    shiftSync->setValue (0.0f);
    block();
    // What must not happen has no condition to wait for: every message-thread
    // path that could carry SHIFT to the host (the swap's 10 ms timer, the
    // wrappers' 60 Hz flushes, posted messages) gets its turns first.
    ASSERT_TRUE (trob::window::waitForTimerTicks (2));
    EXPECT_FLOAT_EQ (shift->getValue(), 0.75f) << "the block itself told the host";

    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);
    EXPECT_TRUE (waitUntil ([&] {
        block();
        return std::abs (shift->getValue() - 0.25f) < 1.0e-3f;
    }, 15000)) << "after a state save the host still shows SHIFT at " << shift->getValue();
}

INSTANTIATE_TEST_SUITE_P (Formats, HostAudioLocks, ::testing::Values (Format::Vst3, Format::Lv2),
                          [] (const auto& tested) { return formatName (tested.param); });
INSTANTIATE_TEST_SUITE_P (Formats, HostHearsShift, ::testing::Values (Format::Lv2),
                          [] (const auto& tested) { return formatName (tested.param); });
} // namespace
