// The gate in front of a macro's derived parameter writes: they are rewritten
// only when the macro has moved by a threshold since the last write, or when
// another thread has replaced what they guard (new defaults after a load).
#pragma once

#include <atomic>
#include <cmath>

namespace cvn::dsp
{
class MacroChangeGate
{
public:
    explicit MacroChangeGate (float thresholdToUse) noexcept : threshold (thresholdToUse) {}

    // On the audio thread: true (and remembers the value) when the guarded values must be
    // written, because a mark is pending or the value moved by the threshold. A NaN never
    // passes and is never remembered; a pending mark waits for the next number.
    bool passes (float value) noexcept
    {
        if (std::isnan (value))
            return false;
        // Acquire: the writes published before markStale() are seen before the guarded values
        // are written over them.
        const bool marked = stale.load (std::memory_order_relaxed) && stale.exchange (false, std::memory_order_acquire);
        if (! marked && ! (std::abs (value - last) >= threshold))
            return false;
        last = value;
        return true;
    }

    // From any thread, after writing what the guarded values sit on (the defaults they
    // overwrite): the next number passes. Release publishes those writes with the mark.
    void markStale() noexcept { stale.store (true, std::memory_order_release); }

    const float threshold;

private:
    float last = 0.0f; // audio thread only; meaningful once a value has passed
    std::atomic<bool> stale { true };
};
} // namespace cvn::dsp
