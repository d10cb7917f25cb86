// The value echo for hosts that hear of a parameter only from the plug-in.
#include "engine/HostValueEcho.h"

#include <limits>

namespace trob
{
HostValueEcho::HostValueEcho (juce::AudioProcessor& processor)
    : owner (processor),
      announced (static_cast<size_t> (processor.getParameters().size()), std::numeric_limits<float>::quiet_NaN())
{
}

HostValueEcho::~HostValueEcho() { stopTimer(); }

bool HostValueEcho::isNeededFor (juce::AudioProcessor::WrapperType wrapper) noexcept
{
    return wrapper == juce::AudioProcessor::wrapperType_LV2;
}

void HostValueEcho::startIfNeeded()
{
    if (isNeededFor (owner.wrapperType))
        startTimer (kIntervalMs);
}

void HostValueEcho::announceChanges()
{
    const auto& params = owner.getParameters();
    const auto count = std::min (announced.size(), static_cast<size_t> (params.size()));
    for (size_t i = 0; i < count; ++i)
    {
        auto* param = params[static_cast<int> (i)];
        const float value = param->getValue();
        if (value == announced[i])
            continue;
        announced[i] = value;
        // Listeners that hold the same value already (the parameter tree, an
        // editor's attachments) see no change and do nothing.
        param->sendValueChangedMessageToListeners (value);
    }
}
} // namespace trob
