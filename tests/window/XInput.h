// Real input for the window tests: pointer and key events sent through the X
// server's XTEST extension, so they reach the windows the way a user's do
// (focus, grabs, popup windows and all), and what the screen shows, read back
// from the server. Every call waits until the server has taken the event; the
// caller pumps the message loop to let the windows see it.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace trob::window
{
class XInput
{
public:
    XInput();
    ~XInput();

    // False when there is no display or the server lacks XTEST.
    bool isOpen() const noexcept { return display != nullptr; }

    // Positions are physical screen pixels.
    void moveTo (juce::Point<int> screenPos);
    void button (int number, bool down);
    // A key by its X keysym name ("Return", "Escape", "a", "minus").
    void key (const char* keysymName, bool down);
    // Each key pressed and released in turn.
    void tap (std::initializer_list<const char*> keysymNames);
    // Clicks with the first button at a point (two clicks: a double-click),
    // pumping this process's message loop in between.
    void clickAt (juce::Point<int> screenPos, int clicks);
    // Takes every press and release of the pointer for this process, or lets
    // them go again: as a window manager holds a click back from the window
    // under the pointer until it has focused that window. False when the
    // server refused.
    bool holdPointer (bool hold);
    // Gives the native window the keyboard focus, as a window manager would on a click.
    void focus (void* nativeWindow);
    // Whether the server shows the native window (mapped, and its parents too):
    // only then do input and focus reach it.
    bool isViewable (void* nativeWindow);
    // The screen's pixels in an area (physical pixels), as the server composed them.
    juce::Image grab (juce::Rectangle<int> screenArea);

    // Another process's top-level window by its title (0 if none is mapped;
    // under a window manager, the window inside the manager's frame), its
    // area on screen, and a close request as a window manager sends it.
    unsigned long findTopLevel (const juce::String& title);
    // The same by the id of the process that made it (_NET_WM_PID, which GTK,
    // Qt and JUCE set).
    unsigned long findTopLevelOf (int processId);
    // The largest viewable window inside a window, at any depth, that holds no
    // window of its own (0 if none): in a host's window, the plug-in's view.
    unsigned long largestInnermost (unsigned long window);
    // The window a window sits in (0 for the root or none).
    unsigned long parentOf (unsigned long window);
    juce::Rectangle<int> areaOf (unsigned long window);
    void resize (unsigned long window, int width, int height);
    // Both in one request, as a window manager places and sizes a window.
    void setArea (unsigned long window, juce::Rectangle<int> area);
    void requestClose (unsigned long window);
    // Whether the keyboard focus is on the window or a window inside it.
    bool hasFocusWithin (unsigned long window);
    // The viewable windows the window manager does not frame (popup menus,
    // tooltips) of at least the given size.
    int popupsShown (int minimumSize);
    // What the clipboard's owner hands over as text; empty when nobody owns
    // it or no answer came in time.
    juce::String clipboardText (int timeoutMs);

    XInput (const XInput&) = delete;
    XInput& operator= (const XInput&) = delete;

private:
    unsigned long findTopLevelWhere (const std::function<bool (unsigned long)>& matches);

    void* display = nullptr;
};

// Whether two grabbed areas show the same pixels.
inline bool sameImages (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// How many different colours a grabbed area shows (every other pixel of every
// other row), up to a limit: a painted face has many, an unpainted window one.
inline int coloursIn (const juce::Image& image, int limit = 64)
{
    juce::SortedSet<juce::uint32> seen;
    for (int y = 0; y < image.getHeight() && seen.size() < limit; y += 2)
        for (int x = 0; x < image.getWidth() && seen.size() < limit; x += 2)
            seen.add (image.getPixelAt (x, y).getARGB());
    return seen.size();
}
} // namespace trob::window
