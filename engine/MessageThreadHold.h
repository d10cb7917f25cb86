// Work that must not overlap the message thread's callbacks (timers, async
// updates), run from any thread without the risk of a deadlock.
#pragma once

#include <functional>
#include <memory>

namespace trob
{
// On the message thread, or where there is none, runs `work` at once.
// Elsewhere it parks the message thread inside a message of its own, runs
// `work` and lets it go; no callback of the message thread runs meanwhile.
// A message thread that does not reach the message within timeoutMs is
// dispatching nothing (it may be waiting for the calling thread), so it runs
// no callback either: `work` then runs without it. Returns true when the
// message thread was held.
bool runWithMessageThreadHeld (int timeoutMs, const std::function<void()>& work);

// The same hold for a scope: taken on construction, let go on destruction.
class ScopedMessageThreadHold
{
public:
    explicit ScopedMessageThreadHold (int timeoutMs);
    ~ScopedMessageThreadHold();

    bool isHeld() const noexcept { return rendezvous != nullptr; }

    ScopedMessageThreadHold (const ScopedMessageThreadHold&) = delete;
    ScopedMessageThreadHold& operator= (const ScopedMessageThreadHold&) = delete;

private:
    struct Rendezvous;
    std::shared_ptr<Rendezvous> rendezvous; // null when not held
};
} // namespace trob
