// Two-channel feedback delay of up to 5 s per channel: linked or separate
// times, ping-pong feedback, a band-pass inside the loop, an LFO on time and
// filter, and an equal-power dry/wet mix.
#pragma once

#include "dsp/DelayLine.h"
#include "dsp/LFO.h"
#include "dsp/Processor.h"
#include "dsp/SVF.h"

#include <array>

namespace cvn::dsp
{

class Delay : public Processor, public TableModule<Delay>
{
public:
    enum Param : size_t
    {
        stereoLinkParam, timeLParam, timeRParam, feedbackParam, pingPongParam, filterOnParam, filterFreqParam,
        filterWidthParam, lfoRateParam, lfoShapeParam, lfoDelayAmtParam, lfoFiltAmtParam, smoothingParam,
        dryWetParam, numParams
    };

    ~Delay() override = default;


    void prepare (const ProcessSpec& spec) override;
    void reset() override;
    void process (juce::AudioBuffer<float>& buffer) override;
    using Processor::process;

    void pullBlock();

    static constexpr int kChannels = 2;

    friend struct TableModule<Delay>; // bind reaches the handles
    // Raw parameter handles, in registration order.
    std::array<ParamHandle, numParams> handles {};

    DelayLine lines[kChannels];
    SVF filters[kChannels];
    LFO lfos[kChannels];

    // Last wet samples after the filter; they feed the lines on the next sample.
    float feedbackState[kChannels] = { 0.0f, 0.0f };
    float targetDelay[kChannels] = { 0.0f, 0.0f };

    // Block settings, read once per block.
    float feedback = 0.0f;
    bool pingPong = false;
    bool filterOn = false;
    float filterFreq = 1000.0f;
    float filterWidth = 1.0f;
    float filterQ = 1.4142135f;
    float lfoDelayAmt = 0.0f;
    float lfoFiltAmt = 0.0f;
    juce::int32 smoothing = 0; // 1 means "Jump"; both choices move the read position at the next block
    float dryWet = 0.5f;
    float dryGain = 0.70710683f;
    float wetGain = 0.70710683f;

    double sampleRate = 44100.0;

private:
    template <bool FilterOn>
    void run (float* left, float* right, int numSamples);
    bool runOpen (float* left, float* right, int numSamples);
};

} // namespace cvn::dsp
