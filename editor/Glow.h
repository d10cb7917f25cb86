// Glow, bloom and shadow helpers of the editor face: a soft coloured glow
// behind slanted text, slanted text over an offset copy of itself, a wide
// soft glow around any path computed at a third of the resolution, and a
// blurred drop shadow kept in memory between paints. They draw in whatever
// coordinates the context's transform gives.
#pragma once

#include "ui/ColorScheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace trob
{
// The italic lean of the face's text: a shear by tan (-15 degrees) about the
// area's centre, so points above the centre move right.
juce::AffineTransform slantAbout (juce::Rectangle<float> area);

// The outlines of the text fitted on one line into the area, centred.
juce::Path fittedTextOutline (const juce::String& text, const juce::Font& font, juce::Rectangle<float> area);

// Only the glow of the slanted text: three drop shadows without offset, the
// widest first (radius 16, 8, 3 at 1, 0.9 and 0.7 times the intensity).
// Nothing at an intensity of 0.001 or less.
void drawTextGlow (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, const juce::Font& font,
                   juce::Colour colour, float intensity);

// The slanted text in textColour over a copy in offsetColour moved by offset;
// on a dark scheme a black shadow lies between the two.
void drawWhiteOnGreenText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                           const juce::Font& font, const cvn::ColorScheme& scheme, juce::Colour textColour,
                           juce::Colour offsetColour, juce::Point<float> offset, int shadowRadius);

// The working scale of bloomAtScale.
constexpr float kBloomScale = 0.33f;

// A blurred silhouette of the path filled in colour, blurred at a third of the
// resolution (the image is made anew at every call). Nothing when the image
// would be under 3 pixels on a side.
void bloomAtScale (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float radius);

// A blurred drop shadow of one fixed shape whose picture stays in memory
// between paints; rebuilt only when the shape's bounds, offset or radius change.
// One picture serves every colour.
struct CachedShadow
{
    juce::Image image; // single-channel silhouette; null until the first draw
    juce::Rectangle<int> area;
    juce::Point<int> offset;
    int radius = 0;

    void draw (juce::Graphics& g, const juce::Path& path, juce::Colour colour, int blurRadius, juce::Point<int> shadowOffset);
};
} // namespace trob
