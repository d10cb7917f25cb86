// Waveshaping distortion: DC blocker, optional colour emphasis, one of eight
// transfer curves, de-emphasis, output gain and post clip, with the wet path
// optionally oversampled and the dry path delayed to line up with it.
#pragma once

#include "dsp/DCBlocker.h"
#include "dsp/DelayLine.h"
#include "dsp/InputMemo.h"
#include "dsp/Oversampler.h"
#include "dsp/WholeSampleDelay.h"
#include "dsp/Processor.h"
#include "dsp/SVF2.h"

#include <array>

namespace cvn::dsp
{
class Saturator : public Processor, public TableModule<Saturator>
{
public:
    enum Param : size_t
    {
        drive, curve, output, dryWet, postClip, colorOn, amtLo, amtHi, colorFreq, colorWidth, bassThresh,
        wsDrive, wsCurve, wsDepth, wsLinear, wsDamp, wsPeriod, numParams
    };

    enum Curve : juce::int32
    {
        analogClip, softSine, medium, hard, sinoidFold, digitalClip, waveshaper, bassShaper
    };

    Saturator() = default;
    ~Saturator() override;


    void pullBlock();

    void prepare (const ProcessSpec& spec) override;
    void reset() override;
    void process (juce::AudioBuffer<float>& buffer) override;
    using Processor::process;

    // Owner-written before prepare: the wet path runs at 2^osOrder times the stream rate.
    juce::int32 osOrder = 0;

    // Read by tests and owners that want to know how far the dry path lags.
    int getDryDelaySamples() const noexcept { return osLatency; }
    // The output lags the input by the oversampler's delay, topped up to a whole sample, whatever the mix.
    int latencySamples() const override { return osLatency; }

    // Block settings, rewritten by every pullBlock.
    juce::int32 curveIndex = softSine;
    juce::int32 postClipIndex = 0;
    bool colorEnabled = false;
    float bassThreshGain = 1.0f;
    float waveDrive = 1.0f, waveCurve = 0.0f, waveDepth = 0.0f, waveLinear = 0.0f, waveDamp = 0.0f, wavePeriod = 0.0f;
    float softSineGain = 1.0f, softSineScale = 1.0f;

private:
    // InPlace: a stereo pair the oversampler has already run through the DC blockers, worked on in the block.
    template <int CurveIndex, bool Stereo, bool InPlace>
    void runWetChain (float* left, float* right, int numSamples) noexcept;
    template <bool Stereo, bool InPlace>
    void runWetChainForCurve (float* left, float* right, int numSamples) noexcept;
    void processSlice (juce::dsp::AudioBlock<float> block) noexcept;
    // out = wet out + dry (the dry input through the line, held back by dryDelaySamples), the line kept going.
    void mixDelayedDry (LinearDelayLine& line, float* out, const float* dry, int numSamples) const noexcept;

    // The colour filters' tuning the bound settings ask for at the wet path's rate.
    struct ColourTuning
    {
        float freq, q, lo, hi;
    };
    // The raw controls the tuning follows from: "colorFreq", "colorWidth", "amtLo" and "amtHi", in that order.
    using ColourControls = std::array<float, 4>;
    ColourControls readColourControls() const noexcept;
    ColourTuning colourTuning (const ColourControls& colour) const noexcept;
    // The controls the colour filters' tuning and the gains were last worked out from (prepare forgets them).
    InputMemo<4> colourInputs;
    InputMemo<3> gainInputs;
    float driveGainTarget = 1.0f, outputGainTarget = 1.0f;

    friend struct TableModule<Saturator>; // bind reaches the handles
    std::array<ParamHandle, numParams> handles {};
    double sampleRate = 44100.0;
    std::unique_ptr<Oversampler> oversampler;
    int oversamplerChannels = 0;
    // The oversampler's filters delay by a fraction of a sample; the wet path is topped up to
    // osLatency, the whole delay the dry path gets, so the mix never combs.
    WholeSampleDelay wetTopUp;
    juce::int32 maxBlockSize = 1024;
    double internalRate = 44100.0;

    std::array<DCBlocker, 2> dcBlock;
    SVF2 preShelf, preBell, postShelf, postBell;
    LinearRamp driveRamp { 1.0f }, outputRamp { 1.0f }, mixRamp { 1.0f };
    std::array<LinearDelayLine, 2> dryDelay;
    float dryDelaySamples = 0.0f;
    float wetGain = 1.0f, dryGain = 0.0f;
    juce::int32 osLatency = 0;

    // The unprocessed input of the slice being worked on, sized in prepare.
    juce::AudioBuffer<float> dryCopy;
};
} // namespace cvn::dsp
