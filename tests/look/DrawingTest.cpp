// Chamfered outlines, the light/dark rule, the readable text colour, the lamp
// and the slanted label, checked on the path points and on painted pixels.
#include <gtest/gtest.h>

#include "tests/UiTestUtil.h"
#include "look/BuiltinSchemes.h"
#include "look/Drawing.h"
#include "look/TrobFonts.h"

namespace
{
const cvn::ColorScheme& builtIn (int index)
{
    trob::registerBuiltInThemes();
    return *cvn::getScheme (index);
}

TEST (ChamferPath, CutsEachCornerByItsOwnLength)
{
    const auto path = cvn::ui::chamferPath ({ 0, 0, 100, 40 }, 2, 10, 2, 10);
    const juce::Point<float> expected[] = { { 2, 0 }, { 90, 0 }, { 100, 10 }, { 100, 38 },
                                            { 98, 40 }, { 10, 40 }, { 0, 30 }, { 0, 2 } };
    juce::Path::Iterator it (path);
    size_t i = 0;
    bool closed = false;
    while (it.next())
    {
        if (it.elementType == juce::Path::Iterator::closePath)
        {
            closed = true;
            continue;
        }
        ASSERT_LT (i, std::size (expected));
        EXPECT_EQ (juce::Point<float> (it.x1, it.y1), expected[i]) << "point " << i;
        EXPECT_EQ (it.elementType, i == 0 ? juce::Path::Iterator::startNewSubPath : juce::Path::Iterator::lineTo);
        ++i;
    }
    EXPECT_EQ (i, std::size (expected));
    EXPECT_TRUE (closed);
}

TEST (PerceivedBrightness, OnlyPrismIsLight)
{
    EXPECT_NEAR (cvn::ui::perceivedBrightness (juce::Colours::white), 1.0f, 1e-6f);
    EXPECT_NEAR (cvn::ui::perceivedBrightness (juce::Colour (0xff00ff00)), std::sqrt (0.691f), 1e-6f);
    EXPECT_EQ (cvn::ui::perceivedBrightness (juce::Colour (0x00ffffff)), 1.0f);  // alpha ignored
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (cvn::ui::isLightScheme (builtIn (i)), builtIn (i).name == "PRISM") << builtIn (i).name;

    cvn::ColorScheme tie = builtIn (0);
    tie.text = tie.bg;
    EXPECT_FALSE (cvn::ui::isLightScheme (tie));  // a tie is dark
}

// A 48 x 24 lamp (u = 1) on a 64 x 40 image, on the scheme's background.
juce::Image paintLamp (const cvn::ColorScheme& scheme, float on, float hover, juce::Colour tint = {},
                       juce::Colour background = {})
{
    return trob::test::paintWith (64, 40, [&] (juce::Graphics& g) {
        trob::drawLamp (g, { 8, 6, 48, 24 }, scheme, on, hover, tint);
    }, background.isTransparent() ? scheme.bg : background);
}

// A text colour that already reads is kept as it is, alpha and all; one that
// does not is moved away from its ground only as far as it takes to read.
TEST (ReadableOn, KeepsAReadableColourAndMovesAFaintOneJustFarEnough)
{
    struct Case
    {
        juce::uint32 ground, text;
        bool kept;
    };
    const Case cases[] = {
        { 0xFF0A0E1A, 0xFFE6F0FF, true },  // light text on a dark ground
        { 0xFFEEF1F6, 0xFF0E1726, true },  // dark text on a light ground
        { 0xFF1E2A44, 0x806A7A99, false }, // half-transparent grey on a dark ground: lighter
        { 0xFFC8D2E0, 0xFF8F9CAF, false }, // mid grey on a light ground: darker
        { 0xFF808080, 0xFF7F7F7F, false }, // no contrast at all
    };
    for (const auto& c : cases)
    {
        const juce::Colour ground (c.ground), text (c.text);
        const auto shown = trob::readableOn (ground, text);
        if (c.kept)
        {
            EXPECT_EQ (shown, text);
            continue;
        }
        EXPECT_TRUE (shown.isOpaque());
        const double ratio = trob::contrastRatio (shown, ground);
        EXPECT_GE (ratio, trob::kReadableContrast) << text.toString();
        EXPECT_LT (ratio, trob::kReadableContrast + 0.1) << text.toString(); // within a byte's step
        const auto before = ground.overlaidWith (text);
        EXPECT_EQ (shown.getPerceivedBrightness() > ground.getPerceivedBrightness(),
                   before.getPerceivedBrightness() >= ground.getPerceivedBrightness()) << text.toString();
    }
}

// On a mid ground only one end reaches the contrast: at a luminance of 0.2
// white stands 4.2:1 off it and black 5.0:1, so a text lighter than that
// ground reads only once it is darker. Under a pane laid over text and
// ground alike the contrast is the one that shows through it. Each text is
// painted as chosen, with the pane over it, and read from the pixels.
TEST (ReadableOn, TakesTheSideOfTheGroundThatReachesTheContrastAsPainted)
{
    enum Side { darker, lighter, whiteEnd };
    struct Case
    {
        juce::uint32 ground, text, over;
        Side side;
        const char* what;
    };
    const Case cases[] = {
        { 0xFF7C7C7C, 0xFF9A9A9A, 0, darker, "a light grey on a grey of luminance 0.2" },
        { 0xFF7C7C7C, 0x80FFFFFF, 0, darker, "half-transparent white on that grey" },
        { 0xFF7C7C7C, 0xFF606060, 0, darker, "a dark grey on that grey" },
        { 0xFF2E8B57, 0xFF5FBF8A, 0, darker, "a light green on a mid green" },
        { 0xFF3A3A3A, 0xFF2E2E2E, 0, lighter, "a dark grey on a slightly lighter one" },
        { 0xFF1E2A44, 0xFF6E7A93, 0x08E6F0FF, lighter, "a grey under a faint light pane" },
        { 0xFF000000, 0xFF404040, 0xC0808080, whiteEnd, "under a pane through which nothing reaches it" },
    };
    for (const auto& c : cases)
    {
        const juce::Colour ground (c.ground), text (c.text), over (c.over);
        const auto chosen = trob::readableOn (ground, text, over);
        EXPECT_TRUE (chosen.isOpaque()) << c.what;
        if (c.side == whiteEnd)
        {
            EXPECT_EQ (chosen, juce::Colours::white) << c.what;
            continue;
        }
        // Left the ground, right the text, the pane over both.
        const auto image = trob::test::paintWith (2, 1, [&] (juce::Graphics& g)
        {
            g.fillAll (ground);
            g.setColour (chosen);
            g.fillRect (1, 0, 1, 1);
            g.fillAll (over);
        });
        const double groundSeen = trob::relativeLuminance (image.getPixelAt (0, 0));
        const double textSeen = trob::relativeLuminance (image.getPixelAt (1, 0));
        const double ratio = trob::contrastOfLuminances (textSeen, groundSeen);
        EXPECT_GE (ratio, trob::kReadableContrast) << c.what << ": " << chosen.toString();
        EXPECT_LT (ratio, trob::kReadableContrast + 0.1) << c.what << ": " << chosen.toString(); // within a byte's step
        EXPECT_EQ (textSeen > groundSeen, c.side == lighter) << c.what << ": " << chosen.toString();
    }
}

TEST (Lamp, OffIsDarkWithAShadowOnIsLitPressedAndGlowing)
{
    const auto& relay = builtIn (0);
    const auto off = paintLamp (relay, 0.0f, 0.0f);
    const auto on = paintLamp (relay, 1.0f, 0.0f);

    // The lens centre: close to the background when off, towards primary mixed with text when on.
    const juce::Rectangle<int> lens (28, 14, 8, 4);
    const auto offLens = trob::test::meanColour (off, lens);
    const auto onLens = trob::test::meanColour (on, lens.translated (0, 1));  // pressed 0.9 u lower
    const auto hot = relay.primary.interpolatedWith (relay.text, 0.45f);
    EXPECT_LT (offLens.getPerceivedBrightness(), 0.25f);
    EXPECT_TRUE (trob::test::closeTo (onLens, hot, 40)) << onLens.toString() << " vs " << hot.toString();

    // On a white ground: off, the resting shadow falls below the body (offset
    // down); on, only the glows spill out, evenly round the pressed body.
    const auto white = juce::Colours::white;
    const auto offBounds = trob::test::boundsOfPixelsUnlike (paintLamp (relay, 0.0f, 0.0f, {}, white), white, 2);
    const auto onBounds = trob::test::boundsOfPixelsUnlike (paintLamp (relay, 1.0f, 0.0f, {}, white), white, 2);
    const float offAbove = 6.0f - (float) offBounds.getY(), offBelow = (float) offBounds.getBottom() - 30.0f;
    const float onAbove = 6.9f - (float) onBounds.getY(), onBelow = (float) onBounds.getBottom() - 30.9f;
    EXPECT_GE (offBelow - offAbove, 3.0f);
    EXPECT_GT (onAbove, 0.0f);
    EXPECT_NEAR (onBelow, onAbove, 1.0f);
}

TEST (Lamp, TransparentTintSelectsPrimaryAndAnOpaqueTintReplacesIt)
{
    const auto& relay = builtIn (0);
    const auto primary = paintLamp (relay, 1.0f, 0.0f);
    const auto transparent = paintLamp (relay, 1.0f, 0.0f, juce::Colour (0x00ff0000));
    const auto red = paintLamp (relay, 1.0f, 0.0f, juce::Colours::red);
    EXPECT_EQ (trob::test::countPixelsUnlike (primary, juce::Colours::black, 0),
               trob::test::countPixelsUnlike (transparent, juce::Colours::black, 0));
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ (primary.getPixelAt (x, y), transparent.getPixelAt (x, y));
    const auto redLens = trob::test::meanColour (red, { 28, 15, 8, 4 });
    EXPECT_GT (redLens.getRed(), redLens.getGreen() + 40);
}

TEST (Lamp, TinyAndDegenerateSizesPaintWithoutFault)
{
    const auto& prism = builtIn (5);
    for (const auto r : { juce::Rectangle<float> (2, 2, 20, 12), juce::Rectangle<float> (2, 2, 3, 2),
                          juce::Rectangle<float> (2, 2, 0, 0) })
    {
        const auto image = trob::test::paintWith (32, 20, [&] (juce::Graphics& g) {
            trob::drawLamp (g, r, prism, 2.0f, -1.0f, {});  // out-of-range amounts are clamped
        }, prism.bg);
        EXPECT_EQ (image.getWidth(), 32);
    }
}

TEST (SlantedLabel, LeansRightAtTheTopAndHasAShadowOnlyOnDarkSchemes)
{
    const auto font = TrobFonts::display (30.0f);
    auto paint = [&] (const cvn::ColorScheme& scheme) {
        return trob::test::paintWith (160, 60, [&] (juce::Graphics& g) {
            trob::drawSlantedLabel (g, "I", { 0, 0, 160, 60 }, font, scheme, juce::Colours::white);
        });
    };

    const auto prism = paint (builtIn (5));
    const auto relay = paint (builtIn (0));
    const auto white = juce::Colours::white;

    // With no shadow (PRISM) every painted pixel is the label's white; the
    // dark scheme adds black shadow pixels around it.
    int prismDark = 0, relayDark = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 160; ++x)
        {
            const auto p = prism.getPixelAt (x, y), r = relay.getPixelAt (x, y);
            prismDark += (p.getAlpha() > 20 && p.getBrightness() < 0.5f) ? 1 : 0;
            relayDark += (r.getAlpha() > 20 && r.getBrightness() < 0.5f) ? 1 : 0;
        }
    EXPECT_EQ (prismDark, 0);
    EXPECT_GT (relayDark, 20);

    // The upright "I" is sheared: its top row of ink sits to the right of its bottom row.
    const auto ink = trob::test::boundsOfPixelsUnlike (prism, juce::Colours::transparentBlack, 60);
    ASSERT_FALSE (ink.isEmpty());
    auto inkCentreX = [&] (int y) {
        double sum = 0, n = 0;
        for (int x = 0; x < 160; ++x)
            if (prism.getPixelAt (x, y).getAlpha() > 128) { sum += x; n += 1; }
        return n > 0 ? sum / n : -1.0;
    };
    const double top = inkCentreX (ink.getY() + 1), bottom = inkCentreX (ink.getBottom() - 2);
    const double expectedLean = 0.26795 * (ink.getHeight() - 3);
    EXPECT_NEAR (top - bottom, expectedLean, 2.0);
}
} // namespace

namespace
{
// Pixels that differ at all between two pictures of the same size.
int pixelsThatDiffer (const juce::Image& a, const juce::Image& b)
{
    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            count += a.getPixelAt (x, y) == b.getPixelAt (x, y) ? 0 : 1;
    return count;
}
} // namespace

// The kept shadow puts down what the framework's shadow does, at every pixel
// density; a partial repaint shows the whole shadow's pixels, and the
// silhouette is worked out again only for a new shape, offset or radius.
TEST (KeptDropShadow, MatchesTheFrameworkShadowAndIsBuiltOncePerShape)
{
    juce::Path disc;
    disc.addEllipse (21.3f, 17.6f, 48.7f, 48.7f);
    const auto grey = juce::Colour (0xff303438);
    const auto black = juce::Colours::black.withAlpha ((juce::uint8) 168);
    trob::KeptDropShadow kept;
    for (const float scale : { 1.0f, 1.5f, 2.0f })
    {
        const auto live = trob::test::paintWith (100, 90, [&] (juce::Graphics& g)
                                           { trob::drawClippedShadow (g, disc, black, 4, { 0, 3 }); }, grey, scale);
        const auto cached = trob::test::paintWith (100, 90, [&] (juce::Graphics& g) { kept.draw (g, disc, black, 4, { 0, 3 }); },
                                             grey, scale);
        EXPECT_EQ (pixelsThatDiffer (live, cached), 0) << "scale " << scale;
        EXPECT_GT (trob::test::countPixelsUnlike (cached, grey), 1000) << "scale " << scale;

        // Half the shadow repainted: its pixels are those of the whole one.
        const auto half = trob::test::paintWith (100, 90, [&] (juce::Graphics& g)
                                           {
                                               g.reduceClipRegion (0, 0, 100, 45);
                                               kept.draw (g, disc, black, 4, { 0, 3 });
                                           },
                                           grey, scale);
        EXPECT_EQ (pixelsThatDiffer (half.getClippedImage ({ 0, 0, half.getWidth(), (int) (45 * scale) }),
                                     cached.getClippedImage ({ 0, 0, cached.getWidth(), (int) (45 * scale) })),
                   0)
            << "scale " << scale;
    }
    EXPECT_EQ (kept.builds, 1);

    // Another colour shares the silhouette; another offset or radius does not.
    trob::test::paintWith (100, 90, [&] (juce::Graphics& g) { kept.draw (g, disc, juce::Colours::white, 4, { 0, 3 }); });
    EXPECT_EQ (kept.builds, 1);
    trob::test::paintWith (100, 90, [&] (juce::Graphics& g) { kept.draw (g, disc, black, 4, { 0, 4 }); });
    trob::test::paintWith (100, 90, [&] (juce::Graphics& g) { kept.draw (g, disc, black, 5, { 0, 4 }); });
    EXPECT_EQ (kept.builds, 3);
    juce::Path moved (disc);
    moved.applyTransform (juce::AffineTransform::translation (1.5f, 0.0f));
    const auto afterMove = trob::test::paintWith (100, 90, [&] (juce::Graphics& g) { kept.draw (g, moved, black, 5, { 0, 4 }); }, grey);
    const auto liveMoved = trob::test::paintWith (100, 90, [&] (juce::Graphics& g)
                                            { trob::drawClippedShadow (g, moved, black, 5, { 0, 4 }); }, grey);
    EXPECT_EQ (kept.builds, 4);
    EXPECT_EQ (pixelsThatDiffer (afterMove, liveMoved), 0);
}
