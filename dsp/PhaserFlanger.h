// Two-channel phaser, flanger and doubler: an all-pass stage chain or a short
// swept delay, averaged with the input, with feedback, warmth, wet inversion
// and an optional band below which the signal bypasses the effect.
#pragma once

#include "dsp/DelayLine.h"
#include "dsp/InputMemo.h"
#include "dsp/LFO.h"
#include "dsp/Processor.h"
#include "dsp/SVF.h"

#include <array>

namespace cvn::dsp
{
class PhaserFlanger : public cvn::Processor, public TableModule<PhaserFlanger>
{
public:
    static constexpr int kMaxStages = 84;

    enum Mode : juce::int32 { Phaser = 0, Flanger = 1, Doubler = 2 };

    enum Param : size_t
    {
        modeParam, amountParam, modFreqParam, modPhaseDegParam, centerFreqParam, spreadParam, notchesParam,
        flangerTimeParam, doublerTimeParam, feedbackParam, warmthParam, dryWetParam, invertWetParam,
        safeBassFreqParam, stageOrderParam, stageQParam, numParams
    };

    struct FirstOrderStage
    {
        float coeff = 0.0f;
        float x1 = 0.0f;
        float y1 = 0.0f;
    };

    // What pullBlock derives from the parameters for one block.
    struct Settings
    {
        juce::int32 mode = Flanger;
        float amount = 0.75f;
        float modFreq = 0.15f;
        float modPhaseDeg = 0.0f;
        float centerFreq = 400.0f;
        float spread = 0.35f;
        juce::int32 notches = 4;
        float flangerTime = 2.5f;
        float doublerTime = 80.0f;
        float feedback = 0.0f;
        float warmth = 0.0f;
        float dryWet = 1.0f;
        bool invertWet = false;
        float safeBassFreq = 0.0f;
        juce::int32 stageOrder = 1;
        float stageQ = 0.7071f;
    };

    PhaserFlanger() = default;
    ~PhaserFlanger() override = default;


    void pullBlock();

    void prepare (const cvn::ProcessSpec& spec) override;
    void reset() override;
    using cvn::Processor::process;
    void process (juce::AudioBuffer<float>& buffer) override;

    friend struct TableModule<PhaserFlanger>; // bind reaches the handles
    // Raw parameter handles, in registration order.
    std::array<ParamHandle, numParams> handles {};

    double sampleRate = 44100.0;

    FirstOrderStage firstOrderStages[2][kMaxStages] {};
    SVF secondOrderStages[2][kMaxStages];

    float bassState[2] { 0.0f, 0.0f };
    float bassCoeff = 0.0f;

    DelayLine delayLines[2];
    LFO lfos[2];
    // The controls bassCoeff ("safeBassFreq") and the oscillators' rate ("modFreq") were last worked out from.
    InputMemo<1> bassInput, rateInput;

    float feedbackState[2] { 0.0f, 0.0f };
    Settings settings;
    float lastModPhaseDeg = -1.0f;
    juce::int32 lastMode = Flanger;

private:
    // Per-block values shared by the sample loops.
    struct BlockGains
    {
        float dry, wet;
    };

    void runDelayPath (float* const* data, int numWritten, int numSamples, BlockGains gains) noexcept;
    bool runOpenDelayPath (float* const* data, int numWritten, int numSamples, BlockGains gains, float base,
                           float depth) noexcept;
    void runStagePath (float* const* data, int numWritten, int numSamples, BlockGains gains) noexcept;
    void tuneStages (int channel, int numStages, float frequencyScale) noexcept;

    // Octave spread of the stage layout around the centre, refreshed per block.
    std::array<float, kMaxStages> stageFactors {};
};
} // namespace cvn::dsp
