// The dry path's automatic level match: a fixed polynomial over the four
// macro positions giving how much louder the processed path is than the dry
// one, in dB. The editor draws from the same function.
#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace trob
{
struct LoudnessMatch
{
    struct Term
    {
        juce::int32 trob, fuzz, wide, disp; // exponents
        float coefficient;
    };

    static const std::array<Term, 58> kTerms;

    // Macro positions on the 0..127 scale; the result is clamped to -4..14 dB.
    static float wetExcessDb (float trob, float fuzz, float wide, float disp) noexcept;
};
} // namespace trob
