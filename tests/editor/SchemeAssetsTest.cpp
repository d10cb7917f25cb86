// Applying a scheme as the face sees it: the clamped index gives the same face,
// the light scheme's knob colours and glass style, and a repeated scheme that
// rebuilds the drawn assets but keeps the glass picture.
#include "EditorTestUtil.h"
#include "tests/SchemeLookup.h"
#include "tests/UiTestUtil.h"
#include "look/Drawing.h"

#include <vector>

using trob::test::EditorRig;

namespace
{
juce::Image faceOf (GainAudioProcessorEditor& editor)
{
    editor.uiScale = 1.0f;
    return trob::test::paintWith (700, 358, [&] (juce::Graphics& g) { editor.paint (g); }, juce::Colours::black);
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// The fill colour of the first shape in a drawable tree (the knob's halo disc).
juce::Colour firstFill (const juce::Drawable& d)
{
    if (auto* shape = dynamic_cast<const juce::DrawableShape*> (&d))
        return shape->getFill().colour;
    for (auto* child : d.getChildren())
        if (auto* drawable = dynamic_cast<const juce::Drawable*> (child))
            if (auto c = firstFill (*drawable); ! c.isTransparent())
                return c;
    return juce::Colours::transparentBlack;
}

// Paints the glass so that it holds its picture.
void fillGlassCache (ScreenGlass& glass)
{
    if (glass.getWidth() == 0)
        glass.setSize (200, 120);
    trob::test::paintComponent (glass);
}
} // namespace

TEST (SchemeAssets, ClampedIndexGivesTheSameFace)
{
    // The face is drawn live for a while after a resize and through its cache
    // after that: on the steady clock a busy machine could let the two paints
    // fall on either side of that moment.
    trob::test::ScopedFakeClock clock;
    EditorRig rig;
    auto& editor = rig.open();
    editor.applyScheme (-1);
    EXPECT_EQ (rig.processor->activeSchemeIndex.load(), 0);
    const auto below = faceOf (editor);
    editor.applyScheme (0);
    EXPECT_TRUE (samePixels (below, faceOf (editor)));

    const int n = cvn::getNumSchemes();
    editor.applyScheme (99);
    EXPECT_EQ (rig.processor->activeSchemeIndex.load(), std::min (99, n - 1));
    if (n == 6)
    {
        EXPECT_EQ (rig.processor->activeSchemeIndex.load(), 5);
    }
}

TEST (SchemeAssets, LightSchemeKnobColoursAndGlass)
{
    EditorRig rig;
    auto& editor = rig.open();
    const int prism = trob::test::schemeIndexNamed ("PRISM"), relay = trob::test::schemeIndexNamed ("RELAY");
    ASSERT_GE (prism, 0);
    ASSERT_GE (relay, 0);
    ASSERT_NE (editor.screenGlass, nullptr);

    editor.applyScheme (relay);
    fillGlassCache (*editor.screenGlass);
    ASSERT_TRUE (editor.screenGlass->getCache().isValid());

    editor.applyScheme (prism);
    const auto& s = *cvn::getScheme (prism);
    ASSERT_TRUE (cvn::ui::isLightScheme (s));
    ASSERT_NE (editor.knobSvg, nullptr);
    EXPECT_EQ (firstFill (*editor.knobSvg), s.bg.interpolatedWith (s.text, 0.255f));
    EXPECT_EQ (editor.screenGlass->getStyle(), 0);
    EXPECT_FALSE (editor.screenGlass->getCache().isValid());

    editor.applyScheme (relay);
    EXPECT_EQ (editor.screenGlass->getStyle(), 2);
    const auto& r = *cvn::getScheme (relay);
    EXPECT_EQ (firstFill (*editor.knobSvg), r.bg.interpolatedWith (r.text, 0.85f));
}

TEST (SchemeAssets, SameSchemeAgainRebuildsTheDrawablesButKeepsTheGlass)
{
    EditorRig rig;
    auto& editor = rig.open();
    editor.applyScheme (0);
    fillGlassCache (*editor.screenGlass);
    ASSERT_TRUE (editor.screenGlass->getCache().isValid());

    std::vector<const juce::Drawable*> before { editor.knobSvg.get(), editor.brandMark.get(), editor.brandBadge.mark.get() };
    for (auto& m : editor.bounceMarks)
        before.push_back (m.get());
    for (auto* d : before)
        ASSERT_NE (d, nullptr);

    editor.applyScheme (0);
    std::vector<const juce::Drawable*> after { editor.knobSvg.get(), editor.brandMark.get(), editor.brandBadge.mark.get() };
    for (auto& m : editor.bounceMarks)
        after.push_back (m.get());
    for (size_t i = 0; i < after.size(); ++i)
    {
        EXPECT_NE (after[i], nullptr) << i;
        EXPECT_NE (after[i], before[i]) << i;
    }
    EXPECT_TRUE (editor.screenGlass->getCache().isValid());
}
