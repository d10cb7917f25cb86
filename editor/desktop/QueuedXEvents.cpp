// JUCE's Linux message loop sleeps on the X connection's socket and reads
// events only when the socket has data. Xlib reads that socket too whenever it
// waits for a reply (a pointer or geometry query, a sync) and keeps the events
// that came before the reply in a queue of its own; those then wait for the
// next event to reach the socket, which on an idle window may be never: the
// window grows and the face does not follow until the mouse moves. The
// editor's tick looks at that queue (a read of a counter, no call to the
// server) and hands what it holds to the loop's own X handler.
#if defined (__linux__) || defined (__FreeBSD__) || defined (__NetBSD__) || defined (__OpenBSD__)
 #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1 // before JUCE's platform macros exist
#endif
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/desktop/QueuedXEvents.h"

#if JUCE_LINUX || JUCE_BSD
 #include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif

void trob::dispatchQueuedXEvents()
{
#if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return;

    int connection = -1;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        auto* x = juce::X11Symbols::getInstance();
        if (x->xEventsQueued (display, QueuedAlready) <= 0)
            return;
        connection = x->xConnectionNumber (display);
    }
    // The handler takes the lock itself and reads until Xlib has nothing left.
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (connection);
#endif
}

void trob::dispatchXEventsUpToNow()
{
#if JUCE_LINUX || JUCE_BSD
    // The handlers may send requests of their own (a press takes the focus):
    // a few rounds see those answered too.
    for (int round = 0; round < 4; ++round)
    {
        auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
        auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
        if (display == nullptr)
            return;
        {
            juce::XWindowSystemUtilities::ScopedXLock lock;
            auto* x = juce::X11Symbols::getInstance();
            x->xSync (display, False);
            if (x->xEventsQueued (display, QueuedAlready) <= 0)
                return;
        }
        dispatchQueuedXEvents();
    }
#endif
}
