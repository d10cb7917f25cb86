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

    // Audio thread: copies the block into the ring when source is the one requested.
    void push (const juce::AudioBuffer<float>& buffer, int numSamples, Source source) noexcept;

    // Editor side.
    void requestSource (Source source) noexcept { requestedSource.store (static_cast<juce::int32> (source), std::memory_order_relaxed); }
    static int ringIndex (std::uint64_t position) noexcept { return static_cast<int> (position & ringMask); }

    // Samples written since the ring was last cleared. Unsigned 64-bit, so it can neither
    // wrap nor go negative in any session; the ring index is its low bits.
    std::atomic<std::uint64_t> writePos { 0 };
    std::atomic<juce::int32> requestedSource { 0 };
    std::atomic<juce::int32> lastSource { 0 };
    std::array<std::atomic<float>, ringSize> ring {};

    static_assert (std::atomic<std::uint64_t>::is_always_lock_free, "the tap must not lock");
    static_assert (std::atomic<float>::is_always_lock_free, "the tap must not lock");
};

} // namespace trob
