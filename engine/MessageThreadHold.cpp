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
namespace
{
struct Rendezvous
{
    enum Stage { waiting, held, abandoned };
    std::atomic<int> stage { waiting };
    juce::WaitableEvent arrived, release;
};

// Lets the message thread go on every way out, exceptions included.
struct ReleaseOnExit
{
    Rendezvous* rendezvous;
    ~ReleaseOnExit()
    {
        if (rendezvous != nullptr)
            rendezvous->release.signal();
    }
};
} // namespace

bool runWithMessageThreadHeld (int timeoutMs, const std::function<void()>& work)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr || mm->isThisTheMessageThread())
    {
        work();
        return false;
    }

    auto rendezvous = std::make_shared<Rendezvous>();
    const bool posted = juce::MessageManager::callAsync ([rendezvous]
    {
        int expected = Rendezvous::waiting;
        if (! rendezvous->stage.compare_exchange_strong (expected, Rendezvous::held))
            return;
        rendezvous->arrived.signal();
        rendezvous->release.wait (-1);
    });

    bool held = false;
    if (posted)
    {
        held = rendezvous->arrived.wait (timeoutMs);
        if (! held)
        {
            int expected = Rendezvous::waiting;
            // Claimed by the message thread in the meantime: it is about to signal.
            if (! rendezvous->stage.compare_exchange_strong (expected, Rendezvous::abandoned))
                held = rendezvous->arrived.wait (-1);
        }
    }

    const ReleaseOnExit releaseOnExit { held ? rendezvous.get() : nullptr };
    work();
    return held;
}
} // namespace trob
