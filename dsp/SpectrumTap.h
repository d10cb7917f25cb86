// The spectrum feed from the audio thread to the editor: a ring of the newest
// mono samples ((left + right) / 2) taken at the point the editor asks for.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace trob
{

struct SpectrumTap
{
    enum class Source : juce::int32
    {
        none = 0,
        input = 1,  // after the input filter stage
        output = 2, // after the output filter stage
        dry = 3     // after the dry path's filter stage
    };

    static constexpr int ringSize = 8192;
    static constexpr int ringMask = ringSize - 1;
    // A single push never takes more than this many of its newest samples.
    static constexpr int maxPushSamples = 4096;
    // The longest frame a reader can take without the writer overtaking it.
    static constexpr int maxFrameSamples = ringSize - maxPushSamples;

    // Audio thread: copies the block into the ring when source is the one requested.
    void push (const juce::AudioBuffer<float>& buffer, int numSamples, Source source) noexcept;

    // Editor side.
    void requestSource (Source source) noexcept { requestedSource.store (static_cast<juce::int32> (source), std::memory_order_relaxed); }
    static int ringIndex (std::uint64_t position) noexcept { return static_cast<int> (position & ringMask); }

    // Copies the newest numSamples samples (at most maxFrameSamples) in time order into dest
    // without a lock. False, with dest's content undefined, when fewer have been written since
    // the ring was last cleared, or when the writer cleared the ring or overwrote part of the
    // frame during the copy (a torn frame, to be skipped).
    bool readLatest (float* dest, int numSamples) const noexcept;

    // Samples written since the ring was last cleared. Unsigned 64-bit, so it cannot go
    // negative and readers compare positions by unsigned difference, which stays right
    // across a wrap; the ring index is its low bits (2^64 is a multiple of the ring size).
    std::atomic<std::uint64_t> writePos { 0 };
    std::atomic<juce::int32> requestedSource { 0 };
    std::atomic<juce::int32> lastSource { 0 };
    std::array<std::atomic<float>, ringSize> ring {};

    // Bookkeeping that lets a reader tell a torn frame: the end of the block being
    // written (announced before its samples), a count of ring clears (odd while one
    // runs; compared for equality only, so its wrap is harmless) and how much of the ring holds samples
    // of the current source (saturates at the ring size).
    std::atomic<std::uint64_t> reservedEnd { 0 };
    std::atomic<std::uint32_t> clearCount { 0 };
    std::atomic<juce::int32> filled { 0 };

    static_assert (std::atomic<std::uint64_t>::is_always_lock_free, "the tap must not lock");
    static_assert (std::atomic<float>::is_always_lock_free, "the tap must not lock");
};

} // namespace trob
