/*
 * Walks up the X server's window tree from a native window to find the top-level window around it,
 * then answers questions about the place, size and size hints of those windows. The constructor
 * fills own, top and holder once; later queries work on these handles but ask the server for
 * current geometry. The members take JUCE's display lock around their requests, while the two free
 * functions leave locking to their caller. A failed request shows up as 0, an empty area or a
 * permissive answer, not as an error.
 */
#if defined (__linux__) || defined (__FreeBSD__) || defined (__NetBSD__) || defined (__OpenBSD__)
 #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1 // before JUCE's platform macros exist
#endif
#include "editor/desktop/XWindowsAround.h"

#if JUCE_LINUX || JUCE_BSD
namespace trob
{
bool isViewableOn (::Display* display, ::Window window)
{
    XWindowAttributes attributes {};
    return juce::X11Symbols::getInstance()->xGetWindowAttributes (display, window, &attributes) != 0
           && attributes.map_state == IsViewable;
}

bool isManagedOn (::Display* display, ::Window window)
{
    // Looks the atom up without creating it: if no client has interned WM_STATE, no window can
    // carry it, so None already means unmanaged.
    const auto wmState = juce::XWindowSystemUtilities::Atoms::getIfExists (display, "WM_STATE");
    return wmState != None
           && juce::XWindowSystemUtilities::GetXProperty (display, window, wmState, 0, 1, false, AnyPropertyType).success;
}

XWindowsAround::XWindowsAround (void* nativeWindow)
{
    // Takes an existing window system or none, so asking about a window does not start one.
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr || nativeWindow == nullptr)
        return;
    own = (::Window) (juce::pointer_sized_uint) nativeWindow;
    const auto isManaged = [this] (::Window window)
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        return isManagedOn (display, window);
    };
    top = own;
    // Climbs until top is managed or has no parent below the root. With ours inside host H inside
    // the manager's frame F, top becomes H; H carries WM_STATE, so the loop ends before F.
    for (auto above = parentOf (own); above != 0 && ! isManaged (top); above = parentOf (above))
        top = above;
    holder = top != own ? parentOf (own) : 0;
}

::Window XWindowsAround::parentOf (::Window window) const
{
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    auto* x = juce::X11Symbols::getInstance();
    if (window == 0 || x->xQueryTree (display, window, &root, &parent, &children, &count) == 0)
        return 0;
    // Xlib allocates the child list even though just the parent is wanted, and the caller has to
    // free it.
    if (children != nullptr)
        x->xFree (children);
    // Reporting the root as 0 is what ends the constructor's climb.
    return parent == root ? 0 : parent;
}

juce::Rectangle<int> XWindowsAround::areaInTop (::Window window) const
{
    ::Window root = 0, child = 0;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    if (window == 0)
        return {};
    juce::XWindowSystemUtilities::ScopedXLock lock;
    auto* xs = juce::X11Symbols::getInstance();
    if (xs->xGetGeometry (display, window, &root, &x, &y, &width, &height, &border, &depth) == 0)
        return {};
    // xGetGeometry gives a position relative to the window's parent, so it is replaced here by one
    // relative to top; top itself sits at its own origin.
    if (window != top)
        xs->xTranslateCoordinates (display, window, top, 0, 0, &x, &y, &child);
    else
        x = y = 0;
    return { x, y, static_cast<int> (width), static_cast<int> (height) };
}

juce::Point<int> XWindowsAround::sizeOf (::Window window) const
{
    const auto area = areaInTop (window);
    return { area.getWidth(), area.getHeight() };
}

bool XWindowsAround::holderIsLaidOut() const
{
    if (holder == 0)
        return true;
    const auto area = areaInTop (holder);
    // A holder of 800 by 570 at (0, 30) fits a top of 800 by 600, since 30 + 570 = 600; at (0, 31)
    // it would not.
    return ! area.isEmpty() && areaInTop (top).contains (area);
}

bool XWindowsAround::topIsMadeForHolder() const
{
    if (holder == 0)
        return false;
    const auto width = sizeOf (holder).x;
    return width > 0 && width == sizeOf (top).x;
}

bool XWindowsAround::admitsSize (::Window window, juce::Point<int> size) const
{
    // The hints' fields: the flags, four unused ones, then the minimum and
    // the maximum width and height.
    juce::XWindowSystemUtilities::ScopedXLock lock;
    const juce::XWindowSystemUtilities::GetXProperty hints (display, window, XA_WM_NORMAL_HINTS, 0, 9, false,
                                                            XA_WM_SIZE_HINTS);
    if (! hints.success || hints.actualFormat != 32 || hints.numItems < 9)
        return true;
    // Xlib hands over 32-bit format properties as an array of long, even where long has 64 bits,
    // so the fields must be read as long.
    const auto* field = reinterpret_cast<const long*> (hints.data);
    if ((field[0] & PMinSize) != 0 && (size.x < field[5] || size.y < field[6]))
        return false;
    return (field[0] & PMaxSize) == 0 || (size.x <= field[7] && size.y <= field[8]);
}

bool XWindowsAround::isViewable (::Window window) const
{
    juce::XWindowSystemUtilities::ScopedXLock lock;
    return isViewableOn (display, window);
}
} // namespace trob
#endif
