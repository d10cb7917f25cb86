// The screen glass: nothing on light schemes, the recess along the top edge,
// and an image cache kept until something it depends on changes.
#include <gtest/gtest.h>

#include "tests/UiTestUtil.h"
#include "look/BuiltinSchemes.h"
#include "controls/ScreenGlass.h"

namespace
{
struct GlassFixture : ::testing::Test
{
    void SetUp() override
    {
        trob::registerBuiltInThemes();
        glass.setSize (700, 325);
        glass.setScheme (cvn::getScheme (0));
        glass.setGlareEdges ({ { { 6, 6, 158, 150 }, 3.0f }, { { 169, 6, 432, 150 }, 3.0f } });
    }

    ScreenGlass glass;
};

TEST_F (GlassFixture, StyleZeroOrNoSchemePaintsNothing)
{
    glass.setStyle (0);
    EXPECT_EQ (trob::test::countPixelsUnlike (trob::test::paintComponent (glass), juce::Colours::transparentBlack, 0), 0);
    EXPECT_FALSE (glass.getCache().isValid());

    glass.setStyle (2);
    glass.setScheme (nullptr);
    EXPECT_EQ (trob::test::countPixelsUnlike (trob::test::paintComponent (glass), juce::Colours::transparentBlack, 0), 0);
}

TEST_F (GlassFixture, RecessDarkensTheTopEdge)
{
    // The top strip alone: alpha 0.42 at the edge, fading to 0 at 14 units.
    const auto strip = trob::test::paintWith (100, 40, [] (juce::Graphics& g) { ScreenGlass::paintRecess (g, 100, 40, 0.42f); });
    const auto top = strip.getPixelAt (50, 0);
    EXPECT_EQ (top.getRed(), 0);
    EXPECT_NEAR (top.getAlpha(), 107 * (1.0 - 0.5 / 14.0), 3);
    EXPECT_EQ (strip.getPixelAt (50, 20).getAlpha(), 0);

    // The whole glass over its top edge: the recess with the hairline and sheen over it.
    const auto image = trob::test::paintComponent (glass);
    const auto edge = image.getPixelAt (350, 0);
    EXPECT_GE (edge.getAlpha(), 103);
    EXPECT_LE (edge.getAlpha(), 140);
    EXPECT_LT (image.getPixelAt (350, 60).getAlpha(), 20);
}

TEST_F (GlassFixture, CacheFollowsSizeDensityAndInputs)
{
    trob::test::paintComponent (glass);
    ASSERT_TRUE (glass.getCache().isValid());
    EXPECT_EQ (glass.getCache().getWidth(), 700);

    // Equal edges keep the cache; a visibly different chamfer drops it.
    glass.setGlareEdges ({ { { 6, 6, 158, 150 }, 3.0f }, { { 169, 6, 432, 150 }, 3.0f } });
    EXPECT_TRUE (glass.getCache().isValid());
    glass.setGlareEdges ({ { { 6, 6, 158, 150 }, 4.0f }, { { 169, 6, 432, 150 }, 3.0f } });
    EXPECT_FALSE (glass.getCache().isValid());

    // A display scale of 1.25 renders at 1.5 and draws back at component size.
    const auto hiDensity = trob::test::paintComponent (glass, juce::Colours::transparentBlack, 1.25f);
    EXPECT_EQ (glass.getCacheScale(), 1.5f);
    EXPECT_EQ (glass.getCache().getWidth(), 1050);
    EXPECT_GT (hiDensity.getPixelAt (874, 0).getAlpha(), 80);

    glass.setScheme (cvn::getScheme (1));
    EXPECT_FALSE (glass.getCache().isValid());
}

TEST (GlassDensity, HalfStepsBetweenOneAndTwo)
{
    const struct
    {
        float physical, density;
    } cases[] = { { 0.5f, 1.0f }, { 1.0f, 1.0f }, { 1.25f, 1.5f }, { 1.7f, 1.5f }, { 2.0f, 2.0f }, { 3.0f, 2.0f } };
    for (const auto& c : cases)
        EXPECT_EQ (ScreenGlass::densityFor (c.physical), c.density) << c.physical;
}
} // namespace
