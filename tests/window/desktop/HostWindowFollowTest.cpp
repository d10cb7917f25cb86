// The host's window following the LV2 editor and the editor taking its
// container's size, in a plain X host that shows a menu bar above the editor's
// container and a status bar below it: the container lies inside the window
// without reaching its bottom edge. The follow and the view watch act there as
// they do in a host that shows a menu bar alone, and only once the host has
// laid the container out.
#include "window/WindowRig.h"

#include "editor/desktop/HostWindowFollow.h"

#include <gtest/gtest.h>

// After JUCE's headers: Xlib's macros would rename names of theirs.
#include <X11/Xlib.h>

namespace
{
using trob::window::WindowRig;

constexpr int kMenuBar = 25, kStatusBar = 22;

class HostWithAStatusBar : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (rig.input.isOpen()) << "needs an X display with XTEST (run under scripts/x-server.sh)";
        display = XOpenDisplay (nullptr);
        ASSERT_NE (display, nullptr) << "needs an X display (run under scripts/x-server.sh)";
    }

    void TearDown() override
    {
        follow.reset();
        ui.removeFromDesktop();
        if (top != 0)
            XDestroyWindow (display, top);
        if (display != nullptr)
            XCloseDisplay (display);
    }

    // The host's window as wide as the container, the menu bar above it and
    // the status bar below it; the editor's component inside the container,
    // at its own size.
    void open (juce::Point<int> container, juce::Point<int> uiSize)
    {
        top = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, static_cast<unsigned int> (container.x),
                                   static_cast<unsigned int> (kMenuBar + container.y + kStatusBar), 0, 0, 0);
        holder = XCreateSimpleWindow (display, top, 0, kMenuBar, static_cast<unsigned int> (container.x),
                                      static_cast<unsigned int> (container.y), 0, 0, 0);
        statusBar = XCreateSimpleWindow (display, top, 0, kMenuBar + container.y, static_cast<unsigned int> (container.x),
                                         kStatusBar, 0, 0, 0xffffff);
        XMapWindow (display, holder);
        XMapWindow (display, statusBar);
        XMapWindow (display, top);
        XSync (display, False);

        ui.setSize (uiSize.x, uiSize.y);
        ui.addToDesktop (0, reinterpret_cast<void*> (static_cast<juce::pointer_sized_uint> (holder)));
        ui.setVisible (true);
        follow = std::make_unique<trob::HostWindowFollow> (ui, [this] (int width, int height)
        {
            ++sizesTaken;
            ui.setSize (width, height);
        });
        ASSERT_TRUE (WindowRig::waitUntil ([&] { return sizeOf (ui.getWindowHandle()) == uiSize; }, 15000))
            << "the editor's window shows at its size";
    }

    juce::Point<int> sizeOf (void* nativeWindow) const
    {
        return sizeOf (static_cast<::Window> (reinterpret_cast<juce::pointer_sized_uint> (nativeWindow)));
    }
    juce::Point<int> sizeOf (::Window window) const
    {
        XSync (display, False);
        ::Window root = 0;
        int x = 0, y = 0;
        unsigned int width = 0, height = 0, border = 0, depth = 0;
        if (XGetGeometry (display, window, &root, &x, &y, &width, &height, &border, &depth) == 0)
            return {};
        return { static_cast<int> (width), static_cast<int> (height) };
    }

    WindowRig rig; // the message loop and JUCE's X connection, as every window test has them
    Display* display = nullptr;
    ::Window top = 0, holder = 0, statusBar = 0;
    juce::Component ui;
    std::unique_ptr<trob::HostWindowFollow> follow;
    int sizesTaken = 0;
};

TEST_F (HostWithAStatusBar, TheWindowShrinksToASmallerEditorWithBothBarsAroundIt)
{
    open ({ 700, 600 }, { 700, 600 });
    if (HasFatalFailure())
        return;

    // As the wrapper does from the editor's first turns on: the view is
    // watched, and what the host shows around it is seen once it has laid
    // its window out.
    follow->watchView();
    ASSERT_TRUE (WindowRig::waitForTimerTicks (2 * trob::HostWindowFollow::kSettledTurns + 2,
                                               trob::HostWindowFollow::kTurnMs));

    // The editor gives itself a smaller size, as the advanced section's
    // closing does; the host keeps its window (GTK and Qt grow one, never
    // shrink it).
    follow->uiWillResizeItself();
    ui.setSize (700, 320);
    follow->uiResizedItself();

    const juce::Point<int> expected (700, kMenuBar + 320 + kStatusBar);
    EXPECT_TRUE (WindowRig::waitUntil ([&] { return sizeOf (top) == expected; }, 5000))
        << "the host's window is " << sizeOf (top).toString() << ", not the editor's size with both bars, "
        << expected.toString();
}

TEST_F (HostWithAStatusBar, TheEditorTakesTheSizeOfAContainerHeldSmallerOnceTheHostHasLaidItOut)
{
    // jalv.qt5's way: the container smaller than the editor asked for, and
    // the editor told nothing.
    open ({ 700, 400 }, { 700, 600 });
    if (HasFatalFailure())
        return;

    // Laid out late: the container still reaches out of the host's window
    // below (GTK's first turns), and the view watch waits.
    XMoveWindow (display, holder, 0, kMenuBar + 40);
    XSync (display, False);
    follow->watchView();
    EXPECT_TRUE (WindowRig::waitForTimerTicks (2 * trob::HostWindowFollow::kSettledTurns,
                                               trob::HostWindowFollow::kTurnMs));
    EXPECT_EQ (sizesTaken, 0) << "the editor took the size of a container the host had not laid out";

    XMoveWindow (display, holder, 0, kMenuBar);
    XSync (display, False);
    EXPECT_TRUE (WindowRig::waitUntil ([&] { return sizeOf (ui.getWindowHandle()) == juce::Point<int> (700, 400); },
                                       5000))
        << "the editor is " << sizeOf (ui.getWindowHandle()).toString() << " in a container of 700 x 400";
    EXPECT_EQ (sizesTaken, 1);
}
} // namespace
