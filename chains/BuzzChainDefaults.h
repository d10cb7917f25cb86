// The fuzz chain's record types for its utility and erosion instances and the
// writers that put a record into the chain parameter tree. The tables of
// designed values live with the chain's applyPresetDefaults.
#pragma once

#include "chains/ChainWrite.h"

namespace trobdouble::buzz
{
namespace params
{
using UtilityParams = UtilitySettings; // the crossover is left alone

struct ErosionParams
{
    juce::int32 noiseBlend; // a flag: any value but 0 is full blend
    float freq;
    float amount;      // the module's 0..200 scale
    float filterWidth; // written x 40, so the module's range clamps all but the smallest
};
} // namespace params

void applyUtility (juce::AudioProcessorValueTreeState& tree, const juce::String& prefix, const params::UtilityParams& u);
void applyErosion (juce::AudioProcessorValueTreeState& tree, const juce::String& prefix, const params::ErosionParams& e);
} // namespace trobdouble::buzz
