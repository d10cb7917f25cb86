// The look-and-feel's measurements: menu item sizes in the embedded font and
// where tooltips go.
#include <gtest/gtest.h>

#include "tests/UiTestUtil.h"
#include "look/BuiltinSchemes.h"
#include "look/TrobFonts.h"
#include "look/TrobLnF.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
TEST (TrobLnFMenu, ItemWidthIsTheWidthOfItsCapitalsPlusForty)
{
    TrobLnF lnf;
    juce::SharedResourcePointer<TrobTypefaces> faces;
    ASSERT_NE (faces->uiFace, nullptr);
    const auto font = TrobFonts::ui (11.0f, true);
    EXPECT_EQ (font.getTypefaceName(), faces->uiFace->getName());

    int w = 0, h = 0;
    lnf.getIdealPopupMenuItemSize ("Show tooltips", false, 25, w, h);
    // Measured in the capitals it is drawn in: in its own letters the last ones were cut.
    EXPECT_EQ (w, (int) std::ceil (font.getStringWidthFloat ("SHOW TOOLTIPS")) + 40);
    EXPECT_GT (w, (int) std::ceil (font.getStringWidthFloat ("Show tooltips")) + 40);
    EXPECT_EQ (h, 25);

    lnf.getIdealPopupMenuItemSize ("Show tooltips", false, 0, w, h);
    EXPECT_EQ (h, 26);
    lnf.getIdealPopupMenuItemSize ({}, true, 25, w, h);
    EXPECT_EQ (w, 50);
    EXPECT_EQ (h, 12);
    lnf.getIdealPopupMenuItemSize ({}, true, 0, w, h);
    EXPECT_EQ (h, 8);
}

TEST (TrobLnFMenu, ALongItemDoesNotWidenTheMenuPastItsBound)
{
    TrobLnF lnf;
    const auto name = juce::String::repeatedString ("Long Name ", 14); // a 140-character preset name
    int w = 0, h = 0;
    lnf.getIdealPopupMenuItemSize (name, false, 0, w, h);
    EXPECT_EQ (w, TrobLnF::kMaxMenuItemWidth);
    EXPECT_LT (TrobLnF::kMaxMenuItemWidth, (int) TrobFonts::ui (11.0f, true).getStringWidthFloat (name));
}

TEST (TrobLnFMenu, SectionHeaderGrowsBackToItsSize)
{
    TrobLnF lnf;
    juce::PopupMenu::Options options;
    int w = 0, h = 0;
    lnf.getIdealPopupMenuSectionHeaderSizeWithOptions ("Theme", 25, w, h, options);
    EXPECT_EQ (w, (int) std::ceil (TrobFonts::ui (7.0f, true).getStringWidthFloat ("Theme")) + 40);
    EXPECT_EQ (h, 14);

    // The framework measures a header as an item of height -1, then adds a
    // half to the height and a quarter to the width.
    int iw = 0, ih = 0;
    lnf.getIdealPopupMenuItemSizeWithOptions ("Theme", false, -1, iw, ih, options);
    EXPECT_GE (iw + iw / 4, w);
    EXPECT_LE (iw + iw / 4, w + 1);
    EXPECT_GE (ih + ih / 2, 14);
    EXPECT_LE (ih + ih / 2, 15);
}

TEST (TrobLnFTooltip, PlacedAwayFromTheAreaCentre)
{
    TrobLnF lnf;
    const juce::Rectangle<int> area (0, 0, 800, 600);
    const auto atCentre = lnf.getTooltipBounds ("Settings", { 400, 300 }, area);
    EXPECT_EQ (atCentre.getPosition(), juce::Point<int> (414, 308));

    const auto past = lnf.getTooltipBounds ("Settings", { 401, 301 }, area);
    EXPECT_EQ (past.getRight(), 401 - 12);
    EXPECT_EQ (past.getBottom(), 301 - 8);

    // Ordinary words wrap at 340, so the box stays within 364.
    const auto longTip = lnf.getTooltipBounds (
        "SOFT CLIP - Rounds off peaks so nothing clips harshly, and does so again and again for every peak", { 10, 10 }, area);
    EXPECT_LE (longTip.getWidth(), 364);
    EXPECT_GT (longTip.getHeight(), atCentre.getHeight());

    // Larger than the area: cut to it and placed at its top-left.
    const auto tiny = lnf.getTooltipBounds ("Settings", { 5, 5 }, { 100, 50, 20, 10 });
    EXPECT_EQ (tiny, juce::Rectangle<int> (100, 50, 20, 10));
}

TEST (TrobLnFPaint, ToggleBoxAndMenuInTheSchemeColours)
{
    trob::registerBuiltInThemes();
    TrobLnF lnf;
    const auto& s = *cvn::getScheme (0);

    const auto background = trob::test::paintWith (120, 60, [&lnf] (juce::Graphics& g) { lnf.drawPopupMenuBackground (g, 120, 60); });
    EXPECT_EQ (background.getPixelAt (60, 30), s.panel);
    EXPECT_EQ (background.getPixelAt (119, 0).getAlpha(), 0); // the 10-unit cut at the top right

    lnf.scheme = cvn::getScheme (2);
    const auto item = trob::test::paintWith (200, 24, [&lnf] (juce::Graphics& g)
    {
        lnf.drawPopupMenuItem (g, { 0, 0, 200, 24 }, false, true, true, true, false, "Show tooltips", {}, nullptr, nullptr);
    });
    EXPECT_EQ (item.getPixelAt (180, 12), cvn::getScheme (2)->panelAccent); // highlighted row
    EXPECT_TRUE (trob::test::closeTo (item.getPixelAt (15, 12), cvn::getScheme (2)->primary, 2)); // ticked diamond
}
TEST (TrobLnFPaint, ToggleBoxAtMostSixteenAndCentred)
{
    trob::registerBuiltInThemes();
    TrobLnF lnf;
    juce::ToggleButton button;
    for (const auto& [h, top] : { std::pair<int, int> { 10, 0 }, std::pair<int, int> { 30, 7 } })
    {
        button.setSize (60, h);
        const auto image = trob::test::paintWith (60, h, [&] (juce::Graphics& g) { lnf.drawToggleButton (g, button, false, false); });
        const auto drawn = trob::test::boundsOfPixelsUnlike (image, juce::Colours::transparentBlack, 0);
        const int box = std::min (h, 16);
        SCOPED_TRACE (h);
        EXPECT_EQ (drawn.getX(), 0);
        EXPECT_NEAR (drawn.getY(), top, 1);
        EXPECT_NEAR (drawn.getBottom(), top + box, 1);
        EXPECT_NEAR (drawn.getRight(), box, 1);
    }
}
} // namespace
