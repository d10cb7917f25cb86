// The editor's drawn assets: the drive knob artwork and the maker mark, both
// built from embedded SVG templates in the colours of a scheme.
#pragma once

#include "look/ColorScheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The knob artwork in the scheme's colours. Null when the template does not
// parse.
std::unique_ptr<juce::Drawable> makeKnobSvg (const cvn::ColorScheme& scheme);

namespace trob
{
// The maker mark with every white element in colour; under the scheme "TARN"
// the central figure and the two long lines keep their own colours first.
// Null when the template does not parse.
std::unique_ptr<juce::Drawable> makeBrandMark (const cvn::ColorScheme& scheme, juce::Colour colour);

// ---- what the two builders parse, readable on its own ------------------------

// One placeholder of the knob template and the colour it becomes.
struct KnobPlaceholder
{
    const char* placeholder; // "#RRGGBB" as the template spells it
    float darkMix, lightMix; // bg moved toward text by this much
};

// The five recoloured placeholders, in table order.
extern const KnobPlaceholder kKnobPlaceholders[5];

// The colour a placeholder row takes in the scheme.
juce::Colour knobPlaceholderColour (const cvn::ColorScheme& scheme, const KnobPlaceholder& row);

// The knob template with every placeholder replaced (ignoring case) in one
// pass: each placeholder by its scheme colour, the groove's "#2C2C2C" by
// "none". A scheme colour that happens to equal a later placeholder is never
// replaced a second time.
juce::String knobSvgText (const cvn::ColorScheme& scheme);

// The maker mark template as makeBrandMark parses it: with the "TARN"
// recolouring applied when the scheme is TARN.
juce::String brandMarkText (const cvn::ColorScheme& scheme);

// The TARN recolouring: each search text occurs exactly once in the template.
struct MarkRecolour
{
    const char* fragment; // an element's last outline points and its colour "#FFFFFF"
    enum Role { primary, secondary, grey } role;
};
extern const MarkRecolour kTarnRecolours[5];

// The fixed grey of the mark's two long lines under TARN.
constexpr juce::uint32 kMarkLineGrey = 0xFFB0B0AB;
} // namespace trob
