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

// Pumps until a timer of the given interval has fired the given number of
// times; false if it never did. JUCE's one timer thread counts every timer
// down together and calls those due in order, so by then every timer of that
// interval or a shorter one already running (a popup menu's 20 Hz look at the
// focus and the buttons, the editor's frames) has had as many turns, however
// slowly the machine runs them. For what must not happen, which no condition
// can show, and for easing that runs on the real clock.
inline bool waitForTimerTicks (int ticks, int intervalMs = 50)
{
    struct Probe : juce::Timer
    {
        int fired = 0;
        void timerCallback() override { ++fired; }
    } probe;
    probe.startTimer (intervalMs);
    return waitUntil ([&] { return probe.fired >= ticks; }, 4000 + ticks * intervalMs);
}
} // namespace trob::window
