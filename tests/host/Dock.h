// A panel along the screen's bottom edge, as most desktops show one (a
// taskbar): a window of type _NET_WM_WINDOW_TYPE_DOCK that reserves its
// height there (_NET_WM_STRUT_PARTIAL, and _NET_WM_STRUT for managers that
// read only that one). A window manager leaves it out of the work area it
// publishes on the root (_NET_WORKAREA). Made on a connection of the test's
// own and kept until the test ends. Include it after JUCE's headers: Xlib's
// macros would rename names of theirs.
#pragma once

#include "window/Pump.h"
#include "window/RootWorkArea.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace trob::host
{
class Dock
{
public:
    // Across the bottom of a screen of the given area, height pixels high.
    Dock (juce::Rectangle<int> screenArea, int heightInPixels)
        : display (XOpenDisplay (nullptr)), screen (screenArea), height (heightInPixels)
    {
        if (display == nullptr)
            return;
        const auto root = DefaultRootWindow (display);
        XSetWindowAttributes attributes {};
        attributes.background_pixel = BlackPixel (display, DefaultScreen (display));
        window = XCreateWindow (display, root, screen.getX(), screen.getBottom() - height,
                                static_cast<unsigned int> (screen.getWidth()), static_cast<unsigned int> (height), 0,
                                CopyFromParent, InputOutput, CopyFromParent, CWBackPixel, &attributes);
        const Atom dockType = XInternAtom (display, "_NET_WM_WINDOW_TYPE_DOCK", False);
        XChangeProperty (display, window, XInternAtom (display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                         PropModeReplace, reinterpret_cast<const unsigned char*> (&dockType), 1);
        // left, right, top, bottom, then where along each edge: the bottom
        // one over the screen's whole width.
        const long partial[12] = { 0, 0, 0, height, 0, 0, 0, 0, 0, 0, screen.getX(), screen.getRight() - 1 };
        XChangeProperty (display, window, XInternAtom (display, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32,
                         PropModeReplace, reinterpret_cast<const unsigned char*> (partial), 12);
        XChangeProperty (display, window, XInternAtom (display, "_NET_WM_STRUT", False), XA_CARDINAL, 32,
                         PropModeReplace, reinterpret_cast<const unsigned char*> (partial), 4);
        // Where it is asked to be: a manager places a window that tells no
        // place of its own (Openbox, in the screen's middle).
        XSizeHints hints {};
        hints.flags = USPosition | PPosition;
        hints.x = screen.getX();
        hints.y = screen.getBottom() - height;
        XSetWMNormalHints (display, window, &hints);
        XMapWindow (display, window);
        XSync (display, False);
    }

    ~Dock()
    {
        if (display == nullptr)
            return;
        if (window != 0)
            XDestroyWindow (display, window);
        XCloseDisplay (display);
    }

    Dock (const Dock&) = delete;
    Dock& operator= (const Dock&) = delete;

    // The screen less the dock.
    juce::Rectangle<int> workArea() const { return screen.withTrimmedBottom (height); }

    // True once the manager has published that work area on the root. A
    // manager that has only just announced itself may not take windows in
    // yet (Openbox then leaves one mapped unmanaged): mapped again until it does.
    bool waitUntilReserved()
    {
        if (display == nullptr || window == 0)
            return false;
        trob::window::RootWorkArea root;
        for (int attempt = 0; attempt < 5; ++attempt)
        {
            if (trob::window::waitUntil ([&] { return root.current() == std::optional<juce::Rectangle<int>> (workArea()); },
                                         3000))
                return true;
            XUnmapWindow (display, window);
            XSync (display, False);
            XMapWindow (display, window);
            XSync (display, False);
        }
        return false;
    }

private:
    Display* display;
    ::Window window = 0;
    juce::Rectangle<int> screen;
    int height;
};
} // namespace trob::host
