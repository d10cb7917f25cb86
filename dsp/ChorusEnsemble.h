// Modulated-delay module with three modes: a one- or two-voice chorus, a
// three-voice ensemble and a stereo pitch vibrato, followed by a high-pass,
// a tanh warmth stage and the dry/wet mix, optionally run at twice the rate.
#pragma once

#include "dsp/DelayLine.h"
#include "dsp/InputMemo.h"
#include "dsp/LFO.h"
#include "dsp/Oversampler.h"
#include "dsp/Processor.h"
#include "dsp/SVF.h"

#include <array>

namespace cvn::dsp
{

class ChorusEnsemble : public Processor, public TableModule<ChorusEnsemble>
{
public:
    enum Param : size_t
    {
        modeParam, rateParam, amountParam, hpEnableParam, hpFreqParam, outputParam, warmthParam, dryWetParam,
        widthParam, feedbackParam, fbInvertParam, delayAutoParam, delayMsParam, tapCountParam, offsetDegParam,
        shapeParam, numParams
    };

    enum Mode : juce::int32 { Chorus = 0, Ensemble = 1, Vibrato = 2 };

    ~ChorusEnsemble() override = default;


    void prepare (const ProcessSpec& spec) override;
    void reset() override;
    void process (juce::AudioBuffer<float>& buffer) override;
    using Processor::process;

    // process() in two halves, so the caller can run the high-pass beside another filter: beginBlock does
    // everything up to the high-pass and, for a block the stream-rate path takes in one slice, leaves the
    // high-pass pair in `held` unrun (else it runs the whole block); the caller runs it
    // (SVF::processHeldPairs), then endBlock finishes the block. The same result as process().
    void beginBlock (juce::AudioBuffer<float>& buffer, SVF::HeldPair& held);
    void endBlock (juce::AudioBuffer<float>& buffer);

    void pullBlock();
    void reinitLfoPhases();

    static constexpr int kChannels = 2;
    static constexpr int kVoices = 3;

    friend struct TableModule<ChorusEnsemble>; // bind reaches the handles
    // Raw parameter handles, in registration order.
    std::array<ParamHandle, numParams> handles {};

    DelayLine lines[kChannels][kVoices];
    LFO lfos[kChannels][kVoices];
    SVF highPass[kChannels];

    // Last wet samples before the high-pass; they feed the lines on the next sample.
    float feedbackState[kChannels] = { 0.0f, 0.0f };

    // The layout the oscillator phases were last set for; -1 forces a new layout.
    juce::int32 lastMode = -1;
    juce::int32 lastTapCount = -1;
    float lastOffsetDeg = -1.0f;

    // Block settings, read once per block.
    juce::int32 mode = Chorus;
    float rate = 1.0f;
    float amount = 0.5f;
    bool hpEnable = false;
    float hpFreq = 200.0f;
    float outputGain = 1.0f;
    // The controls outputGain, the oscillators' rate and the high-pass tuning were last worked out from.
    InputMemo<1> outputInput, rateInput, highPassInput;
    float warmth = 0.0f;
    float dryWet = 0.5f;
    float width = 100.0f;
    float feedback = 0.0f;
    bool fbInvert = false;
    bool delayAuto = true;
    float delayMs = 6.0f;
    juce::int32 tapCount = 2;
    float offsetDeg = 180.0f;
    float shape = 0.0f;

    double sampleRate = 44100.0;
    // The rate lines, oscillators and filters run at: twice sampleRate when oversampling.
    double workRate = 44100.0;

    // Owner-written before prepare(): run the whole path at twice the stream rate.
    bool oversample2x = true;
    std::unique_ptr<Oversampler> oversampler;
    juce::int32 maxBlockSize = 1024;

private:
    void processSlice (juce::AudioBuffer<float>& slice);
    void processWorkingBlock (float* left, float* right, int numSamples);
    void runWet (const float* left, const float* right, int numSamples);
    void finishWorkingBlock (float* left, float* right, int numSamples);
    template <int NumVoices>
    void runVoices (const float* left, const float* right, int numSamples, float centre, float depth, float fbGain,
                    float widthFactor);
    template <int NumVoices>
    bool runOpenVoices (const float* left, const float* right, int numSamples, float centre, float depth,
                        float widthFactor);
    void runVibrato (const float* left, const float* right, int numSamples, float centre, float depth);

    // Wet signal of the current slice at the working rate, sized in prepare.
    std::vector<float> wetBuffer[kChannels];
    int oversamplerChannels = 0;
    bool finishPending = false; // beginBlock held the high-pass: endBlock mixes the block
};

} // namespace cvn::dsp
