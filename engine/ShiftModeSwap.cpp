// The per-mode SHIFT stash and the swap on "shift_sync" changes.
#include "engine/ShiftModeSwap.h"

namespace trob
{
ShiftModeSwap::ShiftModeSwap (juce::AudioProcessorValueTreeState& tree, Fields f, Delivery how)
    : delivery (how),
      fields (f),
      shiftParam (dynamic_cast<juce::RangedAudioParameter*> (tree.getParameter ("shift"))),
      shiftValue (tree.getRawParameterValue ("shift")),
      syncValue (tree.getRawParameterValue ("shift_sync"))
{
    if (delivery == Delivery::messageThread)
        startTimer (kDeliveryIntervalMs);
}

// A deferred swap must not reach an owner that is going away.
ShiftModeSwap::~ShiftModeSwap()
{
    stopTimer();
    cancelPending();
}

bool ShiftModeSwap::readSyncSwitch() const noexcept
{
    return syncValue != nullptr && syncValue->load() > 0.5f;
}

ShiftModeSwap::Stash ShiftModeSwap::copyUnlocked() const noexcept
{
    return { fields.stashFree, fields.stashSync, fields.freeSeen, fields.syncSeen };
}

ShiftModeSwap::Stash ShiftModeSwap::readStash() const
{
    const juce::ScopedLock hold (lock);
    return copyUnlocked();
}

void ShiftModeSwap::parameterChanged (const juce::String& parameterID)
{
    if (parameterID != "shift_sync" || fields.loading.load())
        return;

    if (juce::MessageManager::existsAndIsCurrentThread())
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
        const float current = shiftValue->load();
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
        const juce::ScopedLock hold (lock);
        restore = swapLocked (restoreValue);
    }
    if (restore)
        restoreShift (restoreValue);
}

void ShiftModeSwap::deliverFromBlock()
{
    if (delivery != Delivery::blocks || ! pending.load (std::memory_order_relaxed))
        return;
    float restoreValue = 0.0f;
    bool restore = false;
    {
        const juce::ScopedTryLock hold (lock);
        if (! hold.isLocked())
            return;
        if (! pending.exchange (false))
            return;
        restore = swapLocked (restoreValue);
    }
    if (restore)
        restoreShift (restoreValue);
}

void ShiftModeSwap::recordModeAndCancel()
{
    const juce::ScopedLock hold (lock);
    fields.syncMode = readSyncSwitch();
    cancelPending();
}
} // namespace trob
