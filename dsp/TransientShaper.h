// Transient shaper: compares a fast peak level with a slow RMS level, turns
// the excess into a transient strength and raises or lowers the attacks of a
// stereo signal with one shared gain.
#pragma once

#include "dsp/InputMemo.h"
#include "dsp/Processor.h"

#include <array>
#include <vector>

namespace cvn::dsp
{

class TransientShaper : public Processor, public TableModule<TransientShaper>, public PrefixedIds
{
public:
    enum Param : size_t
    {
        amountParam, speedParam, numParams
    };

    TransientShaper() = default;
    ~TransientShaper() override = default;

    static juce::NormalisableRange<float> speedRange();

    void bind (juce::AudioProcessorValueTreeState& state, juce::String prefix);
    void bind (juce::AudioProcessorValueTreeState& state, const juce::String& amountId, const juce::String& speedId);

    // Coefficients and window length from the current rate and speed; the next processed block takes the
    // speed's coefficient again.
    void recalcCoeffs();

    void prepare (const ProcessSpec& spec) override;
    void reset() override;
    void process (juce::AudioBuffer<float>& buffer) override;
    using Processor::process;

    float currentAmountPct() const noexcept;
    float currentSpeedPct() const noexcept;

    // Tuning. Only boostDepthDb is written by an owner (once, after binding).
    float envReleaseMs = 0.15f;
    float diffLowDb = 6.2123f;       // fast-over-slow excess where the strength starts to rise
    float diffHighDb = 15.1672f;     // excess where it reaches 1
    float floorDb = -88.8465f;       // floor of both level measures
    float minTransient = 0.014356f;  // strength of a steady signal
    float transientReleaseK = 3953.5f; // ms x %: release time = this / speed
    float cutDepthDb = 18.0618f;     // a factor of 8 at full strength
    float boostDepthDb = 0.0f;       // when above 0, the depth for positive amounts
    float envAttackMs = 0.15f;
    float gateLowDb = -48.9576f, gateHighDb = -43.0f; // fast levels over which the strength fades in
    float curveExponent = 1.2752f;
    float windowMs = 25.4296f;       // RMS window
    float holdRatio = 0.45f;         // fast level held at least at this share of the peak

    double sampleRate = 48000.0;
    float envReleaseCoeff = 0.0f, transientReleaseCoeff = 0.0f, envAttackCoeff = 0.0f;

    float envLevel = 0.0f;
    float slowDb = 0.0f;
    float transient = 0.0f;
    std::vector<float> history; // squared peaks, half a second of them
    double historySum = 0.0;
    juce::int32 windowLength = 0;
    juce::int32 historyIndex = 0;
    bool primed = false;

    friend struct TableModule<TransientShaper>; // bind reaches the handles
    // Raw parameter handles, in registration order.
    std::array<ParamHandle, numParams> handles {};
    bool bound = false;
    float unboundAmountPct = 0.0f;
    float unboundSpeedPct = 100.0f;
    InputMemo<1> speedInput; // the speed transientReleaseCoeff was last worked out from in process

private:
    float coefficientFor (float timeMs) const noexcept;
};

} // namespace cvn::dsp
