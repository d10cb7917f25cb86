// How large the window may be on the screen: the largest scale at which the
// face, with everything around it out to the window's outer edge, fits the
// display's work area. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <vector>

namespace trob
{
// The largest scale from minScale to maxScale at which a face of designWidth x
// designHeight units, drawn at roundToInt (units x scale) pixels, fits the
// area with the frame around it; minScale where not even that fits.
float largestScaleWithin (juce::Rectangle<int> area, juce::BorderSize<int> frame, int designWidth, int designHeight,
                          float minScale, float maxScale);

// The work area around a window: of the monitors (the primary first), the
// one that holds most of the window, the one nearest it where none holds any
// of it, the first where the window is empty (not on screen yet); and of
// that monitor, the part within the desktop's work area (the screen less its
// panels and docks, which a window manager tells over all monitors at once).
// The whole monitor where the desktop tells none, or none of it lies on that
// monitor. Empty monitors count for none; none when there is no other.
// Any one space of pixels.
std::optional<juce::Rectangle<int>> workAreaAround (juce::Rectangle<int> window,
                                                    const std::vector<juce::Rectangle<int>>& monitors,
                                                    std::optional<juce::Rectangle<int>> desktopWorkArea);

// The work area around the window at onScreen (workAreaAround), from the
// displays and, on X11, the work area the window manager tells for the
// current desktop on the root window (_NET_WORKAREA, _NET_CURRENT_DESKTOP),
// which JUCE leaves out of its displays' user areas; none when no display is
// known. A few short requests to the X server, so asked where a size is
// chosen (opening, a toggle of the section, a step of a drag), never on
// every frame of an animation.
std::optional<juce::Rectangle<int>> workAreaFor (juce::Rectangle<int> onScreen);

// What lies around a component out to the outer edge of the window it shows
// in: in a window of its own the window's border and title bar and what else
// it shows beside the component (a notice), and while the window is on
// screen the parts a host's window shows beside it (a menu bar) and the
// window manager's frame. A host's
// window counts only where it is made for the component (no wider than what
// holds the component): in a larger window the host places it, not the
// component.
juce::BorderSize<int> frameAroundOnScreen (const juce::Component& c);

// Whether the window the component shows in is on screen (mapped, with the
// window manager's frame around it where one manages it) and laid out: in a
// host's window, the window that holds the component's lies inside it.
bool windowIsOnScreen (const juce::Component& c);

// Where a frame drag of the editor's own window (the Standalone's corner)
// stops: the constrainer hands the editor's bounds on the screen to
// checkBounds then, and room gives the area they must stay within.
class ScreenBoundConstrainer : public juce::ComponentBoundsConstrainer
{
public:
    void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                      const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                      bool isStretchingBottom, bool isStretchingRight) override;

    // The area the editor's bounds stay within, given their previous place
    // (none: no bound beyond the size limits). Asked only when the previous
    // bounds are the editor's on the screen.
    std::function<std::optional<juce::Rectangle<int>> (juce::Rectangle<int> previous)> room;
};

// Replaces the displays for tests; an empty function restores them.
void setWorkAreaSourceForTesting (std::function<std::optional<juce::Rectangle<int>>()> source);
} // namespace trob
