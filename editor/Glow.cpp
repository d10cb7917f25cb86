// Glow, bloom and shadow helpers.
#include "editor/Glow.h"

#include "ui/Drawing.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace trob
{
namespace
{
bool clipIsEmpty (juce::Graphics& g) { return g.getClipBounds().isEmpty(); }

// A box blur of the radius over a single-channel image, rows then columns:
// each pixel becomes the mean of the 2 radius + 1 pixels around it, with
// transparent pixels beyond the edges. (The framework version at hand keeps
// its own blur private to its drop shadows.)
void boxBlurSingleChannel (juce::Image& image, int radius)
{
    if (radius < 1 || ! image.isValid())
        return;
    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    const int window = 2 * radius + 1;
    std::vector<juce::uint8> line ((size_t) std::max (data.width, data.height));

    const auto blurLine = [&] (juce::uint8* start, int count, int stride)
    {
        for (int i = 0; i < count; ++i)
            line[(size_t) i] = start[i * stride];
        int sum = 0;
        for (int i = 0; i < std::min (radius, count); ++i)
            sum += line[(size_t) i];
        for (int i = 0; i < count; ++i)
        {
            if (i + radius < count)
                sum += line[(size_t) (i + radius)];
            if (i - radius - 1 >= 0)
                sum -= line[(size_t) (i - radius - 1)];
            start[i * stride] = (juce::uint8) ((sum + window / 2) / window);
        }
    };

    for (int y = 0; y < data.height; ++y)
        blurLine (data.getLinePointer (y), data.width, data.pixelStride);
    for (int x = 0; x < data.width; ++x)
        blurLine (data.getPixelPointer (x, 0), data.height, data.lineStride);
}
// The framework's drop shadow of a path, with the clip first cut to the
// shadow's own area: under a scaling transform the framework works its alpha
// mask out over the whole clip, which for a window-sized clip costs far more
// than the shadow. The result is the same pixels.
void dropShadow (juce::Graphics& g, const juce::Path& path, juce::Colour colour, int radius, juce::Point<int> offset)
{
    const auto area = (path.getBounds().getSmallestIntegerContainer() + offset).expanded (radius + 1);
    juce::Graphics::ScopedSaveState saved (g);
    if (g.reduceClipRegion (area))
        juce::DropShadow (colour, radius, offset).drawForPath (g, path);
}
} // namespace

juce::AffineTransform slantAbout (juce::Rectangle<float> area)
{
    static const float k = std::tan (-0.2617994f);
    const auto c = area.getCentre();
    return juce::AffineTransform::translation (-c.x, -c.y).sheared (k, 0.0f).translated (c.x, c.y);
}

juce::Path fittedTextOutline (const juce::String& text, const juce::Font& font, juce::Rectangle<float> area)
{
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (font, text, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                          juce::Justification::centred, 1);
    juce::Path outline;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        glyphs.getGlyph (i).createPath (outline);
    return outline;
}

void drawTextGlow (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, const juce::Font& font,
                   juce::Colour colour, float intensity)
{
    if (intensity <= 0.001f)
        return;

    auto outline = fittedTextOutline (text, font, area);
    outline.applyTransform (slantAbout (area));

    dropShadow (g, outline, withAlphaFraction (colour, std::min (intensity, 1.0f)), 16, {});
    dropShadow (g, outline, withAlphaFraction (colour, 0.9f * intensity), 8, {});
    dropShadow (g, outline, withAlphaFraction (colour, 0.7f * intensity), 3, {});
}

void drawWhiteOnGreenText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                           const juce::Font& font, const cvn::ColorScheme& scheme, juce::Colour textColour,
                           juce::Colour offsetColour, juce::Point<float> offset, int shadowRadius)
{
    juce::Graphics::ScopedSaveState saved (g);
    g.addTransform (slantAbout (area));
    g.setFont (font);

    g.setColour (offsetColour);
    g.drawText (text, area + offset, juce::Justification::centred, false);

    if (! cvn::ui::isLightScheme (scheme))
        dropShadow (g, fittedTextOutline (text, font, area), juce::Colours::black.withAlpha ((juce::uint8) 115),
                    shadowRadius, { 1, 1 });

    g.setColour (textColour);
    g.drawText (text, area, juce::Justification::centred, false);
}

void bloomAtScale (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float radius)
{
    const float s = kBloomScale;
    const auto b = path.getBounds();
    const float pad = radius + 1.0f;
    const int iw = (int) std::ceil (s * std::max (0.0f, b.getWidth() + 2.0f * pad));
    const int ih = (int) std::ceil (s * std::max (0.0f, b.getHeight() + 2.0f * pad));
    if (iw < 3 || ih < 3)
        return;

    juce::Image image (juce::Image::SingleChannel, iw, ih, true, juce::SoftwareImageType());
    {
        juce::Graphics ig (image);
        ig.setColour (juce::Colours::white);
        ig.fillPath (path, juce::AffineTransform::translation (pad - b.getX(), pad - b.getY()).scaled (s));
    }
    const int rb = (int) std::lround (s * radius);
    boxBlurSingleChannel (image, rb < 2 ? 1 : rb);

    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.setColour (colour);
    if (clipIsEmpty (g))
        return;
    juce::Graphics::ScopedSaveState saved (g);
    const auto placed = juce::AffineTransform::scale (1.0f / s).translated (b.getX() - pad, b.getY() - pad);
    // The rectangle first, so the mask is only worked out where the image lies.
    g.reduceClipRegion (image.getBounds().toFloat().transformedBy (placed).getSmallestIntegerContainer());
    g.reduceClipRegion (image, placed);
    g.fillAll();
}

void CachedShadow::draw (juce::Graphics& g, const juce::Path& path, juce::Colour colour, int blurRadius,
                         juce::Point<int> shadowOffset)
{
    const auto wanted = path.getBounds().getSmallestIntegerContainer().translated (shadowOffset.x, shadowOffset.y)
                            .expanded (blurRadius + 1);
    if (wanted.getWidth() <= 2 || wanted.getHeight() <= 2)
        return;

    if (! image.isValid() || wanted != area || shadowOffset != offset || blurRadius != radius)
    {
        area = wanted;
        offset = shadowOffset;
        radius = blurRadius;
        image = juce::Image (juce::Image::SingleChannel, area.getWidth(), area.getHeight(), true, juce::SoftwareImageType());
        {
            juce::Graphics ig (image);
            ig.setColour (juce::Colours::white);
            ig.fillPath (path, juce::AffineTransform::translation ((float) (offset.x - area.getX()),
                                                                    (float) (offset.y - area.getY())));
        }
        boxBlurSingleChannel (image, radius);
    }

    g.setColour (colour);
    if (! image.isValid() || clipIsEmpty (g))
        return;
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (area); // keeps the mask's work to the shadow's own area
    g.reduceClipRegion (image, juce::AffineTransform::translation ((float) area.getX(), (float) area.getY()));
    g.fillAll();
}
} // namespace trob
