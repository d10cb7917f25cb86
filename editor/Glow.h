// Glow, bloom and shadow helpers of the editor face.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace trob
{
// A blurred drop shadow of one fixed shape whose picture stays in memory
// between paints; rebuilt only when the shape's bounds, offset or radius change.
struct CachedShadow
{
    juce::Image image; // single-channel silhouette; null until the first draw
    juce::Rectangle<int> area;
    juce::Point<int> offset;
    int radius = 0;

    void draw (juce::Graphics& g, const juce::Path& path, juce::Colour colour, int blurRadius, juce::Point<int> shadowOffset);
};
} // namespace trob
