// Counts heap allocations made by the current thread while a scope is open,
// so a test can show that an audio-thread path allocates nothing.
#pragma once

#include <cstddef>

namespace trob::test
{
// Allocations seen on this thread since it was last reset.
std::size_t allocationsOnThisThread() noexcept;

class ScopedAllocationCount
{
public:
    ScopedAllocationCount() noexcept;
    ~ScopedAllocationCount();
    std::size_t count() const noexcept;

private:
    std::size_t start;
};
} // namespace trob::test
