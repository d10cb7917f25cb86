// The LV2 editor in the LV2 hosts people run: jalv (GTK and Qt, which embed
// the plug-in's window through suil) on a dummy JACK server of the test's own,
// both started and stopped here, each on the bare X server and under a window
// manager (Openbox), as on a musician's desktop. The window opens showing the
// whole face, and after the window is resized to shapes other than the face's
// (with xdotool, as a user's window manager would) the whole face shows at the
// largest scale that fits, centred on the background. When the advanced
// section opens or closes, the host's window takes the face's new size at the
// scale the user chose, and that scale stays the one kept for the next window.
// A value typed into the editor reaches the plug-in. A view a host holds
// smaller than it asked for shows the whole face; a window at the largest
// kept scale lies on the screen with all its parts, and beside a panel within
// the work area at every size it takes; a user's resize of the
// window while it follows the face is kept, and a press on the view that a
// window manager holds back from it is taken for none.
#include <gtest/gtest.h>

#include "Lv2HostFixture.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <memory>
#include <optional>

namespace
{
using trob::host::facePointIn;
using trob::host::HostCase;
using trob::host::kClosedHeight;
using trob::host::kOpenHeight;
using trob::host::Lv2HostWindow;
using trob::host::programOnPath;
using trob::host::sizeOf;
using trob::host::storedScale;
using trob::host::storeScale;
using trob::window::waitUntil;

TEST_P (Lv2HostWindow, TheWholeFaceShowsAtTheFirstSizeAndAfterTheWindowTakesOtherShapes)
{
    const auto xdotool = programOnPath ("xdotool");
    ASSERT_TRUE (xdotool.existsAsFile()) << "xdotool is not installed (scripts/setup.sh installs it)";
    juce::Rectangle<int> first;
    startHost (first);
    if (IsSkipped() || HasFatalFailure())
        return;

    // The first size: the face's own at scale 1, all of it in view once painted.
    EXPECT_EQ (first.getWidth(), trob::host::kFaceDesignWidth) << "opens at scale 1";
    const int faceHeight = first.getHeight();
    EXPECT_TRUE (faceHeight == kClosedHeight || faceHeight == kOpenHeight)
        << "the face's height at scale 1, closed or open: " << faceHeight;
    EXPECT_TRUE (waitUntil ([&] { return trob::host::lookAtFace (x.grab (first), faceHeight).holds(); }, 15000))
        << "the whole face shows at the first size";

    // Each request as a user's drag of the window's corner would make it. A
    // toolkit may keep the window at least as large as the view first asked
    // for (GTK does: 1400 x 500 ends at 1400 x 708 there), so what is checked
    // is the shape the view ends at, which differs from the face's either way.
    auto previous = first;
    for (const auto request : { juce::Point<int> (1400, 500), juce::Point<int> (500, 1000) })
    {
        SCOPED_TRACE ("window resized to " + request.toString().toStdString());
        juce::ChildProcess resize;
        ASSERT_TRUE (resize.start (juce::StringArray { xdotool.getFullPathName(), "windowsize", juce::String (topLevel),
                                                       juce::String (request.x), juce::String (request.y) }, 0));
        ASSERT_TRUE (resize.waitForProcessToFinish (60000));

        // The view follows the window on a later turn of the host's loop, and
        // paints after that: looked at until it holds, then checked.
        juce::Rectangle<int> area;
        trob::host::FaceInWindow shown;
        const bool held = waitUntil ([&]
        {
            area = viewArea();
            if (area.getWidth() < 100 || area.getWidth() != x.areaOf (topLevel).getWidth()
                || area.withPosition (0, 0) == previous.withPosition (0, 0))
                return false;
            return (shown = trob::host::lookAtFace (x.grab (area), faceHeight)).holds();
        }, 6000);
        SCOPED_TRACE ("the view ended at " + area.toString().toStdString());
        ASSERT_NE (area.withPosition (0, 0), previous.withPosition (0, 0)) << "the view did not follow the window" << diagnostics();
        const double aspect = static_cast<double> (area.getWidth()) / static_cast<double> (area.getHeight());
        EXPECT_GT (std::abs (aspect - static_cast<double> (trob::host::kFaceDesignWidth) / faceHeight), 0.1)
            << "the view took another shape than the face's";
        EXPECT_TRUE (held) << diagnostics();
        EXPECT_TRUE (shown.left) << "left of the face";
        EXPECT_TRUE (shown.right) << "right of the face";
        EXPECT_TRUE (shown.above) << "above the face";
        EXPECT_TRUE (shown.below) << "below the face";
        EXPECT_GT (shown.bottomRowColours, 4) << "the bottom row shows";
        previous = area;
    }

    host->stop();
    jack->stop();
}

// The arrow under the drive dial closes the advanced section and opens it
// again, several times. The scale chosen in an earlier session is 1.3, where
// the face asks for more than jalv.qt5 gives a new window (two thirds of the
// screen's height) and that host fits it smaller at opening. After each
// toggle the host's window takes the face's new size at the chosen scale (the
// view 910 wide and 888 or 465 high, the host's menu bar around it unchanged),
// so the face fills the view with no empty band above or below it. The host's
// fit at opening, the toggles and the close leave the chosen scale stored.
TEST_P (Lv2HostWindow, TheWindowTakesTheFacesSizeWhenTheAdvancedSectionOpensAndCloses)
{
    constexpr float kChosen = 1.3f;
    storeScale (kChosen);
    juce::Rectangle<int> first;
    startHost (first);
    if (IsSkipped() || HasFatalFailure())
        return;

    constexpr int kToggles = 6;
    const auto atChosen = [] (int designSize) { return juce::roundToInt (static_cast<float> (designSize) * kChosen); };
    const auto around = aroundTheView();

    int faceHeight = kOpenHeight, followed = 0;
    for (int toggle = 1; toggle <= kToggles; ++toggle)
    {
        clickTheArrow (faceHeight);
        faceHeight = faceHeight == kOpenHeight ? kClosedHeight : kOpenHeight;
        const juce::Point<int> face (atChosen (trob::host::kFaceDesignWidth), atChosen (faceHeight));
        SCOPED_TRACE ((juce::String (faceHeight == kOpenHeight ? "opened" : "closed") + ", toggle " + juce::String (toggle)).toStdString());

        // The section's animation, then the host's window following it: waited for by what shows.
        juce::Rectangle<int> area;
        const bool held = waitUntil ([&]
        {
            area = viewArea();
            return sizeOf (area) == face && sizeOf (x.areaOf (topLevel)) == face + around
                && trob::host::lookAtFace (x.grab (area), faceHeight).holds();
        }, 15000);
        const auto look = trob::host::lookAtFace (x.grab (area), faceHeight);
        EXPECT_TRUE (held) << "the host's window is " << x.areaOf (topLevel).toString() << " (" << around.toString()
                           << " around the view), the view " << area.toString() << ", the face " << face.toString()
                           << "; plain beside the face: " << look.left << look.right << look.above << look.below
                           << ", bottom row colours " << look.bottomRowColours << diagnostics();
        followed += held ? 1 : 0;
    }
    EXPECT_EQ (followed, kToggles) << "toggles after which the window took the face's size";

    host->stop();
    jack->stop();
    EXPECT_NEAR (storedScale(), kChosen, 1.0e-6) << "the scale kept for the next window";
}

// On a bare server and under a window manager, which moves the keyboard
// focus between the host's window and the plug-in's as it pleases: the
// drive's percentage, double-clicked as the first thing in a new window,
// takes "50" and Return (the keys reach the field, not whichever button had
// the focus), and shows 50 when its field opens again; a Return after a click
// that opens no field presses nothing (no menu opens).
TEST_P (Lv2HostWindow, AValueTypedIntoThePercentageReachesThePlugIn)
{
    juce::Rectangle<int> first;
    startHost (first);
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_EQ (first.getWidth(), trob::host::kFaceDesignWidth) << "opens at scale 1";

    // The percentage's centre, and the title, where a click opens nothing
    // and no tooltip shows, in the face's design units from the view's corner.
    trob::host::DrivePercentage percentage { x, first.getPosition() + juce::Point<int> (350, 292) };
    const auto title = first.getPosition() + juce::Point<int> (350, 110);

    EXPECT_TRUE (percentage.type ({ "5", "0", "Return" })) << "the field opened" << diagnostics();
    EXPECT_EQ (percentage.shown ("50"), "50") << diagnostics();

    // A click that opens no field, then Return: no button is pressed.
    x.clickAt (title, 1);
    x.tap ({ "Return" });
    EXPECT_FALSE (waitUntil ([&] { return x.popupsShown (60) > 0; }, 1500))
        << "a menu opened on a Return with no field open" << diagnostics();
    x.tap ({ "Escape" });

    stopHost();
}

// The window a window manager frames the host's window in, or the host's own
// window where none runs: all of it is what the user sees of the window.
juce::Rectangle<int> outerAreaOf (trob::window::XInput& x, unsigned long topLevel)
{
    const auto frame = x.parentOf (topLevel);
    return x.areaOf (frame != 0 ? frame : topLevel);
}

// A scale of 1.3 kept from an earlier session with the advanced section open
// asks for a view of 910 x 888, more than jalv.qt5 gives a new window (two
// thirds of the screen's height): that host holds its view's container
// smaller and tells the view nothing. At every opening the view takes the
// size its container has, and the whole face shows inside the container at
// the largest scale that fits; the kept scale stays.
TEST_P (Lv2HostWindow, AViewHeldSmallerThanItAskedShowsTheWholeFaceAtEveryOpening)
{
    constexpr double kChosen = 1.3;
    constexpr int kOpenings = 3;
    storeScale (kChosen);
    int whole = 0;
    for (int opening = 1; opening <= kOpenings; ++opening)
    {
        SCOPED_TRACE ("opening " + std::to_string (opening));
        juce::Rectangle<int> first;
        startHost (first);
        if (IsSkipped() || HasFatalFailure())
            return;

        // The view inside its container, the face inside the container: once
        // it holds for a few looks in a row.
        juce::Rectangle<int> view, container;
        trob::host::FaceInWindow look;
        int heldLooks = 0;
        const bool held = waitUntil ([&]
        {
            const auto inner = x.largestInnermost (topLevel);
            view = x.areaOf (inner);
            container = x.areaOf (x.parentOf (inner));
            const bool inside = ! container.isEmpty() && container.contains (view)
                                && (look = trob::host::lookAtFace (x.grab (container), kOpenHeight)).holds();
            heldLooks = inside ? heldLooks + 1 : 0;
            return heldLooks >= 10;
        }, 20000);
        EXPECT_TRUE (held) << "the view " << view.toString() << " in its container " << container.toString()
                           << "; plain beside the face: " << look.left << look.right << look.above << look.below
                           << ", bottom row colours " << look.bottomRowColours << diagnostics();
        whole += held ? 1 : 0;
        stopHost();
    }
    EXPECT_EQ (whole, kOpenings) << "openings that showed the whole face inside the view";
    EXPECT_NEAR (storedScale(), kChosen, 1.0e-6) << "the scale kept for the next window";
}

// A kept scale of 2.5 with the advanced section open asks for more than the
// screen holds: the window opens at a scale at which all of it, the host's
// menu bar and the window manager's frame included, lies on the screen, and
// the whole face shows in the view; the kept scale stays.
TEST_P (Lv2HostWindow, AtTheLargestKeptScaleTheWholeWindowLiesOnTheScreen)
{
    constexpr double kChosen = 2.5;
    storeScale (kChosen);
    juce::Rectangle<int> first;
    startHost (first);
    if (IsSkipped() || HasFatalFailure())
        return;
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    const auto screen = display->totalArea;

    juce::Rectangle<int> outer, view;
    trob::host::FaceInWindow look;
    int heldLooks = 0;
    const bool held = waitUntil ([&]
    {
        outer = outerAreaOf (x, topLevel);
        view = viewArea();
        const bool onScreen = screen.contains (outer) && view.getWidth() > 100
                              && (look = trob::host::lookAtFace (x.grab (view), kOpenHeight)).holds();
        heldLooks = onScreen ? heldLooks + 1 : 0;
        return heldLooks >= 10;
    }, 20000);
    EXPECT_TRUE (held) << "the window with its frame is " << outer.toString() << " on a screen of " << screen.toString()
                       << ", the view " << view.toString() << "; plain beside the face: " << look.left << look.right
                       << look.above << look.below << ", bottom row colours " << look.bottomRowColours << diagnostics();

    stopHost();
    EXPECT_NEAR (storedScale(), kChosen, 1.0e-6) << "the scale kept for the next window";
}

// Under a window manager, beside a panel along the screen's bottom: a kept
// scale of 2.5 with the section open, then the section closed and opened
// again. Every size and place the host's window takes, the manager's frame
// included, lies within the work area, and the whole face shows at the end.
// (jalv.qt5 holds a new window to two thirds of the screen, and at the next
// size the view asks for may grow it once to the view's first size, asked
// before the window showed what the host puts around the view.)
class Lv2HostBesideAPanel : public Lv2HostWindow
{
};

TEST_P (Lv2HostBesideAPanel, EverySizeTheWindowTakesLiesWithinTheWorkArea)
{
    dockHeight = 48;
    storeScale (2.5);
    juce::Rectangle<int> first;
    startHost (first);
    if (IsSkipped() || HasFatalFailure())
        return;
    const auto workArea = dock->workArea();
    const auto frame = x.parentOf (topLevel);
    ASSERT_NE (frame, 0ul) << "the manager framed the host's window";
    std::optional<trob::host::ConfigureLog> log;

    // Once the face shows whole and the window has held one place and size for a while.
    const auto settle = [&] (int faceHeight)
    {
        juce::Rectangle<int> outer, previous;
        int heldLooks = 0;
        const bool held = waitUntil ([&]
        {
            if (log)
                log->read();
            outer = x.areaOf (frame);
            heldLooks = outer == previous && trob::host::lookAtFace (x.grab (viewArea()), faceHeight).holds() ? heldLooks + 1 : 0;
            previous = outer;
            return heldLooks >= 20;
        }, 20000);
        EXPECT_TRUE (held) << "the whole face shows in the view " << viewArea().toString() << diagnostics();
        EXPECT_TRUE (workArea.contains (outer)) << "the window with its frame is " << outer.toString() << " in a work area of "
                                                << workArea.toString();
    };
    // Before the host's window shows, what it puts around the view is not
    // known, and the first size may reach past the work area by that much
    // until the window has shown: the sizes logged are those after.
    settle (kOpenHeight);
    log.emplace (frame);
    clickTheArrow (kOpenHeight);
    settle (kClosedHeight);
    clickTheArrow (kClosedHeight);
    settle (kOpenHeight);

    int outside = 0;
    for (const auto& area : log->areas)
    {
        if (! workArea.contains (area) && ++outside <= 3)
            ADD_FAILURE() << "the window took " << area.toString() << " in a work area of " << workArea.toString();
    }
    EXPECT_EQ (outside, 0) << "of " << log->areas.size() << " sizes and places the window took";
    EXPECT_GE (log->areas.size(), 2u) << "the window followed the face";
    stopHost();
    EXPECT_NEAR (storedScale(), 2.5, 1.0e-6) << "the scale kept for the next window";
}

// A frame to drag needs a window manager: these cases run under Openbox only.
class Lv2HostFrameDrag : public Lv2HostWindow
{
};

// Under a window manager: right after the arrow closes the advanced section,
// while the host's window still follows the face to its new size, the user
// resizes the window by its frame (Openbox's Alt and right-button drag, from
// the corner that stays where it is while the face shrinks) and holds on
// until the face has closed. The window keeps the size the user gave it
// after the button's release, and the whole face shows in it.
TEST_P (Lv2HostFrameDrag, AFrameResizeWhileTheWindowFollowsTheFaceIsKept)
{
    juce::Point<int> around;
    startHostOpenAtScaleOne (around);
    if (IsSkipped() || HasFatalFailure())
        return;

    // Room above and to the left for the drag: the window moved in first, as a user would.
    const auto placed = x.areaOf (topLevel);
    x.setArea (topLevel, placed.withPosition (300, 300));
    ASSERT_TRUE (waitUntil ([&] { return x.areaOf (topLevel).getPosition() != placed.getPosition(); }, 10000))
        << "the window moved" << diagnostics();
    ASSERT_TRUE (waitUntil ([&] { return viewArea().getHeight() == kOpenHeight; }, 10000)) << diagnostics();

    // The arrow, then at once the drag, from near the window's top-left corner.
    clickTheArrow (kOpenHeight);
    const auto pressed = x.areaOf (topLevel);
    const auto from = pressed.getPosition() + juce::Point<int> (8, 8);
    const juce::Point<int> by (-120, -90);
    x.moveTo (from);
    x.key ("Alt_L", true);
    x.button (3, true);
    // Quick, so that the face is still closing while the pointer moves; then
    // the pointer nudged at its end until the manager, which may start its
    // resize late and from where the pointer is by then, has the corner there.
    for (int step = 1; step <= 6; ++step)
    {
        trob::window::pump (10);
        x.moveTo (from + by * step / 6);
    }
    int looks = 0;
    const bool cornerMoved = waitUntil ([&]
    {
        if (++looks % 20 == 0)
            x.moveTo (from + by + juce::Point<int> ((looks / 20) % 2, 0));
        return x.areaOf (topLevel).getPosition().getDistanceFrom (pressed.getPosition() + by) <= 2;
    }, 10000);
    // Held until the face has closed inside whatever the window holds.
    const bool closed = waitUntil ([&] { return trob::host::lookAtFace (x.grab (viewArea()), kClosedHeight).holds(); }, 15000);
    const auto dragged = x.areaOf (topLevel);
    x.button (3, false);
    x.key ("Alt_L", false);
    ASSERT_TRUE (cornerMoved) << "the manager resized the window from its corner: " << dragged.toString() << diagnostics();
    ASSERT_TRUE (closed) << "the section closed; the view is " << viewArea().toString() << diagnostics();

    // Once the window has kept one size for a while after the release.
    juce::Rectangle<int> window, previous = x.areaOf (topLevel);
    int sameLooks = 0;
    waitUntil ([&]
    {
        window = x.areaOf (topLevel);
        sameLooks = window == previous ? sameLooks + 1 : 0;
        previous = window;
        return sameLooks >= 100;
    }, 20000);
    // The manager moves the corner the user drags with the pointer, the
    // window's size with it.
    const auto faceSize = juce::Point<int> (trob::host::kFaceDesignWidth, kClosedHeight) + around;
    SCOPED_TRACE ("the window held " + dragged.toString().toStdString() + " as the button was released");
    EXPECT_NE (sizeOf (window), faceSize) << "the window went back to the face's size: " << window.toString() << diagnostics();
    EXPECT_LE (window.getPosition().getDistanceFrom (pressed.getPosition() + by), 2)
        << "the corner the user dragged stays where it was dragged to: " << window.toString();
    juce::Rectangle<int> area;
    EXPECT_TRUE (waitUntil ([&] { return trob::host::lookAtFace (x.grab (area = viewArea()), kClosedHeight).holds(); }, 10000))
        << "the whole face shows in the view " << area.toString() << diagnostics();

    // The scale kept for the next window is the one the face shows: the
    // largest at which the closed face fits the view.
    const double shown = std::min (static_cast<double> (area.getWidth()) / trob::host::kFaceDesignWidth,
                                   static_cast<double> (area.getHeight()) / kClosedHeight);
    EXPECT_TRUE (waitUntil ([&] { return std::abs (storedScale() - shown) < 0.003; }, 5000))
        << "the scale kept, " << storedScale() << ", is the one the face shows in " << area.toString() << ", " << shown;

    stopHost();
}

// Right after the arrow closes the advanced section, the user takes the
// window's frame by its bottom-right corner and drags it wider and lower
// (Openbox's own resize, the first button on the frame's corner), holding on
// until the face has closed. The section's animation, under way meanwhile,
// asks the host for the face's sizes: jalv.qt5 gave its container each of
// them inside the window the user held and never laid it out again, so the
// window ended with the closed face in a corner and the host's grey beside
// and below it. The window keeps the width the user dragged it to, the view
// fills all of it but the host's menu bar, the whole face shows in the view
// and the scale kept is the one it shows.
TEST_P (Lv2HostFrameDrag, ACornerDragRightAfterTheArrowLeavesTheViewFillingTheWindow)
{
    juce::Point<int> around;
    startHostOpenAtScaleOne (around);
    if (IsSkipped() || HasFatalFailure())
        return;
    const auto placed = x.areaOf (topLevel);
    x.setArea (topLevel, placed.withPosition (300, 200));
    ASSERT_TRUE (waitUntil ([&] { return x.areaOf (topLevel).getPosition() != placed.getPosition(); }, 10000))
        << "the window moved" << diagnostics();
    ASSERT_TRUE (waitUntil ([&] { return viewArea().getHeight() == kOpenHeight; }, 10000)) << diagnostics();

    clickTheArrow (kOpenHeight);
    const auto pressed = x.areaOf (topLevel);
    const auto from = outerAreaOf (x, topLevel).getBottomRight() - juce::Point<int> (3, 3);
    const juce::Point<int> by (200, 60);
    x.moveTo (from);
    x.button (1, true);
    for (int step = 1; step <= 6; ++step)
    {
        trob::window::pump (10);
        x.moveTo (from + by * step / 6);
    }
    // The manager may start its resize late and from where the pointer is
    // by then: nudged at the drag's end until the window is as wide as dragged.
    const int draggedWidth = pressed.getWidth() + by.x;
    int looks = 0;
    const bool widened = waitUntil ([&]
    {
        if (++looks % 20 == 0)
            x.moveTo (from + by + juce::Point<int> ((looks / 20) % 2, 0));
        return std::abs (x.areaOf (topLevel).getWidth() - draggedWidth) <= 2;
    }, 10000);
    const bool closed = waitUntil ([&] { return trob::host::lookAtFace (x.grab (viewArea()), kClosedHeight).holds(); }, 15000);
    const auto dragged = x.areaOf (topLevel);
    x.button (1, false);
    ASSERT_TRUE (widened) << "the manager resized the window from its corner: " << dragged.toString() << diagnostics();
    ASSERT_TRUE (closed) << "the section closed; the view is " << viewArea().toString() << diagnostics();

    // Once the window and the view have kept one size each for a while after the release.
    juce::Rectangle<int> window, view, previousWindow, previousView;
    int sameLooks = 0;
    waitUntil ([&]
    {
        window = x.areaOf (topLevel);
        view = viewArea();
        sameLooks = window == previousWindow && view == previousView ? sameLooks + 1 : 0;
        previousWindow = window;
        previousView = view;
        return sameLooks >= 100;
    }, 20000);
    SCOPED_TRACE ("the window held " + dragged.toString().toStdString() + " as the button was released, and is "
                  + window.toString().toStdString() + " with the view " + view.toString().toStdString());
    EXPECT_LE (std::abs (window.getWidth() - draggedWidth), 2) << "the window kept the width the user dragged it to";
    const auto beside = sizeOf (window) - sizeOf (view);
    EXPECT_EQ (beside, around) << "the view fills the window but for the host's menu bar: " << beside.toString()
                               << " beside it, not " << around.toString() << diagnostics();
    EXPECT_TRUE (trob::host::lookAtFace (x.grab (view), kClosedHeight).holds()) << "the whole face shows in the view";
    const double shown = std::min (static_cast<double> (view.getWidth()) / trob::host::kFaceDesignWidth,
                                   static_cast<double> (view.getHeight()) / kClosedHeight);
    EXPECT_TRUE (waitUntil ([&] { return std::abs (storedScale() - shown) < 0.003; }, 5000))
        << "the scale kept, " << storedScale() << ", is the one the face shows in " << view.toString() << ", " << shown;

    stopHost();
}

INSTANTIATE_TEST_SUITE_P (Hosts, Lv2HostFrameDrag,
                          ::testing::Values (HostCase { "jalv.gtk3", true }, HostCase { "jalv.qt5", true }),
                          trob::host::hostCaseName);

// A press on the view that the view does not see at once is no resize of the
// user's: a window manager that focuses a window on a click holds the press
// back until it has (Openbox does, on a busy machine for a while), here the
// test's own hold of the pointer. A press held so over the view while the
// section opens leaves the host's window following the face: it takes the
// closed face's size after the next close.
TEST_P (Lv2HostWindow, APressTheViewHasYetToSeeLeavesTheWindowFollowingTheFace)
{
    juce::Point<int> around;
    startHostOpenAtScaleOne (around);
    if (IsSkipped() || HasFatalFailure())
        return;

    // The window at the face's size at scale 1, the view showing all of it.
    const auto holdsTheFace = [&] (int faceHeight)
    {
        const juce::Point<int> face (trob::host::kFaceDesignWidth, faceHeight);
        return waitUntil ([&]
        {
            const auto area = viewArea();
            return sizeOf (area) == face && sizeOf (x.areaOf (topLevel)) == face + around
                   && trob::host::lookAtFace (x.grab (area), faceHeight).holds();
        }, 15000);
    };
    clickTheArrow (kOpenHeight);
    ASSERT_TRUE (holdsTheFace (kClosedHeight)) << "the first close: the window is " << x.areaOf (topLevel).toString()
                                               << diagnostics();

    // The open, and at once a press on the view held back from it for a while.
    clickTheArrow (kClosedHeight);
    ASSERT_TRUE (x.holdPointer (true)) << "the pointer could not be held";
    x.button (1, true);
    trob::window::pump (500);
    x.button (1, false);
    x.holdPointer (false);
    ASSERT_TRUE (holdsTheFace (kOpenHeight)) << "the open: the window is " << x.areaOf (topLevel).toString() << diagnostics();

    clickTheArrow (kOpenHeight);
    EXPECT_TRUE (holdsTheFace (kClosedHeight)) << "the close after the held press: the window is "
                                               << x.areaOf (topLevel).toString() << ", the view " << viewArea().toString()
                                               << diagnostics();
    stopHost();
}

// Under a window manager, after a click on TROB the host's own shortcuts
// still reach the host: a plain click on the FUZZ knob, a value typed into the
// percentage (it reaches the plug-in), another plain click on FUZZ, then the
// host's Ctrl+Q (File, Quit) quits it. Before it, the clipboard that the
// percentage's copy left with TROB is read once more: TROB answers from the
// same event loop that saw the click, so the click has been handled by then.
class Lv2HostKeys : public Lv2HostWindow
{
};

TEST_P (Lv2HostKeys, AfterAPlainClickOnAKnobTheHostsShortcutQuitsIt)
{
    juce::Rectangle<int> first;
    startHost (first);
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_EQ (first.getWidth(), trob::host::kFaceDesignWidth) << "opens at scale 1";
    const auto view = x.largestInnermost (topLevel);
    const auto fuzz = first.getPosition() + juce::Point<int> (84, 190);
    trob::host::DrivePercentage percentage { x, first.getPosition() + juce::Point<int> (350, 292) };

    x.clickAt (fuzz, 1);
    EXPECT_TRUE (percentage.type ({ "5", "0", "Return" })) << "the field opened after a click on FUZZ" << diagnostics();
    EXPECT_EQ (percentage.shown ("50"), "50") << diagnostics();

    x.clickAt (fuzz, 1);
    EXPECT_EQ (x.clipboardText (10000), "50") << "TROB answered after the click" << diagnostics();
    EXPECT_TRUE (waitUntil ([&] { return ! x.hasFocusWithin (view) && x.hasFocusWithin (topLevel); }, 5000))
        << "the keys went back to the host's window after the click";

    x.key ("Control_L", true);
    x.tap ({ "q" });
    x.key ("Control_L", false);
    EXPECT_TRUE (waitUntil ([&] { return ! host->isRunning(); }, 15000))
        << "the host did not quit on its Ctrl+Q after a click on TROB" << diagnostics();

    stopHost();
}

// (jalv.qt5 on the test's server acts on no key of its own, clicked or not.)
INSTANTIATE_TEST_SUITE_P (Hosts, Lv2HostKeys, ::testing::Values (HostCase { "jalv.gtk3", true }), trob::host::hostCaseName);

INSTANTIATE_TEST_SUITE_P (Hosts, Lv2HostBesideAPanel, ::testing::Values (HostCase { "jalv.gtk3", true }),
                          trob::host::hostCaseName);

INSTANTIATE_TEST_SUITE_P (Hosts, Lv2HostWindow, trob::host::everyHost(), trob::host::hostCaseName);
} // namespace

