// Running what has been posted to the message thread, however slowly a busy
// machine runs it. JUCE's runDispatchLoopUntil stops when its time is up,
// which on a loaded machine can come after one message of several; a marker
// posted behind them runs only once everything before it has (the queue is
// first in, first out), so waiting for the marker waits for them all.
#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

namespace trob::test
{
// Runs every message posted so far and, round by round, those they post in
// turn (a field's commit posts its close, which posts its destruction).
// Message thread only.
inline void runPostedMessages (int rounds = 4)
{
    auto* messageManager = juce::MessageManager::getInstance();
    for (int round = 0; round < rounds; ++round)
    {
        auto reached = std::make_shared<std::atomic<bool>> (false);
        juce::MessageManager::callAsync ([reached] { reached->store (true); });
        while (! reached->load())
            messageManager->runDispatchLoopUntil (1);
    }
}
} // namespace trob::test
