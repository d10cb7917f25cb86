// Two-channel delay-line pitch shifter: per channel, two taps sweep across a
// short window half a window apart and are crossfaded by a half-sine, so the
// delay line is read at a different speed than it is written.
#pragma once

#include "dsp/DelayLine.h"
#include "dsp/InputMemo.h"
#include "dsp/Processor.h"

#include <array>

namespace cvn::dsp
{
class Shifter : public cvn::Processor, public TableModule<Shifter>
{
public:
    enum Param : size_t
    {
        coarseParam, spreadParam, windowParam, dryWetParam, numParams
    };

    Shifter();
    ~Shifter() override = default;


    void pullBlock();

    void prepare (const cvn::ProcessSpec& spec) override;
    void reset() override;
    using cvn::Processor::process;
    void process (juce::AudioBuffer<float>& buffer) override;

    friend struct TableModule<Shifter>; // bind reaches the handles
    // Raw parameter handles, in registration order.
    std::array<ParamHandle, numParams> handles {};

    DelayLine delayLines[2];
    float phases[2] { 0.0f, 0.0f };

    LinearRamp coarseRamp { 0.0f };   // semitones
    LinearRamp spreadRamp { 0.0f };   // cents
    LinearRamp windowRamp { 100.0f }; // milliseconds
    LinearRamp dryWetRamp { 1.0f };   // fraction

    double sampleRate = 44100.0;

    // Writes the n phases a tap takes from phase on (phase itself first) and
    // leaves phase where the pass ends, as the recursion p += increment gives
    // them bit for bit, in closed form. Returns false, touching nothing, where
    // that form cannot be shown to hold (the caller then runs the recursion).
    static bool stepPhases (float& phase, float increment, float* phaseAt, int n) noexcept;

private:
    // Everything the per-sample loop derives from the four ramped settings.
    struct Controls
    {
        float increment[2];
        float windowSamples;
        float dryGain, wetGain;
    };

    Controls computeControls (float coarse, float spread, float windowMs, float dryWet) const noexcept;
    // The settled ramps' targets the steady blocks' controls were last worked out from (prepare forgets them).
    InputMemo<4> steadyInputs;
    Controls steadyControls {};
    void processSteady (float* const* channels, int numChannels, int numSamples, const Controls& c) noexcept;
    bool anyRampMoving() const noexcept;
};
} // namespace cvn::dsp
