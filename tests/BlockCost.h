// What one block costs the calling thread beside its arithmetic: page faults
// (waits in the kernel), blocking calls and allocations, counted around it.
#pragma once

#include "AllocationCounter.h"
#include "LockCounter.h"

#include <sys/resource.h>

#include <cstddef>
#include <string>

namespace trob::test
{
inline long pageFaultsOfThisThread() noexcept
{
    rusage usage {};
    getrusage (RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// A host's audio thread has run blocks before, so its stack is mapped deep
// enough already: the measuring thread's gets the same, and only the blocks'
// own faults are counted.
__attribute__ ((noinline)) inline void mapStack() noexcept
{
    volatile unsigned char pad[1 << 20];
    for (std::size_t i = 0; i < sizeof (pad); i += 1024)
        pad[i] = 0;
}

struct BlockCost
{
    long faults = 0;
    std::size_t blockingCalls = 0, waitingCalls = 0, allocations = 0;
    std::string firstCall;
};

// Runs block() with every counter open.
template <typename Fn>
BlockCost costOf (Fn&& block)
{
    BlockCost cost;
    const long before = pageFaultsOfThisThread();
    {
        const ScopedAllocationCount allocations;
        const ScopedLockCount locks;
        block();
        cost.allocations = allocations.count();
        cost.blockingCalls = locks.count();
        cost.waitingCalls = locks.waitingCount();
        cost.firstCall = locks.firstCall();
    }
    cost.faults = pageFaultsOfThisThread() - before;
    return cost;
}
} // namespace trob::test
