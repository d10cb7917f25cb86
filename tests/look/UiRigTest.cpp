// The test rig itself: a component painted without a window, mouse events
// delivered to it, and the injected clock.
#include <gtest/gtest.h>

#include "tests/UiTestUtil.h"

namespace
{
// Paints one rectangle of known size and writes a word for each mouse event into log, so a test
// can check both the pixels and the order of the events. Each word ends with a space, which the
// expected text has to include.
struct Probe : juce::Component
{
    void paint (juce::Graphics& g) override
    {
        g.setColour (juce::Colours::red);
        g.fillRect (10, 5, 20, 8);
    }
    void mouseDown (const juce::MouseEvent& e) override { log << "down" << (e.mods.isPopupMenu() ? "(popup)" : "") << ' '; }
    void mouseDrag (const juce::MouseEvent& e) override
    {
        // The distance counts from the last press: down at x = 5 and a drag to 12 give "drag7".
        log << "drag" << e.getDistanceFromDragStartX() << (e.mods.isCommandDown() ? "(cmd)" : "") << ' ';
    }
    void mouseUp (const juce::MouseEvent& e) override { log << "up" << (e.mouseWasDraggedSinceMouseDown() ? "(dragged)" : "") << ' '; }
    void mouseDoubleClick (const juce::MouseEvent&) override { log << "double "; }
    void mouseEnter (const juce::MouseEvent&) override { log << "enter "; }
    void mouseExit (const juce::MouseEvent&) override { log << "exit "; }
    std::ostringstream log;
};

TEST (UiRig, PaintsAComponentWithoutAWindow)
{
    Probe probe;
    probe.setSize (40, 20);
    const auto image = trob::test::paintComponent (probe, juce::Colours::black);
    EXPECT_EQ (image.getPixelAt (15, 8), juce::Colours::red);
    EXPECT_EQ (image.getPixelAt (2, 2), juce::Colours::black);
    // The rectangle lies wholly inside the 40 x 20 component, so 20 * 8 = 160 pixels differ from
    // the background.
    EXPECT_EQ (trob::test::countPixelsUnlike (image, juce::Colours::black), 160);
    EXPECT_EQ (trob::test::boundsOfPixelsUnlike (image, juce::Colours::black), juce::Rectangle<int> (10, 5, 20, 8));
    // A scale of 2 doubles the image, not the component: 40 units become 80 pixels.
    EXPECT_EQ (trob::test::paintComponent (probe, juce::Colours::black, 2.0f).getWidth(), 80);
}

TEST (UiRig, DeliversSyntheticMouseEvents)
{
    Probe probe;
    probe.setSize (40, 20);
    trob::test::SyntheticMouse mouse (probe);
    mouse.enter ({ 1, 1 });
    mouse.down ({ 5, 5 });
    // JUCE counts ctrl as the command key on Windows and Linux, which is where "(cmd)" in the log
    // comes from.
    mouse.drag ({ 12, 5 }, juce::ModifierKeys (juce::ModifierKeys::ctrlModifier));
    mouse.up ({ 12, 5 });
    mouse.down ({ 5, 5 }, trob::test::SyntheticMouse::right());
    mouse.up ({ 5, 5 });
    // Arrives as two full clicks followed by the double click, so a component's mouseDown and
    // mouseUp each run twice before mouseDoubleClick.
    mouse.doubleClick ({ 3, 3 });
    mouse.exit ({ 50, 50 });
    EXPECT_EQ (probe.log.str(),
               "enter down drag7(cmd) up(dragged) down(popup) up down up down up double exit ");
}

TEST (UiRig, FakeClockDrivesTheAnimationClock)
{
    // Read before the fake clock takes over, to show after the block that real time is back. Both
    // readings may fall in the same millisecond, so the check allows equal values.
    const auto real = trob::nowMs();
    {
        trob::test::ScopedFakeClock clock (500);
        EXPECT_EQ (trob::nowMs(), 500);
        clock.advance (16);
        EXPECT_EQ (trob::nowMs(), 516);
    }
    EXPECT_GE (trob::nowMs(), real);
    // Each call gives a generator in the same starting state, so the first numbers match and tests
    // using it are repeatable.
    EXPECT_EQ (trob::test::seededRandom().nextInt(), trob::test::seededRandom().nextInt());
}
} // namespace
