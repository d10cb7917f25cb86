// Ring-buffer delay lines with fractional reads: a four-point Catmull-Rom
// read (DelayLine) and a linear read (LinearDelayLine). Lengths are powers of
// two, so every index wraps with one AND. The owner writes a sample first and
// reads after it, so a delay of 0 returns the sample just written.
#pragma once

#include "dsp/Processor.h"

#include <algorithm>
#include <vector>


namespace cvn::dsp
{

namespace detail
{
inline int nextPowerOfTwoAtLeast (int length) noexcept
{
    int size = 4;
    while (size < length)
        size <<= 1;
    return size;
}

// Sizes a ring to the next power of two of at least minLength samples, clears it and puts the write position and
// the mask where an empty ring of that length has them; returns the length.
inline int sizeRing (std::vector<float>& ring, juce::int32& writePosition, juce::int32& mask, int minLength)
{
    const int size = nextPowerOfTwoAtLeast (minLength);
    ring.assign (static_cast<size_t> (size), 0.0f);
    writePosition = 0;
    mask = size - 1;
    return size;
}

inline void clearRing (std::vector<float>& ring, juce::int32& writePosition) noexcept
{
    std::fill (ring.begin(), ring.end(), 0.0f);
    writePosition = 0;
}
} // namespace detail

// A ring of `length` samples: n samples of in copied in from slot `from` on, wrapping as often as n asks (a later
// sample overwrites an earlier one on the same slot, as writing them one by one does). Returns the slot after the last.
inline int copyIntoRing (float* ring, int length, int from, const float* in, int n) noexcept
{
    int slot = from;
    while (n > 0)
    {
        const int run = std::min (n, length - slot);
        std::copy (in, in + run, ring + slot);
        in += run;
        n -= run;
        slot += run;
        if (slot == length)
            slot = 0;
    }
    return slot;
}

// n samples of the ring read from slot `from` on into out, wrapping.
inline void copyOutOfRing (const float* ring, int length, int from, float* out, int n) noexcept
{
    int slot = from;
    while (n > 0)
    {
        const int run = std::min (n, length - slot);
        std::copy (ring + slot, ring + slot + run, out);
        out += run;
        n -= run;
        slot += run;
        if (slot == length)
            slot = 0;
    }
}

struct DelayLine
{
    std::vector<float> buffer;
    juce::int32 writePos = 0;
    juce::int32 mask = 0;
    float maxDelay = 0.0f;
    double sampleRate = 44100.0;

    // Sizes the ring for a longest delay of maxDelaySamples; clears it.
    void setMaxDelay (double maxDelaySamples)
    {
        const auto longest = static_cast<int> (std::ceil (static_cast<float> (maxDelaySamples)));
        const int size = detail::sizeRing (buffer, writePos, mask, longest + 4);
        maxDelay = static_cast<float> (size - 3);
    }

    void write (float x) noexcept
    {
        buffer[static_cast<size_t> (writePos)] = x;
        writePos = (writePos + 1) & mask;
    }

    // Delay in samples, 0 to maxDelay (the owner keeps it in range).
    float read (float delaySamples) const noexcept
    {
        const float r = static_cast<float> (writePos - 1) - delaySamples;
        const float fl = std::floor (r);
        const int i = static_cast<int> (fl);
        const float t = r - fl;
        const float* b = buffer.data();
        const float ym1 = b[(i - 1) & mask];
        const float y0 = b[i & mask];
        const float y1 = b[(i + 1) & mask];
        // Below one sample of delay the point ahead of the newest sample would be the
        // oldest one in the ring: hold the newest sample as the edge instead.
        const float y2 = delaySamples < 1.0f ? y1 : b[(i + 2) & mask];
        return interpolate (ym1, y0, y1, y2, t);
    }

    // Writes n samples, then sets out[i] to what read (delays[i]) would have
    // returned just after sample i was written. Where every read lands is
    // worked out first, in a loop that vectorises; then the reads, in passes
    // of kPass (see readLocated). The caller keeps n short enough that no
    // write in the chunk overwrites the oldest point an earlier read of the
    // chunk needs (n + longest delay + 2 below the ring length).
    void writeThenRead (const float* in, const float* delays, float* out, int n) noexcept;

    // Reads per pass of writeThenRead and readLocated: long enough that what a pass costs
    // around its reads (the break count, the branches between rows) is small beside them.
    static constexpr int kPass = 128;

    // Where each of n reads lands, as read() has it: the slot index[i] (not yet
    // wrapped into the ring) and the fraction frac[i] past it, for the delay
    // delays[i] just after the write at firstWritePos + i. floor() as a
    // truncation stepped down below zero: the same for every finite read
    // position here (they stay far inside the int range, and none is a
    // negative zero), and it vectorises.
    static void locate (juce::int32 firstWritePos, juce::int32 mask, const float* delays, juce::int32* index,
                        float* frac, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
        {
            const float r = static_cast<float> (((firstWritePos + i + 1) & mask) - 1) - delays[i];
            const auto truncated = static_cast<juce::int32> (r);
            const juce::int32 j = truncated - (static_cast<float> (truncated) > r ? 1 : 0);
            index[i] = j;
            frac[i] = r - static_cast<float> (j);
        }
    }

    // The values of n (at most kPass) located reads from a ring of mask + 1
    // samples, as read() gives them. A read that moves on one slot a sample,
    // as the write does, takes its four points from a row of the ring with
    // plain loads; elsewhere the points are gathered through the ring's wrap.
    static void readLocated (const float* ring, juce::int32 mask, const juce::int32* index, const float* frac,
                             const float* delays, float* out, int n) noexcept;

    // The Catmull-Rom curve through four neighbouring points, t of the way from y0 to y1.
    static float interpolate (float ym1, float y0, float y1, float y2, float t) noexcept
    {
        const float c1 = 0.5f * (y1 - ym1);
        const float c2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
        const float c3 = 0.5f * (y2 - ym1) + 1.5f * (y0 - y1);
        return ((c3 * t + c2) * t + c1) * t + y0;
    }

    void clear() noexcept { detail::clearRing (buffer, writePos); }
};

struct LinearDelayLine
{
    double sampleRate = 44100.0;
    std::vector<float> buffer;
    juce::int32 writeIndex = 0;
    juce::int32 mask = 0;
    float maxDelay = 0.0f;

    // Sizes the ring to at least minLength samples; clears it.
    void setSize (int minLength)
    {
        const int size = detail::sizeRing (buffer, writeIndex, mask, minLength);
        maxDelay = static_cast<float> (size - 1);
    }

    void write (float x) noexcept
    {
        buffer[static_cast<size_t> (writeIndex)] = x;
        writeIndex = (writeIndex + 1) & mask;
    }

    // n calls of write() as runs of plain copies.
    void writeBlock (const float* in, int n) noexcept
    {
        writeIndex = copyIntoRing (buffer.data(), mask + 1, writeIndex, in, n);
    }

    float read (float delaySamples) const noexcept
    {
        const float d = juce::jlimit (0.0f, maxDelay, delaySamples);
        const float p = static_cast<float> (writeIndex - 1) - d;
        const float fl = std::floor (p);
        const int i = static_cast<int> (fl);
        const float f = p - fl;
        return (1.0f - f) * buffer[static_cast<size_t> (i & mask)] + f * buffer[static_cast<size_t> ((i + 1) & mask)];
    }

    void clear() noexcept { detail::clearRing (buffer, writeIndex); }
};

} // namespace cvn::dsp
