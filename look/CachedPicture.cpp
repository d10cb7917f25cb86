// The kept picture: painting it anew when needed, finding the part that holds
// anything, and copying it back.
#include "look/CachedPicture.h"

#include <algorithm>

namespace trob
{
// Paints a picture at physical resolution once and copies it back afterwards. CachedPicture::draw
// asks prepare whether a new painting is due; if so, the image is painted and findLitArea narrows
// the copy to the pixels that hold something. drawAt then puts that part on whole physical pixels
// through drawPixelsAt. After prepare returns true, lit still describes the previous picture until
// findLitArea has run.
void drawPixelsAt (juce::Graphics& g, const juce::Image& image, juce::Point<int> at, juce::Rectangle<int> area)
{
    if (! image.isValid())
        return;
    // One pixel more all round: where a fractional placement samples neighbours.
    const auto shown = g.getClipBounds().expanded (1).getIntersection (image.getBounds() + at).getIntersection (area);
    if (shown.isEmpty())
        return;
    g.drawImageAt (image.getClippedImage (shown - at), shown.getX(), shown.getY());
}

void drawPixelsAt (juce::Graphics& g, const juce::Image& image, juce::Point<int> at)
{
    drawPixelsAt (g, image, at, image.getBounds() + at);
}

bool CachedPicture::prepare (juce::Graphics& g, juce::Rectangle<float> area, bool inputsChanged)
{
    const float p = g.getInternalContext().getPhysicalPixelScaleFactor();
    // Rounded outwards so that partly covered edge pixels are kept: 10.5 to 20.5 units at a scale
    // of 1.5 is 15.75 to 30.75, which becomes pixels 15 to 31.
    const auto wanted = (area * p).getSmallestIntegerContainer();
    if (wanted.isEmpty())
    {
        image = {};
        pixels = {};
        return false;
    }
    if (image.isValid() && ! inputsChanged && wanted == pixels && p == pixelScale)
        return false;

    // An image of the right size is reused, but must be cleared first: the new painting blends
    // over whatever is there.
    if (image.isValid() && image.getWidth() == wanted.getWidth() && image.getHeight() == wanted.getHeight())
        image.clear (image.getBounds());
    else
        image = juce::Image (juce::Image::ARGB, wanted.getWidth(), wanted.getHeight(), true, juce::SoftwareImageType());
    pixels = wanted;
    pixelScale = p;
    ++renders;
    return true;
}

void CachedPicture::findLitArea()
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    int left = data.width, right = -1, top = data.height, bottom = -1;
    for (int y = 0; y < data.height; ++y)
    {
        const auto* line = reinterpret_cast<const juce::PixelARGB*> (data.getLinePointer (y));
        int first = 0;
        while (first < data.width && line[first].getAlpha() == 0)
            ++first;
        if (first == data.width)
            continue;
        int last = data.width - 1;
        // Needs no bounds check: the blank rows were skipped above, so this one has a pixel that
        // stops the loop.
        while (line[last].getAlpha() == 0)
            --last;
        left = std::min (left, first);
        right = std::max (right, last);
        top = std::min (top, y);
        bottom = y;
    }
    // A right still at -1 means no row held anything. The +1 turns the last lit pixel into an
    // exclusive edge.
    lit = right < 0 ? juce::Rectangle<int>() : juce::Rectangle<int>::leftTopRightBottom (left, top, right + 1, bottom + 1);
}

void CachedPicture::drawAt (juce::Graphics& g, juce::Point<float> offset) const
{
    if (! image.isValid() || lit.isEmpty() || pixelScale <= 0.0f || g.getClipBounds().isEmpty())
        return;
    juce::Graphics::ScopedSaveState saved (g);
    // In physical pixels, where the picture lies on whole pixels: a plain copy
    // of the part that holds anything.
    g.addTransform (juce::AffineTransform::scale (1.0f / pixelScale));
    // Only the offset needs rounding, as pixels is already whole: 2.3 units at a scale of 1.5 is
    // 3.45, so the picture moves by 3 pixels.
    const juce::Point<int> at (pixels.getX() + juce::roundToInt (offset.x * pixelScale),
                               pixels.getY() + juce::roundToInt (offset.y * pixelScale));
    g.reduceClipRegion (lit + at);
    g.setOpacity (1.0f);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    drawPixelsAt (g, image, at);
}
} // namespace trob
