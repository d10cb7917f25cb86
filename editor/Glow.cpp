// Glow, bloom and shadow helpers.
#include "editor/Glow.h"

#include "dsp/CpuDispatch.h"
#include "look/Drawing.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <cmath>
#include <vector>

namespace trob
{
namespace
{
bool clipIsEmpty (juce::Graphics& g) { return g.getClipBounds().isEmpty(); }

// One line of a box blur: each pixel becomes the rounded mean of the window
// of pixels around it (radius each side, the missing ones beyond the ends
// counting as 0), from running sums; (sum + window / 2) / window comes as a
// multiply and a shift, exact for every sum a window of bytes can reach (the
// error stays under 1 / window).
TROB_AVX2_CLONES void blurLine (juce::uint8* line, juce::uint32* prefix, int width, int radius, juce::uint32 reciprocal)
{
    const auto half = (juce::uint32) radius;
    prefix[0] = 0;
    for (int i = 0; i < width; ++i)
        prefix[i + 1] = prefix[i] + line[i];
    const auto mean = [half, reciprocal] (juce::uint32 sum) { return (juce::uint8) (((juce::uint64) (sum + half) * reciprocal) >> 32); };
    // Windows cut by the ends, then the whole ones between.
    const int whole0 = std::min (width, radius), whole1 = std::max (whole0, width - radius - 1);
    for (int i = 0; i < whole0; ++i)
        line[i] = mean (prefix[std::min (width, i + radius + 1)] - prefix[0]);
    for (int i = whole1; i < width; ++i)
        line[i] = mean (prefix[width] - prefix[std::max (0, i - radius)]);
    const juce::uint32* ahead = prefix + 2 * radius + 1;
    for (int i = whole0; i < whole1; ++i)
        line[i] = mean (ahead[i - radius] - prefix[i - radius]);
}

// One line of the column pass: every column's running sum gains the line
// entering the window and loses the one leaving it (taken, which may be
// leaving itself), the line's own pixels go into leaving before they are
// replaced by the means.
TROB_AVX2_CLONES void blurColumnsAt (juce::uint8* line, juce::uint32* sums, const juce::uint8* entering,
                                     const juce::uint8* taken, juce::uint8* leaving, int width, int radius,
                                     juce::uint32 reciprocal)
{
    const auto half = (juce::uint32) radius;
    for (int x = 0; x < width; ++x)
    {
        const juce::uint8 original = line[x];
        sums[x] = sums[x] + entering[x] - taken[x];
        leaving[x] = original;
        line[x] = (juce::uint8) (((juce::uint64) (sums[x] + half) * reciprocal) >> 32);
    }
}

// A box blur of the radius over the top left w x h pixels of a single-channel
// image (all of it by default), rows then columns: each pixel becomes the
// mean of the 2 radius + 1 pixels around it, with transparent pixels beyond
// the edges. (The framework version at hand keeps its own blur private to its
// drop shadows.) The column pass walks whole rows, keeping each column's
// running sum, and rows left empty by the row pass stay as they are.
void boxBlurSingleChannel (juce::Image& image, int radius, int w = -1, int h = -1)
{
    if (radius < 1 || ! image.isValid())
        return;
    juce::Image::BitmapData data (image, 0, 0, w < 0 ? image.getWidth() : w, h < 0 ? image.getHeight() : h,
                                  juce::Image::BitmapData::readWrite);
    const int width = data.width, height = data.height;
    if (width <= 0 || height <= 0)
        return;
    jassert (data.pixelStride == 1);
    const int window = 2 * radius + 1;
    const auto reciprocal = (juce::uint32) (((juce::uint64) 1 << 32) / (juce::uint64) window + 1);
    const auto isEmpty = [] (const juce::uint8* row, int count)
    {
        juce::uint8 any = 0;
        for (int i = 0; i < count; ++i)
            any |= row[i];
        return any == 0;
    };

    // Rows.
    std::vector<juce::uint32> sums ((size_t) std::max (width, height) + 1, 0);
    std::vector<char> rowLit ((size_t) height);
    for (int y = 0; y < height; ++y)
    {
        auto* row = data.getLinePointer (y);
        rowLit[(size_t) y] = isEmpty (row, width) ? 0 : 1;
        if (rowLit[(size_t) y] != 0)
            blurLine (row, sums.data(), width, radius, reciprocal);
    }

    // Columns: every column's running sum at once, row by row; the rows that
    // leave the window come from a ring of copies taken before each row is
    // overwritten. Empty rows add nothing and take nothing away.
    const int ringSize = radius + 1;
    std::fill (sums.begin(), sums.end(), 0u);
    std::vector<juce::uint8> ring ((size_t) (ringSize * width)), zeros ((size_t) width, 0);
    std::vector<char> ringLit ((size_t) ringSize, 0);
    int inWindow = 0; // lit rows among those summed
    for (int y = 0; y < std::min (radius, height); ++y)
        if (rowLit[(size_t) y] != 0)
        {
            const auto* row = data.getLinePointer (y);
            for (int x = 0; x < width; ++x)
                sums[(size_t) x] += row[x];
            ++inWindow;
        }
    for (int y = 0; y < height; ++y)
    {
        const bool enters = y + radius < height && rowLit[(size_t) (y + radius)] != 0;
        inWindow += enters ? 1 : 0;
        auto* slot = ring.data() + (size_t) ((y % ringSize) * width);
        auto& slotLit = ringLit[(size_t) (y % ringSize)];
        const bool leaves = y - radius - 1 >= 0 && slotLit != 0;
        inWindow -= leaves ? 1 : 0;
        if (inWindow == 0 && ! leaves)
        {
            slotLit = 0; // this row is empty too, and stays so
            continue;
        }
        blurColumnsAt (data.getLinePointer (y), sums.data(), enters ? data.getLinePointer (y + radius) : zeros.data(),
                       leaves ? slot : zeros.data(), slot, width, radius, reciprocal);
        slotLit = rowLit[(size_t) y];
    }
}

using LayerLevels = std::array<std::array<juce::uint8, 256>, BloomScratch::maxPasses>;
using LayerRows = std::array<const juce::uint8*, BloomScratch::maxPasses>;

static_assert (BloomScratch::maxPasses == 4, "bloomAtScale picks shadeSpans<1> to shadeSpans<4>");

// The spans first to end of one line of a bloom: every pixel of a span takes
// the same working pixel in each of the N layers (spanCells holds each span's
// N cells, spanStarts where each span begins), the layers' alphas a and b
// meeting as a + b - a b.
template <size_t N>
void shadeSpans (juce::PixelARGB* line, size_t first, size_t end, const LayerRows& rows, const LayerLevels& levels,
                const int* spanStarts, const int* spanCells, const juce::PixelARGB* shades)
{
    for (size_t j = first; j < end; ++j)
    {
        int covered = 0;
        for (size_t k = 0; k < N; ++k)
        {
            const int layer = levels[k][rows[k][spanCells[j * N + k]]];
            covered += layer - (covered * layer + 127) / 255;
        }
        const auto shade = shades[covered];
        for (int x = spanStarts[j]; x < spanStarts[j + 1]; ++x)
            line[x] = shade;
    }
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

    drawClippedShadow (g, outline, withAlphaFraction (colour, std::min (intensity, 1.0f)), 16, {});
    drawClippedShadow (g, outline, withAlphaFraction (colour, 0.9f * intensity), 8, {});
    drawClippedShadow (g, outline, withAlphaFraction (colour, 0.7f * intensity), 3, {});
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
        drawClippedShadow (g, fittedTextOutline (text, font, area), juce::Colours::black.withAlpha ((juce::uint8) 115),
                    shadowRadius, { 1, 1 });

    g.setColour (textColour);
    g.drawText (text, area, juce::Justification::centred, false);
}

void bloomAtScale (juce::Graphics& g, const juce::Path& path, juce::Colour colour, std::initializer_list<BloomPass> passes,
                   BloomScratch& scratch)
{
    if (clipIsEmpty (g))
        return;

    const float s = kBloomScale;
    const float p = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto b = path.getBounds();
    const auto clip = g.getClipBounds().toFloat();

    // Each pass on its own working grid (its blur's reach around the path),
    // of which only the cells the clip can see (and those within the blur's
    // reach of them) are worked out; all passes then meet at the physical pixels.
    struct Layer
    {
        juce::Point<float> origin;         // of the whole grid, in the context's units
        int width = 0, height = 0;         // of the whole grid
        juce::Rectangle<int> window;       // the cells worked out
        int alpha = 0;
    };
    std::array<Layer, BloomScratch::maxPasses> layers;
    size_t numLayers = 0;
    juce::Rectangle<int> target;
    for (const auto& pass : passes)
    {
        const float pad = pass.radius + 1.0f;
        const int iw = (int) std::ceil (s * std::max (0.0f, b.getWidth() + 2.0f * pad));
        const int ih = (int) std::ceil (s * std::max (0.0f, b.getHeight() + 2.0f * pad));
        const int alpha = colour.withAlpha (juce::jlimit (0.0f, 1.0f, pass.alpha)).getAlpha();
        if (iw < 3 || ih < 3 || alpha == 0 || numLayers == layers.size())
            continue;

        const juce::Point<float> origin (b.getX() - pad, b.getY() - pad);
        const int rb = std::max (1, (int) std::lround (s * pass.radius));
        const auto seen = ((clip - origin) * s).getSmallestIntegerContainer().expanded (rb + 1);
        const auto window = seen.getIntersection ({ 0, 0, iw, ih });
        if (window.isEmpty())
            continue;

        auto& layer = layers[numLayers];
        auto& image = scratch.layers[numLayers];
        ++numLayers;
        layer = { origin, iw, ih, window, alpha };
        // One more column and row than the window, left empty: where pixels
        // beyond the grid look.
        const int ww = window.getWidth(), wh = window.getHeight();
        if (! image.isValid() || image.getWidth() < ww + 1 || image.getHeight() < wh + 1)
            image = juce::Image (juce::Image::SingleChannel, std::max (ww + 1, image.getWidth()),
                                 std::max (wh + 1, image.getHeight()), false, juce::SoftwareImageType());
        image.clear ({ 0, 0, ww + 1, wh + 1 });
        {
            juce::Graphics ig (image);
            ig.reduceClipRegion (0, 0, ww, wh);
            ig.setColour (juce::Colours::white);
            ig.fillPath (path, juce::AffineTransform::translation (pad - b.getX(), pad - b.getY())
                                   .scaled (s)
                                   .translated ((float) -window.getX(), (float) -window.getY()));
        }
        boxBlurSingleChannel (image, rb, ww, wh);

        const juce::Rectangle<float> placed (origin.x, origin.y, (float) iw / s, (float) ih / s);
        target = target.getUnion ((placed * p).getSmallestIntegerContainer());
    }
    target = target.getIntersection ((clip * p).getSmallestIntegerContainer());
    if (numLayers == 0 || target.isEmpty())
        return;

    // Each physical pixel takes every layer's working pixel under its top left
    // corner (nearest neighbour); the layers' alphas a and b meet as
    // a + b - a b, and the colour goes down premultiplied.
    const int tw = target.getWidth(), th = target.getHeight();
    // A pixel's cell in a layer's window, counted from the window's first;
    // pixels beyond the layer's grid take the empty cell past the window's end.
    const auto rawCell = [p, s] (int pixel, float origin, int from)
    { return (int) std::floor (((float) pixel / p - origin) * s) - from; };
    const auto windowCell = [&rawCell] (int pixel, float origin, int count, int from, int size)
    {
        const int c = rawCell (pixel, origin, from);
        return c + from < 0 || c + from >= count ? size : juce::jlimit (0, size - 1, c);
    };
    scratch.columns.resize ((size_t) tw * numLayers);
    scratch.rows.resize ((size_t) th * numLayers);
    for (size_t k = 0; k < numLayers; ++k)
    {
        const auto& l = layers[k];
        for (int x = 0; x < tw; ++x)
            scratch.columns[k * (size_t) tw + (size_t) x] =
                windowCell (target.getX() + x, l.origin.x, l.width, l.window.getX(), l.window.getWidth());
        for (int y = 0; y < th; ++y)
            scratch.rows[k * (size_t) th + (size_t) y] =
                windowCell (target.getY() + y, l.origin.y, l.height, l.window.getY(), l.window.getHeight());
    }

    // The spans of a line over which no layer's cell changes, split at the
    // tiles' edges (see below): each span is shaded once.
    constexpr int tile = 16;
    const int tilesAcross = (tw + tile - 1) / tile;
    auto& spanStarts = scratch.spanStarts;
    auto& spanCells = scratch.spanCells;
    auto& tileSpans = scratch.tileSpans;
    spanStarts.clear();
    spanCells.clear();
    tileSpans.clear();
    for (int x = 0; x < tw; ++x)
    {
        bool starts = x % tile == 0;
        for (size_t k = 0; k < numLayers && ! starts; ++k)
            starts = scratch.columns[k * (size_t) tw + (size_t) x] != scratch.columns[k * (size_t) tw + (size_t) x - 1];
        if (! starts)
            continue;
        if (x % tile == 0)
            tileSpans.push_back (spanStarts.size());
        spanStarts.push_back (x);
        for (size_t k = 0; k < numLayers; ++k)
            spanCells.push_back (scratch.columns[k * (size_t) tw + (size_t) x]);
    }
    tileSpans.push_back (spanStarts.size());
    spanStarts.push_back (tw);

    juce::PixelARGB shades[256];
    for (int a = 0; a < 256; ++a)
        shades[a] = colour.withAlpha ((juce::uint8) a).getPixelARGB();
    LayerLevels layerLevels {};
    for (size_t k = 0; k < numLayers; ++k)
        for (int m = 0; m < 256; ++m)
            layerLevels[k][(size_t) m] = (juce::uint8) ((layers[k].alpha * m + 127) / 255);

    if (! scratch.picture.isValid() || scratch.picture.getWidth() < tw || scratch.picture.getHeight() < th)
        scratch.picture = juce::Image (juce::Image::ARGB, std::max (tw, scratch.picture.getWidth()),
                                       std::max (th, scratch.picture.getHeight()), false, juce::SoftwareImageType());

    std::array<std::unique_ptr<juce::Image::BitmapData>, BloomScratch::maxPasses> masks;
    for (size_t k = 0; k < numLayers; ++k)
        masks[k] = std::make_unique<juce::Image::BitmapData> (scratch.layers[k], juce::Image::BitmapData::readOnly);

    // Most of a bloom is empty: a table of running counts of lit cells per
    // layer tells at once whether a tile of the picture can hold anything, and
    // only the tiles that do are worked out and put down.
    for (size_t k = 0; k < numLayers; ++k)
    {
        const int ww = layers[k].window.getWidth(), wh = layers[k].window.getHeight();
        auto& sums = scratch.litCells[k];
        sums.assign ((size_t) ((ww + 1) * (wh + 1)), 0);
        for (int y = 0; y < wh; ++y)
        {
            const auto* m = masks[k]->getLinePointer (y);
            int run = 0;
            for (int x = 0; x < ww; ++x)
            {
                run += m[x] != 0 ? 1 : 0;
                sums[(size_t) ((y + 1) * (ww + 1) + x + 1)] = sums[(size_t) (y * (ww + 1) + x + 1)] + run;
            }
        }
    }
    const auto tileMayBeLit = [&] (int left, int top, int right, int bottom) // pixels, right and bottom inclusive
    {
        for (size_t k = 0; k < numLayers; ++k)
        {
            const auto& l = layers[k];
            const int ww = l.window.getWidth(), wh = l.window.getHeight();
            const int c0 = std::max (0, rawCell (target.getX() + left, l.origin.x, l.window.getX()));
            const int c1 = std::min (ww, rawCell (target.getX() + right, l.origin.x, l.window.getX()) + 1);
            const int r0 = std::max (0, rawCell (target.getY() + top, l.origin.y, l.window.getY()));
            const int r1 = std::min (wh, rawCell (target.getY() + bottom, l.origin.y, l.window.getY()) + 1);
            if (c0 >= c1 || r0 >= r1)
                continue;
            const auto& sums = scratch.litCells[k];
            const int n = sums[(size_t) (r1 * (ww + 1) + c1)] - sums[(size_t) (r0 * (ww + 1) + c1)]
                        - sums[(size_t) (r1 * (ww + 1) + c0)] + sums[(size_t) (r0 * (ww + 1) + c0)];
            if (n > 0)
                return true;
        }
        return false;
    };

    auto& lit = scratch.lit;
    lit.clear();
    const juce::Image::BitmapData out (scratch.picture, 0, 0, tw, th, juce::Image::BitmapData::writeOnly);
    // Runs of tiles that may hold something are worked out line by line and
    // put down whole: a tile in a run that turns out empty puts down nothing
    // but transparent pixels, which leave the picture beneath as it was.
    for (int top = 0; top < th; top += tile)
    {
        const int bottom = std::min (th, top + tile);
        for (int t0 = 0; t0 < tilesAcross;)
        {
            if (! tileMayBeLit (t0 * tile, top, std::min (tw, t0 * tile + tile) - 1, bottom - 1))
            {
                ++t0;
                continue;
            }
            int t1 = t0 + 1;
            while (t1 < tilesAcross && tileMayBeLit (t1 * tile, top, std::min (tw, t1 * tile + tile) - 1, bottom - 1))
                ++t1;
            const int left = t0 * tile, right = std::min (tw, t1 * tile);
            const size_t first = tileSpans[(size_t) t0], end = tileSpans[(size_t) t1];
            LayerRows rows {}, previousRows {};
            for (int y = top; y < bottom; ++y)
            {
                for (size_t k = 0; k < numLayers; ++k)
                    rows[k] = masks[k]->getLinePointer (scratch.rows[k * (size_t) th + (size_t) y]);
                auto* line = reinterpret_cast<juce::PixelARGB*> (out.getLinePointer (y));
                if (y > top && rows == previousRows)
                {
                    // The same working rows as the line above: the same pixels.
                    std::memcpy (line + left, reinterpret_cast<juce::PixelARGB*> (out.getLinePointer (y - 1)) + left,
                                 (size_t) (right - left) * sizeof (juce::PixelARGB));
                    continue;
                }
                previousRows = rows;
                switch (numLayers)
                {
                    case 1: shadeSpans<1> (line, first, end, rows, layerLevels, spanStarts.data(), spanCells.data(), shades); break;
                    case 2: shadeSpans<2> (line, first, end, rows, layerLevels, spanStarts.data(), spanCells.data(), shades); break;
                    case 3: shadeSpans<3> (line, first, end, rows, layerLevels, spanStarts.data(), spanCells.data(), shades); break;
                    default: shadeSpans<4> (line, first, end, rows, layerLevels, spanStarts.data(), spanCells.data(), shades); break;
                }
            }
            lit.addWithoutMerging ({ target.getX() + left, target.getY() + top, right - left, bottom - top });
            t0 = t1;
        }
    }
    if (lit.isEmpty())
        return;
    lit.consolidate(); // fewer, larger rectangles

    juce::Graphics::ScopedSaveState saved (g);
    g.addTransform (juce::AffineTransform::scale (1.0f / p));
    g.setOpacity (1.0f);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    // Tile run by tile run (they do not overlap): a clip of many rectangles
    // would cost the renderer more than the copies.
    const auto picture = scratch.picture.getClippedImage ({ 0, 0, tw, th });
    for (const auto& run : lit)
        drawPixelsAt (g, picture, target.getPosition(), run);
}

void bloomAtScale (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float radius)
{
    BloomScratch scratch;
    bloomAtScale (g, path, colour, { { colour.getFloatAlpha(), radius } }, scratch);
}

void boxBlur (juce::Image& picture, int radius) { boxBlurSingleChannel (picture, radius); }

} // namespace trob
