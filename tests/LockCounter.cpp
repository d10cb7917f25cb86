// Interposes the POSIX entry points a thread can block in (locks, waits,
// sleeps, yields) for the test executable and counts them per thread while a
// counting scope is open, and records them with the mutex unlocks while a
// trace is open; the real functions still do the work.
#include "LockCounter.h"

#include <atomic>
#include <cstring>
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <time.h>
#include <unistd.h>

namespace
{
thread_local std::size_t calls = 0;
thread_local std::size_t waitingCalls = 0; // every kind but the try-locks, which return at once
thread_local int countingDepth = 0;
thread_local const char* firstInScope = nullptr;
thread_local trob::test::LockTrace* openTrace = nullptr;

using TraceKind = trob::test::LockTrace::Kind;

// The mutex a ScopedLockWatch watches on every thread, and its waiting locks.
std::atomic<const void*> watchedMutex { nullptr };
std::atomic<std::size_t> watchedLocks { 0 };

void noteCall (const char* name, const void* object = nullptr, TraceKind kind = TraceKind::other) noexcept
{
    if (object != nullptr && object == watchedMutex.load (std::memory_order_relaxed) && kind == TraceKind::lock
        && std::strstr (name, "try") == nullptr)
        watchedLocks.fetch_add (1, std::memory_order_relaxed);

    if (openTrace != nullptr)
        openTrace->add (object, kind, name);

    if (countingDepth > 0)
    {
        if (firstInScope == nullptr)
            firstInScope = name;
        ++calls;
        if (std::strstr (name, "try") == nullptr)
            ++waitingCalls;
    }
}

// The next definition of a C function, looked up once. A plain atomic rather
// than a function-local static: a static's guard may itself wait, and would
// then call back in here before the pointer exists.
template <typename Fn>
Fn resolve (std::atomic<Fn>& cache, const char* name, const char* version = nullptr) noexcept
{
    Fn fn = cache.load (std::memory_order_acquire);
    if (fn == nullptr)
    {
        void* symbol = version != nullptr ? dlvsym (RTLD_NEXT, name, version) : nullptr;
        if (symbol == nullptr)
            symbol = dlsym (RTLD_NEXT, name);
        fn = reinterpret_cast<Fn> (symbol);
        cache.store (fn, std::memory_order_release);
    }
    return fn;
}

// The condition-variable functions exist in two versions on some targets; an
// unversioned look-up may find the old one, whose object layout differs.
// ThreadSanitizer's runtime comes next and defines them without a version: a
// versioned look-up would pass it by, and it would not see the wait release
// and take back the mutex.
#if defined(__SANITIZE_THREAD__)
constexpr const char* kConditionVersion = nullptr;
#else
constexpr const char* kConditionVersion = "GLIBC_2.3.2";
#endif
} // namespace

// Defines the interposer `name` with the given signature: counts, then calls
// the next definition with the same arguments.
#define TROB_COUNTED(result, name, version, params, args)                                                         \
    extern "C" result name params                                                                                 \
    {                                                                                                             \
        using Fn = result (*) params;                                                                             \
        static std::atomic<Fn> real { nullptr };                                                                  \
        noteCall (#name);                                                                                         \
        return resolve (real, #name, version) args;                                                               \
    }

// A mutex call, traced with the mutex it names.
#define TROB_COUNTED_MUTEX(name, params, args)                                                                    \
    extern "C" int name params                                                                                    \
    {                                                                                                             \
        using Fn = int (*) params;                                                                                \
        static std::atomic<Fn> real { nullptr };                                                                  \
        noteCall (#name, m, TraceKind::lock);                                                                     \
        return resolve (real, #name, nullptr) args;                                                               \
    }

TROB_COUNTED_MUTEX (pthread_mutex_lock, (pthread_mutex_t * m), (m))
TROB_COUNTED_MUTEX (pthread_mutex_trylock, (pthread_mutex_t * m), (m))
TROB_COUNTED_MUTEX (pthread_mutex_timedlock, (pthread_mutex_t * m, const timespec* t), (m, t))

// Not a blocking call: only traced, so that a trace shows what each lock was taken under.
extern "C" int pthread_mutex_unlock (pthread_mutex_t* m)
{
    using Fn = int (*) (pthread_mutex_t*);
    static std::atomic<Fn> real { nullptr };
    if (openTrace != nullptr)
        openTrace->add (m, TraceKind::unlock, "pthread_mutex_unlock");
    return resolve (real, "pthread_mutex_unlock") (m);
}

TROB_COUNTED (int, pthread_rwlock_rdlock, nullptr, (pthread_rwlock_t * l), (l))
TROB_COUNTED (int, pthread_rwlock_wrlock, nullptr, (pthread_rwlock_t * l), (l))
TROB_COUNTED (int, pthread_rwlock_tryrdlock, nullptr, (pthread_rwlock_t * l), (l))
TROB_COUNTED (int, pthread_rwlock_trywrlock, nullptr, (pthread_rwlock_t * l), (l))
TROB_COUNTED (int, pthread_rwlock_timedrdlock, nullptr, (pthread_rwlock_t * l, const timespec* t), (l, t))
TROB_COUNTED (int, pthread_rwlock_timedwrlock, nullptr, (pthread_rwlock_t * l, const timespec* t), (l, t))

TROB_COUNTED (int, pthread_spin_lock, nullptr, (pthread_spinlock_t * l), (l))
TROB_COUNTED (int, pthread_spin_trylock, nullptr, (pthread_spinlock_t * l), (l))

TROB_COUNTED (int, pthread_cond_wait, kConditionVersion, (pthread_cond_t * c, pthread_mutex_t* m), (c, m))
TROB_COUNTED (int, pthread_cond_timedwait, kConditionVersion,
              (pthread_cond_t * c, pthread_mutex_t* m, const timespec* t), (c, m, t))
TROB_COUNTED (int, pthread_cond_clockwait, nullptr,
              (pthread_cond_t * c, pthread_mutex_t* m, clockid_t clock, const timespec* t), (c, m, clock, t))

TROB_COUNTED (int, sem_wait, nullptr, (sem_t * s), (s))
TROB_COUNTED (int, sem_trywait, nullptr, (sem_t * s), (s))
TROB_COUNTED (int, sem_timedwait, nullptr, (sem_t * s, const timespec* t), (s, t))
TROB_COUNTED (int, sem_clockwait, nullptr, (sem_t * s, clockid_t clock, const timespec* t), (s, clock, t))

// System calls that wait: a sleep or a yield hands the core away for an unknown time.
TROB_COUNTED (int, usleep, nullptr, (useconds_t us), (us))
TROB_COUNTED (int, nanosleep, nullptr, (const timespec* t, timespec* left), (t, left))
TROB_COUNTED (int, clock_nanosleep, nullptr, (clockid_t clock, int flags, const timespec* t, timespec* left),
              (clock, flags, t, left))
TROB_COUNTED (int, sched_yield, nullptr, (), ())

#undef TROB_COUNTED
#undef TROB_COUNTED_MUTEX

namespace trob::test
{
ScopedLockCount::ScopedLockCount() noexcept : start (calls), waitingStart (waitingCalls), previousFirst (firstInScope)
{
    firstInScope = nullptr;
    ++countingDepth;
}

ScopedLockCount::~ScopedLockCount()
{
    --countingDepth;
    if (previousFirst != nullptr)
        firstInScope = previousFirst;
}

std::size_t ScopedLockCount::count() const noexcept { return calls - start; }

std::size_t ScopedLockCount::waitingCount() const noexcept { return waitingCalls - waitingStart; }

const char* ScopedLockCount::firstCall() const noexcept { return firstInScope != nullptr ? firstInScope : ""; }

ScopedLockWatch::ScopedLockWatch (const void* mutex) noexcept
{
    watchedLocks.store (0);
    watchedMutex.store (mutex);
}

ScopedLockWatch::~ScopedLockWatch() { watchedMutex.store (nullptr); }

std::size_t ScopedLockWatch::locks() const noexcept { return watchedLocks.load(); }

void LockTrace::open() noexcept
{
    used = 0;
    dropped = 0;
    openTrace = this;
}

void LockTrace::close() noexcept
{
    if (openTrace == this)
        openTrace = nullptr;
}

void LockTrace::add (const void* object, Kind kind, const char* call) noexcept
{
    if (used < kCapacity)
        events[used++] = { object, kind, call };
    else
        ++dropped;
}
} // namespace trob::test
