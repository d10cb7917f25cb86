// The hold is a rendezvous: the message thread signals that it has arrived,
// then waits to be let go. Whichever side claims the rendezvous first decides
// whether it happens, so a message arriving after the caller gave up passes
// straight through.
#include "engine/MessageThreadHold.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

namespace trob
{
struct ScopedMessageThreadHold::Rendezvous
{
    enum Stage { waiting, held, abandoned };
    std::atomic<int> stage { waiting };
    juce::WaitableEvent arrived, release;
};

ScopedMessageThreadHold::ScopedMessageThreadHold (int timeoutMs)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr || mm->isThisTheMessageThread())
        return;

    auto meeting = std::make_shared<Rendezvous>();
    const bool posted = juce::MessageManager::callAsync ([meeting]
    {
        int expected = Rendezvous::waiting;
        if (! meeting->stage.compare_exchange_strong (expected, Rendezvous::held))
            return;
        meeting->arrived.signal();
        meeting->release.wait (-1);
    });
    if (! posted)
        return;

    bool held = meeting->arrived.wait (timeoutMs);
    if (! held)
    {
        int expected = Rendezvous::waiting;
        // Claimed by the message thread in the meantime: it is about to signal.
        if (! meeting->stage.compare_exchange_strong (expected, Rendezvous::abandoned))
            held = meeting->arrived.wait (-1);
    }
    if (held)
        rendezvous = std::move (meeting);
}

// Lets the message thread go on every way out of the scope, exceptions included.
ScopedMessageThreadHold::~ScopedMessageThreadHold()
{
    if (rendezvous != nullptr)
        rendezvous->release.signal();
}

bool runWithMessageThreadHeld (int timeoutMs, const std::function<void()>& work)
{
    const ScopedMessageThreadHold hold (timeoutMs);
    work();
    return hold.isHeld();
}
} // namespace trob
