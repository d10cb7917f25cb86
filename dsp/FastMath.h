// Fast forms of the transcendental functions the saturation stages call once
// per sample. Each stays within a few float ulps of the library function over
// the range the audio reaches, so swapping one in changes nothing audible.
#pragma once

namespace cvn::dsp
{
// tanh as an odd rational function (degree 13 over 6) of the input clamped to
// +/-7.9053, where tanh is 1 to float precision. Absolute error below 4e-7,
// the result never leaves [-1, 1], and a NaN passes through as NaN. Inlines
// to a handful of multiply-adds and one division, so loops around it vectorise.
inline float fastTanh (float x) noexcept
{
    constexpr float clampAt = 7.90531110763549805f;
    x = x < -clampAt ? -clampAt : (x > clampAt ? clampAt : x);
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
} // namespace cvn::dsp
