#include "window/XInput.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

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
} // namespace

XInput::XInput()
{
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
    display = d;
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

void XInput::key (const char* keysymName, bool down)
{
    if (display == nullptr)
        return;
    const KeySym sym = XStringToKeysym (keysymName);
    if (sym == NoSymbol)
        return;
    const KeyCode code = XKeysymToKeycode (asDisplay (display), sym);
    if (code == 0)
        return;
    XTestFakeKeyEvent (asDisplay (display), code, down ? True : False, CurrentTime);
    XSync (asDisplay (display), False);
}

void XInput::focus (void* nativeWindow)
{
    if (display == nullptr || nativeWindow == nullptr)
        return;
    XSetInputFocus (asDisplay (display), static_cast<::Window> (reinterpret_cast<juce::pointer_sized_uint> (nativeWindow)),
                    RevertToParent, CurrentTime);
    XSync (asDisplay (display), False);
}

juce::Image XInput::grab (juce::Rectangle<int> area)
{
    if (display == nullptr || area.isEmpty())
        return {};
    auto* d = asDisplay (display);
    XImage* shot = XGetImage (d, DefaultRootWindow (d), area.getX(), area.getY(), static_cast<unsigned int> (area.getWidth()),
                              static_cast<unsigned int> (area.getHeight()), AllPlanes, ZPixmap);
    if (shot == nullptr)
        return {};
    juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
        {
            const auto pixel = XGetPixel (shot, x, y);
            image.setPixelAt (x, y, juce::Colour (static_cast<juce::uint8> ((pixel >> 16) & 0xff),
                                                  static_cast<juce::uint8> ((pixel >> 8) & 0xff),
                                                  static_cast<juce::uint8> (pixel & 0xff)));
        }
    XDestroyImage (shot);
    return image;
}
} // namespace trob::window
