// Interposes the POSIX mutex entry points for the test executable (JUCE's
// CriticalSection and std::mutex both reach them) and counts per thread while
// a counting scope is open; the real functions still do the locking.
#include "LockCounter.h"

#include <dlfcn.h>
#include <pthread.h>

namespace
{
thread_local std::size_t locks = 0;
thread_local int countingDepth = 0;

using LockFn = int (*) (pthread_mutex_t*);

LockFn next (const char* name) noexcept
{
    return reinterpret_cast<LockFn> (dlsym (RTLD_NEXT, name));
}

void noteLock() noexcept
{
    if (countingDepth > 0)
        ++locks;
}
} // namespace

extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    static const LockFn real = next ("pthread_mutex_lock");
    noteLock();
    return real (mutex);
}

extern "C" int pthread_mutex_trylock (pthread_mutex_t* mutex)
{
    static const LockFn real = next ("pthread_mutex_trylock");
    noteLock();
    return real (mutex);
}

namespace trob::test
{
ScopedLockCount::ScopedLockCount() noexcept : start (locks) { ++countingDepth; }
ScopedLockCount::~ScopedLockCount() { --countingDepth; }
std::size_t ScopedLockCount::count() const noexcept { return locks - start; }
} // namespace trob::test
