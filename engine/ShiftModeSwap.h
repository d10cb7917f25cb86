// SHIFT keeps one value per mode: when "shift_sync" flips, the value of the mode
// being left is stashed and the one last used in the mode being entered comes
// back. The swap runs on the message thread only, deferred from other threads.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace trob
{
// A change from another thread (hosts play automation on the audio thread)
// only raises an atomic flag; a message-thread timer carries the swap out, so
// the calling thread never posts a message, locks or makes a system call.
// Where the message thread is the wrapper's own and the host destroys the
// instance on another (LV2), the swap's notification must not come from the
// message thread: it could reach the wrapper's listener while the wrapper
// deletes it. There the next block carries the swap out instead.
class ShiftModeSwap : private juce::Timer
{
public:
    enum class Delivery
    {
        messageThread, // a timer
        blocks         // deliverFromBlock()
    };

    // The owner's fields the swap works on (free = mode 0, synced = mode 1).
    struct Fields
    {
        float& stashFree;
        float& stashSync;
        bool& freeSeen;
        bool& syncSeen;
        std::atomic<bool>& syncMode; // the mode the next swap starts from
        std::atomic<bool>& loading;  // a state restore or preset load is running
    };

    ShiftModeSwap (juce::AudioProcessorValueTreeState& parameters, Fields fields,
                   Delivery delivery = Delivery::messageThread);
    ~ShiftModeSwap() override;

    // The owner's parameter-listener callback forwards here: a change of
    // "shift_sync" outside a load swaps at once on the message thread and is
    // deferred from any other thread; everything else is ignored.
    void parameterChanged (const juce::String& parameterID);

    // The swap itself; message thread only.
    void applySwap();

    // A deferred swap, from the host's block (Delivery::blocks only; otherwise
    // nothing). While the state writer copies the stash it waits for the next
    // block; nothing is locked or notified when no swap is deferred.
    void deliverFromBlock();

    // The end of a preset load or state restore: takes the current "shift_sync" as
    // the reference mode and drops a deferred swap.
    void recordModeAndCancel();

    // Stops the message-thread delivery for good (teardown).
    void stopDelivery() noexcept { stopTimer(); }

    // Drops a deferred swap (teardown, state restore).
    void cancelPending() noexcept { pending.store (false); }
    bool isPending() const noexcept { return pending.load(); }

    struct Stash
    {
        float free = 64.0f, sync = 64.0f;
        bool freeSeen = false, syncSeen = false;
    };

    // The stash as one consistent copy, for the state writer.
    Stash readStash() const;

    // Lets the state reader change the stash in one step: edit gets a Stash
    // holding the current values and whatever it leaves there is stored. A swap
    // never sees half of it.
    template <typename Edit>
    void editStash (Edit&& edit)
    {
        const juce::ScopedLock hold (lock);
        Stash s = copyUnlocked();
        edit (s);
        fields.stashFree = s.free;
        fields.stashSync = s.sync;
        fields.freeSeen = s.freeSeen;
        fields.syncSeen = s.syncSeen;
    }

private:
    void timerCallback() override
    {
        if (pending.exchange (false))
            applySwap();
    }

    static constexpr int kDeliveryIntervalMs = 10;
    std::atomic<bool> pending { false };
    bool readSyncSwitch() const noexcept;
    Stash copyUnlocked() const noexcept;
    // Under the lock: swaps the stash; true with the value SHIFT takes back.
    bool swapLocked (float& restoreValue);
    void restoreShift (float value);

    const Delivery delivery;

    Fields fields;
    juce::RangedAudioParameter* shiftParam = nullptr;
    std::atomic<float>* shiftValue = nullptr;
    std::atomic<float>* syncValue = nullptr;

    // Orders the swap's stash work against the state reader and writer, which may
    // run on a host thread. Never held while a parameter notifies anyone.
    juce::CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE (ShiftModeSwap)
};
} // namespace trob
