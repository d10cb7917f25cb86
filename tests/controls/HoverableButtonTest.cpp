// The animated buttons: the hover fade in painted time, the repaint timer
// that runs only while something moves, and the subclasses' own animations.
#include <gtest/gtest.h>

#include "tests/UiTestUtil.h"
#include "controls/AdvancedToggle.h"
#include "look/BuiltinSchemes.h"
#include "controls/HoverableButton.h"
#include "controls/PresetPill.h"
#include "controls/SoftClipBadge.h"

#include <cmath>

namespace
{
using trob::test::ScopedFakeClock;
using trob::test::SyntheticMouse;

// The fake clock is declared before the button, so it is in place while the button is built and
// outlives it. Tests move time by hand and never wait.
struct HoverFade : ::testing::Test
{
    void SetUp() override
    {
        trob::registerBuiltInThemes();
        button.setSize (24, 24);
    }

    // Advancing the clock does nothing by itself: the paint is what turns the elapsed time into
    // fade progress.
    void paintAfter (juce::int64 ms)
    {
        clock.advance (ms);
        trob::test::paintComponent (button);
    }

    ScopedFakeClock clock;
    IconButton button { IconButton::Icon::Save, "Save" };
    SyntheticMouse mouse { button };
};

// The whole fade takes 140 ms, so 70 ms gives 0.5, and 35 ms of the way back takes off 0.25. The
// drawn value is eased from the linear progress: the sine of half of pi/2 is about 0.707.
TEST_F (HoverFade, HalfWayAfterHalfTheTimeAndBackFromThere)
{
    mouse.enter ({ 5, 5 });
    EXPECT_TRUE (button.isAnimating());

    paintAfter (70);
    EXPECT_FLOAT_EQ (button.hover.progress, 0.5f);
    EXPECT_NEAR (button.hover.value(), std::sin (juce::MathConstants<float>::pi / 4.0f), 1e-4);

    // Leaving mid-fade runs back from 0.5, not from 1.
    mouse.exit ({ 50, 50 });
    paintAfter (35);
    EXPECT_FLOAT_EQ (button.hover.progress, 0.25f);
}

// The timer may stop only once a paint has brought the fade to its end. After 100 of 140 ms it is
// still short, and 500 ms more without a paint must not stop it, or the button would be left drawn
// half faded. The next paint reaches 1, held there despite the surplus time, and only the tick
// after it stops the timer.
TEST_F (HoverFade, TimerRunsUntilAPaintFinishesTheFade)
{
    mouse.enter ({ 5, 5 });
    paintAfter (100);
    button.timerCallback();
    EXPECT_TRUE (button.isAnimating());

    // Ticks alone move nothing: the fade advances only when the button paints.
    clock.advance (500);
    button.timerCallback();
    EXPECT_TRUE (button.isAnimating());

    trob::test::paintComponent (button);
    EXPECT_FLOAT_EQ (button.hover.progress, 1.0f);
    button.timerCallback();
    EXPECT_FALSE (button.isAnimating());

    mouse.exit ({ 50, 50 });
    EXPECT_TRUE (button.isAnimating());
    paintAfter (140);
    button.timerCallback();
    EXPECT_FALSE (button.isAnimating());
    EXPECT_EQ (button.hover.value(), 0.0f);
}

TEST_F (HoverFade, PressingChangesNothingInTheLook)
{
    const auto idle = trob::test::paintComponent (button);
    // The clock stands still between the two paints, so a difference could come only from the
    // pressed state and not from a fade moving on.
    button.setState (juce::Button::buttonDown);
    const auto pressed = trob::test::paintComponent (button);
    EXPECT_EQ (trob::test::countPixelsUnlike (pressed, juce::Colours::transparentBlack, 0),
               trob::test::countPixelsUnlike (idle, juce::Colours::transparentBlack, 0));
    // Equal counts of painted pixels could still hide a shifted or recoloured icon, so every pixel
    // is compared as well.
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
            ASSERT_EQ (idle.getPixelAt (x, y), pressed.getPixelAt (x, y)) << x << "," << y;
}

struct PillFixture : ::testing::Test
{
    void SetUp() override
    {
        trob::registerBuiltInThemes();
        pill.setSize (120, 20);
    }

    // A pixel 2.5 units right of the arrow's axis, 1.5 above the middle line:
    // inside the arrow while it points down, outside once it points up.
    juce::Colour arrowProbe()
    {
        return trob::test::paintComponent (pill).getPixelAt (120 - 8, 8);
    }

    ScopedFakeClock clock;
    PresetPill pill;
};

// Setting the name changes the shown text only, while getName keeps returning "Preset". The stored
// text keeps its case and the capitals appear in the drawing, which is why the mixed-case and
// upper-case names must give identical images.
TEST_F (PillFixture, ShowsItsTextInCapitalsAndKeepsItsName)
{
    EXPECT_EQ (pill.text, "INIT");
    EXPECT_EQ (pill.getName(), "Preset");

    pill.setName ("Kaboom Casserole");
    EXPECT_EQ (pill.text, "Kaboom Casserole");
    EXPECT_EQ (pill.getName(), "Preset");
    const auto mixedCase = trob::test::paintComponent (pill);

    pill.setName ("KABOOM CASSEROLE");
    const auto upperCase = trob::test::paintComponent (pill);
    pill.setName ("kaboom");
    const auto other = trob::test::paintComponent (pill);

    // The loops use the size of the first image, so both must be equally large. That holds because
    // the pill keeps its size throughout.
    auto same = [] (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    };
    EXPECT_TRUE (same (mixedCase, upperCase));
    EXPECT_FALSE (same (mixedCase, other));
}

TEST_F (PillFixture, ArrowTurnsOverWhileTheMenuIsOpen)
{
    // The fixture sets no scheme on the pill, yet its arrow is expected in the dim colour of
    // scheme 0.
    const auto& s = *cvn::getScheme (0);
    EXPECT_TRUE (trob::test::closeTo (arrowProbe(), s.dim, 2));

    pill.setMenuOpen (true);
    EXPECT_TRUE (pill.menuOpen);
    EXPECT_TRUE (pill.isAnimating());

    clock.advance (110);
    // Called for its paint, which moves the animation on. 110 of 220 ms gives 0.5.
    arrowProbe();
    EXPECT_FLOAT_EQ (pill.openAnim.progress, 0.5f);

    // A second open while the menu shows starts no second animation.
    const auto stamp = pill.openAnim.stampMs;
    // Moving the clock first matters: a wrongly restarted animation would now carry a different
    // stamp.
    clock.advance (10);
    pill.setMenuOpen (true);
    EXPECT_EQ (pill.openAnim.stampMs, stamp);

    // Together with the 10 ms above, this makes the 110 ms still missing from the turn.
    clock.advance (100);
    EXPECT_FALSE (trob::test::closeTo (arrowProbe(), s.dim, 40));
    EXPECT_FLOAT_EQ (pill.openAnim.progress, 1.0f);
    pill.timerCallback();
    EXPECT_FALSE (pill.isAnimating());

    pill.setMenuOpen (false);
    EXPECT_TRUE (pill.isAnimating());
    clock.advance (220);
    EXPECT_TRUE (trob::test::closeTo (arrowProbe(), s.dim, 2));
}

// The lamp must not fade in when a badge first appears with its state already on. The first paint
// therefore jumps to 1 without starting the timer, and only later changes are animated.
TEST (SoftClipBadgeLamp, FirstPaintShowsTheStateThenTogglesAnimate)
{
    trob::registerBuiltInThemes();
    ScopedFakeClock clock;
    SoftClipBadge badge;
    badge.setSize (40, 23);
    badge.setToggleState (true, juce::dontSendNotification);

    trob::test::paintComponent (badge);
    EXPECT_FLOAT_EQ (badge.lamp.progress, 1.0f);
    EXPECT_FALSE (badge.isAnimating());

    // A notifying change (a click, or the parameter attachment) dims it over 160 ms.
    badge.setToggleState (false, juce::sendNotificationSync);
    EXPECT_TRUE (badge.isAnimating());
    // Half of the 160 ms leaves the lamp at 0.5, and the second 80 ms takes it to 0.
    clock.advance (80);
    trob::test::paintComponent (badge);
    EXPECT_FLOAT_EQ (badge.lamp.progress, 0.5f);
    badge.timerCallback();
    EXPECT_TRUE (badge.isAnimating()); // the hover fade rests; the lamp still moves

    clock.advance (80);
    trob::test::paintComponent (badge);
    badge.timerCallback();
    EXPECT_FALSE (badge.isAnimating());
    EXPECT_EQ (badge.lamp.value(), 0.0f);
}

// The margin grows more slowly than the badge: twice the height gives 18 instead of 12, one and a
// half times as much.
TEST (SoftClipBadgeLamp, GlowMarginGrowsWithTheHeight)
{
    EXPECT_EQ (SoftClipBadge::glowMargin (23), 12);
    EXPECT_EQ (SoftClipBadge::glowMargin (46), 18);
}

TEST (AdvancedToggleChevron, TurnsOnceAndKeepsTheTimerUntilDone)
{
    ScopedFakeClock clock;
    AdvancedToggle toggle;
    toggle.setSize (116, 18);
    toggle.scheme = cvn::getScheme (0);

    // The toggle starts closed, so closing it again is no change and must not start the timer.
    toggle.setOpen (false);
    EXPECT_FALSE (toggle.isAnimating());

    toggle.setOpen (true);
    EXPECT_TRUE (toggle.isAnimating());
    // A full turn takes 200 ms: 100 ms gives 0.5, 50 ms back leaves 0.25, and the last 50 ms ends
    // at 0, after which the next tick stops the timer.
    clock.advance (100);
    trob::test::paintComponent (toggle);
    EXPECT_FLOAT_EQ (toggle.openAnim.progress, 0.5f);

    // A click mid-turn reverses from where the chevron stands.
    toggle.setOpen (false);
    clock.advance (50);
    trob::test::paintComponent (toggle);
    EXPECT_FLOAT_EQ (toggle.openAnim.progress, 0.25f);
    toggle.timerCallback();
    EXPECT_TRUE (toggle.isAnimating());

    clock.advance (50);
    trob::test::paintComponent (toggle);
    toggle.timerCallback();
    EXPECT_FALSE (toggle.isAnimating());
}
} // namespace
