// The advanced bar copied from its picture: the same pixels as drawing it
// directly (one channel value at most), in every built-in scheme, closed and
// open, up and pressed; and painted anew only when its look changes.
#include <gtest/gtest.h>

#include "tests/UiTestUtil.h"
#include "controls/AdvancedToggle.h"
#include "look/BuiltinSchemes.h"

#include <cstdlib>

namespace
{
constexpr int kW = 116, kH = 18;

int largestChannelDifference (const juce::Image& a, const juce::Image& b)
{
    int worst = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            worst = std::max ({ worst, std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                std::abs (p.getBlue() - q.getBlue()), std::abs (p.getAlpha() - q.getAlpha()) });
        }
    return worst;
}

// The bar over its scheme's background, through paintButton (its picture)
// or drawn straight from the look that paint used.
juce::Image paintOver (AdvancedToggle& toggle, bool down, bool direct)
{
    juce::Image image (juce::Image::ARGB, kW, kH, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (toggle.scheme->bg);
    if (direct)
        toggle.paintLook (g, toggle.picture.key);
    else
        toggle.paintButton (g, false, down);
    return image;
}
} // namespace

TEST (AdvancedTogglePicture, LooksAsDrawnDirectlyInEveryScheme)
{
    trob::registerBuiltInThemes();
    trob::test::ScopedFakeClock clock;
    for (int index = 0; index < 6; ++index)
        for (const bool open : { false, true })
            for (const bool down : { false, true })
            {
                AdvancedToggle toggle;
                toggle.scheme = cvn::getScheme (index);
                toggle.setSize (kW, kH);
                toggle.setOpen (open);
                clock.advance (400); // past the turn
                const auto cached = paintOver (toggle, down, false);
                EXPECT_EQ (toggle.picture.key.open, open ? 1.0f : 0.0f);
                const auto direct = paintOver (toggle, down, true);
                EXPECT_LE (largestChannelDifference (cached, direct), 1)
                    << toggle.scheme->name << (open ? " open" : " closed") << (down ? " down" : "");
            }
}

TEST (AdvancedTogglePicture, PaintsAnewOnlyWhenItsLookChanges)
{
    trob::registerBuiltInThemes();
    trob::test::ScopedFakeClock clock;
    AdvancedToggle toggle;
    toggle.scheme = cvn::getScheme (0);
    toggle.setSize (kW, kH);
    const auto renders = [&] { return toggle.picture.picture.renders; };

    paintOver (toggle, false, false);
    paintOver (toggle, false, false);
    EXPECT_EQ (renders(), 1);

    toggle.setOpen (true); // the chevron turns over 200 ms: a new look each step
    clock.advance (100);
    paintOver (toggle, false, false);
    EXPECT_EQ (renders(), 2);
    clock.advance (300);
    paintOver (toggle, false, false);
    paintOver (toggle, false, false);
    EXPECT_EQ (renders(), 3);

    paintOver (toggle, true, false); // pressed
    EXPECT_EQ (renders(), 4);

    toggle.scheme = cvn::getScheme (1);
    paintOver (toggle, true, false);
    EXPECT_EQ (renders(), 5);

    toggle.setSize (kW + 10, kH);
    paintOver (toggle, true, false);
    EXPECT_EQ (renders(), 6);
}
