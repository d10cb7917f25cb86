// The chunked reads of the Catmull-Rom delay line, built for the baseline and
// for AVX2 (the same operations in the same order: the output does not depend
// on the machine).
#include "dsp/DelayLine.h"
#include "dsp/CpuDispatch.h"

#if defined(__SSE2__)
 #include <xmmintrin.h>
#endif

namespace cvn::dsp
{
namespace
{
constexpr int kPass = DelayLine::kPass;

// Reads a pass may break their one-slot steps at, on average, and still be read as rows.
constexpr int kMinRowLength = 16;

using Points = float[4][kPass];

// The points j - 1 .. j + 2 around each read's slot j, from..to, through the ring's wrap, into points[0..3].
inline void gatherPoints (const float* b, juce::int32 mask, const juce::int32* index, Points& points, int from,
                          int to) noexcept
{
    const auto first = [mask] (juce::int32 j)
    { return static_cast<juce::int32> ((static_cast<juce::uint32> (j) - 1u) & static_cast<juce::uint32> (mask)); };
    int i = from;
#if defined(__SSE2__)
    // Four reads at a time: each one's four neighbours in one load, the four loads turned into four
    // vectors of one point each.
    const auto neighbours = [mask, b] (juce::int32 s)
    {
        if (s <= mask - 3)
            return _mm_loadu_ps (b + s);
        return _mm_setr_ps (b[s], b[(s + 1) & mask], b[(s + 2) & mask], b[(s + 3) & mask]);
    };
    for (; i + 4 <= to; i += 4)
    {
        __m128 p0 = neighbours (first (index[i])), p1 = neighbours (first (index[i + 1]));
        __m128 p2 = neighbours (first (index[i + 2])), p3 = neighbours (first (index[i + 3]));
        _MM_TRANSPOSE4_PS (p0, p1, p2, p3);
        _mm_storeu_ps (points[0] + i, p0);
        _mm_storeu_ps (points[1] + i, p1);
        _mm_storeu_ps (points[2] + i, p2);
        _mm_storeu_ps (points[3] + i, p3);
    }
#endif
    for (; i < to; ++i)
    {
        const juce::int32 s = first (index[i]);
        points[0][i] = b[s];
        points[1][i] = b[(s + 1) & mask];
        points[2][i] = b[(s + 2) & mask];
        points[3][i] = b[(s + 3) & mask];
    }
}

// Gathered reads from..to through the curve; below one sample of delay the point ahead is held (see read()).
inline void interpolatePoints (const Points& points, const float* frac, const float* delays, float* out, int from,
                               int to) noexcept
{
    for (int i = from; i < to; ++i)
    {
        const float ahead = delays[i] < 1.0f ? points[2][i] : points[3][i];
        out[i] = DelayLine::interpolate (points[0][i], points[1][i], points[2][i], ahead, frac[i]);
    }
}

// count reads whose slots step by one a sample from row[0], none of their points past the ring's ends: the
// points are plain loads from the row.
inline void readRow (const float* row, const float* frac, const float* delays, float* out, int count) noexcept
{
    for (int j = 0; j < count; ++j)
    {
        const float pointAhead = row[j + 1], pointAfter = row[j + 2];
        const float ahead = delays[j] < 1.0f ? pointAhead : pointAfter;
        out[j] = DelayLine::interpolate (row[j - 1], row[j], pointAhead, ahead, frac[j]);
    }
}

// The located reads from..to of one stretch: as a row where its slots step by one a sample and its points stay
// inside the ring, else gathered through the wrap.
__attribute__ ((always_inline)) inline void readStretch (const float* ring, juce::int32 mask, const juce::int32* index,
                                                         const float* frac, const float* delays, float* out,
                                                         Points& points, int from, int to) noexcept
{
    const juce::int32 first = index[from], last = index[to - 1];
    if (first >= 1 && last + 2 <= mask)
    {
        readRow (ring + first, frac + from, delays + from, out + from, to - from);
    }
    else
    {
        gatherPoints (ring, mask, index, points, from, to);
        interpolatePoints (points, frac, delays, out, from, to);
    }
}

// A read sweeping slowly (or standing still) reads slot after slot for long stretches, its whole part
// changing only now and then: such stretches read the ring as rows; a pass with breaks everywhere is gathered.
// Inlined into each clone of its callers, so each runs at that clone's width.
__attribute__ ((always_inline)) inline void readPass (const float* ring, juce::int32 mask, const juce::int32* index, const float* frac,
                      const float* delays, float* out, int n) noexcept
{
    if (n <= 0)
        return;
    Points points;
    // The breaks in the one-slot steps, and the sum of their places (the place itself when there is one):
    // a pass of a slow sweep breaks once at most, and is then split there without walking it.
    int breaks = 0, placeSum = 0;
    for (int i = 1; i < n; ++i)
    {
        const bool broken = index[i] - index[i - 1] != 1;
        breaks += broken ? 1 : 0;
        placeSum += broken ? i : 0;
    }
    if (breaks * kMinRowLength > n)
    {
        gatherPoints (ring, mask, index, points, 0, n);
        interpolatePoints (points, frac, delays, out, 0, n);
        return;
    }
    if (breaks <= 1)
    {
        const int split = breaks == 0 ? n : placeSum;
        readStretch (ring, mask, index, frac, delays, out, points, 0, split);
        if (split < n)
            readStretch (ring, mask, index, frac, delays, out, points, split, n);
        return;
    }

    for (int from = 0; from < n;)
    {
        int to = from + 1;
        while (to < n && index[to] - index[to - 1] == 1)
            ++to;
        readStretch (ring, mask, index, frac, delays, out, points, from, to);
        from = to;
    }
}
} // namespace

TROB_AVX2_CLONES void DelayLine::readLocated (const float* ring, juce::int32 mask, const juce::int32* index,
                                              const float* frac, const float* delays, float* out, int n) noexcept
{
    readPass (ring, mask, index, frac, delays, out, n);
}

TROB_AVX2_CLONES void DelayLine::writeThenRead (const float* in, const float* delays, float* out, int n) noexcept
{
    const int firstWritePos = writePos;
    float* ring = buffer.data();
    writePos = copyIntoRing (ring, mask + 1, firstWritePos, in, n);

    juce::int32 index[kPass];
    float frac[kPass];
    for (int start = 0; start < n; start += kPass)
    {
        const int length = std::min (kPass, n - start);
        locate (firstWritePos + start, mask, delays + start, index, frac, length);
        readPass (ring, mask, index, frac, delays + start, out + start, length);
    }
}
} // namespace cvn::dsp
