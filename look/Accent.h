// The four accent colours of a scheme: fixed colours for some built-in
// scheme names, otherwise derived from the scheme's primary colour.
#pragma once

#include "look/ColorScheme.h"

namespace trob
{

// Slot 0..3. A fixed colour when the scheme's exact name (case-sensitive) has
// one for the slot; else the primary's hue shifted (wrapping round the colour
// circle), its saturation and brightness scaled and clamped to 0..1. Opaque.
juce::Colour accentFrom (const cvn::ColorScheme& scheme, int slot, float hueShift,
                         float saturationScale, float brightnessScale);

} // namespace trob
