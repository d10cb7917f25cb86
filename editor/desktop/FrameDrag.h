// Whether the user drags the frame of the window a face of ours shows in: the
// window manager's frame around it, or a border of the window's own (the
// Standalone's). The editor keeps the size such a drag gives as the user's
// choice, and the host window's follow leaves the window to the user while it
// lasts; both ask here, so that they agree on every press.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace trob
{
// face: the component that shows the face (the editor, or the LV2 wrapper's
// component that holds it). Message thread only.
//
// A press this process has seen is a drag of the frame when it began on a
// component of the face's window outside the face (a border of the window's
// own); one on the face is the face's own, one in another window of ours (a
// menu) is nobody's frame. A press this process has not seen yet is asked of
// the server: off the face it is on a frame (the window manager's); over the
// face it is the face's, the one the face is about to receive (a window
// manager that focuses a window on a click holds the press back until it
// has, a busy one for many turns), unless Alt or Super is held: the keys a
// window manager moves and resizes a window with from anywhere inside it
// (Openbox's Alt and a button), a press the face never receives. Shift and
// Ctrl are the face's own (a finer drag of a knob, the curve's bands).
bool userDragsTheFrame (const juce::Component& face);
} // namespace trob
