// Ring-buffer delay lines with fractional reads: a four-point Catmull-Rom
// read (DelayLine) and a linear read (LinearDelayLine). Lengths are powers of
// two, so every index wraps with one AND. The owner writes a sample first and
// reads after it, so a delay of 0 returns the sample just written.
#pragma once

#include "dsp/Processor.h"

#include <algorithm>
#include <vector>

#if defined(__SSE2__)
 #include <xmmintrin.h>
#endif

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
} // namespace detail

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
        const int size = detail::nextPowerOfTwoAtLeast (longest + 4);
        buffer.assign (static_cast<size_t> (size), 0.0f);
        writePos = 0;
        mask = size - 1;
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
    // worked out first, in a loop that vectorises; the four points of each read
    // are then taken from the ring as one load of four neighbours wherever they
    // do not straddle its end, and the curve through them runs as a loop that
    // vectorises. The caller keeps n short enough that no write in the chunk
    // overwrites the oldest point an earlier read of the chunk needs
    // (n + longest delay + 2 below the ring length).
    void writeThenRead (const float* in, const float* delays, float* out, int n) noexcept
    {
        const int firstWritePos = writePos;
        float* ring = buffer.data();
        const int size = mask + 1;
        if (n <= size)
        {
            // The writes in at most two runs, either side of the ring's end.
            const int before = std::min (n, size - firstWritePos);
            std::copy (in, in + before, ring + firstWritePos);
            std::copy (in + before, in + n, ring);
            writePos = (firstWritePos + n) & mask;
        }
        else
        {
            for (int i = 0; i < n; ++i)
                write (in[i]);
        }

        constexpr int kGather = 64;
        juce::int32 index[kGather];
        float taps[4][kGather];
        float frac[kGather];
        const float* b = ring;
        for (int start = 0; start < n; start += kGather)
        {
            const int length = std::min (kGather, n - start);
            const float* d = delays + start;
            for (int i = 0; i < length; ++i)
            {
                // floor() as a truncation stepped down below zero: the same for every finite read position
                // here (they stay far inside the int range, and none is a negative zero).
                const float r = static_cast<float> (((firstWritePos + start + i + 1) & mask) - 1) - d[i];
                const auto truncated = static_cast<juce::int32> (r);
                const juce::int32 j = truncated - (static_cast<float> (truncated) > r ? 1 : 0);
                index[i] = j;
                frac[i] = r - static_cast<float> (j);
            }
            gather (b, index, taps, length);
            for (int i = 0; i < length; ++i)
            {
                // Below one sample of delay the point ahead of the newest sample is held (see read()).
                const float ahead = d[i] < 1.0f ? taps[2][i] : taps[3][i];
                out[start + i] = interpolate (taps[0][i], taps[1][i], taps[2][i], ahead, frac[i]);
            }
        }
    }

    // The Catmull-Rom curve through four neighbouring points, t of the way from y0 to y1.
    static float interpolate (float ym1, float y0, float y1, float y2, float t) noexcept
    {
        const float c1 = 0.5f * (y1 - ym1);
        const float c2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
        const float c3 = 0.5f * (y2 - ym1) + 1.5f * (y0 - y1);
        return ((c3 * t + c2) * t + c1) * t + y0;
    }

    void clear() noexcept
    {
        std::fill (buffer.begin(), buffer.end(), 0.0f);
        writePos = 0;
    }

private:
    // The points j - 1 .. j + 2 around each read index j, into taps[0..3].
    void gather (const float* b, const juce::int32* index, float (&taps)[4][64], int length) const noexcept
    {
        const auto first = [this] (juce::int32 j) { return static_cast<juce::int32> ((static_cast<juce::uint32> (j) - 1u) & static_cast<juce::uint32> (mask)); };
        int i = 0;
#if defined(__SSE2__)
        // Four reads at a time: each one's four neighbours in one load, the four loads turned into four
        // vectors of one point each.
        const auto neighbours = [this, b] (juce::int32 s)
        {
            if (s <= mask - 3)
                return _mm_loadu_ps (b + s);
            return _mm_setr_ps (b[s], b[(s + 1) & mask], b[(s + 2) & mask], b[(s + 3) & mask]);
        };
        for (; i + 4 <= length; i += 4)
        {
            __m128 p0 = neighbours (first (index[i])), p1 = neighbours (first (index[i + 1]));
            __m128 p2 = neighbours (first (index[i + 2])), p3 = neighbours (first (index[i + 3]));
            _MM_TRANSPOSE4_PS (p0, p1, p2, p3);
            _mm_storeu_ps (taps[0] + i, p0);
            _mm_storeu_ps (taps[1] + i, p1);
            _mm_storeu_ps (taps[2] + i, p2);
            _mm_storeu_ps (taps[3] + i, p3);
        }
#endif
        for (; i < length; ++i)
        {
            const juce::int32 s = first (index[i]);
            taps[0][i] = b[s];
            taps[1][i] = b[(s + 1) & mask];
            taps[2][i] = b[(s + 2) & mask];
            taps[3][i] = b[(s + 3) & mask];
        }
    }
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
        const int size = detail::nextPowerOfTwoAtLeast (minLength);
        buffer.assign (static_cast<size_t> (size), 0.0f);
        writeIndex = 0;
        mask = size - 1;
        maxDelay = static_cast<float> (size - 1);
    }

    void write (float x) noexcept
    {
        buffer[static_cast<size_t> (writeIndex)] = x;
        writeIndex = (writeIndex + 1) & mask;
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

    void clear() noexcept
    {
        std::fill (buffer.begin(), buffer.end(), 0.0f);
        writeIndex = 0;
    }
};

} // namespace cvn::dsp
