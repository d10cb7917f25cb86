// The window's bound on the screen and the displays' work areas.
#include "editor/ScreenBound.h"

#include <cmath>

namespace trob
{
namespace
{
// Works out how far the window may grow, in two independent steps: workAreaFor finds the usable
// area of a display, and largestScaleWithin, which keeps no state, fits the face into whatever
// area it is given. The only shared state is the static function here, written by
// setWorkAreaSourceForTesting and asked by workAreaFor before the real displays.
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
    // Also keeps the divisions below away from a zero design size.
    if (roomWidth <= 0 || roomHeight <= 0 || designWidth <= 0 || designHeight <= 0)
        return minScale;
    // The tighter direction decides: 1000 x 600 pixels of room for an 800 x 500 face gives 1.25
    // and 1.2, so 1.2.
    float s = juce::jlimit (minScale, maxScale,
                            std::min (static_cast<float> (roomWidth) / static_cast<float> (designWidth),
                                      static_cast<float> (roomHeight) / static_cast<float> (designHeight)));
    // The quotient may land a hair above the pixel it stands for.
    auto fits = [&] (float scale)
    {
        return juce::roundToInt (static_cast<float> (designWidth) * scale) <= roomWidth
               && juce::roundToInt (static_cast<float> (designHeight) * scale) <= roomHeight;
    };
    // Goes down one representable float at a time and stops at minScale, so the loop ends even
    // when nothing fits.
    while (s > minScale && ! fits (s))
        s = std::max (minScale, std::nextafter (s, 0.0f));
    return s;
}

std::optional<juce::Rectangle<int>> workAreaFor (juce::Rectangle<int> onScreen)
{
    // The replacement's answer is final: an empty result is passed on as no display known, not
    // looked up again.
    if (const auto& source = testSource())
        return source();
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* display = onScreen.isEmpty() ? displays.getPrimaryDisplay() : displays.getDisplayForRect (onScreen);
    if (display == nullptr || display->userArea.isEmpty())
        return std::nullopt;
    return display->userArea;
}

void setWorkAreaSourceForTesting (std::function<std::optional<juce::Rectangle<int>>()> source)
{
    testSource() = std::move (source);
}
} // namespace trob
