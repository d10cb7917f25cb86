// The window's bound on the screen, the displays' work areas, and what lies
// around the editor out to its window's outer edge (asked of the X server:
// the host's window and the window manager's frame are no components of ours).
#if defined (__linux__) || defined (__FreeBSD__) || defined (__NetBSD__) || defined (__OpenBSD__)
 #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1 // before JUCE's platform macros exist
#endif
#include "editor/desktop/ScreenBound.h"

#include "editor/desktop/XWindowsAround.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace trob
{
namespace
{
std::function<std::optional<juce::Rectangle<int>>()>& testSource()
{
    static std::function<std::optional<juce::Rectangle<int>>()> source;
    return source;
}
} // namespace

float largestScaleWithin (juce::Rectangle<int> area, juce::BorderSize<int> frame, int designWidth, int designHeight,
                          float minScale, float maxScale)
{
    const int roomWidth = area.getWidth() - frame.getLeftAndRight();
    const int roomHeight = area.getHeight() - frame.getTopAndBottom();
    if (roomWidth <= 0 || roomHeight <= 0 || designWidth <= 0 || designHeight <= 0)
        return minScale;
    float s = juce::jlimit (minScale, maxScale,
                            std::min (static_cast<float> (roomWidth) / static_cast<float> (designWidth),
                                      static_cast<float> (roomHeight) / static_cast<float> (designHeight)));
    // The quotient may land a hair above the pixel it stands for.
    auto fits = [&] (float scale)
    {
        return juce::roundToInt (static_cast<float> (designWidth) * scale) <= roomWidth
               && juce::roundToInt (static_cast<float> (designHeight) * scale) <= roomHeight;
    };
    while (s > minScale && ! fits (s))
        s = std::max (minScale, std::nextafter (s, 0.0f));
    return s;
}

std::optional<juce::Rectangle<int>> workAreaAround (juce::Rectangle<int> window,
                                                    const std::vector<juce::Rectangle<int>>& monitors,
                                                    std::optional<juce::Rectangle<int>> desktopWorkArea)
{
    const juce::Rectangle<int>* monitor = nullptr;
    juce::int64 mostHeld = 0;
    double nearest = std::numeric_limits<double>::max();
    for (const auto& m : monitors)
    {
        if (m.isEmpty())
            continue;
        if (monitor == nullptr && window.isEmpty())
            monitor = &m;
        if (window.isEmpty())
            continue;
        const auto held = m.getIntersection (window);
        const auto heldArea = static_cast<juce::int64> (held.getWidth()) * held.getHeight();
        const auto centre = window.getCentre().toDouble();
        const auto distance = m.toDouble().getConstrainedPoint (centre).getDistanceFrom (centre);
        if (heldArea > mostHeld || (mostHeld == 0 && distance < nearest))
            monitor = &m;
        mostHeld = std::max (mostHeld, heldArea);
        nearest = std::min (nearest, distance);
    }
    if (monitor == nullptr)
        return std::nullopt;
    if (desktopWorkArea)
    {
        const auto within = monitor->getIntersection (*desktopWorkArea);
        if (! within.isEmpty())
            return within;
    }
    return *monitor;
}

namespace
{
#if JUCE_LINUX || JUCE_BSD
// Beyond this a number a window manager tells about the screen is no place
// on it (and sums of two would overflow).
constexpr long kLargestCoordinate = 1L << 20;
// Desktops beyond this many are no desktop anyone switches between.
constexpr long kMostDesktops = 256;

// The 32-bit numbers (CARDINAL) a property of the root window holds, all of
// them, at most count; none where it is missing, of another type or format,
// or longer. Reading the root's properties names no window that may be gone,
// and asks for none by an offset past its end: the server answers no error.
std::vector<long> rootCardinals (::Display* display, const char* name, long count)
{
    std::vector<long> values;
    const auto atom = juce::XWindowSystemUtilities::Atoms::getIfExists (display, name);
    if (atom == None)
        return values;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    auto* x = juce::X11Symbols::getInstance();
    const juce::XWindowSystemUtilities::GetXProperty property (display, x->xRootWindow (display, x->xDefaultScreen (display)),
                                                               atom, 0, count, false, XA_CARDINAL);
    if (! property.success || property.actualType != XA_CARDINAL || property.actualFormat != 32
        || property.bytesLeft != 0)
        return values;
    // Xlib hands 32-bit items over as longs, sign-extended or not.
    const auto* items = reinterpret_cast<const long*> (property.data);
    for (unsigned long i = 0; i < property.numItems; ++i)
        values.push_back (static_cast<long> (static_cast<std::int32_t> (items[i])));
    return values;
}

// The work area the window manager tells for the current desktop (the first
// where it tells no current one), in the server's pixels; none where it
// tells none or tells it broken.
std::optional<juce::Rectangle<int>> desktopWorkArea()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return std::nullopt;
    const auto areas = rootCardinals (display, "_NET_WORKAREA", 4 * kMostDesktops);
    if (areas.empty() || areas.size() % 4 != 0)
        return std::nullopt;
    const auto current = rootCardinals (display, "_NET_CURRENT_DESKTOP", 1);
    const long desktop = current.size() == 1 ? current.front() : 0;
    if (desktop < 0 || static_cast<size_t> (desktop) >= areas.size() / 4)
        return std::nullopt;
    const auto* area = &areas[static_cast<size_t> (desktop) * 4];
    for (int i = 0; i < 4; ++i)
        if (std::abs (area[i]) > kLargestCoordinate)
            return std::nullopt;
    const juce::Rectangle<int> told (static_cast<int> (area[0]), static_cast<int> (area[1]), static_cast<int> (area[2]),
                                     static_cast<int> (area[3]));
    if (told.isEmpty())
        return std::nullopt;
    return told;
}
#endif
} // namespace

std::optional<juce::Rectangle<int>> workAreaFor (juce::Rectangle<int> onScreen)
{
    if (const auto& source = testSource())
        return source();
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* primary = displays.getPrimaryDisplay();
    std::vector<juce::Rectangle<int>> monitors;
#if JUCE_LINUX || JUCE_BSD
    // JUCE's user areas are its whole monitors here: the work area the
    // manager tells is taken in the server's pixels, and cut to the monitor.
    const auto inPixels = [&] (const juce::Displays::Display& d) { return displays.logicalToPhysical (d.totalArea, &d); };
    if (primary != nullptr)
        monitors.push_back (inPixels (*primary));
    for (const auto& d : displays.displays)
        if (&d != primary)
            monitors.push_back (inPixels (d));
    const auto window = onScreen.isEmpty() ? juce::Rectangle<int>() : displays.logicalToPhysical (onScreen);
    const auto area = workAreaAround (window, monitors, desktopWorkArea());
    if (! area)
        return std::nullopt;
    return displays.physicalToLogical (*area);
#else
    // Elsewhere the system tells each display's user area itself.
    if (primary != nullptr)
        monitors.push_back (primary->userArea);
    for (const auto& d : displays.displays)
        if (&d != primary)
            monitors.push_back (d.userArea);
    return workAreaAround (onScreen, monitors, std::nullopt);
#endif
}

namespace
{
juce::BorderSize<int> nonNegative (int top, int left, int bottom, int right)
{
    return { std::max (0, top), std::max (0, left), std::max (0, bottom), std::max (0, right) };
}

#if JUCE_LINUX || JUCE_BSD
XWindowsAround windowsAround (const juce::Component& c)
{
    auto* peer = c.getPeer();
    return XWindowsAround (peer != nullptr ? peer->getNativeHandle() : nullptr);
}

// The window manager's frame around the top-level window (_NET_FRAME_EXTENTS:
// left, right, top, bottom), none where it tells none.
juce::BorderSize<int> managersFrame (const XWindowsAround& windows)
{
    const auto extents = juce::XWindowSystemUtilities::Atoms::getIfExists (windows.display, "_NET_FRAME_EXTENTS");
    if (extents == None)
        return {};
    juce::XWindowSystemUtilities::ScopedXLock lock;
    const juce::XWindowSystemUtilities::GetXProperty property (windows.display, windows.top, extents, 0, 4, false,
                                                               XA_CARDINAL);
    if (! property.success || property.actualFormat != 32 || property.numItems != 4)
        return {};
    const auto* side = reinterpret_cast<const long*> (property.data);
    return nonNegative (static_cast<int> (side[2]), static_cast<int> (side[0]), static_cast<int> (side[3]),
                        static_cast<int> (side[1]));
}
#endif
} // namespace

juce::BorderSize<int> frameAroundOnScreen (const juce::Component& c)
{
    // A window of the component's own (the Standalone's): its border and
    // title bar, and whatever else it shows beside the component. Its own
    // numbers: they hold what was asked for at once, where the server's lag.
    auto frame = juce::BorderSize<int>();
    if (auto* window = c.findParentComponentOfClass<juce::ResizableWindow>())
    {
        frame = window->getContentComponentBorder();
        auto* content = window->getContentComponent();
        if (content != nullptr && content->isParentOf (&c))
        {
            const auto inside = content->getLocalArea (&c, c.getLocalBounds());
            frame = frame.addedTo (nonNegative (inside.getY(), inside.getX(), content->getHeight() - inside.getBottom(),
                                                content->getWidth() - inside.getRight()));
        }
    }
#if JUCE_LINUX || JUCE_BSD
    const auto windows = windowsAround (c);
    if (! windows.topIsViewable())
        return frame;
    auto outside = managersFrame (windows);
    if (windows.holder != 0)
    {
        // A host's window: what it shows beside the window that holds ours,
        // measured from that holder, which the host keeps laid out with its
        // window, as the component's own window may not be yet.
        const auto holder = windows.areaInTop (windows.holder);
        const auto top = windows.areaInTop (windows.top);
        if (holder.isEmpty() || ! windows.topIsMadeForHolder())
            return frame;
        outside = outside.addedTo (nonNegative (holder.getY(), holder.getX(), top.getHeight() - holder.getBottom(),
                                                top.getWidth() - holder.getRight()));
    }
    // The server counts physical pixels, the work area logical ones.
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (c.getScreenBounds());
    const double scale = display != nullptr && display->scale > 0.0 ? display->scale : 1.0;
    const auto logical = [scale] (int pixels) { return static_cast<int> (std::ceil (pixels / scale)); };
    frame = frame.addedTo (juce::BorderSize<int> { logical (outside.getTop()), logical (outside.getLeft()),
                                                   logical (outside.getBottom()), logical (outside.getRight()) });
#endif
    return frame;
}

bool windowIsOnScreen (const juce::Component& c)
{
#if JUCE_LINUX || JUCE_BSD
    const auto windows = windowsAround (c);
    return windows.topIsViewable() && windows.holderIsLaidOut();
#else
    return c.isShowing();
#endif
}

void ScreenBoundConstrainer::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                                          const juce::Rectangle<int>& limits, bool isStretchingTop,
                                          bool isStretchingLeft, bool isStretchingBottom, bool isStretchingRight)
{
    juce::ComponentBoundsConstrainer::checkBounds (bounds, previousBounds, limits, isStretchingTop, isStretchingLeft,
                                                   isStretchingBottom, isStretchingRight);
    const auto area = room ? room (previousBounds) : std::nullopt;
    if (! area)
        return;
    // The stretched edges stop at the area's, never below the smallest size.
    if (isStretchingRight)
        bounds.setRight (std::max (bounds.getX() + getMinimumWidth(), std::min (bounds.getRight(), area->getRight())));
    if (isStretchingBottom)
        bounds.setBottom (std::max (bounds.getY() + getMinimumHeight(), std::min (bounds.getBottom(), area->getBottom())));
    if (isStretchingLeft)
        bounds.setLeft (std::min (bounds.getRight() - getMinimumWidth(), std::max (bounds.getX(), area->getX())));
    if (isStretchingTop)
        bounds.setTop (std::min (bounds.getBottom() - getMinimumHeight(), std::max (bounds.getY(), area->getY())));
}

void setWorkAreaSourceForTesting (std::function<std::optional<juce::Rectangle<int>>()> source)
{
    testSource() = std::move (source);
}
} // namespace trob
