// How large the window may be on the screen: the largest scale at which the
// face, with the window's frame around it, fits the display's work area.
// Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace trob
{
// The largest scale from minScale to maxScale at which a face of designWidth x
// designHeight units, drawn at roundToInt (units x scale) pixels, fits the
// area with the frame around it; minScale where not even that fits.
float largestScaleWithin (juce::Rectangle<int> area, juce::BorderSize<int> frame, int designWidth, int designHeight,
                          float minScale, float maxScale);

// The work area (the user area: the screen less panels and docks) of the
// display that holds most of onScreen, or of the primary display when
// onScreen is empty; none when no display is known.
std::optional<juce::Rectangle<int>> workAreaFor (juce::Rectangle<int> onScreen);

// Replaces the displays for tests; an empty function restores them.
void setWorkAreaSourceForTesting (std::function<std::optional<juce::Rectangle<int>>()> source);
} // namespace trob
