// The two ways the interface builds a font, in the framework version at hand:
// from an embedded face at a pixel height, or from a system family and style.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace trob
{

// The face's own family and style at the pixel height. The framework keeps
// every font height within 0.1..10000, so smaller heights come out as 0.1.
inline juce::Font fontFromFace (const juce::Typeface::Ptr& face, float pixelHeight)
{
    return juce::Font (face).withHeight (pixelHeight);
}

// A system family and style name at the pixel height, limited to 0.1..10000.
inline juce::Font fontFromFamily (const juce::String& family, const juce::String& style, float pixelHeight)
{
    return juce::Font (family, style, pixelHeight);
}

} // namespace trob
