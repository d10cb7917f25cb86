// The plug-in's audio processor: the one object behind each plug-in instance,
// through which every host request (render, parameters, state, programs,
// buses, latency, tail, editor) reaches the program.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

class GainAudioProcessor : public juce::AudioProcessor,
                           public juce::AudioProcessorValueTreeState::Listener,
                           public juce::AsyncUpdater
{
public:
    GainAudioProcessor();
    ~GainAudioProcessor() override;

    // The 70 host-visible parameters in host order (defined in ParameterLayout.cpp).
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    // The user parameter IDs that the saved state and the preset store address
    // (defined in ParameterLayout.cpp); the same list on every call.
    static const juce::StringArray& userMacroIds();

    //==============================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void handleAsyncUpdate() override;

    //==============================================================================
    juce::AudioProcessorValueTreeState apvts;

    int activeSchemeIndex = 0;
    bool vfxEnabled = true;
    int vfxFrameHz = 0; // 0 = automatic, else 5 to 60
    int osOrder = 0;    // oversampling 1x to 16x

    float shiftStashFree = 64.0f;
    float shiftStashSync = 64.0f;
    bool shiftStashFreeSeen = false;
    bool shiftStashSyncSeen = false;
    std::atomic<bool> shiftSyncMode { false };
    std::atomic<bool> loadingFlag { false };

private:
    juce::AudioParameterBool* bypassParam = nullptr;
    std::atomic<float>* bypassHandle = nullptr;
    std::atomic<float>* shiftSyncHandle = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GainAudioProcessor)
};
