// The TROB rack's designed settings and the TROB macro's mapping onto them.
// The tables are written into the chain parameter tree after construction,
// every preset load and every state restore; the mapping rewrites the rack's
// wet shares, amounts, output gain and EQ band gains from the TROB value.
#pragma once

#include "chains/ChainWrite.h"

#include <vector>

namespace trobdouble
{
namespace rack
{
// Writes the designed default of every rack parameter (including the two sets no module reads).
void applyPresetDefaults (juce::AudioProcessorValueTreeState& tree);

// The TROB value (0..127) as the mapping factor 0..1.
float macroFactor (float trobValue) noexcept;

// The mapping through the notifying setter, for the message thread.
void applyTrobMacro (juce::AudioProcessorValueTreeState& tree, float trobValue);

// The same mapping with every target resolved once, so the audio thread
// writes through kept pointers: no string building, lookups or locks.
class TrobMacroMap
{
public:
    void resolve (juce::AudioProcessorValueTreeState& tree);
    void apply (float trobValue) const noexcept;

private:
    struct Target
    {
        chainwrite::RealtimeParam param;
        float scale, factorScale; // plain value = scale * (f * factorScale)
    };
    std::vector<Target> targets;
};
} // namespace rack
} // namespace trobdouble
