// Glow, bloom and shadow helpers (placeholder bodies until the face lands).
#include "editor/Glow.h"

namespace trob
{
void CachedShadow::draw (juce::Graphics&, const juce::Path&, juce::Colour, int, juce::Point<int>) {}
} // namespace trob
