// The host's window following the LV2 editor's size, and the editor taking
// the size of the host's container: the turns, the user's frame drag and the
// X requests (through JUCE's connection and its lock, as XWindowsAround).
#if defined (__linux__) || defined (__FreeBSD__) || defined (__NetBSD__) || defined (__OpenBSD__)
 #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1 // before JUCE's platform macros exist
#endif
#include "editor/desktop/HostWindowFollow.h"

#include "editor/desktop/FrameDrag.h"
#include "editor/desktop/XWindowsAround.h"

#if JUCE_LINUX || JUCE_BSD
namespace trob
{
namespace
{
bool anyPressIsDragging() { return juce::Desktop::getInstance().getNumDraggingMouseSources() > 0; }

// The host's window made for the editor: as wide as the container, which
// held the editor at the editor's size or smaller.
bool isMadeForTheUi (const XWindowsAround& windows)
{
    if (windows.hostWindow() == 0 || ! windows.topIsMadeForHolder())
        return false;
    const auto ui = windows.sizeOf (windows.own);
    const auto container = windows.sizeOf (windows.holder);
    return container.x > 0 && container.y > 0 && container.x <= ui.x && container.y <= ui.y;
}

// Asks the window for the target size when its size hints admit it. False
// once the window has that size (or there is nothing to follow), true while
// it has not.
bool askForSize (const XWindowsAround& windows, ::Window top, juce::Point<int> target)
{
    if (windows.display == nullptr || top == 0 || target.x <= 0 || target.y <= 0)
        return false;
    const auto size = windows.sizeOf (top);
    if (size == juce::Point<int>() || size == target)
        return false;
    if (windows.admitsSize (top, target))
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        auto* x = juce::X11Symbols::getInstance();
        x->xResizeWindow (windows.display, top, static_cast<unsigned int> (target.x), static_cast<unsigned int> (target.y));
        x->xFlush (windows.display);
    }
    return true;
}
} // namespace

HostWindowFollow::HostWindowFollow (juce::Component& uiToFollow, std::function<void (int, int)> takeSizeFn)
    : ui (uiToFollow), takeSize (std::move (takeSizeFn))
{
}

HostWindowFollow::~HostWindowFollow() { stopTimer(); }

void HostWindowFollow::uiWillResizeItself()
{
    const XWindowsAround windows (ui.getWindowHandle());
    hostBeforeResize = windows.hostWindow();
    // Measured on the view's settled looks, and only where none has been
    // yet (the editor fits itself to the screen before the host has been
    // seen to settle) as the host has it now: a size the editor gives itself
    // while the host still lays out an earlier one (an animation's frames,
    // or the frame after the follow got the window to its size) finds the
    // container and the window differing by more than what the host shows.
    if (hostWindow == 0)
        measureFrame (windows);
}

void HostWindowFollow::measureFrame (const XWindowsAround& windows)
{
    if (isMadeForTheUi (windows) && windows.holderIsLaidOut())
    {
        hostWindow = windows.top;
        hostFrame = windows.sizeOf (windows.top) - windows.sizeOf (windows.holder);
    }
}

void HostWindowFollow::uiResizedItself()
{
    if (hostBeforeResize != 0 && hostBeforeResize == hostWindow)
    {
        const XWindowsAround windows (ui.getWindowHandle());
        hostTarget = windows.sizeOf (windows.own) + hostFrame;
        hostTurnsLeft = kTurnsToFollow;
        followHost();
    }
    watchView();
}

void HostWindowFollow::watchView()
{
    viewTurnsLeft = kTurnsToWatch;
    viewSameTurns = 0;
    viewSeen = windowSeen = {};
    keepTurning();
}

void HostWindowFollow::followHost()
{
    // The user's drag of the window's frame (trob::userDragsTheFrame): the
    // size the user gives the window is the one it keeps, so the follow ends
    // there, and the editor's size changes still under way leave the window
    // alone until they have stopped for the follow's turns; the view then
    // takes what the host makes of the window.
    if (! hostLeftToUser && userDragsTheFrame (ui))
        hostLeftToUser = true;

    if (hostLeftToUser)
    {
        if (--hostTurnsLeft <= 0)
            hostLeftToUser = false;
    }
    else if (! (askForSize (XWindowsAround (ui.getWindowHandle()), static_cast<::Window> (hostWindow), hostTarget)
                && --hostTurnsLeft > 0))
    {
        hostTurnsLeft = 0;
    }
    hostTurnsLeft = juce::jmax (0, hostTurnsLeft);
    keepTurning();
}

void HostWindowFollow::lookAtView()
{
    const XWindowsAround windows (ui.getWindowHandle());
    if (windows.holder == 0)
    {
        viewTurnsLeft = 0;
        return;
    }

    const auto size = windows.sizeOf (windows.holder);
    const auto window = windows.sizeOf (windows.top);
    viewSameTurns = size == viewSeen && window == windowSeen ? viewSameTurns + 1 : 0;
    viewSeen = size;
    windowSeen = window;
    const auto following = hostTurnsLeft > 0 && ! hostLeftToUser;

    // Only a container the host has laid out in its window counts: inside
    // it, and with the window at one size and the container at one for a few
    // turns. After the host's window took a new size, or the editor asked the
    // host for one, the host lays out on later turns of its loop, the
    // container first or the window first, and on a busy machine one kept
    // its old size for longer than the turns above: the editor then took the
    // container's old size (and the host's window grew back to hold it), or
    // what the host seemed to show around the editor was the difference
    // between a new size and an old one (and the window followed to a size
    // far from the editor's).
    if (viewSameTurns < kSettledTurns || following || anyPressIsDragging() || ! windows.isViewable (windows.holder)
        || size.x <= 0 || size.y <= 0 || ! windows.holderIsLaidOut())
    {
        --viewTurnsLeft;
        return;
    }
    viewTurnsLeft = 0;

    // What the host shows around the editor, kept for the sizes the editor
    // gives itself later.
    measureFrame (windows);

    // Only a container that holds the editor smaller than it is cuts the
    // face; one that holds it larger is a host that grows its window for an
    // editor but never shrinks it, which the follow deals with.
    const auto uiSize = windows.sizeOf (windows.own);
    if (size.x < uiSize.x || size.y < uiSize.y)
        takeSize (size.x, size.y);
}

void HostWindowFollow::keepTurning()
{
    if (hostTurnsLeft <= 0 && viewTurnsLeft <= 0)
        stopTimer();
    else if (! isTimerRunning())
        startTimer (kTurnMs);
}

void HostWindowFollow::timerCallback()
{
    if (hostTurnsLeft > 0)
        followHost();
    if (viewTurnsLeft > 0)
        lookAtView();
    keepTurning();
}
} // namespace trob
#endif
