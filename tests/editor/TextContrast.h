// How far painted text stands out from what it is drawn on, read from the
// pixels: the contrast tests of the face, the menus, the dialogs and the
// example themes measure through this one reading.
#pragma once

#include "look/Drawing.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <vector>

namespace trob::test
{
// The contrast of text drawn in area (design units, painted at scale) against
// what it is drawn on. The text covers the lesser part of its area, so the
// median luminance is its ground; the text's own pixels are the ones furthest
// from that ground towards the colour it is drawn in (a shadow or a lit shape
// beside it, on the other side, does not count as text).
inline double textContrast (const juce::Image& image, juce::Rectangle<float> area, juce::Colour textColour, float scale)
{
    const auto box = (area * scale).getSmallestIntegerContainer().getIntersection (image.getBounds());
    std::vector<double> levels;
    for (int y = box.getY(); y < box.getBottom(); ++y)
        for (int x = box.getX(); x < box.getRight(); ++x)
            levels.push_back (trob::relativeLuminance (image.getPixelAt (x, y)));
    if (levels.empty())
        return 0.0;
    std::nth_element (levels.begin(), levels.begin() + (long) levels.size() / 2, levels.end());
    const double ground = levels[levels.size() / 2];
    const bool lighter = trob::relativeLuminance (textColour) > ground;
    const double text = lighter ? *std::max_element (levels.begin(), levels.end())
                                : *std::min_element (levels.begin(), levels.end());
    return trob::contrastOfLuminances (text, ground);
}

// An example theme shipped in docs/themes.
inline juce::File exampleThemeFile (const char* file)
{
    return juce::File (TROB_SOURCE_ROOT).getChildFile ("docs/themes").getChildFile (file);
}
} // namespace trob::test
