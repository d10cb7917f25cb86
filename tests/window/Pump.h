// Running the message loop while a window test waits for something to happen.
#pragma once

#include <juce_events/juce_events.h>

#include <algorithm>
#include <functional>

namespace trob::window
{
inline void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// Pumps until the condition holds; false if it never did. The bound is a
// number of turns of the loop (one per 10 ms of the timeout) rather than a
// time read off the clock: a process the machine starves still gets every
// look at the condition, its wait only lasts longer.
inline bool waitUntil (const std::function<bool()>& condition, int timeoutMs = 4000)
{
    for (int turnsLeft = std::max (1, timeoutMs / 10); ! condition(); --turnsLeft)
    {
        if (turnsLeft == 0)
            return false;
        pump (10);
    }
    return true;
}
} // namespace trob::window
