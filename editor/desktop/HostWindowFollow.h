// The host's windows around the LV2 editor kept in step with it: the host's
// top-level window follows a size the editor gives itself, and the editor
// takes the size of a container the host holds it in when that is smaller.
// The LV2 wrapper owns one per editor and calls it (cmake/*lv2-client.patch).
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

#if JUCE_LINUX || JUCE_BSD
namespace trob
{
struct XWindowsAround;

// Hosts on GTK and Qt (jalv.gtk3, jalv.qt5) grow their window to hold a
// larger editor but never shrink it, so a smaller face sat centred in empty
// bands. When the editor changes its own size (the advanced section opens or
// closes), the host's top-level window takes the editor's new size plus what
// the host shows around it (menus, toolbars, a status bar), as a user's
// window manager would make it. Only a window made for the editor is touched
// (XWindowsAround::topIsMadeForHolder, and its container held the editor at
// the editor's size or smaller); an editor embedded in a larger window of
// the host's leaves that window alone. Under a window manager the window
// takes only sizes its minimum-size hint admits, and the host lowers that
// hint for a smaller editor on a later turn of its loop: the window is asked
// for the size once the hint admits it, and again on later turns until it
// has it, or until the user drags the window's frame (trob::userDragsTheFrame):
// the size the user gives the window is the one it keeps.
//
// A host may also hold the editor smaller than it asked for (Qt gives a new
// window at most two thirds of the screen's height, and jalv.qt5 keeps its
// container there) and tell it nothing, or tell it before the editor's own
// request for its size reached the server, which then leaves the editor
// reaching out of the container with its bottom cut off. So after each size
// the editor asks for, and from its first turns on, the container is looked
// at on later turns, while the window is not being followed and no press is
// held. Once the host has laid its window out and kept the container and
// the window at one size each for a few turns, the editor takes the
// container's size when that is smaller, as if the host had resized it.
//
// The host has laid its window out when the container lies inside the
// window (XWindowsAround::holderIsLaidOut: a status bar below it or a margin
// beside it may remain). What the host shows around the container is
// measured on the view's settled looks (before the first, at the editor's
// first size of its own), never while the host may still be laying out: a
// host lays out over several turns of its loop, the container and the window
// each in its turn, and what lies between them meanwhile is no part of the
// host's.
//
// Message thread only; sizes are the X server's pixels.
class HostWindowFollow : private juce::Timer
{
public:
    // ui: the component the wrapper shows in the host's container, on the
    // desktop; takeSize: the wrapper's own resize of it, as a host's.
    HostWindowFollow (juce::Component& ui, std::function<void (int width, int height)> takeSize);
    ~HostWindowFollow() override;

    // Around a size the editor gives itself: before the wrapper asks the host
    // for it (ui:resize) and resizes the ui's window, and after.
    void uiWillResizeItself();
    void uiResizedItself();

    // The container is looked at on the following turns (see above).
    void watchView();

    // Why these numbers: a turn is the follow's timer interval. The follow
    // ends as soon as the host's window has the size, so its bound is reached
    // only by a window that never gets it (a manager that refuses the size,
    // a hint the host never lowers); all it costs there is a request per turn,
    // while a bound too short leaves a slow host's window at its old size.
    // So the bound is generous, and counted in turns, not in time: on a
    // loaded machine the host's loop and the manager turn late as well, and
    // the follow gets as many of its own turns to see them as on an idle one
    // (100 turns are 3 s there). A frame drag holds the follow back for as
    // many turns after the editor's last size change (the rest of an
    // animation). The view is watched for as long, and a container counts
    // as kept once it has kept one size for 5 turns: a host that lays out in
    // steps (Qt) changes it on consecutive turns of its loop.
    static constexpr int kTurnMs = 30, kTurnsToFollow = 100, kTurnsToWatch = 100, kSettledTurns = 5;

private:
    void timerCallback() override;
    void followHost();
    void lookAtView();
    void keepTurning();
    void measureFrame (const XWindowsAround& windows);

    juce::Component& ui;
    std::function<void (int, int)> takeSize;

    // The host's window made for the editor and what it shows around the
    // editor, as last measured; the top-level window when the editor began
    // its change of size; the size the window is on its way to; for how many
    // more turns it is followed or left to the user who resized it.
    unsigned long hostWindow = 0, hostBeforeResize = 0;
    juce::Point<int> hostFrame, hostTarget;
    int hostTurnsLeft = 0;
    bool hostLeftToUser = false;
    // The container's and the window's sizes last seen, for how many turns it kept it, and for
    // how many more turns it is looked at.
    juce::Point<int> viewSeen, windowSeen;
    int viewSameTurns = 0, viewTurnsLeft = 0;

    JUCE_DECLARE_NON_COPYABLE (HostWindowFollow)
};
} // namespace trob
#endif
