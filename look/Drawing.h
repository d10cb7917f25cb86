// Drawing routines every control shares: the chamfered outline, the rule that
// tells a light scheme from a dark one, the clamped alpha, the clipped drop
// shadow, the lamp switch (also through a kept picture) and the slanted label.
#pragma once

#include "look/CachedPicture.h"
#include "look/ColorScheme.h"

#include <juce_graphics/juce_graphics.h>

namespace cvn::ui
{

// The closed outline of r with each corner cut straight across at 45 degrees,
// each by its own length along both edges. Nothing is clamped: a cut of 0
// leaves a square corner, cuts above half a side make the outline cross.
juce::Path chamferPath (juce::Rectangle<float> r, float topLeft, float topRight, float bottomRight, float bottomLeft);

// sqrt (0.241 r^2 + 0.691 g^2 + 0.068 b^2) over the 0..1 channels; alpha ignored.
float perceivedBrightness (juce::Colour colour);

// A scheme is light when its background is perceived brighter than its text;
// ties count as dark.
bool isLightScheme (const cvn::ColorScheme& scheme);

} // namespace cvn::ui

namespace trob
{

// The colour with its alpha byte from a fraction: 0 at or below 0, 255 at or
// above 1, else the nearest byte (the framework's own rounding).
inline juce::Colour withAlphaFraction (juce::Colour c, float f) { return c.withAlpha (juce::jlimit (0.0f, 1.0f, f)); }

// Small text reads when it stands this far from what it is drawn on (the
// contrast ratio of relative luminances, as the web's guidelines define it).
constexpr double kReadableContrast = 4.5;

// A colour's relative luminance, 0 (black) to 1 (white), its alpha ignored.
double relativeLuminance (juce::Colour c);
// The contrast ratio of two relative luminances, and of two colours, from 1
// (the same luminance) to 21.
double contrastOfLuminances (double a, double b);
double contrastRatio (juce::Colour a, juce::Colour b);

// The text colour as it shows over an opaque ground (its alpha laid over it)
// when that reaches kReadableContrast; otherwise that colour moved towards
// white or black only as far as it needs to reach it, opaque: towards the end
// on the text's side of the ground (lighter or darker) when that end reaches
// it, else towards the other end when that one does, else towards the end
// that stands further from the ground. A colour already readable comes back
// unchanged. With over, a translucent layer drawn over the text and its
// ground alike afterwards (a pane of glass), the contrast is the one seen
// through it.
juce::Colour readableOn (juce::Colour ground, juce::Colour text, juce::Colour over = juce::Colours::transparentBlack);

// The framework's drop shadow of a path, with the clip first cut to the
// shadow's own area: under a scaling transform the framework works its alpha
// mask out over the whole clip, which for a window-sized clip costs far more
// than the shadow. The pixels are the same.
void drawClippedShadow (juce::Graphics& g, const juce::Path& path, juce::Colour colour, int radius, juce::Point<int> offset);

// The drop shadow of one fixed shape, its blurred silhouette kept between
// paints: worked out for the shadow's whole area whatever the clip (so a
// partial repaint shows what a whole one does), and again only when the
// shape's bounds, the offset or the radius change. Every colour shares it.
struct KeptDropShadow
{
    // Blurs a single-channel picture in place by the radius.
    using Blur = void (*) (juce::Image& picture, int radius);

    juce::Image silhouette; // single channel, over area; null until the first draw
    juce::Rectangle<int> area;
    juce::Rectangle<float> shapeBounds;
    juce::Point<int> offset;
    int radius = 0;
    int builds = 0; // how often the silhouette was worked out (for tests)

    // drawClippedShadow's shadow: the framework's own blur.
    void draw (juce::Graphics& g, const juce::Path& path, juce::Colour colour, int blurRadius, juce::Point<int> shadowOffset);

    // The shape filled at the offset and blurred by blur instead.
    void draw (juce::Graphics& g, const juce::Path& path, juce::Colour colour, int blurRadius, juce::Point<int> shadowOffset,
               Blur blur);

private:
    // True when the silhouette must be worked out again (area and key then set).
    bool needsBuild (const juce::Path& path, int blurRadius, juce::Point<int> shadowOffset);
    void drawSilhouette (juce::Graphics& g, juce::Colour colour) const;
};

// A lamp switch filling r: `on` (0..1) lights it and presses it in, `hover`
// (0..1) brightens it; a tint with alpha 0 selects the scheme's primary.
void drawLamp (juce::Graphics& g, juce::Rectangle<float> r, const cvn::ColorScheme& scheme,
               float on, float hover, juce::Colour tint);

// The inputs a lamp is drawn from.
struct LampKey
{
    const cvn::ColorScheme* scheme = nullptr;
    juce::Rectangle<float> box;
    float on = -1.0f, hover = -1.0f;
    juce::uint32 tint = 0;

    bool operator== (const LampKey& o) const
    {
        return scheme == o.scheme && box == o.box && on == o.on && hover == o.hover && tint == o.tint;
    }
};
using LampPicture = KeyedPicture<LampKey>;

// The same lamp through a picture kept between paints: its shadows and glows
// are drawn anew only when one of its inputs changes.
void drawLamp (juce::Graphics& g, LampPicture& picture, juce::Rectangle<float> r, const cvn::ColorScheme& scheme,
               float on, float hover, juce::Colour tint);

// The text fitted on one line into area, centred, sheared so its top leans
// right, filled with colour; dark schemes get a drop shadow under it.
void drawSlantedLabel (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                       juce::Font font, const cvn::ColorScheme& scheme, juce::Colour colour);

} // namespace trob
