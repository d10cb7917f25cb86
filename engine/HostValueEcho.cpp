// The value echo for hosts that hear of a parameter only from the plug-in.
#include "engine/HostValueEcho.h"

#include <limits>

namespace trob
{
HostValueEcho::HostValueEcho (juce::AudioProcessor& processor)
    : owner (processor),
      count (processor.getParameters().size()),
      announced (std::make_unique<std::atomic<float>[]> (static_cast<size_t> (count)))
{
    for (size_t i = 0; i < static_cast<size_t> (count); ++i)
        announced[i].store (std::numeric_limits<float>::quiet_NaN());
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
    param->sendValueChangedMessageToListeners (value);
}

void HostValueEcho::announceChanges()
{
    for (int i = 0; i < count; ++i)
        announce (i);
}

// Whatever changed has reached the host by now, or will with the block
// (see the class note): it need not be announced again.
void HostValueEcho::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value)
{
    if (juce::isPositiveAndBelow (index, count))
        announced[static_cast<size_t> (index)].store (value, std::memory_order_relaxed);
}
} // namespace trob
