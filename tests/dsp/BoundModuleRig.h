// A parameter tree holding one module's parameters under a prefix, with the
// module bound to it, so tests can set raw values and run blocks.
#pragma once

#include "ParamTree.h"
#include "dsp/Processor.h"

namespace trob::test
{
template <typename Module>
struct BoundModuleRig
{
    static constexpr const char* kPrefix = "m_";

    BoundModuleRig() : state (owner, nullptr, "Params", makeLayout()) { module.bind (state, kPrefix); }

    static juce::AudioProcessorValueTreeState::ParameterLayout makeLayout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        Module::addParams (layout, kPrefix);
        return layout;
    }

    // Writes the raw value the module reads at its next block.
    void set (const char* suffix, float value) { state.getRawParameterValue (juce::String (kPrefix) + suffix)->store (value); }

    void prepare (double rate, int block = 512, int channels = 2) { module.prepare ({ rate, block, channels }); }

    TreeOwner owner;
    juce::AudioProcessorValueTreeState state;
    Module module;
};
} // namespace trob::test
