// Drawn assets (placeholder bodies until the artwork lands).
#include "editor/DrawnAssets.h"

std::unique_ptr<juce::Drawable> makeKnobSvg (const cvn::ColorScheme&) { return nullptr; }

namespace trob
{
std::unique_ptr<juce::Drawable> makeBrandMark (const cvn::ColorScheme&, juce::Colour) { return nullptr; }
} // namespace trob
