// SHIFT keeps one value per mode: when "shift_sync" flips, the value of the mode
// being left is stashed and the one last used in the mode being entered comes
// back. The swap runs on the message thread, deferred from other threads; inside
// a plug-in wrapper it runs in the host's next block instead.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>

namespace trob
{
// A change from another thread (hosts play automation on the audio thread)
// only raises an atomic flag; a message-thread timer carries the swap out, so
// the calling thread never posts a message, locks or makes a system call.
// Inside a plug-in wrapper on Linux the message thread is the wrapper's own,
// and the host tears the instance down on a thread of its own (the wrappers'
// listeners and the host's handlers go first, the processor last): no timer
// of the swap may notify anyone from there. So the next block carries the
// swap out instead, without a lock: the stash swaps and SHIFT's new value
// lands in that block for the sound (shiftSource), while the parameter, and
// with it the host and the editor, hear of it from deliverLanded() on a thread
// that never overlaps teardown: the editor's tick while an editor is open
// (as a knob drag notifies from there) and the host's own calls into the
// instance (preparation, release, state save).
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

    // Blocks inside the plug-in wrappers (LV2, VST3), the message thread elsewhere.
    static Delivery deliveryFor (juce::AudioProcessor::WrapperType wrapper) noexcept;
    ~ShiftModeSwap() override;

    // The owner's parameter-listener callback forwards here: a change of
    // "shift_sync" outside a load swaps at once on the message thread and is
    // deferred from any other thread; a change of "shift" made by anyone but
    // deliverLanded() (host automation) takes over from a landed value;
    // everything else is ignored.
    void parameterChanged (const juce::String& parameterID);

    // The swap itself; message thread only.
    void applySwap();

    // A deferred swap, from the host's block (Delivery::blocks only; otherwise
    // nothing): swaps the stash and lands SHIFT's value for the sound, without
    // a lock, an allocation or a notification. While another thread works on
    // the stash the swap waits for the next block.
    void deliverFromBlock() noexcept;

    // Where a block reads SHIFT: the value a block's swap landed until it has
    // been delivered, the parameter's own value otherwise.
    const std::atomic<float>* shiftSource (const std::atomic<float>* parameterValue) const noexcept
    {
        return hasLanded() ? &landedValue : parameterValue;
    }
    bool hasLanded() const noexcept
    {
        return landedCount.load (std::memory_order_acquire) != deliveredCount.load (std::memory_order_acquire);
    }

    // Sets SHIFT's parameter to a value a block landed, which notifies the
    // host and the editor. Never on the audio thread; inside a wrapper only
    // on a thread that does not overlap teardown (see above). Nothing happens
    // when nothing landed or another thread is delivering.
    void deliverLanded();

    // The end of a preset load or state restore: takes the current "shift_sync" as
    // the reference mode and drops a deferred swap.
    void recordModeAndCancel();

    // Stops the message-thread delivery for good (teardown).
    void stopDelivery() noexcept { stopTimer(); }

    // Drops a deferred swap (teardown, state restore).
    void cancelPending() noexcept { pending.store (false); }
    // Drops a landed value that was not delivered (a restore or load set SHIFT itself).
    void dropLanded() noexcept;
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
        const StashHold hold (stashBusy);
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

    // Orders the stash work of the block, the message thread and the state
    // reader and writer, which may run on a host thread: a flag that a block
    // only tries to take, and any other thread waits for, yielding. It is held
    // for a few loads and stores, and never while a parameter notifies anyone.
    class StashHold
    {
    public:
        explicit StashHold (std::atomic<bool>& flag) noexcept;
        ~StashHold() { busy.store (false, std::memory_order_release); }

    private:
        std::atomic<bool>& busy;
        JUCE_DECLARE_NON_COPYABLE (StashHold)
    };

    static constexpr int kDeliveryIntervalMs = 10;
    std::atomic<bool> pending { false };
    bool readSyncSwitch() const noexcept;
    Stash copyUnlocked() const noexcept;
    // While the stash is held: swaps it; true with the value SHIFT takes back.
    bool swapLocked (float& restoreValue);
    void restoreShift (float value);

    const Delivery delivery;

    Fields fields;
    juce::RangedAudioParameter* shiftParam = nullptr;
    std::atomic<float>* shiftValue = nullptr;
    std::atomic<float>* syncValue = nullptr;

    mutable std::atomic<bool> stashBusy { false };

    // A block's swap hands SHIFT's value over here; each landing counts one up,
    // each delivery (or a change of "shift" that takes over) catches up.
    std::atomic<float> landedValue { 0.0f };
    std::atomic<std::uint64_t> landedCount { 0 }, deliveredCount { 0 };
    std::atomic<bool> delivering { false };
    void catchUpTo (std::uint64_t count) noexcept;

    JUCE_DECLARE_NON_COPYABLE (ShiftModeSwap)
};
} // namespace trob
