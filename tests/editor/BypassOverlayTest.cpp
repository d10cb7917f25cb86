// The bypass overlay: the darkening mask's hole and feather at several scales,
// the cover's alpha at no fade and at a full one, the caption's blink and its
// area, and the mark's colour variants.
#include "EditorTickTestUtil.h"

#include "editor/BypassOverlay.h"
#include "editor/SavePresetDialog.h"

namespace
{
using trob::test::paintWith;

juce::uint8 maskAt (const juce::Image& mask, int i, int j)
{
    const juce::Image::BitmapData data (mask, juce::Image::BitmapData::readOnly);
    return *data.getPixelPointer (i, j);
}

TEST (BypassMask, ClearInThePillAndFullCoverAFeatherAway)
{
    // Badge (100, 98, 40, 20) at scale 1: the pill spans 96..144 x 94..122, its
    // centre (120, 108), radius 14; mask pixel (30, j) sits on x 122.
    const auto mask = trob::bypass::buildMask (701, 358, { 100, 98, 40, 20 }, 1.0f);
    EXPECT_EQ (mask.getFormat(), juce::Image::SingleChannel);
    EXPECT_EQ (mask.getWidth(), 176); // ceil (701 / 4)
    EXPECT_EQ (mask.getHeight(), 90);

    EXPECT_EQ (maskAt (mask, 30, 26), 0) << "the badge's centre";
    EXPECT_EQ (maskAt (mask, 30, 38), 128) << "32 units out: half way up the smootherstep";
    EXPECT_EQ (maskAt (mask, 30, 46), 255) << "64 units out: full cover";
    EXPECT_EQ (maskAt (mask, 175, 89), 255);
    for (int j = 26; j < 46; ++j)
        EXPECT_LE (maskAt (mask, 30, j), maskAt (mask, 30, j + 1)) << j;
}

TEST (BypassMask, MarginAndFeatherFollowTheScale)
{
    struct Case
    {
        float scale, margin, feather;
    };
    for (const auto& c : { Case { 0.7f, 2.8f, 44.8f }, Case { 1.0f, 4.0f, 64.0f }, Case { 2.5f, 10.0f, 160.0f } })
    {
        // A 2 x 2 badge at (400, 400): the pill is a circle of radius 1 + margin
        // around (401, 401). Mask column 100 runs down x = 402.
        const auto mask = trob::bypass::buildMask (1200, 1200, { 400, 400, 2, 2 }, c.scale);
        const float r = 1.0f + c.margin;
        int clear = 0, full = 0, between = 0;
        for (int j = 0; j < mask.getHeight(); ++j)
        {
            const float dist = std::hypot (1.0f, 4.0f * ((float) j + 0.5f) - 401.0f) - r;
            const float t = juce::jlimit (0.0f, 1.0f, dist / c.feather);
            const int expected = juce::roundToInt (255.0f * t * t * t * (t * (6.0f * t - 15.0f) + 10.0f));
            const int got = maskAt (mask, 100, j);
            EXPECT_NEAR (got, expected, 1) << "scale " << c.scale << " row " << j;
            clear += dist <= 0.0f ? 1 : 0;
            full += dist >= c.feather ? 1 : 0;
            between += dist > 0.0f && dist < c.feather ? 1 : 0;
        }
        EXPECT_GT (between, 4) << c.scale;
        EXPECT_GT (full, 100) << c.scale;
        juce::ignoreUnused (clear);
    }
}

class BypassOverlay : public trob::test::TickedEditor
{
protected:
    juce::Image paintOverlay()
    {
        return paintWith (editor->getWidth(), editor->getHeight(),
                          [this] (juce::Graphics& g) { editor->paintOverChildren (g); });
    }
    const cvn::ColorScheme& scheme() const { return editor->scheme != nullptr ? *editor->scheme : *cvn::getScheme (0); }
};

TEST_F (BypassOverlay, NothingAtNoFadeAndTheBackgroundAtAlpha224AtAFullOne)
{
    editor->bypassAmount = 0.0f;
    const auto none = paintOverlay();
    EXPECT_EQ (trob::test::countPixelsUnlike (none, juce::Colours::transparentBlack, 0), 0);

    editor->bypassAmount = 1.0f;
    editor->blinkOn = false;
    editor->captionPos = { 349.5f, 192.0f };
    const auto full = paintOverlay();
    const auto cover = full.getPixelAt (60, 300);
    EXPECT_EQ (cover.getAlpha(), 224);
    EXPECT_TRUE (trob::test::closeTo (cover.withAlpha ((juce::uint8) 255), scheme().bg, 2));
    EXPECT_EQ (full.getPixelAt (680, 340).getAlpha(), 224);

    // The badge stays clear: it is the bypass switch.
    const auto badge = editor->brandBadge.getBoundsInParent();
    EXPECT_EQ (full.getPixelAt (badge.getCentreX(), badge.getCentreY()).getAlpha(), 0);
    // The cache is kept for the size and badge it was built for.
    EXPECT_EQ (editor->badgeGlowCache.editorArea, editor->getLocalBounds());
    EXPECT_EQ (editor->badgeGlowCache.badgeArea, badge);
    const auto* before = editor->badgeGlowCache.mask.getPixelData();
    paintOverlay();
    EXPECT_EQ (editor->badgeGlowCache.mask.getPixelData(), before);
    editor->setSize (1050, 1025);
    paintOverlay();
    EXPECT_EQ (editor->badgeGlowCache.editorArea, editor->getLocalBounds());
}

TEST_F (BypassOverlay, CaptionBlinksInItsArea)
{
    editor->bypassAmount = 1.0f;
    editor->captionPos = { 349.5f, 192.0f };
    const auto area = editor->bypassCaptionArea();
    const auto badge = editor->brandBadge.getBounds().toFloat();
    ASSERT_GT (badge.getWidth(), badge.getHeight());
    EXPECT_FLOAT_EQ (area.getHeight(), 8.0f);
    EXPECT_GT (area.getX(), badge.getX() + badge.getHeight() - 0.01f) << "after the square logo cell";
    EXPECT_LE (area.getRight(), badge.getRight() + 0.01f);
    EXPECT_LE (area.getBottom(), 33.0f);

    editor->blinkOn = true;
    const auto shown = paintOverlay();
    editor->blinkOn = false;
    const auto hidden = paintOverlay();
    const auto pixels = area.getSmallestIntegerContainer();
    int inside = 0, outside = 0;
    for (int y = 0; y < shown.getHeight(); ++y)
        for (int x = 0; x < shown.getWidth(); ++x)
            if (shown.getPixelAt (x, y) != hidden.getPixelAt (x, y))
                ++(pixels.contains (x, y) ? inside : outside);
    EXPECT_GT (inside, 10);
    EXPECT_EQ (outside, 0) << "the caption draws nothing outside its area";
}

TEST_F (BypassOverlay, NeverDimsTheSaveDialog)
{
    auto& store = *rig.processor->presetManager;
    juce::Component::SafePointer<SavePresetDialog> dialog (SavePresetDialog::openOver (*editor, store, editor->scheme));
    ASSERT_NE (dialog.getComponent(), nullptr);
    editor->bypassAmount = 1.0f;
    editor->blinkOn = true;
    editor->captionPos = { 349.5f, 192.0f };

    const auto overlay = paintOverlay();
    const auto card = dialog->cardBounds();
    EXPECT_EQ (overlay.getPixelAt (card.getX() + 30, card.getBottom() - 30).getAlpha(), 0) << "the card keeps its colours";
    EXPECT_EQ (trob::test::countPixelsUnlike (overlay, juce::Colours::transparentBlack, 0), 0)
        << "nothing of the dialog is darkened";

    dialog->exitModalState (0);
    pumpMessages();
    EXPECT_EQ (dialog.getComponent(), nullptr);
    EXPECT_GT (trob::test::countPixelsUnlike (paintOverlay(), juce::Colours::transparentBlack, 0), 0)
        << "without the dialog the window darkens again";
}

// The caption "BYPASSED" fits its area whole (no letter cut), at every scale.
TEST_F (BypassOverlay, CaptionFitsItsAreaAtEveryScale)
{
    const juce::String caption ("BYPASSED");
    const auto font = GainAudioProcessorEditor::bypassCaptionFont();
    for (float scale = 0.7f; scale <= 2.5f + 1.0e-4f; scale += 0.02f)
    {
        SCOPED_TRACE (scale);
        editor->setSize (juce::roundToInt (700.0f * scale), juce::roundToInt (683.0f * scale));
        const auto area = editor->bypassCaptionArea();
        juce::GlyphArrangement drawn;
        drawn.addCurtailedLineOfText (font, caption, area.getX(), area.getY(), area.getWidth(), false);
        EXPECT_EQ (drawn.getNumGlyphs(), caption.length()) << "width " << font.getStringWidthFloat (caption)
                                                           << " in a box of " << area.getWidth();
        EXPECT_LE (area.getRight(), editor->brandBadge.getBounds().toFloat().getRight() + 0.01f);
    }
}

TEST_F (BypassOverlay, NarrowBadgeLeavesNoRoomForTheCaption)
{
    editor->brandBadge.setBounds (10, 5, 20, 24);
    EXPECT_EQ (editor->bypassCaptionArea().getWidth(), 0.0f);
}

TEST_F (BypassOverlay, MarkTakesTheNextColourAtEachBounce)
{
    // Stand-in marks: a square in each variant's colour around the drawing's pivot.
    const auto& s = scheme();
    const juce::Colour variants[] = { s.text, s.primary, s.secondary, s.fxAccent };
    for (int m = 0; m < 4; ++m)
    {
        auto square = std::make_unique<juce::DrawablePath>();
        juce::Path p;
        p.addRectangle (291.8f, 271.0f, 80.0f, 80.0f);
        square->setPath (p);
        square->setFill (variants[m]);
        editor->bounceMarks[m] = std::move (square);
    }
    editor->bypassAmount = 1.0f;
    editor->blinkOn = false;
    editor->captionPos = { 150.0f, 250.0f };

    for (int bounces = 0; bounces < 5; ++bounces)
    {
        editor->captionBounces = bounces;
        const auto image = paintOverlay();
        EXPECT_TRUE (trob::test::closeTo (image.getPixelAt (150, 250), variants[bounces % 4], 2)) << bounces;
        // 1.9 times its knob size: 80 x 0.2441919 = 19.5 units across, centred on the position.
        EXPECT_TRUE (trob::test::closeTo (image.getPixelAt (158, 250), variants[bounces % 4], 2)) << bounces;
        EXPECT_EQ (image.getPixelAt (161, 250).getAlpha(), 224) << bounces;
    }

    // Half way in, the text-coloured mark shows under the coloured one.
    editor->bypassAmount = 0.5f;
    editor->captionBounces = 1;
    const auto half = paintOverlay();
    const auto c = half.getPixelAt (349 + (150 - 349) / 2, 192 + (250 - 192) / 2);
    EXPECT_GT (c.getAlpha(), 200);
    EXPECT_FALSE (trob::test::closeTo (c, variants[1], 8));
    EXPECT_FALSE (trob::test::closeTo (c, variants[0], 8));
}
} // namespace
