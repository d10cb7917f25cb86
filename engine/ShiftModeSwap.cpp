// The per-mode SHIFT stash and the swap on "shift_sync" changes.
#include "engine/ShiftModeSwap.h"

namespace trob
{
ShiftModeSwap::ShiftModeSwap (juce::AudioProcessorValueTreeState& tree, Fields f)
    : fields (f),
      shiftParam (dynamic_cast<juce::RangedAudioParameter*> (tree.getParameter ("shift"))),
      shiftValue (tree.getRawParameterValue ("shift")),
      syncValue (tree.getRawParameterValue ("shift_sync"))
{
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

void ShiftModeSwap::applySwap()
{
    float restoreValue = 0.0f;
    bool restore = false;
    {
        const juce::ScopedLock hold (lock);

        // A load or restore running on another thread records the mode itself when it ends.
        if (fields.loading.load())
            return;

        const bool newMode = readSyncSwitch();
        const bool oldMode = fields.syncMode.load();
        if (newMode == oldMode)
            return;

        if (shiftValue != nullptr && shiftParam != nullptr)
        {
            const float current = shiftValue->load();
            (oldMode ? fields.stashSync : fields.stashFree) = current;
            (oldMode ? fields.syncSeen : fields.freeSeen) = true;

            restore = newMode ? fields.syncSeen : fields.freeSeen;
            restoreValue = newMode ? fields.stashSync : fields.stashFree;
        }
        fields.syncMode = newMode;
    }

    // Outside the lock: the host and the editor hear about it synchronously.
    if (restore)
        shiftParam->setValueNotifyingHost (
            juce::jlimit (0.0f, 1.0f, shiftParam->getNormalisableRange().convertTo0to1 (restoreValue)));
}

void ShiftModeSwap::recordModeAndCancel()
{
    const juce::ScopedLock hold (lock);
    fields.syncMode = readSyncSwitch();
    cancelPending();
}
} // namespace trob
