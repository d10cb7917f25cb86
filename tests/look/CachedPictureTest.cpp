// Kept pictures: painted once and copied back, painted anew when their inputs,
// area or pixel density change, and looking like the drawing they stand for.
#include "look/CachedPicture.h"

#include "tests/UiTestUtil.h"
#include "look/BuiltinSchemes.h"
#include "look/Drawing.h"

#include <gtest/gtest.h>

using namespace trob;

namespace
{
const juce::Colour kGrey (0xFF404850);

// The largest difference in any channel between two same-sized images.
int largestDifference (const juce::Image& a, const juce::Image& b)
{
    // Starts at 0, so equal or empty images give 0. The loops run over a's size and b is read at
    // the same coordinates, so both must be painted at the same scale.
    int most = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            // The channels are bytes that widen to int before the subtraction, so a negative
            // difference survives until abs.
            most = std::max ({ most, std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                               std::abs (p.getBlue() - q.getBlue()), std::abs (p.getAlpha() - q.getAlpha()) });
        }
    return most;
}

// A soft shape whose look follows one number.
void paintBlob (juce::Graphics& g, float size)
{
    juce::Path p;
    p.addEllipse (30.0f, 20.0f, size, 0.6f * size);
    // The shadow goes down first and the shape is only 80% opaque, so some orange shows through it
    // and a wrong drawing order would change the pixels.
    juce::DropShadow (juce::Colours::orange, 6, { 2, 3 }).drawForPath (g, p);
    g.setColour (juce::Colours::white.withAlpha (0.8f));
    g.fillPath (p);
}

// Holds the blob with its shadow: at size 50 the ellipse ends at x 80, and offset 2 plus radius 6
// takes the shadow to about 88, well short of the right edge at 110.
const juce::Rectangle<float> kBlobArea (10.0f, 0.0f, 100.0f, 80.0f);
} // namespace

TEST (CachedPicture, PaintsOnceAndAgainOnlyWhenInputsAreaOrDensityChange)
{
    KeyedPicture<float> picture;
    int renders = 0;
    // The counter is raised inside the paint callback, so it counts real renders and not calls to
    // draw. The size is both the key and the number the blob is drawn from.
    const auto paint = [&] (float size, float scale, juce::Rectangle<float> area = kBlobArea)
    {
        return test::paintWith (120, 90, [&] (juce::Graphics& g)
                                { picture.draw (g, area, size, {}, [&] (juce::Graphics& pg) { ++renders; paintBlob (pg, size); }); },
                                kGrey, scale);
    };
    struct Step
    {
        float size, scale;
        juce::Rectangle<float> area;
        int rendersAfter;
    };
    // The order matters: one picture serves all steps, each step differs from the one before in at
    // most one value, and rendersAfter is a running total.
    const Step steps[] = {
        { 40.0f, 1.0f, kBlobArea, 1 },                  // the first paint
        { 40.0f, 1.0f, kBlobArea, 1 },                  // kept
        { 50.0f, 1.0f, kBlobArea, 2 },                  // new input
        { 50.0f, 2.0f, kBlobArea, 3 },                  // new density
        { 50.0f, 2.0f, kBlobArea, 3 },                  // kept
        { 50.0f, 2.0f, kBlobArea.expanded (4.0f), 4 },  // new area
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (juce::String (step.size) + " at " + juce::String (step.scale));
        const auto kept = paint (step.size, step.scale, step.area);
        EXPECT_EQ (renders, step.rendersAfter);
        EXPECT_EQ (picture.picture.renders, step.rendersAfter);
        // Drawn afresh without the picture, so a stale or misplaced copy shows up as a difference.
        // A few levels out of 255 are allowed for rounding.
        const auto direct = test::paintWith (120, 90, [&] (juce::Graphics& g) { paintBlob (g, step.size); }, kGrey, step.scale);
        EXPECT_LE (largestDifference (kept, direct), 3);
    }
}

TEST (CachedPicture, OffsetMovesThePictureByWholePixels)
{
    CachedPicture picture;
    // The third argument stays false throughout, so a repaint here can only come from the
    // picture's own checks.
    const auto at = [&] (juce::Point<float> offset, float scale)
    {
        return test::paintWith (120, 90, [&] (juce::Graphics& g)
                                { picture.draw (g, kBlobArea, false, offset, [] (juce::Graphics& pg) { paintBlob (pg, 40.0f); }); },
                                kGrey, scale);
    };
    // Offsets are in logical units: 3 is 3 pixels at scale 1 and 6 at scale 2. Dividing by the
    // scale below keeps the fractions at 2.8 and -2.2 pixels at either density, rounding to 3 and
    // -2.
    for (float scale : { 1.0f, 2.0f })
    {
        const auto moved = at ({ 3.0f, -2.0f }, scale);
        const auto direct = test::paintWith (120, 90, [&] (juce::Graphics& g)
                                             {
                                                 g.addTransform (juce::AffineTransform::translation (3.0f, -2.0f));
                                                 paintBlob (g, 40.0f);
                                             },
                                             kGrey, scale);
        EXPECT_LE (largestDifference (moved, direct), 3) << scale;
        // A fraction of a pixel rounds to the nearest whole one.
        EXPECT_EQ (largestDifference (at ({ 2.8f / scale, -2.2f / scale }, scale), at ({ 3.0f / scale, -2.0f / scale }, scale)), 0);
    }
    // Three different offsets are drawn at each density, yet none of them costs a render of its
    // own.
    EXPECT_EQ (picture.renders, 2); // once per density
}

TEST (CachedPicture, LampPictureFollowsEveryInput)
{
    // Must come first: the schemes are fetched by index below and dereferenced unchecked.
    registerBuiltInThemes();
    LampPicture picture;
    const juce::Rectangle<float> box (20.0f, 16.0f, 24.0f, 24.0f);
    struct Case
    {
        int scheme;
        float on, hover;
        juce::Colour tint;
        float scale;
    };
    // Up to the sixth case each changes one input: on, hover, scheme, tint, then scale. The last
    // changes scheme, on and hover together. An input missing from the picture's check would leave
    // the previous lamp showing.
    const Case cases[] = {
        { 0, 0.0f, 0.0f, juce::Colours::transparentBlack, 1.0f }, { 0, 1.0f, 0.0f, juce::Colours::transparentBlack, 1.0f },
        { 0, 1.0f, 0.6f, juce::Colours::transparentBlack, 1.0f }, { 5, 1.0f, 0.6f, juce::Colours::transparentBlack, 1.0f },
        { 5, 1.0f, 0.6f, juce::Colours::red, 1.0f },              { 5, 1.0f, 0.6f, juce::Colours::red, 2.0f },
        { 0, 0.3f, 0.0f, juce::Colours::red, 2.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.scheme) + " on " + juce::String (c.on) + " hover " + juce::String (c.hover));
        const auto& s = *cvn::getScheme (c.scheme);
        const auto kept = test::paintWith (64, 64, [&] (juce::Graphics& g) { drawLamp (g, picture, box, s, c.on, c.hover, c.tint); },
                                           kGrey, c.scale);
        const auto direct = test::paintWith (64, 64, [&] (juce::Graphics& g) { drawLamp (g, box, s, c.on, c.hover, c.tint); },
                                             kGrey, c.scale);
        // Two blank images would also match, so the direct drawing must first show a lamp.
        EXPECT_GT (test::countPixelsUnlike (direct, kGrey, 8), 100);
        EXPECT_LE (largestDifference (kept, direct), 4);
    }
}
