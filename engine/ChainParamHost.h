// A silent processor whose only job is to own the chain parameter tree, so
// that the chains' internal parameters never reach the host, the saved state
// or a preset.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class ChainParamHost : public juce::AudioProcessor
{
public:
    ChainParamHost() : juce::AudioProcessor (BusesProperties()) {}

    const juce::String getName() const override { return "TROB chain params"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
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
