// Band-limited overdrive: band-pass, tanh drive, tilt shelves, a peak
// compressor that tightens with the drive, makeup and dry/wet, optionally
// at twice the stream rate (dry path included).
#pragma once

#include "dsp/EnvelopeFollower.h"
#include "dsp/InputMemo.h"
#include "dsp/Oversampler.h"
#include "dsp/Processor.h"
#include "dsp/SVF.h"

#include <array>

namespace cvn::dsp
{
class Overdrive : public Processor, public TableModule<Overdrive>
{
public:
    enum Param : size_t
    {
        bpFreq, bpBw, driveParam, tone, dynamics, dryWet, numParams
    };

    struct ToneStage
    {
        SVF lowShelf, highShelf;
    };

    Overdrive() = default;
    ~Overdrive() override;


    void pullBlock();

    void prepare (const ProcessSpec& spec) override;
    void reset() override;
    void process (juce::AudioBuffer<float>& buffer) override;
    using Processor::process;

    std::array<SVF, 2> bandPass;
    std::array<ToneStage, 2> toneStage;
    std::array<EnvelopeFollower, 2> envelope;

    // Block values, rewritten by pullBlock when their controls move.
    float driveAmount = 0.0f;
    float driveGain = 1.0f;
    float dynamicsAmount = 0.0f;
    float ratio = 1.0f;
    float threshold = 1.0f;
    float makeupGain = 1.0f;

    // Owner-written before prepare: run everything at twice the stream rate.
    bool oversample2x = true;

private:
    void processSlice (juce::dsp::AudioBlock<float> block) noexcept;

    friend struct TableModule<Overdrive>; // bind reaches the handles
    std::array<ParamHandle, numParams> handles {};
    double sampleRate = 44100.0;
    double internalRate = 44100.0;
    LinearRamp mixRamp { 1.0f }, makeupRamp { 1.0f };
    // The controls the band-pass, the drive's values and the tone shelves were last worked out from.
    InputMemo<2> bandInputs, driveInputs;
    InputMemo<1> toneInputs;
    std::unique_ptr<Oversampler> oversampler;
    int oversamplerChannels = 0;
    juce::int32 maxBlockSize = 1024;
};
} // namespace cvn::dsp
