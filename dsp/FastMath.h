// Fast forms of the transcendental functions the saturation stages call once
// per sample. Each stays within a few float ulps of the library function over
// the range the audio reaches, so swapping one in changes nothing audible.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace cvn::dsp
{
// condition ? ifTrue : ifFalse on the bit patterns. The compiler turns a plain float select into a branch
// and moves the arithmetic of each arm into it (a division it may not then run on both arms), which keeps
// the loop around it from vectorising; this form it leaves alone. The result is the same, NaN included.
inline float selectBits (bool condition, float ifTrue, float ifFalse) noexcept
{
    std::uint32_t a, b;
    std::memcpy (&a, &ifTrue, sizeof (a));
    std::memcpy (&b, &ifFalse, sizeof (b));
    const std::uint32_t mask = 0u - static_cast<std::uint32_t> (condition);
    const std::uint32_t bits = (a & mask) | (b & ~mask);
    float result;
    std::memcpy (&result, &bits, sizeof (result));
    return result;
}

// std::round (halves away from zero) bit for bit, signed zeros and NaN included, without the library call the
// baseline build makes for it: below 2^23 the integer part is exact in a float and the remainder x - t too.
inline float roundHalfAway (float x) noexcept
{
    if (! (std::abs (x) < 8388608.0f))
        return x; // already whole, infinite or NaN
    float t = static_cast<float> (static_cast<int> (x));
    const float rest = x - t;
    if (rest >= 0.5f)
        t += 1.0f;
    else if (rest <= -0.5f)
        t -= 1.0f;
    return std::copysign (t, x);
}

// tanh as an odd rational function (degree 13 over 6) of the input clamped to
// +/-7.9053, where tanh is 1 to float precision. Absolute error below 4e-7,
// the result never leaves [-1, 1], and a NaN passes through as NaN. Inlines
// to a handful of multiply-adds and one division, so loops around it vectorise.
inline float fastTanh (float x) noexcept
{
    constexpr float clampAt = 7.90531110763549805f;
    x = selectBits (x < -clampAt, -clampAt, selectBits (x > clampAt, clampAt, x));
    const float x2 = x * x;

    float p = -2.76076847742355e-16f;
    p = p * x2 + 2.00018790482477e-13f;
    p = p * x2 - 8.60467152213735e-11f;
    p = p * x2 + 5.12229709037114e-08f;
    p = p * x2 + 1.48572235717979e-05f;
    p = p * x2 + 6.37261928875436e-04f;
    p = p * x2 + 4.89352455891786e-03f;

    float q = 1.19825839466702e-06f;
    q = q * x2 + 1.18534705686654e-04f;
    q = q * x2 + 2.26843463243900e-03f;
    q = q * x2 + 4.89352518554385e-03f;

    return x * p / q;
}

// e^x for |x| up to 1.4 (a gain of +-12 dB), by its Taylor series to the twelfth power: relative error below
// 6e-7 there (the first term left out is below 2e-8), and a NaN stays NaN. Plain arithmetic without calls or
// branches, so gain loops around it vectorise.
inline float fastExpSmall (float x) noexcept
{
    constexpr float c[] { 1.0f, 1.0f, 1.0f / 2.0f, 1.0f / 6.0f, 1.0f / 24.0f, 1.0f / 120.0f, 1.0f / 720.0f,
                          1.0f / 5040.0f, 1.0f / 40320.0f, 1.0f / 362880.0f, 1.0f / 3628800.0f, 1.0f / 39916800.0f,
                          1.0f / 479001600.0f };
    float p = c[12];
    for (int i = 11; i >= 0; --i)
        p = p * x + c[i];
    return p;
}

// sin (pi p) for a phase p in [0, 1), as cos (pi (p - 1/2)) by its Taylor series to degree 12: absolute error
// below 4e-7 against the exact sine, and plain multiply-adds, so gain loops around it vectorise.
inline float fastHalfSine (float p) noexcept
{
    const float t = p - 0.5f;
    const float u = t * t;
    float s = 1.929574309e-03f;
    s = s * u - 2.580689139e-02f;
    s = s * u + 2.353306304e-01f;
    s = s * u - 1.335262769e+00f;
    s = s * u + 4.058712126e+00f;
    s = s * u - 4.934802201e+00f;
    return s * u + 1.0f;
}
} // namespace cvn::dsp
