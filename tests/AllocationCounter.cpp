// Replaces the global allocation functions of the test executable with ones
// that count per thread while a counting scope is open.
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

#if TROB_COUNT_MALLOC
// Built this way, the counter also sees the C allocation functions, which
// code outside the test (a plug-in's wrapper, JUCE's HeapBlock) calls directly.
extern "C" void* __libc_malloc (std::size_t);
extern "C" void* __libc_calloc (std::size_t, std::size_t);
extern "C" void* __libc_realloc (void*, std::size_t);
#endif

namespace
{
// Grows only while a scope is open on this thread and is never set back here, so a scope measures
// by difference.
thread_local std::size_t allocations = 0;
// A depth and not a flag, so that closing an inner scope leaves the outer one counting.
thread_local int countingDepth = 0;

// The request is counted before it is tried, so one that fails counts too. A size of zero asks for
// one byte: malloc may answer zero with null, which would be taken here for a lack of memory.
void* allocate (std::size_t size)
{
    if (countingDepth > 0)
        ++allocations;
#if TROB_COUNT_MALLOC
    // Calling malloc here would reach the replacement below and count the same allocation twice.
    if (void* p = __libc_malloc (size == 0 ? 1 : size))
#else
    if (void* p = std::malloc (size == 0 ? 1 : size))
#endif
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (countingDepth > 0)
        ++allocations;
    const auto align = static_cast<std::size_t> (alignment);
    // std::aligned_alloc wants a size that is a multiple of the alignment: 100 bytes at 64 become
    // (100 + 63) / 64 * 64 = 128. A size of zero stays zero, and one whole alignment unit is asked
    // for instead.
    const auto rounded = (size + align - 1) / align * align;
    if (void* p = std::aligned_alloc (align, rounded == 0 ? align : rounded))
        return p;
    throw std::bad_alloc();
}
} // namespace

#if TROB_COUNT_MALLOC
extern "C" void* malloc (std::size_t size)
{
    if (countingDepth > 0)
        ++allocations;
    return __libc_malloc (size);
}

extern "C" void* calloc (std::size_t count, std::size_t size)
{
    if (countingDepth > 0)
        ++allocations;
    return __libc_calloc (count, size);
}

extern "C" void* realloc (void* p, std::size_t size)
{
    if (countingDepth > 0)
        ++allocations;
    // Each call counts as one, even when the block shrinks or stays where it is.
    return __libc_realloc (p, size);
}
#endif

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
// The non-throwing forms too (the standard library's sort buffers use them):
// memory from a form left out would come from the runtime's own allocator
// and be freed here.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // The exception must end here, since one leaving a noexcept function terminates the program.
    try { return allocate (size); } catch (const std::bad_alloc&) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (const std::bad_alloc&) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return allocateAligned (size, a); } catch (const std::bad_alloc&) { return nullptr; }
}
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return allocateAligned (size, a); } catch (const std::bad_alloc&) { return nullptr; }
}
// Every form of delete ends in std::free, which takes blocks from malloc and aligned_alloc alike,
// so size and alignment are not needed. Releases are not counted.
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

namespace trob::test
{
std::size_t allocationsOnThisThread() noexcept { return allocations; }

// With the total at 5, an outer scope starts at 5. After two allocations an inner one starts at 7,
// and after one more the inner count is 1 and the outer 3.
ScopedAllocationCount::ScopedAllocationCount() noexcept : start (allocations) { ++countingDepth; }
ScopedAllocationCount::~ScopedAllocationCount() { --countingDepth; }
// Reads the calling thread's total, so it has meaning only on the thread that opened the scope.
std::size_t ScopedAllocationCount::count() const noexcept { return allocations - start; }
} // namespace trob::test
