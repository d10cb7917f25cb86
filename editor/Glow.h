// Glow, bloom and shadow helpers of the editor face: a soft coloured glow
// behind slanted text, slanted text over an offset copy of itself, a wide
// soft glow around any path computed at a third of the resolution, and the
// box blur of the face's kept drop shadows. They draw in whatever coordinates
// the context's transform gives.
#pragma once

#include "look/CachedPicture.h"
#include "look/ColorScheme.h"
#include "look/Drawing.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <initializer_list>
#include <utility>
#include <vector>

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

// The working pictures of a bloom, kept between paints so that once they are
// large enough a bloom allocates nothing.
struct BloomScratch
{
    static constexpr size_t maxPasses = 4;
    juce::Image layers[maxPasses]; // single channel, at the working scale
    juce::Image picture;           // ARGB, at the display's physical resolution
    std::vector<int> columns, rows;        // each layer's cell per column and per line of the picture
    std::vector<int> spanStarts, spanCells; // the runs of pixels that share every layer's cell
    std::vector<size_t> tileSpans;         // the first run of each column of tiles
    std::vector<int> litCells[maxPasses]; // running counts of each layer's lit cells
    juce::RectangleList<int> lit; // the tiles of the picture that may hold something
};

// One layer of a bloom: the silhouette blurred by radius (units of the
// context), laid down in the bloom's colour at alpha (0..1).
struct BloomPass
{
    float alpha = 1.0f;
    float radius = 0.0f;
};

// Blurred silhouettes of the path in colour, one per pass (up to maxPasses),
// each over the one before: each blurred at a third of the resolution over
// its own reach, all put down in one go at the display's resolution. A pass
// whose working picture would be under 3 pixels on a side draws nothing.
void bloomAtScale (juce::Graphics& g, const juce::Path& path, juce::Colour colour, std::initializer_list<BloomPass> passes,
                   BloomScratch& scratch);

// One pass at the colour's own alpha, with working pictures of its own.
void bloomAtScale (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float radius);

// A box blur of a single-channel picture in place: each pixel the mean of the
// 2 radius + 1 around it, rows then columns, transparent beyond the edges
// (the blur of the face's kept drop shadows, a KeptDropShadow::Blur).
void boxBlur (juce::Image& picture, int radius);

} // namespace trob
