// Channel tool: per-channel phase, DC blocker, routing, stereo width or
// mid/side balance, mono, balance, gain and mute, and a bass-mono stage that
// folds everything below a crossover to mono while the highs keep their image.
#pragma once

#include "dsp/InputMemo.h"
#include "dsp/Processor.h"

#include <array>

namespace cvn::dsp
{

class Utility : public Processor, public TableModule<Utility>, public PrefixedIds
{
public:
    enum ChannelMode { Stereo = 0, Left, Right, Swap };

    enum Param : size_t
    {
        phaseLParam, phaseRParam, channelModeParam, widthParam, midSideModeParam, midSideParam, monoParam,
        bassMonoParam, bassMonoFreqParam, bassMonoAuditionParam, gainParam, balanceParam, muteParam, dcParam,
        numParams
    };

    void pullBlock();

    void prepare (const ProcessSpec& spec) override;
    void reset() override;
    void process (juce::AudioBuffer<float>& buffer) override;
    using Processor::process;

private:
    struct Switches
    {
        bool dc, phaseL, phaseR, midSideMode, mono, audition, bassMono;
        int channelMode;
    };

    void processChannels (float* left, float* right, int numSamples, const Switches& sw) noexcept;
    void processStereoFast (float* left, float* right, int numSamples) noexcept;
    void processSteadyStereo (float* left, float* right, int numSamples, const Switches& sw) noexcept;
    void applyBassMono (juce::AudioBuffer<float>& buffer, int numSamples, bool audition) noexcept;
    void applyBassMonoChunk (juce::AudioBuffer<float>& buffer, int start, int numSamples, bool audition) noexcept;

    friend struct TableModule<Utility>; // bind reaches the handles
    // Raw parameter handles, in registration order.
    std::array<ParamHandle, numParams> handles {};

    double sampleRate = 44100.0;
    juce::dsp::LinkwitzRileyFilter<float> crossoverLow, crossoverHigh;
    juce::AudioBuffer<float> scratch;
    float dcState[4] {}; // previous input L, R; previous output L, R
    float dcCoeff = 0.99935f;

    LinearRamp gainRamp { 1.0f }, widthRamp { 1.0f }, midSideRamp { 0.0f }, balanceRamp { 0.0f },
        bassMonoFreqRamp { 120.0f };
    float appliedCrossoverHz = 120.0f;
    // The "gain" control the gain ramp's target was last worked out from, and that target.
    InputMemo<1> gainInput;
    float gainTarget = 1.0f;
};

} // namespace cvn::dsp
