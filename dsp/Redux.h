// A lo-fi degrader: sample-and-hold rate reduction with a jittered period,
// word-length reduction (linear or companded), optional anti-alias and
// smoothing low-passes, and an equal-power dry/wet blend.
#pragma once

#include "dsp/Processor.h"
#include "dsp/SVF.h"

#include <array>

namespace cvn::dsp
{
class Redux : public Processor, public TableModule<Redux>
{
public:
    enum Param : size_t
    {
        rateParam, jitterParam, preOnParam, postOnParam, postOctParam, bitsParam, shapeParam, dcShiftParam,
        dryWetParam, numParams
    };

    // One channel's sample-and-hold stage.
    struct HoldState
    {
        float sampleRate = 44100.0f;
        float rate = 22050.0f;  // target rate, Hz
        float jitter = 0.0f;    // 0 to 1
        float held = 0.0f;
        juce::int32 counter = 0; // samples since the last capture
        juce::int32 period = 1;  // samples between captures
        juce::uint32 seed = 0xC0FFEE;
        float quantised = 0.0f; // the held sample's word-length reduction, kept while no post filter runs

        // The unjittered hold period for the current rates.
        juce::int32 basePeriod() const noexcept;
        // Steps the jitter source and returns its value in [-0.5, 0.5].
        float nextJitter() noexcept;
    };

    Redux() = default;
    ~Redux() override = default;



    void prepare (const ProcessSpec& spec) override;
    void reset() override;
    void process (juce::AudioBuffer<float>& buffer) override;
    using Processor::process;

    void pullBlock();

    // The wet path's word-length reduction of one held sample.
    float quantise (float h) const noexcept;
    // quantise() of each of n samples, in loops over the run: the same values.
    void quantiseRun (const float* in, float* out, int n) const noexcept;

    friend struct TableModule<Redux>; // bind reaches the handles
    std::array<ParamHandle, numParams> handles {};

    SVF preFilterL, preFilterR;
    SVF postFilterL, postFilterR;
    HoldState hold[2];
    LinearRamp dryWetRamp { 1.0f };

    bool preOn = false, postOn = false, dcShift = false;
    juce::int32 bits = 16;
    float shape = 0.0f;
    float dcOffset = 0.0f;
    float levels = 65535.0f; // 2^bits - 1
    double sampleRate = 44100.0;

private:
    // Quantiser constants of the block, derived from levels and shape.
    float halfLevels = 32767.5f, invHalfLevels = 1.0f / 32767.5f;
    float mu = 1.0f, muLogRange = 0.6931472f, invMuLogRange = 1.0f / 0.6931472f, invMu = 1.0f;

    // The mu-law expansion of each step count up to stepTableTop (short words only), filled when the
    // quantiser's settings move: the same arithmetic as quantise() makes per sample.
    static constexpr int kStepTableSize = 130; // step counts 0 to 129 cover words of up to 8 bits
    float stepTable[kStepTableSize] {};
    float stepTableTop = -1.0f; // no step count is in the table
    float stepTableMu = 0.0f, stepTableHalfLevels = 0.0f;

    // For grids of at most kMaxCountedSteps steps a side: stepThresholds[k - 1] is the smallest |u| whose step
    // count (as quantiseCompanded rounds it) is k or more, so a run counts the thresholds at or below each |u|
    // instead of taking its log. Every stage of the count (the library's log, the products, the rounding) never
    // steps down as |u| grows, so the count is the same number. numStepThresholds is 0 where the run takes the log.
    static constexpr int kMaxCountedSteps = 32;
    float stepThresholds[kMaxCountedSteps] {};
    int numStepThresholds = 0;

    // Samples per pass: the filters, the hold and the quantiser each take a pass in a loop of their own.
    static constexpr int kPass = 64;

    float quantiseCompanded (float u) const noexcept;
    float companderLevel (float steps) const noexcept;
    float levelOfSteps (float steps) const noexcept;
    float stepsOf (float magnitude) const noexcept;
    float firstMagnitudeWithSteps (int steps) const noexcept;
    template <bool PostOn>
    int holdPass (const float* in, HoldState& state, float* out, juce::int32* taken, int n) noexcept;
    template <bool PostOn>
    void wetPass (const float* const* in, float* const* wet, int numChannels, int n) noexcept;
    template <bool PostOn>
    void runSamples (float* left, float* right, int numSamples) noexcept;
};
} // namespace cvn::dsp
