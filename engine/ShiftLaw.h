// The SHIFT knob's law, which the stage, the host's value text and the
// editor's text and type-in all follow: 64 is no shift, 63 steps either side
// reach 1000 Hz, and a free rate under half a hertz counts as none.
#pragma once

#include <algorithm>
#include <cmath>

namespace trob::shiftlaw
{
inline constexpr float kCentre = 64.0f;
inline constexpr float kHalfSpan = 63.0f;      // from the centre to either end of the knob
inline constexpr float kFullScaleHz = 1000.0f; // the free rate at either end
inline constexpr float kMinAudibleHz = 0.5f;   // a smaller free rate counts as no shift

// The distance from the centre in half-spans: -1 at 1, +1 at 127, below -1 under 1.
inline float deviation (float value) noexcept { return (value - kCentre) / kHalfSpan; }

// The free rate, signed: linear in the deviation, held at full scale past either end.
inline float freeHz (float value) noexcept
{
    const float u = deviation (value);
    return u < -1.0f ? -kFullScaleHz : std::min (1.0f, u) * kFullScaleHz;
}

// Whether the value lies outside the dead band around the centre, where the shifter runs.
inline bool isAudible (float value) noexcept
{
    return deviation (value) < -1.0f || std::abs (freeHz (value)) >= kMinAudibleHz;
}

// How far a value sits from the centre, 0 to 1, the same on either side.
inline float distance (float value) noexcept { return std::min (1.0f, std::abs (value - kCentre) / kHalfSpan); }
} // namespace trob::shiftlaw
