// The screen glass and its image cache.
#include "controls/ScreenGlass.h"

#include "look/Drawing.h"

#include <cmath>

namespace
{
// Clamps before rounding, so the cast cannot wrap around: 1.2 gives 255, and 0.42 gives 107.
juce::uint8 alphaByte (float a)
{
    if (a <= 0.0f)
        return 0;
    if (a >= 1.0f)
        return 255;
    return (juce::uint8) std::lround (a * 255.0f);
}

// The fade starts at full alpha on from and reaches alpha 0 at to, so each caller passes a strip
// that ends where its fade does.
void fillFade (juce::Graphics& g, float alpha, juce::Point<float> from, juce::Point<float> to, juce::Rectangle<float> area)
{
    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (alphaByte (alpha)), from,
                                             juce::Colours::black.withAlpha ((juce::uint8) 0), to, false));
    g.fillRect (area);
}

// Order counts: the same edges listed in another order are taken for a change.
bool sameEdges (const std::vector<ScreenGlass::GlareEdge>& a, const std::vector<ScreenGlass::GlareEdge>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].rect != b[i].rect || ! juce::approximatelyEqual (a[i].chamfer, b[i].chamfer))
            return false;
    return true;
}

// Alpha of the top strip; paintRecess derives the other three edges from it, the left one being
// 0.7 * 0.42 = 0.294.
constexpr float recessStrength = 0.42f;
} // namespace

ScreenGlass::ScreenGlass()
{
    // What lies under the glass must still be painted, because the pane covers it only partly.
    setOpaque (false);
    // Clicks fall through to the controls underneath.
    setInterceptsMouseClicks (false, false);
}

ScreenGlass::~ScreenGlass() = default;

// Only pointers are compared and the scheme is not owned: it must outlive the glass, and colours
// edited in place under the same pointer need dropCache() and a repaint.
void ScreenGlass::setScheme (const cvn::ColorScheme* newScheme)
{
    if (newScheme == scheme)
        return;
    scheme = newScheme;
    dropCache();
    repaint();
}

void ScreenGlass::setStyle (int newStyle)
{
    if (newStyle == style)
        return;
    style = newStyle;
    dropCache();
    repaint();
}

void ScreenGlass::setGlareEdges (std::vector<GlareEdge> edges)
{
    if (sameEdges (edges, glareEdges))
        return;
    glareEdges = std::move (edges);
    dropCache();
    repaint();
}

// Doubles, rounds and halves: 1.2 becomes 1.0, 1.25 becomes 1.5, and 3.0 is held at 2.0.
float ScreenGlass::densityFor (float physicalPixelScale)
{
    const float q = (float) std::round (2.0f * physicalPixelScale) / 2.0f; // halves away from zero
    return q < 1.0f ? 1.0f : juce::jmin (q, 2.0f);
}

// The strips are 14, 14, 8.4 and 11.2 units deep and overlap in the corners, which come out darker
// there.
void ScreenGlass::paintRecess (juce::Graphics& g, float w, float h, float k)
{
    fillFade (g, k, { 0.0f, 0.0f }, { 0.0f, 14.0f }, { 0.0f, 0.0f, w, 14.0f });
    fillFade (g, 0.7f * k, { 0.0f, 0.0f }, { 14.0f, 0.0f }, { 0.0f, 0.0f, 14.0f, h });
    fillFade (g, 0.45f * k, { 0.0f, h }, { 0.0f, h - 8.4f }, { 0.0f, h - 8.4f, w, 8.4f });
    fillFade (g, 0.55f * k, { w, 0.0f }, { w - 11.2f, 0.0f }, { w - 11.2f, 0.0f, 11.2f, h });
}

void ScreenGlass::paint (juce::Graphics& g)
{
    if (scheme == nullptr || style == 0)
        return;

    const float s = densityFor (g.getInternalContext().getPhysicalPixelScaleFactor());
    const int w = getWidth(), h = getHeight();

    if (w > 0 && h > 0)
    {
        // Only the pixel size is checked here, so a change of content shows up only because the
        // setters drop the image.
        const int W = (int) std::lround (w * s), H = (int) std::lround (h * s);
        if (! cache.isValid() || cache.getWidth() != W || cache.getHeight() != H)
        {
            // Must be set before render(), which scales its drawing by it.
            cacheScale = s;
            cache = juce::Image (juce::Image::ARGB, W, H, true, juce::SoftwareImageType());
            render ((float) w, (float) h);
        }
    }

    if (! cache.isValid())
        return;
    // densityFor returns exactly 1, 1.5 or 2, so an exact comparison is enough; a display at 1.25
    // takes the other branch and has the 1.5 image resampled.
    if (cacheScale == g.getInternalContext().getPhysicalPixelScaleFactor())
    {
        // The cache's pixels are the display's: a copy of the part being repainted.
        juce::Graphics::ScopedSaveState saved (g);
        // Cancels the display's scale, so one image pixel lands on one display pixel.
        g.addTransform (juce::AffineTransform::scale (1.0f / cacheScale));
        trob::drawPixelsAt (g, cache, {});
    }
    else
    {
        g.drawImageTransformed (cache, juce::AffineTransform::scale (1.0f / cacheScale));
    }
}

// Paints the pane afresh at scale 1 instead of reading the cache, so the answer depends neither on
// the display nor on an earlier paint. The cost grows with the area.
juce::Colour ScreenGlass::strongestOver (juce::Rectangle<int> area) const
{
    area = area.getIntersection (getLocalBounds());
    if (scheme == nullptr || style == 0 || area.isEmpty())
        return juce::Colours::transparentBlack;

    juce::Image picture (juce::Image::ARGB, area.getWidth(), area.getHeight(), true, juce::SoftwareImageType());
    {
        juce::Graphics g (picture);
        // Moves the area's top left corner to the picture's origin; the rest of the pane is
        // clipped away.
        g.setOrigin (-area.getPosition());
        paintPane (g, (float) getWidth(), (float) getHeight());
    }
    // Only a strictly greater alpha replaces the colour, so the first of equals stays.
    auto strongest = juce::Colours::transparentBlack;
    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
            if (const auto c = picture.getPixelAt (x, y); c.getAlpha() > strongest.getAlpha())
                strongest = c;
    return strongest;
}

void ScreenGlass::render (float w, float h)
{
    juce::Graphics g (cache);
    g.addTransform (juce::AffineTransform::scale (cacheScale));
    paintPane (g, w, h);
}

// Reads scheme unchecked: paint and strongestOver both return early when it is null.
void ScreenGlass::paintPane (juce::Graphics& g, float w, float h) const
{
    const auto t = scheme->text;
    auto tint = [t] (int alpha) { return t.withAlpha ((juce::uint8) alpha); };

    juce::ColourGradient sheen (tint (0), 0.0f, 0.0f, tint (0), w, h, false);
    sheen.addColour (0.28, tint (14));
    sheen.addColour (0.52, tint (3));
    g.setGradientFill (sheen);
    g.fillRect (0.0f, 0.0f, w, h);

    g.setGradientFill (juce::ColourGradient (tint (41), 0.0f, 0.0f, tint (5), w, 0.0f, false));
    g.fillRect (0.0f, 0.0f, w, 1.0f);

    // The glints share the sheen's stops at 0.28 and 0.52, so both are brightest along the same
    // diagonal.
    if (! glareEdges.empty())
    {
        juce::ColourGradient glint (tint (0), 0.0f, 0.0f, tint (0), w, h, false);
        glint.addColour (0.28, tint (117));
        glint.addColour (0.52, tint (26));
        g.setGradientFill (glint);
        for (const auto& edge : glareEdges)
            g.strokePath (cvn::ui::chamferPath (edge.rect, edge.chamfer, edge.chamfer, edge.chamfer, edge.chamfer),
                          { 1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt });
    }

    // Painted last, so the shade also darkens the sheen, the hairline and the glints near the
    // edges.
    paintRecess (g, w, h, recessStrength);
}
