// The bypass overlay's darkening mask: a quarter-resolution, one-byte image
// over the editor that is clear in a pill around the brand badge and rises to
// full cover over a soft feather outside it.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace trob::bypass
{
// The mask for an editor of width x height pixels with the badge at `badge`
// (pixels) at window scale uiScale: ceil(width / 4) x ceil(height / 4) pixels,
// each covering the 4 x 4 editor pixels around its centre.
juce::Image buildMask (int width, int height, juce::Rectangle<int> badge, float uiScale);
} // namespace trob::bypass
