// Turns a stored scheme name, or the scheme number older versions stored,
// back into an index of the scheme registry.
#pragma once

#include <juce_core/juce_core.h>

namespace trob
{

// The name older versions gave each scheme number: 0 RELAY, 1 NAUTICA, 2 HEAT,
// 3 VOID; empty for any other number.
juce::String legacySchemeName (int legacyIndex);

// The first scheme named like `name` (ignoring case); failing that the first
// named after the legacy number; failing that 0. Never negative.
int resolveScheme (const juce::String& name, int legacyIndex);

} // namespace trob
