/*
 * Fakes pointer and key input, and inspects the windows on the screen, over an X connection
 * separate from the one JUCE uses. If the server cannot be opened or lacks XTEST, the connection
 * stays null and the methods send nothing and give empty results. Requests that change something
 * end in XSync, so the server has handled them on return, but the window concerned reacts only
 * when its own event loop runs. The window searches and walks share one tree query, which
 * tolerates windows that vanish in between.
 */
#include "window/XInput.h"

#include "window/Pump.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <vector>

namespace trob::window
{
namespace
{
Display* asDisplay (void* d) { return static_cast<Display*> (d); }

// Outside a JUCE application nobody installs an X error handler, and Xlib's
// default one ends the process at the first protocol error, such as a window
// property JUCE sets for a window manager that this bare server lacks. Hosts
// install their own; so do the tests.
int ignoreXError (Display*, XErrorEvent*) { return 0; }

// A window's place in the tree: its parent (None for the root) and its
// children, bottom to top; found is false if the window is gone.
struct TreePlace
{
    bool found = false;
    ::Window parent = None;
    std::vector<::Window> children;
};

// A window that is gone yields an empty child list and no parent, so the loops built on this
// simply end there.
TreePlace placeOf (Display* d, ::Window window)
{
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    TreePlace place;
    if (XQueryTree (d, window, &root, &parent, &children, &count) == 0)
        return place;
    place.found = true;
    place.parent = parent;
    if (children != nullptr)
    {
        // Copied so that Xlib's array can be freed here, whatever the caller does with the list,
        // recursion included.
        place.children.assign (children, children + count);
        XFree (children);
    }
    return place;
}
} // namespace

XInput::XInput()
{
    // The handler holds for the whole process, not for one connection. The queries below rely on
    // it too: asking about a window that has just closed then returns a failure value instead of
    // ending the process.
    XSetErrorHandler (ignoreXError);
    auto* d = XOpenDisplay (nullptr);
    if (d == nullptr)
        return;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (! XTestQueryExtension (d, &eventBase, &errorBase, &major, &minor))
    {
        XCloseDisplay (d);
        return;
    }
    // Stored only after XTEST is known to be there, so a non-null display means that input can be
    // faked.
    display = d;
    // The server repeats a key held past its repeat delay; on a busy machine
    // the release of a typed key can come that late, and "50" would arrive as
    // "555...". Typed input here is every key once.
    XAutoRepeatOff (d);

    XSync (d, False);
}

XInput::~XInput()
{
    if (display != nullptr)
        XCloseDisplay (asDisplay (display));
}

void XInput::moveTo (juce::Point<int> p)
{
    if (display == nullptr)
        return;
    // Screen -1 is the one the pointer is on; the position is in physical pixels of its root.
    XTestFakeMotionEvent (asDisplay (display), -1, p.x, p.y, CurrentTime);
    XSync (asDisplay (display), False);
}

void XInput::button (int number, bool down)
{
    if (display == nullptr)
        return;
    XTestFakeButtonEvent (asDisplay (display), static_cast<unsigned int> (number), down ? True : False, CurrentTime);
    XSync (asDisplay (display), False);
}

// Takes the pointer for this connection, so that other clients stop getting its events until it is
// let go. False means that the server refused, for instance because another client, such as an
// open menu, already holds it. Letting go reports true.
bool XInput::holdPointer (bool hold)
{
    if (display == nullptr)
        return false;
    auto* d = asDisplay (display);
    bool held = true;
    if (hold)
        held = XGrabPointer (d, DefaultRootWindow (d), False, ButtonPressMask | ButtonReleaseMask, GrabModeAsync,
                             GrabModeAsync, None, None, CurrentTime)
               == GrabSuccess;
    else
        XUngrabPointer (d, CurrentTime);
    XSync (d, False);
    return held;
}

void XInput::key (const char* keysymName, bool down)
{
    if (display == nullptr)
        return;
    const KeySym sym = XStringToKeysym (keysymName);
    if (sym == NoSymbol)
        return;
    // A key code names a physical key, not a character: "a" and "A" usually give the same one, so
    // the caller has to hold Shift_L for a capital. A symbol that the keyboard map lacks gives 0
    // and is skipped.
    const KeyCode code = XKeysymToKeycode (asDisplay (display), sym);
    if (code == 0)
        return;
    XTestFakeKeyEvent (asDisplay (display), code, down ? True : False, CurrentTime);
    XSync (asDisplay (display), False);
}

// Each key is released before the next goes down, so the names make a sequence and not a chord.
// The message loop is not run here; a window of this process sees the keys at its next turn.
void XInput::tap (std::initializer_list<const char*> keysymNames)
{
    for (const auto* name : keysymNames)
    {
        key (name, true);
        key (name, false);
    }
}

// Runs the message loop between the steps, so that a window of this process can follow the pointer
// before the press and see the button held. With two clicks the presses are at least about 60 ms
// apart.
void XInput::clickAt (juce::Point<int> screenPos, int clicks)
{
    moveTo (screenPos);
    pump (50);
    for (int click = 0; click < clicks; ++click)
    {
        button (1, true);
        pump (30);
        button (1, false);
        pump (30);
    }
}

void XInput::focus (void* nativeWindow)
{
    if (display == nullptr || nativeWindow == nullptr)
        return;
    // The native handle is the X window's number carried in a pointer. The server refuses focus to
    // a window that is not viewable, and the error handler swallows that refusal, so wait for
    // isViewable first.
    XSetInputFocus (asDisplay (display), static_cast<::Window> (reinterpret_cast<juce::pointer_sized_uint> (nativeWindow)),
                    RevertToParent, CurrentTime);
    XSync (asDisplay (display), False);
}

// Viewable is stricter than mapped: each ancestor must be mapped too, so a window inside a hidden
// frame does not count.
bool XInput::isViewable (void* nativeWindow)
{
    if (display == nullptr || nativeWindow == nullptr)
        return false;
    XWindowAttributes attributes {};
    const auto window = static_cast<::Window> (reinterpret_cast<juce::pointer_sized_uint> (nativeWindow));
    return XGetWindowAttributes (asDisplay (display), window, &attributes) != 0 && attributes.map_state == IsViewable;
}

juce::Image XInput::grab (juce::Rectangle<int> area)
{
    if (display == nullptr || area.isEmpty())
        return {};
    auto* d = asDisplay (display);
    // Read from the root, so the picture holds whatever is on the screen there, including other
    // windows on top. An area reaching past the root's edge is refused by the server and gives a
    // null image.
    XImage* shot = XGetImage (d, DefaultRootWindow (d), area.getX(), area.getY(), static_cast<unsigned int> (area.getWidth()),
                              static_cast<unsigned int> (area.getHeight()), AllPlanes, ZPixmap);
    if (shot == nullptr)
        return {};
    juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
    {
        // Written through the bitmap, not pixel by pixel: a host window's
        // grab is a million pixels, looked at on every turn of a wait.
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
            {
                // Takes red from bits 16 to 23, green from 8 to 15 and blue from 0 to 7: 0x336699
                // becomes 0x33, 0x66 and 0x99. The screen's visual must use that layout.
                const auto pixel = XGetPixel (shot, x, y);
                auto* rgb = reinterpret_cast<juce::PixelRGB*> (pixels.getPixelPointer (x, y));
                rgb->setARGB (0xff, static_cast<juce::uint8> ((pixel >> 16) & 0xff),
                              static_cast<juce::uint8> ((pixel >> 8) & 0xff), static_cast<juce::uint8> (pixel & 0xff));
            }
    }
    XDestroyImage (shot);
    return image;
}

// Tries each viewable child of the root, then that child's own children, and goes no deeper. On a
// bare server the first step finds the window itself. Siblings come bottom to top, so of several
// matches the lowest in the stack wins; 0 means none.
unsigned long XInput::findTopLevelWhere (const std::function<bool (unsigned long)>& matches)
{
    if (display == nullptr)
        return 0;
    auto* d = asDisplay (display);
    const auto viewable = [d] (::Window window)
    {
        XWindowAttributes attributes {};
        return XGetWindowAttributes (d, window, &attributes) != 0 && attributes.map_state == IsViewable;
    };
    // A window manager puts each top-level window into a frame of its own,
    // one of the root's children.
    for (const auto child : placeOf (d, DefaultRootWindow (d)).children)
    {
        if (! viewable (child))
            continue;
        if (matches (child))
            return child;
        for (const auto framed : placeOf (d, child).children)
            if (viewable (framed) && matches (framed))
                return framed;
    }
    return 0;
}

unsigned long XInput::findTopLevel (const juce::String& title)
{
    return findTopLevelWhere ([&] (unsigned long window)
    {
        // The name as set, whatever its encoding's type (JUCE sets UTF-8).
        XTextProperty name {};
        bool same = false;
        if (XGetWMName (asDisplay (display), window, &name) != 0 && name.value != nullptr)
        {
            // The length comes from the property, and the whole title must match, not a part of
            // it.
            same = title == juce::String::fromUTF8 (reinterpret_cast<const char*> (name.value), static_cast<int> (name.nitems));
            XFree (name.value);
        }
        return same;
    });
}

unsigned long XInput::findTopLevelOf (int processId)
{
    auto* d = asDisplay (display);
    // Asks for the atom without creating it. If no client has ever used the name, no window can
    // carry the property, and the search is skipped.
    const auto pidAtom = display != nullptr ? XInternAtom (d, "_NET_WM_PID", True) : None;
    if (pidAtom == None)
        return 0;
    return findTopLevelWhere ([&] (unsigned long window)
    {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        bool same = false;
        if (XGetWindowProperty (d, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) == Success
            && data != nullptr)
        {
            // Xlib hands over 32-bit items as longs, which are 8 bytes wide on 64-bit Linux, so
            // the value is read as an unsigned long and not as an int.
            same = format == 32 && items == 1 && *reinterpret_cast<const unsigned long*> (data) == static_cast<unsigned long> (processId);
            XFree (data);
        }
        return same;
    });
}

// Descends through viewable children to the windows that have none of their own, and returns the
// largest of those by area. With leaves of 800 by 600 and 300 by 200, 480000 beats 60000. A window
// without viewable children gives 0, which the caller one level up takes to mean that the child
// itself is the leaf.
unsigned long XInput::largestInnermost (unsigned long window)
{
    if (display == nullptr || window == 0)
        return 0;
    auto* d = asDisplay (display);
    unsigned long best = 0;
    // Starts below zero so that even a leaf with an empty area is taken; on a tie the first one
    // found stays.
    long bestArea = -1;
    for (const auto child : placeOf (d, window).children)
    {
        XWindowAttributes attributes {};
        if (XGetWindowAttributes (d, child, &attributes) == 0 || attributes.map_state != IsViewable)
            continue;
        auto inner = largestInnermost (child);
        if (inner == 0)
            inner = child;
        const auto area = areaOf (inner);
        if (static_cast<long> (area.getWidth()) * area.getHeight() > bestArea)
        {
            best = inner;
            bestArea = static_cast<long> (area.getWidth()) * area.getHeight();
        }
    }
    return best;
}

unsigned long XInput::parentOf (unsigned long window)
{
    if (display == nullptr || window == 0)
        return 0;
    auto* d = asDisplay (display);
    const auto parent = placeOf (d, window).parent;
    // The root is reported as 0, so a frame or an unframed window has no parent here. A window
    // that is gone gives 0 as well.
    return parent == DefaultRootWindow (d) ? 0 : parent;
}

juce::Rectangle<int> XInput::areaOf (unsigned long window)
{
    if (display == nullptr || window == 0)
        return {};
    auto* d = asDisplay (display);
    XWindowAttributes attributes {};
    if (XGetWindowAttributes (d, window, &attributes) == 0)
        return {};
    int x = 0, y = 0;
    ::Window child = 0;
    // The attributes give a position relative to the parent, so the origin is translated to the
    // root. Without borders, a window at (4, 24) in a frame at (100, 50) is reported at (104, 74).
    XTranslateCoordinates (d, window, DefaultRootWindow (d), 0, 0, &x, &y, &child);
    return { x, y, attributes.width, attributes.height };
}

void XInput::resize (unsigned long window, int width, int height)
{
    if (display == nullptr || window == 0)
        return;
    // A window manager may intercept this for a top-level window and choose another size, so read
    // areaOf afterwards rather than assume the size given.
    XResizeWindow (asDisplay (display), window, static_cast<unsigned int> (width), static_cast<unsigned int> (height));
    XSync (asDisplay (display), False);
}

void XInput::setArea (unsigned long window, juce::Rectangle<int> area)
{
    if (display == nullptr || window == 0)
        return;
    // The position is relative to the window's parent, while areaOf reports root coordinates; the
    // two agree only where the parent's origin is the root's.
    XMoveResizeWindow (asDisplay (display), window, area.getX(), area.getY(),
                       static_cast<unsigned int> (area.getWidth()), static_cast<unsigned int> (area.getHeight()));
    XSync (asDisplay (display), False);
}

// Asks as a window manager's close button does: the window stays until its owner acts on the
// message, so the caller has to wait for it to go.
void XInput::requestClose (unsigned long window)
{
    if (display == nullptr || window == 0)
        return;
    auto* d = asDisplay (display);
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long> (XInternAtom (d, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    XSendEvent (d, window, False, NoEventMask, &event);
    XSync (d, False);
}

bool XInput::hasFocusWithin (unsigned long window)
{
    if (display == nullptr || window == 0)
        return false;
    ::Window focused = None;
    int revert = 0;
    XGetInputFocus (asDisplay (display), &focused, &revert);
    // Climbs from the focused window towards the root, so focus on a nested child counts for its
    // top-level window. None and PointerRoot are not windows and end the walk.
    for (auto w = focused; w != None && w != PointerRoot; w = placeOf (asDisplay (display), w).parent)
        if (w == window)
            return true;
    return false;
}

int XInput::popupsShown (int minimumSize)
{
    if (display == nullptr)
        return 0;
    auto* d = asDisplay (display);
    int shown = 0;
    for (const auto w : placeOf (d, DefaultRootWindow (d)).children)
    {
        XWindowAttributes a {};
        // Override-redirect marks windows that a manager leaves unframed, such as menus and
        // tooltips, so they are found directly under the root. Both sides must reach the minimum:
        // with 20, a window of 200 by 8 is not counted.
        if (XGetWindowAttributes (d, w, &a) != 0 && a.map_state == IsViewable && a.override_redirect
            && a.width >= minimumSize && a.height >= minimumSize)
            ++shown;
    }
    return shown;
}

juce::String XInput::clipboardText (int timeoutMs)
{
    if (display == nullptr)
        return {};
    auto* d = asDisplay (display);
    // The answer needs a window to be delivered to; this one is never mapped, so nothing appears
    // on the screen.
    const ::Window requestor = XCreateSimpleWindow (d, DefaultRootWindow (d), 0, 0, 1, 1, 0, 0, 0);
    const Atom property = XInternAtom (d, "TROB_TEST_CLIPBOARD", False);
    XConvertSelection (d, XInternAtom (d, "CLIPBOARD", False), XInternAtom (d, "UTF8_STRING", False), property,
                       requestor, CurrentTime);
    XSync (d, False);

    // The owner answers from its own event loop: a SelectionNotify, always
    // sent to the requestor, with the text in the property or none.
    juce::String text;
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    for (bool answered = false; ! answered && juce::Time::getMillisecondCounter() < deadline;)
    {
        XEvent event;
        if (XCheckTypedWindowEvent (d, requestor, SelectionNotify, &event) == False)
        {
            // Sleeps without running the message loop, so a clipboard owner that answers from this
            // same thread cannot reply during the wait, and the text stays empty.
            juce::Thread::sleep (5);
            continue;
        }
        answered = true;
        // No owner, or one that cannot supply UTF-8. Leaving the loop rather than the function
        // still destroys the window below.
        if (event.xselection.property == None)
            break;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // The length is counted in 4-byte units, so at most 16384 bytes are read. A reply that is
        // not in bytes, such as the announcement of a transfer in pieces, leaves the text empty.
        if (XGetWindowProperty (d, requestor, property, 0, 4096, True, AnyPropertyType, &type, &format, &count, &after,
                                &data)
                == Success
            && data != nullptr && format == 8)
            text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), static_cast<int> (count));
        if (data != nullptr)
            XFree (data);
    }
    XDestroyWindow (d, requestor);
    XSync (d, False);
    return text;
}
} // namespace trob::window
