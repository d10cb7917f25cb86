// The X windows around a window of ours, as the X server has them (a host's
// window and the window manager's frame are no components of ours): the
// window that holds ours and the top-level window a window manager manages
// (it carries WM_STATE; without a manager, the outermost below the root).
// Asked through JUCE's connection and its lock; message thread only. Linux
// and BSD: include it with JUCE_GUI_BASICS_INCLUDE_XHEADERS set before
// JUCE's headers, as its users do.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX || JUCE_BSD
namespace trob
{
// Two questions about any window, for callers that hold JUCE's display lock
// already (XWindowsAround's own members take it): whether it is mapped with
// its parents, and whether a window manager manages it (it carries WM_STATE).
bool isViewableOn (::Display* display, ::Window window);
bool isManagedOn (::Display* display, ::Window window);

struct XWindowsAround
{
    // Of a native window (a peer's handle); nothing is found without one or
    // without a display.
    explicit XWindowsAround (void* nativeWindow);

    ::Display* display = nullptr;
    // 0 where there is none: holder and top are 0, or top is own, when ours
    // is a top-level window itself.
    ::Window own = 0, holder = 0, top = 0;

    // The host's window around ours; 0 when ours is a top-level window itself.
    ::Window hostWindow() const noexcept { return top != own ? top : 0; }

    // 0 for the root, or when the server cannot tell.
    ::Window parentOf (::Window window) const;
    // A window's place in the top-level window and its size, in the server's pixels.
    juce::Rectangle<int> areaInTop (::Window window) const;
    // A window's size in the server's pixels; 0 by 0 when the server cannot tell.
    juce::Point<int> sizeOf (::Window window) const;
    // Whether the window that holds ours lies inside the top-level window (or
    // there is none): a host lays it out there on a later turn of its loop
    // than the one that maps the window (GTK leaves it outside until then).
    // Inside, not flush with an edge: a host may show a status bar below it
    // or a margin beside it.
    bool holderIsLaidOut() const;
    // Whether the top-level window is one made for the window that holds ours:
    // as wide as it, whatever the host shows above or below. A wider one is a
    // host's window that ours sits in among other things, which the host
    // places and sizes, not we.
    bool topIsMadeForHolder() const;
    // Whether the window's minimum and maximum size hints (WM_NORMAL_HINTS)
    // admit the size; true where it sets none.
    bool admitsSize (::Window window, juce::Point<int> size) const;
    // Mapped, and its parents too.
    bool isViewable (::Window window) const;
    bool topIsViewable() const { return top != 0 && isViewable (top); }
};
} // namespace trob
#endif
