// Running the message loop while a window test waits for something to happen.
#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace trob::window
{
inline void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// Pumps until the condition holds; false if it never did within the time.
inline bool waitUntil (const std::function<bool()>& condition, int timeoutMs = 4000)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        pump (10);
    }
    return true;
}
} // namespace trob::window
