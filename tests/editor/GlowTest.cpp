// The face's glow, bloom and shadow helpers, painted into images.
#include "editor/Glow.h"

#include "tests/UiTestUtil.h"
#include "look/BuiltinSchemes.h"
#include "look/Drawing.h"
#include "look/TrobFonts.h"

#include <gtest/gtest.h>

using namespace trob;

namespace
{
// Opaque mid grey, 0x80 in each channel. The dark-pixel count below starts 16 levels under it, so
// bare background is not counted.
const juce::Colour kGrey (0xFF808080);

// Registers the built-in themes before the lookup, so a test can ask for one by index with no
// set-up of its own. The result is dereferenced unchecked, so index has to name a registered
// scheme.
const cvn::ColorScheme& scheme (int index)
{
    registerBuiltInThemes();
    return *cvn::getScheme (index);
}

// Pixels darker than the grey background in every channel.
int darkerThanGrey (const juce::Image& image)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            // All three channels must fall below 0x70. Lime or white painted over the grey leaves
            // green at 0x80 or more, so coloured text is not mistaken for shadow.
            n += c.getRed() < 0x70 && c.getGreen() < 0x70 && c.getBlue() < 0x70 ? 1 : 0;
        }
    return n;
}
} // namespace

// The area's centre is (60, 40) and has to stay put. The probe (60, 30) lies 10 units above it, so
// it moves right by 10 x 0.2679492, about 2.68, while its height stays exactly 30.
TEST (Glow, SlantLeansTheTopRightAboutTheCentre)
{
    const juce::Rectangle<float> area (10.0f, 20.0f, 100.0f, 40.0f);
    const auto t = slantAbout (area);
    EXPECT_EQ (area.getCentre().transformedBy (t), area.getCentre());
    const auto above = juce::Point<float> (60.0f, 30.0f).transformedBy (t);
    EXPECT_NEAR (above.x, 60.0f + 10.0f * 0.2679492f, 1.0e-4f);
    EXPECT_EQ (above.y, 30.0f);
}

TEST (Glow, TextGlowSpreadsAroundTheLettersAndVanishesAtZero)
{
    const auto font = TrobFonts::display (40.0f);
    const juce::Rectangle<float> area (40.0f, 30.0f, 160.0f, 50.0f);
    const auto glowWith = [&] (float intensity)
    {
        return test::paintWith (240, 110, [&] (juce::Graphics& g)
                                { drawTextGlow (g, "TROB", area, font, juce::Colours::green, intensity); });
    };
    EXPECT_EQ (test::countPixelsUnlike (glowWith (0.001f), juce::Colours::transparentBlack, 0), 0);

    // The reference letters go through the same fit and slant about the same area. Upright bounds
    // would sit elsewhere, and the containment check would then compare two different shapes.
    auto outline = fittedTextOutline ("TROB", font, area);
    outline.applyTransform (slantAbout (area));
    const auto lit = test::boundsOfPixelsUnlike (glowWith (1.0f), juce::Colours::transparentBlack, 4);
    const auto letters = outline.getBounds().toNearestInt();
    EXPECT_TRUE (lit.contains (letters));
    // More than 10 pixels of extra width shows that the light spreads past the letters, which
    // containment alone would not prove.
    EXPECT_GT (lit.getWidth(), letters.getWidth() + 10);
    // Past full strength the widest pass saturates; the glow only grows denser.
    EXPECT_GE (test::meanColour (glowWith (1.5f), letters).getAlpha(), test::meanColour (glowWith (1.0f), letters).getAlpha());
}

// The same text is painted on grey under a dark and a light scheme. Neither text colour can count
// as dark, so what darkerThanGrey finds comes from the shadow.
TEST (Glow, OffsetTextCastsADarkShadowOnlyOnDarkSchemes)
{
    const auto font = TrobFonts::display (40.0f);
    const auto paint = [&] (const cvn::ColorScheme& s)
    {
        return test::paintWith (240, 110, [&] (juce::Graphics& g)
                                { drawWhiteOnGreenText (g, "TROB", { 40.0f, 30.0f, 160.0f, 50.0f }, font, s,
                                                        juce::Colours::white, juce::Colours::lime, { 3.0f, 3.0f }, 4); },
                                kGrey);
    };
    const auto& relay = scheme (0);
    const auto& prism = scheme (5);
    // Stops the test if index 5 no longer names a light scheme, since the zero expected below
    // holds for light ones only.
    ASSERT_TRUE (cvn::ui::isLightScheme (prism));
    EXPECT_GT (darkerThanGrey (paint (relay)), 10);
    EXPECT_EQ (darkerThanGrey (paint (prism)), 0);

    // The main text lies over the offset copy: its colour wins where both are.
    const auto light = paint (prism);
    // Guards the zero above: a picture in which nothing was painted would also have no dark
    // pixels.
    EXPECT_GT (test::countPixelsUnlike (light, kGrey, 8), 200);
}

// The working picture adds a margin of radius + 1 on each side before scaling. A 4 unit square
// with radius 1 gives 4 + 2 x 2 = 8 units, and a 3 unit square with radius 0 gives 3 + 2 x 1 = 5,
// so 0.33 x 5 = 1.65 rounds up to 2. Fewer than 3 pixels a side draws nothing.
TEST (Glow, BloomSizeLimitAndSpread)
{
    const auto bloom = [] (juce::Rectangle<float> r, float radius)
    {
        juce::Path p;
        p.addRectangle (r);
        return test::paintWith (120, 120, [&] (juce::Graphics& g) { bloomAtScale (g, p, juce::Colours::white, radius); });
    };
    // 4 units with radius 1: ceil (0.33 x 8) = 3 pixels a side, drawn.
    EXPECT_GT (test::countPixelsUnlike (bloom ({ 50.0f, 50.0f, 4.0f, 4.0f }, 1.0f), juce::Colours::transparentBlack, 0), 0);
    // 3 units with radius 0: 2 pixels, nothing.
    EXPECT_EQ (test::countPixelsUnlike (bloom ({ 50.0f, 50.0f, 3.0f, 3.0f }, 0.0f), juce::Colours::transparentBlack, 0), 0);

    // A wide glow reaches past the shape and fades with distance.
    const auto wide = bloom ({ 40.0f, 40.0f, 40.0f, 40.0f }, 9.0f);
    // The square spans 40 to 80. The probes are its centre, a point 4 units above its top edge and
    // one 30 units above. With radius 9 the margin is 10, so the working picture starts at y = 30
    // and the last probe must be exactly zero.
    const int inside = wide.getPixelAt (60, 60).getAlpha();
    const int edge = wide.getPixelAt (60, 36).getAlpha();
    const int far = wide.getPixelAt (60, 10).getAlpha();
    EXPECT_GT (inside, edge);
    EXPECT_GT (edge, 0);
    EXPECT_EQ (far, 0);
}

// The kept silhouette depends on the shape and offset but not on the colour: the second draw
// changes only the colour and must reuse it, the third changes only the offset and must rebuild
// it.
TEST (Glow, BoxBlurredShadowKeepsOneImageForEveryColourAndRebuildsOnNewOffset)
{
    juce::Path disc;
    disc.addEllipse (40.0f, 40.0f, 40.0f, 40.0f);
    KeptDropShadow shadow;
    auto image = test::blankImage (140, 140);
    juce::Graphics g (image);

    shadow.draw (g, disc, juce::Colours::black, 17, { 6, 8 }, boxBlur);
    ASSERT_TRUE (shadow.silhouette.isValid());
    // The disc's corner (40, 40) moves by the offset (6, 8) and gains a margin of 18 on each side,
    // one more than the radius of 17. That gives a corner of (28, 30) and a side of 40 + 36 = 76.
    EXPECT_EQ (shadow.area, juce::Rectangle<int> (40 + 6 - 18, 40 + 8 - 18, 40 + 36, 40 + 36));
    // Copying a juce::Image shares its pixels, so comparing with this copy tells reuse from a
    // rebuild. Holding it also keeps the old pixels alive, so a new picture cannot turn up at the
    // same address.
    const auto first = shadow.silhouette;
    shadow.draw (g, disc, juce::Colours::white, 17, { 6, 8 }, boxBlur);
    EXPECT_TRUE (shadow.silhouette == first); // same pixel data

    shadow.draw (g, disc, juce::Colours::white, 17, { -6, -7 }, boxBlur);
    EXPECT_FALSE (shadow.silhouette == first);
    EXPECT_EQ (shadow.offset, juce::Point<int> (-6, -7));
}

TEST (Glow, BoxBlurredShadowIsBuiltWholeUnderAPartialClipAndFollowsItsOffset)
{
    juce::Path disc;
    disc.addEllipse (40.0f, 40.0f, 40.0f, 40.0f);
    KeptDropShadow shadow;
    auto clipped = test::blankImage (140, 140);
    {
        juce::Graphics g (clipped);
        // The shadow covers (28, 30) to (104, 106), so this clip shows only its top left part.
        g.reduceClipRegion (0, 0, 50, 50);
        shadow.draw (g, disc, juce::Colours::black, 17, { 6, 8 }, boxBlur);
    }
    // The silhouette must have its full width although little of it was visible, because later
    // draws under other clips reuse it.
    EXPECT_EQ (shadow.silhouette.getBounds().getWidth(), 76);
    EXPECT_TRUE (test::boundsOfPixelsUnlike (clipped, juce::Colours::transparentBlack, 0).getRight() <= 50);

    // Draws again with the shadow built under the clip. Had only the visible part been kept, the
    // centre probed below would be missing.
    const auto full = test::paintWith (140, 140, [&] (juce::Graphics& g) { shadow.draw (g, disc, juce::Colours::black, 17, { 6, 8 }, boxBlur); });
    // Darkest where the moved disc's centre lies, fading outward.
    EXPECT_GT (full.getPixelAt (66, 68).getAlpha(), full.getPixelAt (54, 52).getAlpha());
    // The disc's centre (60, 60) moves by (6, 8) to (66, 68). The paler probe (54, 52) is 12 left
    // and 16 up from there, 20 units away, which is on the moved disc's rim. The point (5, 5) lies
    // outside the shadow's area.
    EXPECT_GT (full.getPixelAt (66, 68).getAlpha(), 200);
    EXPECT_EQ (full.getPixelAt (5, 5).getAlpha(), 0);
}

// Working pictures kept from a larger bloom must not show through a smaller
// one, and every pass of one call matches the passes drawn one by one.
TEST (Glow, BloomScratchKeepsNothingFromTheLastBloom)
{
    // The small shape and its margins lie wholly inside the big one, so anything left over from
    // the big bloom would fall where the small one is drawn.
    juce::Path big, small;
    big.addRectangle (10.0f, 10.0f, 100.0f, 90.0f);
    small.addEllipse (50.0f, 40.0f, 12.0f, 30.0f);
    // The reference: each call starts with an empty scratch, so nothing can carry over.
    const auto fresh = [&] (const juce::Path& p)
    {
        BloomScratch scratch;
        return test::paintWith (140, 120, [&] (juce::Graphics& g)
                                { bloomAtScale (g, p, juce::Colours::lime, { { 0.6f, 7.0f }, { 0.4f, 3.0f } }, scratch); });
    };
    BloomScratch kept;
    // The picture is thrown away; this call only fills the kept scratch with a larger bloom.
    test::paintWith (140, 120, [&] (juce::Graphics& g) { bloomAtScale (g, big, juce::Colours::lime, { { 0.6f, 9.0f } }, kept); });
    const auto reused = test::paintWith (140, 120, [&] (juce::Graphics& g)
                                         { bloomAtScale (g, small, juce::Colours::lime, { { 0.6f, 7.0f }, { 0.4f, 3.0f } }, kept); });
    EXPECT_EQ (test::countPixelsUnlike (reused, juce::Colours::transparentBlack, 0), test::countPixelsUnlike (fresh (small), juce::Colours::transparentBlack, 0));
    EXPECT_EQ (test::boundsOfPixelsUnlike (reused, juce::Colours::transparentBlack, 0),
               test::boundsOfPixelsUnlike (fresh (small), juce::Colours::transparentBlack, 0));

    // Two passes in one call against the same two passes drawn one after the other.
    const auto oneByOne = test::paintWith (140, 120, [&] (juce::Graphics& g)
                                           {
                                               // Lime is opaque, so giving the colour the pass's
                                               // strength as its alpha matches the pass { 0.6f,
                                               // 7.0f } above.
                                               bloomAtScale (g, small, juce::Colours::lime.withAlpha (0.6f), 7.0f);
                                               bloomAtScale (g, small, juce::Colours::lime.withAlpha (0.4f), 3.0f);
                                           });
    int most = 0;
    for (int y = 0; y < oneByOne.getHeight(); ++y)
        for (int x = 0; x < oneByOne.getWidth(); ++x)
            most = std::max (most, std::abs (oneByOne.getPixelAt (x, y).getAlpha() - reused.getPixelAt (x, y).getAlpha()));
    // Laying one pass over another also gives a + b - a b, but each separate draw rounds on its
    // own, hence a few levels of slack.
    EXPECT_LE (most, 3);
    EXPECT_GT (test::countPixelsUnlike (reused, juce::Colours::transparentBlack, 8), 200);
}

namespace
{
// A bloom worked out the plain way, pixel by pixel: each pass's silhouette
// filled into its whole working grid, box-blurred rows then columns, every
// physical pixel taking the cell under its top left corner, the passes meeting
// as a + b - a b. Premultiplied pixels of a w x h picture at scale p, zero
// outside clip (in the context's units).
std::vector<juce::PixelARGB> plainBloom (const juce::Path& path, juce::Colour colour, std::initializer_list<BloomPass> passes,
                                          int w, int h, float p, juce::Rectangle<int> clip)
{
    // One pass's blurred silhouette: cells from 0 to 255 stored row by row, the pass's strength as
    // an alpha from 0 to 255, and the grid's top left corner in the path's units.
    struct Grid
    {
        std::vector<int> cells;
        int width = 0, height = 0, alpha = 0;
        juce::Point<float> origin;
    };
    std::vector<Grid> grids;
    const auto b = path.getBounds();
    for (const auto& pass : passes)
    {
        const float pad = pass.radius + 1.0f;
        Grid grid;
        grid.width = (int) std::ceil (kBloomScale * (b.getWidth() + 2.0f * pad));
        grid.height = (int) std::ceil (kBloomScale * (b.getHeight() + 2.0f * pad));
        // withAlpha replaces the colour's own alpha, so the pass's strength alone decides how
        // dense the layer is.
        grid.alpha = colour.withAlpha (pass.alpha).getAlpha();
        grid.origin = { b.getX() - pad, b.getY() - pad };
        // A grid this small is dropped before it is stored, so it adds nothing, which is the limit
        // that BloomSizeLimitAndSpread checks.
        if (grid.width < 3 || grid.height < 3)
            continue;
        juce::Image mask (juce::Image::SingleChannel, grid.width, grid.height, true, juce::SoftwareImageType());
        {
            juce::Graphics mg (mask);
            mg.setColour (juce::Colours::white);
            // The order matters: the path first moves so that its bounds start at (pad, pad), then
            // shrinks to cells. Scaling first would leave the margin in cells instead of units.
            mg.fillPath (path, juce::AffineTransform::translation (pad - b.getX(), pad - b.getY()).scaled (kBloomScale));
        }
        // The blur radius in whole cells, at least 1. A radius of 7 gives 0.33 x 7 = 2.31, so r =
        // 2 and a span of 5; a radius of 9 gives 2.97, so r = 3 and a span of 7.
        const int r = std::max (1, (int) std::lround (kBloomScale * pass.radius)), span = 2 * r + 1;
        std::vector<int> rows ((size_t) (grid.width * grid.height));
        grid.cells.resize (rows.size());
        const auto at = [&grid] (std::vector<int>& v, int x, int y) -> int& { return v[(size_t) (y * grid.width + x)]; };
        for (int y = 0; y < grid.height; ++y)
            for (int x = 0; x < grid.width; ++x)
            {
                int sum = 0;
                // Cells past the edge count as zero, yet the sum is still divided by the full
                // span, so the blur fades at the border. Adding span / 2 rounds to nearest: one
                // full cell in a span of 3 gives (255 + 1) / 3 = 85.
                for (int i = std::max (0, x - r); i <= std::min (grid.width - 1, x + r); ++i)
                    sum += mask.getPixelAt (i, y).getAlpha();
                at (rows, x, y) = (sum + span / 2) / span;
            }
        // The columns are summed from the rounded row results, not from the mask, so the rounding
        // happens twice and belongs to the definition.
        for (int y = 0; y < grid.height; ++y)
            for (int x = 0; x < grid.width; ++x)
            {
                int sum = 0;
                for (int i = std::max (0, y - r); i <= std::min (grid.height - 1, y + r); ++i)
                    sum += at (rows, x, i);
                at (grid.cells, x, y) = (sum + span / 2) / span;
            }
        grids.push_back (std::move (grid));
    }

    std::vector<juce::PixelARGB> picture ((size_t) (w * h));
    // The clip in pixels, rounded outward. At scale 2 the clip (61, 9, 150, 77) becomes (122, 18,
    // 300, 154).
    const auto seen = (clip.toFloat() * p).getSmallestIntegerContainer();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            if (! seen.contains (x, y))
                continue;
            int covered = 0;
            for (const auto& grid : grids)
            {
                // Floor rather than a plain cast: a pixel just left of the grid gives, say, -0.2,
                // which a cast would turn into cell 0, while floor gives -1 and the check below
                // rejects it.
                const int cx = (int) std::floor (((float) x / p - grid.origin.x) * kBloomScale);
                const int cy = (int) std::floor (((float) y / p - grid.origin.y) * kBloomScale);
                if (cx < 0 || cy < 0 || cx >= grid.width || cy >= grid.height)
                    continue;
                // Both divisions by 255 round to nearest. Under full cells, strengths 0.55 and 0.4
                // are alphas 140 and 102, and they meet as 140 + 102 - 56 = 186.
                const int layer = (grid.alpha * grid.cells[(size_t) (cy * grid.width + cx)] + 127) / 255;
                covered += layer - (covered * layer + 127) / 255;
            }
            picture[(size_t) (y * w + x)] = colour.withAlpha ((juce::uint8) covered).getPixelARGB();
        }
    return picture;
}
} // namespace

// The bloom's tiles, runs and kept working pictures against the plain
// definition, at several pixel densities, under a clip that cuts through it
// and with one or two passes; a path of scattered streaks leaves most tiles empty.
TEST (Glow, BloomMatchesThePlainDefinition)
{
    juce::Path streaks;
    // A fixed seed gives the same streaks on every run, so a failure can be repeated.
    juce::Random random (trob::test::kTestSeed);
    for (int i = 0; i < 30; ++i)
    {
        juce::Path line, outline;
        const juce::Point<float> from (20.0f + 200.0f * random.nextFloat(), 15.0f + 150.0f * random.nextFloat());
        line.startNewSubPath (from);
        line.lineTo (from + juce::Point<float> (40.0f * random.nextFloat() - 20.0f, 40.0f * random.nextFloat() - 20.0f));
        // The bloom fills its path, so each line is first turned into the outline of a stroke 0.4
        // to 1.9 units wide.
        juce::PathStrokeType (0.4f + 1.5f * random.nextFloat(), juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
            .createStrokedPath (outline, line);
        streaks.addPath (outline);
    }
    const auto colour = juce::Colour (0xff40e0a0);
    BloomScratch scratch; // kept across every case, as the editor keeps its own
    // The clip is in the context's units, not pixels, and plainBloom takes it the same way.
    struct Case
    {
        float scale;
        juce::Rectangle<int> clip;
        bool twoPasses;
    };
    for (const auto& c : { Case { 1.0f, { 0, 0, 240, 180 }, true }, Case { 2.0f, { 0, 0, 240, 180 }, true },
                           Case { 1.5f, { 0, 0, 240, 180 }, false }, Case { 1.0f, { 37, 22, 120, 101 }, true },
                           Case { 2.0f, { 61, 9, 150, 77 }, false } })
    {
        const auto painted = test::paintWith (240, 180, [&] (juce::Graphics& g)
                                              {
                                                  g.reduceClipRegion (c.clip);
                                                  if (c.twoPasses)
                                                      bloomAtScale (g, streaks, colour, { { 0.55f, 7.0f }, { 0.4f, 3.0f } }, scratch);
                                                  else
                                                      bloomAtScale (g, streaks, colour, { { 0.7f, 9.0f } }, scratch);
                                              },
                                              juce::Colours::transparentBlack, c.scale);
        const auto expected = c.twoPasses
                                ? plainBloom (streaks, colour, { { 0.55f, 7.0f }, { 0.4f, 3.0f } }, painted.getWidth(), painted.getHeight(), c.scale, c.clip)
                                : plainBloom (streaks, colour, { { 0.7f, 9.0f } }, painted.getWidth(), painted.getHeight(), c.scale, c.clip);
        const juce::Image::BitmapData data (painted, juce::Image::BitmapData::readOnly);
        int most = 0, lit = 0;
        for (int y = 0; y < painted.getHeight(); ++y)
            for (int x = 0; x < painted.getWidth(); ++x)
            {
                // Reads the stored premultiplied channels, the form plainBloom returns. getPixelAt
                // would undo the premultiplication and add rounding error where alpha is low. The
                // cast needs an ARGB picture.
                const auto got = *reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (x, y));
                const auto want = expected[(size_t) (y * painted.getWidth() + x)];
                for (int shift = 0; shift < 32; shift += 8)
                    most = std::max (most, std::abs ((int) ((got.getNativeARGB() >> shift) & 0xff)
                                                     - (int) ((want.getNativeARGB() >> shift) & 0xff)));
                // Counted in the expected picture, so the check below fails if the reference
                // itself is nearly empty and the match would prove little.
                lit += want.getAlpha() > 0 ? 1 : 0;
            }
        // One level of slack: the bloom fills its silhouette into a window of
        // the grid, moved by whole cells, which may round an edge differently.
        EXPECT_LE (most, 1) << "scale " << c.scale << ", clip " << c.clip.toString();
        EXPECT_GT (lit, 1000) << "scale " << c.scale;
    }
}
