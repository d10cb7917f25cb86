// The advanced panel on the processor's tree: lamp geometry and hit tests at
// the design width, lamp clicks in gestures, snapped first refresh, animated
// later changes, hover hand-over, and its painting.
#include "GestureRecorder.h"
#include "UiTestUtil.h"

#include "controls/AdvancedPanel.h"

namespace
{
using namespace trob::test;

// Checks the panel at 700 by 325 through its own methods, synthetic mouse events and painted
// images, with the processor's parameters as the state both sides share. Clicks are read back from
// the parameters, while a parameter set by a test reaches the panel when it is built or on
// refreshFromParams(). Each test builds its own panel, so one that needs a certain starting state
// sets the parameter before makePanel().
class AdvancedPanelTest : public ProcessorFixture
{
protected:
    std::unique_ptr<AdvancedPanel> makePanel()
    {
        // The lamp boxes, click points and sampled pixels below all belong to this size; another
        // one would need new numbers.
        auto panel = std::make_unique<AdvancedPanel> (tree());
        panel->setBounds (0, 0, 700, 325);
        return panel;
    }
};

TEST_F (AdvancedPanelTest, LampsSitAtTheirDesignPlacesAndHitTestsExcludeRightEdges)
{
    auto panel = makePanel();
    EXPECT_EQ (panel->lampBox (0), juce::Rectangle<float> (26, 179, 13, 13));
    EXPECT_EQ (panel->lampBox (1), juce::Rectangle<float> (251, 179, 13, 13));
    EXPECT_EQ (panel->lampBox (2), juce::Rectangle<float> (476, 179, 13, 13));
    EXPECT_EQ (panel->lampBox (3), juce::Rectangle<float> (609, 6, 13, 13));

    struct Hit { float x, y; int expected; };
    // A box owns its left and top edges but not its right and bottom ones. Lamp 0 is 13 px wide
    // from x 26, so 38.9 is inside and 39 is out, as is y 192 = 179 + 13. -1 stands for no lamp.
    for (const auto h : { Hit { 26, 179, 0 }, Hit { 38.9f, 191.9f, 0 }, Hit { 39, 179, -1 }, Hit { 26, 192, -1 },
                          Hit { 251, 179, 1 }, Hit { 476, 185, 2 }, Hit { 609, 6, 3 }, Hit { 622, 6, -1 },
                          Hit { 25.9f, 179, -1 }, Hit { 300, 250, -1 } })
        EXPECT_EQ (panel->switchAt ({ h.x, h.y }), h.expected) << h.x << ", " << h.y;

    EXPECT_EQ (panel->eqCurve.getBounds(), juce::Rectangle<int> (169, 6, 432, 150));
    EXPECT_TRUE (panel->eqCurve.isShowingOutput());
    EXPECT_FALSE (panel->eqCurve.isShowingDry());
    EXPECT_TRUE (panel->isOpaque());
}

TEST_F (AdvancedPanelTest, LampClicksFlipTheirSwitchInOneGesture)
{
    auto panel = makePanel();
    GestureRecorder gestures (*processor);
    SyntheticMouse mouse (*panel);

    mouse.click ({ 26, 179 });
    EXPECT_LT (parameter ("disp_on")->getValue(), 0.5f);
    // x 39 is the excluded right edge, so disp_on must stay off as the first click left it.
    mouse.click ({ 39, 179 });
    EXPECT_LT (parameter ("disp_on")->getValue(), 0.5f);
    mouse.click ({ 30, 185 }, SyntheticMouse::right()); // a right-click toggles too
    EXPECT_GT (parameter ("disp_on")->getValue(), 0.5f);
    mouse.click ({ 615, 10 });
    EXPECT_LT (parameter ("tight_on")->getValue(), 0.5f);

    // Two pairs for three clicks: the one at x 39 hit no lamp, so it must not open a gesture.
    EXPECT_EQ (gestures.of (*processor, "disp_on").begins, 2);
    EXPECT_EQ (gestures.of (*processor, "disp_on").ends, 2);
    EXPECT_EQ (gestures.totalChangesOutsideGesture(), 0);
}

TEST_F (AdvancedPanelTest, FirstRefreshSnapsLaterChangesAnimate)
{
    ScopedFakeClock clock;
    // Set before the panel exists, so the first state it reads is already off and the progress is
    // 0 at once, without a fade from on.
    set ("ts_on", 0.0f);
    auto panel = makePanel();
    EXPECT_EQ (panel->onAnim (2).progress, 0.0f);
    EXPECT_FALSE (panel->onAnim (2).target);
    EXPECT_EQ (panel->onAnim (0).progress, 1.0f);

    set ("shift_on", 0.0f);
    panel->refreshFromParams();
    EXPECT_FALSE (panel->onAnim (1).target);
    EXPECT_EQ (panel->onAnim (1).progress, 1.0f); // starts from where it stood
    EXPECT_EQ (panel->onAnim (1).durationMs, 160);

    panel->scheme = cvn::getScheme (0);
    // 80 of the 160 ms leave the progress at 0.5. Another 100 ms make 180, past the end, where it
    // must be exactly 0. Both are read after a paint.
    clock.advance (80);
    paintComponent (*panel);
    EXPECT_NEAR (panel->onAnim (1).progress, 0.5f, 0.01f);
    clock.advance (100);
    paintComponent (*panel);
    EXPECT_EQ (panel->onAnim (1).progress, 0.0f);
}

TEST_F (AdvancedPanelTest, HoverHandsOverBetweenLampsAndExitClearsIt)
{
    auto panel = makePanel();
    SyntheticMouse mouse (*panel);
    mouse.move ({ 30, 185 });
    EXPECT_EQ (panel->getHoverIndex(), 0);
    EXPECT_TRUE (panel->hoverAnim (0).target);
    mouse.move ({ 255, 185 });
    EXPECT_EQ (panel->getHoverIndex(), 1);
    // One move event has to do both halves: release the lamp left behind and light the new one.
    EXPECT_FALSE (panel->hoverAnim (0).target);
    EXPECT_TRUE (panel->hoverAnim (1).target);
    mouse.exit ({ -1, -1 });
    EXPECT_EQ (panel->getHoverIndex(), -1);
    EXPECT_FALSE (panel->hoverAnim (1).target);
}

TEST_F (AdvancedPanelTest, PaintsSectionsAndTheCurveOnDarkAndLightSchemes)
{
    auto panel = makePanel();
    // No scheme is set yet, so not one pixel may be touched.
    EXPECT_EQ (countPixelsUnlike (paintComponent (*panel), juce::Colours::transparentBlack, 0), 0);

    for (const char* name : { "RELAY", "PRISM" })
    {
        const auto* scheme = schemeNamed (name);
        ASSERT_NE (scheme, nullptr);
        panel->scheme = scheme;
        // The curve keeps a scheme pointer of its own, so the test sets it along with the panel's.
        panel->eqCurve.scheme = scheme;
        const auto image = paintComponent (*panel);
        EXPECT_TRUE (closeTo (image.getPixelAt (100, 240), scheme->panel, 2)) << name;
        // The frame's top-left bracket in the first section's accent (primary without accents).
        EXPECT_TRUE (closeTo (image.getPixelAt (25, 195), scheme->primary, 40)) << name;
        EXPECT_FALSE (closeTo (image.getPixelAt (300, 80), scheme->panel, 2)) << name; // the curve's panel
    }
}
} // namespace
