// The editor's drawn assets: the drive knob artwork and the maker mark, both
// built from embedded SVG templates in the colours of a scheme.
#pragma once

#include "ui/ColorScheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// Null when the template does not parse.
std::unique_ptr<juce::Drawable> makeKnobSvg (const cvn::ColorScheme& scheme);

namespace trob
{
// Null when the template does not parse.
std::unique_ptr<juce::Drawable> makeBrandMark (const cvn::ColorScheme& scheme, juce::Colour colour);
} // namespace trob
