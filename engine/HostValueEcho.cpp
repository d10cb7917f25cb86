// The value echo for hosts that hear of a parameter only from the plug-in.
#include "engine/HostValueEcho.h"

#include <limits>

namespace trob
{
HostValueEcho::HostValueEcho (juce::AudioProcessor& processor, const std::atomic<bool>* restoringFlag)
    : owner (processor),
      count (processor.getParameters().size()),
      announced (std::make_unique<std::atomic<float>[]> (static_cast<size_t> (count))),
      restoring (restoringFlag),
      toCompare (std::make_unique<std::atomic<bool>[]> (static_cast<size_t> (count)))
{
    for (size_t i = 0; i < static_cast<size_t> (count); ++i)
    {
        announced[i].store (std::numeric_limits<float>::quiet_NaN());
        toCompare[i].store (false);
    }
}

HostValueEcho::~HostValueEcho() { stop(); }

bool HostValueEcho::isNeededFor (juce::AudioProcessor::WrapperType wrapper) noexcept
{
    return wrapper == juce::AudioProcessor::wrapperType_LV2;
}

void HostValueEcho::startIfNeeded()
{
    if (isRunning() || ! isNeededFor (owner.wrapperType))
        return;
    owner.addListener (this);
    running.store (true);
}

void HostValueEcho::stop()
{
    if (running.exchange (false))
        owner.removeListener (this);
}

void HostValueEcho::announce (int index)
{
    auto* param = owner.getParameters()[index];
    if (param == nullptr)
        return;
    const float value = param->getValue();
    auto& last = announced[static_cast<size_t> (index)];
    if (value == last.load (std::memory_order_relaxed))
        return;
    last.store (value, std::memory_order_relaxed);
    // From a block this repeats, for the host, the notification the wrapper
    // made on the same thread a moment before (for the host's own patch:Set):
    // it costs what that one did, and only in a block where the host set values.
    param->sendValueChangedMessageToListeners (value);
}

void HostValueEcho::announceChanges()
{
    for (int i = 0; i < count; ++i)
    {
        toCompare[static_cast<size_t> (i)].store (false, std::memory_order_relaxed);
        announce (i);
    }
}

void HostValueEcho::announceFromBlock()
{
    if (! blockSeen)
    {
        blockSeen = true;
        announceChanges();
        return;
    }
    for (int i = 0; i < count; ++i)
        if (toCompare[static_cast<size_t> (i)].load (std::memory_order_relaxed)
            && toCompare[static_cast<size_t> (i)].exchange (false, std::memory_order_relaxed))
            announce (i);
}

void HostValueEcho::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value)
{
    if (! juce::isPositiveAndBelow (index, count))
        return;
    const auto slot = static_cast<size_t> (index);
    const bool heard = juce::MessageManager::existsAndIsCurrentThread()
                       || (restoring != nullptr && restoring->load (std::memory_order_relaxed));
    if (heard)
        announced[slot].store (value, std::memory_order_relaxed);
    else
        toCompare[slot].store (true, std::memory_order_relaxed);
}
} // namespace trob
