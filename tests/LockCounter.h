// Counts the blocking calls the current thread makes while a scope is open:
// locks of every POSIX kind, condition and semaphore waits, sleeps and yields,
// so a test can show that an audio-thread path never waits on another thread.
#pragma once

#include <cstddef>

namespace trob::test
{
// What the counter sees is what reaches the C library through its public entry
// points: pthread mutexes (juce::CriticalSection, std::mutex, std::timed_mutex),
// read-write locks (std::shared_mutex), spin locks, condition variables,
// semaphores (juce::WaitableEvent waits on a condition), sleeps and yields.
// A lock spun in user space without a call out never shows: juce::SpinLock is a
// compare-and-swap loop and is seen only when it yields under contention, so a
// juce::SpinLock held on the audio path would pass unnoticed while uncontended.
class ScopedLockCount
{
public:
    ScopedLockCount() noexcept;
    ~ScopedLockCount();

    // Blocking calls made on this thread since the scope opened.
    std::size_t count() const noexcept;
    // Of those, the ones that can wait: every kind but the try-locks.
    std::size_t waitingCount() const noexcept;
    // The C name of the first blocking call made in this scope, or "" if none.
    const char* firstCall() const noexcept;

private:
    std::size_t start, waitingStart;
    const char* previousFirst;
};

// Counts the waiting locks of one mutex that any thread asks for while the
// watch is open, so that a test which holds the mutex can tell when another
// thread has come to it (and waits there). One watch open at a time.
class ScopedLockWatch
{
public:
    explicit ScopedLockWatch (const void* mutex) noexcept;
    ~ScopedLockWatch();

    std::size_t locks() const noexcept;
};

// The same calls in the order the calling thread makes them while a trace is
// open, each with the lock it names (null for waits, sleeps and yields), and
// the mutex unlocks between them: a test can then tell which lock another one
// was taken under. Fixed storage, so the interposers never allocate; calls
// beyond it are only counted in overflow().
class LockTrace
{
public:
    enum class Kind
    {
        lock,    // a mutex lock or try-lock
        unlock,  // a mutex unlock
        other    // any other blocking call
    };

    struct Event
    {
        const void* object;
        Kind kind;
        const char* call;
    };

    static constexpr std::size_t kCapacity = 1024;

    // Starts a fresh trace on the calling thread; a trace open on it already is closed.
    void open() noexcept;
    void close() noexcept;

    std::size_t size() const noexcept { return used; }
    const Event& operator[] (std::size_t i) const noexcept { return events[i]; }
    std::size_t overflow() const noexcept { return dropped; }

    void add (const void* object, Kind kind, const char* call) noexcept;

private:
    Event events[kCapacity];
    std::size_t used = 0, dropped = 0;
};
} // namespace trob::test
