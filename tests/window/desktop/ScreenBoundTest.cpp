// The work area around a window as the X server's root tells it: what a
// window manager publishes there (a work area for each desktop and the
// current desktop), and what a broken or absent one leaves there, read on
// the program's own connection without an X error.
#include <gtest/gtest.h>

#if defined (__linux__) || defined (__FreeBSD__) || defined (__NetBSD__) || defined (__OpenBSD__)
 #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1 // before JUCE's platform macros exist
#endif
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/desktop/ScreenBound.h"
#include "window/XInput.h"

#include <functional>
#include <optional>
#include <vector>

// After JUCE's headers: Xlib's macros would rename names of theirs.
#include "window/RootWorkArea.h"

namespace
{
int xErrors = 0;
int countError (Display*, XErrorEvent*)
{
    ++xErrors;
    return 0;
}

// Every request sent on the program's own connection answered, and the
// errors among the answers counted.
int xErrorsOnTheProgramsConnection (const std::function<void()>& ask)
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    xErrors = 0;
    const auto previous = XSetErrorHandler (countError);
    ask();
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        XSync (display, False);
    }
    XSetErrorHandler (previous);
    return xErrors;
}

TEST (ScreenBoundOnX, TheWorkAreaIsTheCurrentDesktopsOnTheWindowsMonitorOrTheMonitor)
{
    trob::window::XInput input;
    ASSERT_TRUE (input.isOpen()) << "needs an X display with XTEST (run under scripts/x-server.sh)";
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    const auto screen = display->totalArea;
    ASSERT_EQ (screen.getPosition(), juce::Point<int>()) << "one monitor, at the screen's origin";
    const int w = screen.getWidth(), h = screen.getHeight();
    const juce::Rectangle<int> panels = screen.withTrimmedTop (30).withTrimmedBottom (48);

    constexpr long kNone = -1; // no such property on the root
    const struct
    {
        const char* what;
        std::vector<long> areas;
        long current;
        Atom type;
        int format;
        juce::Rectangle<int> expected;
    } cases[] = {
        { "no manager: no work area", {}, kNone, XA_CARDINAL, 32, screen },
        { "one desktop, a panel at the bottom", { 0, 0, w, h - 48 }, kNone, XA_CARDINAL, 32, screen.withTrimmedBottom (48) },
        { "the first desktop current", { 0, 0, w, h - 48, 0, 30, w, h - 78 }, 0, XA_CARDINAL, 32, screen.withTrimmedBottom (48) },
        { "the second desktop current", { 0, 0, w, h - 48, 0, 30, w, h - 78 }, 1, XA_CARDINAL, 32, panels },
        { "a work area reaching past the monitor", { -100, 0, w + 2000, h - 48 }, kNone, XA_CARDINAL, 32,
          screen.withTrimmedBottom (48) },
        { "a work area beside the monitor", { w + 10, 0, 800, 600 }, kNone, XA_CARDINAL, 32, screen },
        { "no width", { 0, 0, 0, h - 48 }, kNone, XA_CARDINAL, 32, screen },
        { "a height past any screen", { 0, 0, w, 0x7fffffff }, kNone, XA_CARDINAL, 32, screen },
        { "numbers whose sum overflows", { 0x7fffff00, 0, 0x7fffff00, h - 48 }, kNone, XA_CARDINAL, 32, screen },
        { "a current desktop beyond the list", { 0, 0, w, h - 48 }, 3, XA_CARDINAL, 32, screen },
        { "three numbers", { 0, 0, w }, kNone, XA_CARDINAL, 32, screen },
        { "six numbers", { 0, 0, w, h - 48, 0, 0 }, kNone, XA_CARDINAL, 32, screen },
        { "16-bit numbers", { 0, 0, w, h - 48 }, kNone, XA_CARDINAL, 16, screen },
        { "atoms, not numbers", { 0, 0, w, h - 48 }, kNone, XA_ATOM, 32, screen },
    };
    trob::window::RootWorkArea root;
    ASSERT_TRUE (root.isOpen());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (c.areas.empty())
            root.remove ("_NET_WORKAREA");
        else
            root.set ("_NET_WORKAREA", c.areas, c.type, c.format);
        if (c.current == kNone)
            root.remove ("_NET_CURRENT_DESKTOP");
        else
            root.set ("_NET_CURRENT_DESKTOP", { c.current });

        // A window on the monitor, and none yet (where a window first opens).
        for (const auto window : { juce::Rectangle<int> (200, 150, 700, 683), juce::Rectangle<int>() })
        {
            std::optional<juce::Rectangle<int>> found;
            EXPECT_EQ (xErrorsOnTheProgramsConnection ([&] { found = trob::workAreaFor (window); }), 0);
            ASSERT_TRUE (found.has_value());
            EXPECT_EQ (found->toString(), c.expected.toString()) << "for a window at " << window.toString();
        }
    }
    root.remove ("_NET_WORKAREA");
    root.remove ("_NET_CURRENT_DESKTOP");
}
} // namespace
