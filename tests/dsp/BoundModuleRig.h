// A parameter tree holding one module's parameters under a prefix, with the
// module bound to it, so tests can set raw values and run blocks.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "dsp/Processor.h"

namespace trob::test
{
// The smallest processor that can own a parameter tree.
class TreeOwner : public juce::AudioProcessor
{
public:
    TreeOwner() : juce::AudioProcessor (BusesProperties()) {}
    const juce::String getName() const override { return "tree owner"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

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
