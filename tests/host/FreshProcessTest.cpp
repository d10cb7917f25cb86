// What a host sees from a plug-in it has just loaded, in a process of its own:
// the binaries bind every symbol when they load, and the first block of the
// first instance takes no page fault, lock or allocation that a steady block
// does not. This executable holds nothing else, so the instance below is the
// process's first.
#include <gtest/gtest.h>

#include "BlockCost.h"
#include "LilvHost.h"

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
using namespace trob::lilvhost;

constexpr int kBlock = 512;
constexpr int kSteadyBlocks = 12;

trob::test::BlockCost measuredRun (Instance& instance)
{
    for (const int channel : { 0, 1 })
        for (int i = 0; i < kBlock; ++i)
            instance.audio[channel][static_cast<size_t> (i)] = 0.25f * static_cast<float> ((i * 7919 + channel) % 200 - 100) / 100.0f;
    const auto cost = trob::test::costOf ([&] { instance.runPlugin (kBlock); });
    instance.collect();
    return cost;
}

TEST (FreshProcess, Lv2FirstBlockTakesNoPageFaultOrLockASteadyBlockDoesNot)
{
    trob::test::mapStack();
    World world;
    ASSERT_NE (world.plugin, nullptr);

    // The counter must see what the bundle calls: it does if the bundle's own
    // locks, taken while it sets up an instance, reach it.
    std::size_t setUpLocks = 0;
    std::unique_ptr<Instance> instance;
    {
        const trob::test::ScopedLockCount locks;
        instance = std::make_unique<Instance> (world, 48000.0, kBlock);
        setUpLocks = locks.count();
    }
    ASSERT_TRUE (instance->isValid());
    ASSERT_GT (setUpLocks, 0u) << "the lock counter does not see the bundle's calls";

    const auto first = measuredRun (*instance);
    trob::test::BlockCost steady;
    for (int b = 0; b < kSteadyBlocks; ++b)
    {
        const auto cost = measuredRun (*instance);
        steady.faults = std::max (steady.faults, cost.faults);
        steady.waitingCalls = std::max (steady.waitingCalls, cost.waitingCalls);
        steady.allocations = std::max (steady.allocations, cost.allocations);
    }
    // JUCE's wrapper takes the callback lock and its parameters' listener
    // locks in every run; the first must take no more. (A try-lock, which
    // returns at once, is not counted: the first block may hand over a SHIFT
    // swap the host deferred.)
    EXPECT_LE (first.faults, steady.faults) << "page faults in the first block";
    EXPECT_LE (first.waitingCalls, steady.waitingCalls) << "first call " << first.firstCall;
    EXPECT_LE (first.allocations, steady.allocations);
}

// The dynamic section's flags, as the loader reads them: true if the binary
// asks for every symbol to be bound when it loads.
bool bindsEverySymbolAtLoad (const std::string& path, std::string& problem)
{
    std::ifstream file (path, std::ios::binary);
    const std::vector<char> bytes ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
    Elf64_Ehdr header {};
    if (bytes.size() < sizeof (header))
        return (problem = "not readable"), false;
    std::memcpy (&header, bytes.data(), sizeof (header));
    if (std::memcmp (header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        return (problem = "not a 64-bit ELF file"), false;
    for (int i = 0; i < header.e_phnum; ++i)
    {
        Elf64_Phdr segment {};
        const auto at = header.e_phoff + static_cast<size_t> (i) * header.e_phentsize;
        if (at + sizeof (segment) > bytes.size())
            return (problem = "program headers cut short"), false;
        std::memcpy (&segment, bytes.data() + at, sizeof (segment));
        if (segment.p_type != PT_DYNAMIC)
            continue;
        for (size_t d = 0; (d + 1) * sizeof (Elf64_Dyn) <= segment.p_filesz; ++d)
        {
            Elf64_Dyn entry {};
            if (segment.p_offset + (d + 1) * sizeof (entry) > bytes.size())
                break;
            std::memcpy (&entry, bytes.data() + segment.p_offset + d * sizeof (entry), sizeof (entry));
            if (entry.d_tag == DT_NULL)
                break;
            if ((entry.d_tag == DT_FLAGS && (entry.d_un.d_val & DF_BIND_NOW) != 0)
                || (entry.d_tag == DT_FLAGS_1 && (entry.d_un.d_val & DF_1_NOW) != 0)
                || entry.d_tag == DT_BIND_NOW)
                return true;
        }
        return (problem = "lazy binding"), false;
    }
    return (problem = "no dynamic section"), false;
}

TEST (FreshProcess, EveryBinaryBindsItsSymbolsWhenItLoads)
{
    for (const char* path : { TROB_VST3_BINARY, TROB_LV2_BINARY, TROB_STANDALONE_BINARY })
    {
        std::string problem;
        EXPECT_TRUE (bindsEverySymbolAtLoad (path, problem)) << path << ": " << problem;
    }
}
} // namespace
