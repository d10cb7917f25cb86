#include "engine/ResidentCode.h"

#if defined(__linux__)
 #include <link.h>
 #include <unistd.h>
#endif

#include <cmath>
#include <cstdint>
#include <cstring>

namespace trob
{
#if defined(__linux__)
namespace
{
struct Wanted
{
    const void* addresses[3];
    long pageSize;
};

bool holds (const dl_phdr_info& object, const void* address) noexcept
{
    const auto where = reinterpret_cast<std::uintptr_t> (address);
    for (int i = 0; i < object.dlpi_phnum; ++i)
    {
        const auto& segment = object.dlpi_phdr[i];
        if (segment.p_type != PT_LOAD)
            continue;
        const auto start = object.dlpi_addr + segment.p_vaddr;
        if (where >= start && where < start + segment.p_memsz)
            return true;
    }
    return false;
}

// The reads walk whole segments, across the red zones a sanitizer keeps
// between globals on purpose: they are left out of its checks.
__attribute__ ((no_sanitize_address, no_sanitize_thread)) int touchObject (dl_phdr_info* object, size_t, void* data) noexcept
{
    const auto& wanted = *static_cast<const Wanted*> (data);
    bool isWanted = false;
    for (const void* address : wanted.addresses)
        isWanted = isWanted || holds (*object, address);
    if (! isWanted)
        return 0;

    const auto page = static_cast<std::uintptr_t> (wanted.pageSize);
    for (int i = 0; i < object->dlpi_phnum; ++i)
    {
        const auto& segment = object->dlpi_phdr[i];
        // Writable segments are left alone: their pages are the process's own
        // copies, and a read would only map the shared zero page.
        if (segment.p_type != PT_LOAD || (segment.p_flags & PF_R) == 0 || (segment.p_flags & PF_W) != 0)
            continue;
        const auto start = (object->dlpi_addr + segment.p_vaddr) & ~(page - 1);
        const auto end = object->dlpi_addr + segment.p_vaddr + segment.p_memsz;
        unsigned char sum = 0;
        for (auto p = start; p < end; p += page)
            sum = static_cast<unsigned char> (sum + *reinterpret_cast<const volatile unsigned char*> (p));
        asm volatile ("" : : "r"(sum));
    }
    return 0;
}
} // namespace

void mapProcessorCodeResident() noexcept
{
    using Power = float (*) (float, float);
    using Copy = void* (*) (void*, const void*, size_t);
    Wanted wanted { { reinterpret_cast<const void*> (&mapProcessorCodeResident),
                      reinterpret_cast<const void*> (static_cast<Power> (&::powf)),
                      reinterpret_cast<const void*> (static_cast<Copy> (&std::memcpy)) },
                    sysconf (_SC_PAGESIZE) };
    if (wanted.pageSize <= 0)
        wanted.pageSize = 4096;
    dl_iterate_phdr (touchObject, &wanted);
}
#else
void mapProcessorCodeResident() noexcept {}
#endif
} // namespace trob
