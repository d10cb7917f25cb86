// Counts mutex locks taken by the current thread while a scope is open, so a
// test can show that an audio-thread path never waits on another thread.
#pragma once

#include <cstddef>

namespace trob::test
{
class ScopedLockCount
{
public:
    ScopedLockCount() noexcept;
    ~ScopedLockCount();
    std::size_t count() const noexcept;

private:
    std::size_t start;
};
} // namespace trob::test
