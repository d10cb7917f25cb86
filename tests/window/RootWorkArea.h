// The desktop's work area as a window manager publishes it on the root
// window: _NET_WORKAREA (x, y, width and height for each desktop in turn) and
// _NET_CURRENT_DESKTOP. Set, read and removed on a connection of the test's
// own, so that a test on a bare server can stand in for a manager, and one
// under a manager can read what it published. Include it after JUCE's
// headers: Xlib's macros would rename names of theirs.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <optional>
#include <vector>

namespace trob::window
{
class RootWorkArea
{
public:
    RootWorkArea() : display (XOpenDisplay (nullptr)) {}
    ~RootWorkArea()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }
    RootWorkArea (const RootWorkArea&) = delete;
    RootWorkArea& operator= (const RootWorkArea&) = delete;

    bool isOpen() const noexcept { return display != nullptr; }

    // A property of the root, as given: a manager's own is CARDINAL, 32 bits
    // a value; other types and formats stand for a damaged one. Format 32
    // values go as longs, as Xlib takes them; 8 and 16 as the low bits of each.
    void set (const char* property, const std::vector<long>& values, Atom type = XA_CARDINAL, int format = 32)
    {
        if (display == nullptr)
            return;
        std::vector<unsigned char> bytes;
        std::vector<short> halves;
        const unsigned char* data = reinterpret_cast<const unsigned char*> (values.data());
        if (format == 8)
        {
            for (auto v : values)
                bytes.push_back (static_cast<unsigned char> (v));
            data = bytes.data();
        }
        else if (format == 16)
        {
            for (auto v : values)
                halves.push_back (static_cast<short> (v));
            data = reinterpret_cast<const unsigned char*> (halves.data());
        }
        XChangeProperty (display, DefaultRootWindow (display), XInternAtom (display, property, False), type, format,
                         PropModeReplace, data, static_cast<int> (values.size()));
        XSync (display, False);
    }

    void remove (const char* property)
    {
        if (display == nullptr)
            return;
        XDeleteProperty (display, DefaultRootWindow (display), XInternAtom (display, property, False));
        XSync (display, False);
    }

    // The current desktop's work area as the root tells it (the first
    // desktop's where no current one is told); none where it tells none.
    std::optional<juce::Rectangle<int>> current()
    {
        const auto desktop = cardinals ("_NET_CURRENT_DESKTOP");
        const auto areas = cardinals ("_NET_WORKAREA");
        const size_t at = desktop.size() == 1 ? static_cast<size_t> (desktop[0]) * 4 : 0;
        if (areas.size() < at + 4)
            return std::nullopt;
        return juce::Rectangle<int> (static_cast<int> (areas[at]), static_cast<int> (areas[at + 1]),
                                     static_cast<int> (areas[at + 2]), static_cast<int> (areas[at + 3]));
    }

private:
    std::vector<long> cardinals (const char* property)
    {
        std::vector<long> values;
        if (display == nullptr)
            return values;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty (display, DefaultRootWindow (display), XInternAtom (display, property, False), 0, 1024,
                                False, XA_CARDINAL, &type, &format, &count, &after, &data)
                == Success
            && type == XA_CARDINAL && format == 32 && data != nullptr)
            values.assign (reinterpret_cast<const long*> (data), reinterpret_cast<const long*> (data) + count);
        if (data != nullptr)
            XFree (data);
        return values;
    }

    Display* display;
};
} // namespace trob::window
