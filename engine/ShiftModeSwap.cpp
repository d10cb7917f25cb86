// The per-mode SHIFT stash and the swap on "shift_sync" changes.
#include "engine/ShiftModeSwap.h"

#include "dsp/Processor.h"
#include "store/ParamIds.h"

#include <thread>

namespace trob
{
namespace
{
// Raised while this thread's deliverLanded() sets SHIFT, so that its own
// notification is not taken for host automation.
thread_local bool deliveringHere = false;

// A host's automation of "shift_sync" arrives on its audio thread, and JUCE's
// own test of the thread takes the mutex the message manager keeps its id
// under; the id read without it is a race with a wrapper moving the message
// thread (VST3 to the host's run loop while an editor is open, LV2 to the
// host's UI idle). So the test reads a copy of the id, which the message
// thread itself refreshes (see noteMessageThread) where a lock costs nothing.
// A thread that has just become the message thread defers until its next
// refresh, as every other thread does.
std::atomic<juce::Thread::ThreadID> knownMessageThread { nullptr };

bool onMessageThread() noexcept
{
    return knownMessageThread.load (std::memory_order_relaxed) == juce::Thread::getCurrentThreadId();
}

// Never on the audio thread.
void noteMessageThread()
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        knownMessageThread.store (juce::Thread::getCurrentThreadId(), std::memory_order_relaxed);
}
} // namespace

ShiftModeSwap::StashHold::StashHold (std::atomic<bool>& flag) noexcept : busy (flag)
{
    while (busy.exchange (true, std::memory_order_acquire))
        std::this_thread::yield();
}

ShiftModeSwap::ShiftModeSwap (juce::AudioProcessorValueTreeState& tree, Fields f, Delivery how)
    : delivery (how),
      fields (f),
      shiftParam (dynamic_cast<juce::RangedAudioParameter*> (tree.getParameter (ids::shift))),
      shiftValue (tree.getRawParameterValue (ids::shift)),
      syncValue (tree.getRawParameterValue (ids::shiftSync))
{
    noteMessageThread();
    if (delivery == Delivery::messageThread)
        startTimer (kDeliveryIntervalMs);
}

ShiftModeSwap::Delivery ShiftModeSwap::deliveryFor (juce::AudioProcessor::WrapperType wrapper) noexcept
{
    using W = juce::AudioProcessor::WrapperType;
    return wrapper == W::wrapperType_LV2 || wrapper == W::wrapperType_VST3 ? Delivery::blocks : Delivery::messageThread;
}

// A deferred swap must not reach an owner that is going away.
ShiftModeSwap::~ShiftModeSwap()
{
    stopTimer();
    cancelPending();
}

bool ShiftModeSwap::readSyncSwitch() const noexcept
{
    return cvn::dsp::readSwitch (syncValue);
}

ShiftModeSwap::Stash ShiftModeSwap::copyUnlocked() const noexcept
{
    return { fields.stashFree, fields.stashSync, fields.freeSeen, fields.syncSeen };
}

ShiftModeSwap::Stash ShiftModeSwap::readStash() const
{
    const StashHold hold (stashBusy);
    return copyUnlocked();
}

void ShiftModeSwap::parameterChanged (const juce::String& parameterID)
{
    if (parameterID == ids::shift)
    {
        if (! deliveringHere)
            dropLanded();
        return;
    }
    if (parameterID != ids::shiftSync || fields.loading.load())
        return;

    if (onMessageThread())
        applySwap();
    else
        pending.store (true); // changes before delivery merge into one swap
}

bool ShiftModeSwap::swapLocked (float& restoreValue)
{
    // A load or restore running on another thread records the mode itself when it ends.
    if (fields.loading.load())
        return false;

    const bool newMode = readSyncSwitch();
    const bool oldMode = fields.syncMode.load();
    if (newMode == oldMode)
        return false;

    bool restore = false;
    if (shiftValue != nullptr && shiftParam != nullptr)
    {
        // What plays now: a value an earlier block landed may not be delivered yet.
        const float current = shiftSource (shiftValue)->load();
        (oldMode ? fields.stashSync : fields.stashFree) = current;
        (oldMode ? fields.syncSeen : fields.freeSeen) = true;

        restore = newMode ? fields.syncSeen : fields.freeSeen;
        restoreValue = newMode ? fields.stashSync : fields.stashFree;
    }
    fields.syncMode = newMode;
    return restore;
}

// Outside the lock: the host and the editor hear about it synchronously.
void ShiftModeSwap::restoreShift (float value)
{
    shiftParam->setValueNotifyingHost (
        juce::jlimit (0.0f, 1.0f, shiftParam->getNormalisableRange().convertTo0to1 (value)));
}

void ShiftModeSwap::applySwap()
{
    float restoreValue = 0.0f;
    bool restore = false;
    {
        const StashHold hold (stashBusy);
        restore = swapLocked (restoreValue);
    }
    if (restore)
        restoreShift (restoreValue);
}

void ShiftModeSwap::deliverFromBlock() noexcept
{
    if (delivery != Delivery::blocks || ! pending.load (std::memory_order_relaxed))
        return;
    if (stashBusy.exchange (true, std::memory_order_acquire))
        return;
    float restoreValue = 0.0f;
    const bool restore = pending.exchange (false) && swapLocked (restoreValue);
    stashBusy.store (false, std::memory_order_release);
    if (restore)
    {
        landedValue.store (restoreValue, std::memory_order_relaxed);
        landedCount.fetch_add (1, std::memory_order_release);
    }
}

void ShiftModeSwap::deliverLanded()
{
    // Called on every tick of an open editor, which is when a wrapper moves the message thread.
    noteMessageThread();
    if (! hasLanded() || shiftParam == nullptr || delivering.exchange (true, std::memory_order_acquire))
        return;
    const auto count = landedCount.load (std::memory_order_acquire);
    const float value = landedValue.load (std::memory_order_relaxed);
    deliveringHere = true;
    restoreShift (value);
    deliveringHere = false;
    // A value that landed meanwhile stays for the next delivery.
    catchUpTo (count);
    delivering.store (false, std::memory_order_release);
}

void ShiftModeSwap::dropLanded() noexcept { catchUpTo (landedCount.load (std::memory_order_acquire)); }

void ShiftModeSwap::catchUpTo (std::uint64_t count) noexcept
{
    auto delivered = deliveredCount.load (std::memory_order_relaxed);
    while (delivered < count && ! deliveredCount.compare_exchange_weak (delivered, count, std::memory_order_release))
    {
    }
}

void ShiftModeSwap::recordModeAndCancel()
{
    {
        const StashHold hold (stashBusy);
        fields.syncMode = readSyncSwitch();
        cancelPending();
    }
    dropLanded();
}
} // namespace trob
