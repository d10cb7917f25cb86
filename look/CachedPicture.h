// A picture of part of a control kept between paints at the display's
// physical resolution and copied back pixel for pixel, for what costs far more
// to draw than to copy (glows, shadows, vector artwork).
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <utility>

namespace trob
{
// Draws an image whose pixels are the context's own (no scale left in its
// transform) with its top left at at: only the part the clip can reach is
// handed to the renderer, which otherwise works over the whole image.
void drawPixelsAt (juce::Graphics& g, const juce::Image& image, juce::Point<int> at);

// The same, only within area (the context's pixels): nothing outside it is touched.
void drawPixelsAt (juce::Graphics& g, const juce::Image& image, juce::Point<int> at, juce::Rectangle<int> area);

// A picture of an area (in the context's units) painted once at the context's
// physical resolution and put back pixel for pixel at later paints: for what
// costs far more to draw than to copy (glows, shadows, vector artwork). It is
// painted anew when there is none yet, when the area or the pixel density
// changes, or when the caller says its inputs have changed. The area must hold
// everything the painting puts down: nothing outside it is kept.
struct CachedPicture
{
    juce::Image image;           // ARGB, transparent where nothing was painted; null until the first draw
    juce::Rectangle<int> pixels; // the physical pixels it covers, counted from the context's origin
    juce::Rectangle<int> lit;    // the part of the image that holds anything (only it is copied)
    float pixelScale = 0.0f;     // physical pixels per unit when it was painted
    int renders = 0;             // how often it was painted (for tests)

    // Paints the picture with render (called with a context in the caller's
    // units, as if drawing in place) when needed, then draws it moved by offset,
    // rounded to whole physical pixels.
    template <typename Render>
    void draw (juce::Graphics& g, juce::Rectangle<float> area, bool inputsChanged, juce::Point<float> offset, Render&& render)
    {
        if (prepare (g, area, inputsChanged))
        {
            {
                juce::Graphics pg (image);
                pg.addTransform (juce::AffineTransform::scale (pixelScale).translated ((float) -pixels.getX(), (float) -pixels.getY()));
                render (pg);
            }
            findLitArea();
        }
        drawAt (g, offset);
    }

    // Forgets the picture (the next draw paints it).
    void reset() { image = {}; }

private:
    bool prepare (juce::Graphics& g, juce::Rectangle<float> area, bool inputsChanged);
    void findLitArea();
    void drawAt (juce::Graphics& g, juce::Point<float> offset) const;
};

// A CachedPicture that keeps the inputs it was painted from: a key compared
// with == at every draw.
template <typename Key>
struct KeyedPicture
{
    CachedPicture picture;
    Key key {};

    template <typename Render>
    void draw (juce::Graphics& g, juce::Rectangle<float> area, const Key& inputs, juce::Point<float> offset, Render&& render)
    {
        const bool changed = ! (inputs == key);
        if (changed)
            key = inputs;
        picture.draw (g, area, changed, offset, std::forward<Render> (render));
    }
};
} // namespace trob
