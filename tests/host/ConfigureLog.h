// Every size and place a top-level window takes, as the X server reports
// them (ConfigureNotify) to a connection of the test's own: on a bare server
// each one the window's owner asked for, under a manager each one the
// manager gave its frame. Include it after JUCE's headers: Xlib's macros
// would rename names of theirs.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

#include <vector>

namespace trob::host
{
struct ConfigureLog
{
    explicit ConfigureLog (unsigned long w) : display (XOpenDisplay (nullptr)), window (w)
    {
        if (display != nullptr)
        {
            XSelectInput (display, window, StructureNotifyMask);
            XSync (display, False);
        }
    }
    ~ConfigureLog()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }
    ConfigureLog (const ConfigureLog&) = delete;
    ConfigureLog& operator= (const ConfigureLog&) = delete;

    // Takes in what the server sent so far.
    void read()
    {
        while (display != nullptr && XPending (display) > 0)
        {
            XEvent event {};
            XNextEvent (display, &event);
            if (event.type == ConfigureNotify && event.xconfigure.window == window)
                areas.emplace_back (event.xconfigure.x, event.xconfigure.y, event.xconfigure.width, event.xconfigure.height);
        }
    }

    Display* display;
    unsigned long window;
    std::vector<juce::Rectangle<int>> areas;
};
} // namespace trob::host
