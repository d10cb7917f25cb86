// The tempo divisions SHIFT picks from in sync mode, shared by the SHIFT stage
// and the editor's SHIFT text: one shifter cycle per division.
#pragma once

#include "engine/ShiftLaw.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cmath>

namespace trob
{
struct ShiftDivision
{
    const char* name;
    float beats; // length in quarter notes
};

// Each note value as dotted, straight and triplet, so the rate does not rise
// strictly with the index ("1/2T" is faster than "1/4.").
inline constexpr std::array<ShiftDivision, 19> kShiftDivisions { {
    { "4 BAR", 16.0f },
    { "2 BAR", 8.0f },
    { "1 BAR", 4.0f },
    { "1/2.", 3.0f },
    { "1/2", 2.0f },
    { "1/2T", 4.0f / 3.0f },
    { "1/4.", 1.5f },
    { "1/4", 1.0f },
    { "1/4T", 2.0f / 3.0f },
    { "1/8.", 0.75f },
    { "1/8", 0.5f },
    { "1/8T", 1.0f / 3.0f },
    { "1/16.", 0.375f },
    { "1/16", 0.25f },
    { "1/16T", 1.0f / 6.0f },
    { "1/32.", 0.1875f },
    { "1/32", 0.125f },
    { "1/32T", 1.0f / 12.0f },
    { "1/64", 0.0625f },
} };

// The division a SHIFT value (0..127, centre 64) selects: the distance from the
// centre over 19 equal steps, both ends landing on the last one.
inline int shiftDivisionIndex (float shiftValue) noexcept
{
    constexpr int count = static_cast<int> (kShiftDivisions.size());
    return juce::jlimit (0, count - 1, static_cast<int> (shiftlaw::distance (shiftValue) * static_cast<float> (count)));
}
} // namespace trob
