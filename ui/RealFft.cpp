// The real-input FFT behind the live spectrum.
#include "ui/RealFft.h"

#include <cassert>
#include <cmath>

RealFft::RealFft (int order)
{
    assert (order >= 2 && order <= 20);
    size = 1 << order;
    half = size / 2;
    const int halfOrder = order - 1;

    bitReversed.resize ((size_t) half);
    for (int i = 0; i < half; ++i)
    {
        int r = 0;
        for (int b = 0; b < halfOrder; ++b)
            r |= ((i >> b) & 1) << (halfOrder - 1 - b);
        bitReversed[(size_t) i] = r;
    }

    const double twoPi = 6.283185307179586476925286766559;
    twiddleRe.resize ((size_t) (half / 2));
    twiddleIm.resize ((size_t) (half / 2));
    for (int k = 0; k < half / 2; ++k)
    {
        twiddleRe[(size_t) k] = (float) std::cos (twoPi * k / half);
        twiddleIm[(size_t) k] = (float) -std::sin (twoPi * k / half);
    }
    splitRe.resize ((size_t) (half / 2 + 1));
    splitIm.resize ((size_t) (half / 2 + 1));
    for (int k = 0; k <= half / 2; ++k)
    {
        splitRe[(size_t) k] = (float) std::cos (twoPi * k / size);
        splitIm[(size_t) k] = (float) -std::sin (twoPi * k / size);
    }
    re.resize ((size_t) half);
    im.resize ((size_t) half);
}

void RealFft::performFrequencyOnlyForwardTransform (float* data) noexcept
{
    float* const zr = re.data();
    float* const zi = im.data();

    // z[n] = x[2n] + i x[2n + 1], stored in bit-reversed order.
    for (int n = 0; n < half; ++n)
    {
        const int r = bitReversed[(size_t) n];
        zr[r] = data[2 * n];
        zi[r] = data[2 * n + 1];
    }

    // Iterative decimation-in-time butterflies.
    for (int len = 2; len <= half; len <<= 1)
    {
        const int span = len / 2, stride = half / len;
        for (int start = 0; start < half; start += len)
        {
            for (int j = 0; j < span; ++j)
            {
                const float wr = twiddleRe[(size_t) (j * stride)], wi = twiddleIm[(size_t) (j * stride)];
                const int a = start + j, b = a + span;
                const float tr = zr[b] * wr - zi[b] * wi;
                const float ti = zr[b] * wi + zi[b] * wr;
                zr[b] = zr[a] - tr;
                zi[b] = zi[a] - ti;
                zr[a] += tr;
                zi[a] += ti;
            }
        }
    }

    // Split: X[k] = E[k] + W^k O[k], with E[k] = (Z[k] + conj Z[h-k]) / 2 and
    // O[k] = (Z[k] - conj Z[h-k]) / 2i, for k and h - k at once. X[h - k]
    // uses W^(h-k) = -conj W^k.
    data[0] = std::abs (zr[0] + zi[0]);
    data[half] = std::abs (zr[0] - zi[0]);
    for (int k = 1; k <= half / 2; ++k)
    {
        const int m = half - k;
        const float er = 0.5f * (zr[k] + zr[m]), ei = 0.5f * (zi[k] - zi[m]);
        const float orr = 0.5f * (zi[k] + zi[m]), oi = 0.5f * (zr[m] - zr[k]);
        const float wr = splitRe[(size_t) k], wi = splitIm[(size_t) k];
        const float pr = orr * wr - oi * wi, pi = orr * wi + oi * wr;
        data[k] = std::sqrt ((er + pr) * (er + pr) + (ei + pi) * (ei + pi));
        // E[h-k] = conj E[k], O[h-k] = conj O[k]; W^(h-k) O[h-k] = -conj (W^k O[k]).
        data[m] = std::sqrt ((er - pr) * (er - pr) + (pi - ei) * (pi - ei));
    }
}
