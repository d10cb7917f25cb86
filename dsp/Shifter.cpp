// Delay-line pitch shifter. Each tap's delay moves by (1 - 1/ratio) samples
// per sample, so the line is read at 1/ratio of its writing speed: a positive
// "coarse" lowers the pitch. The chains' defaults are tuned on that sign.
#include "dsp/Shifter.h"

namespace cvn::dsp
{
namespace
{
constexpr float kPi = 3.1415927f;
constexpr double kRampSeconds = 0.02;
constexpr double kLongestDelaySeconds = 0.25; // the longest window (200 ms) with room to spare
constexpr float kMinWindowSamples = 8.0f;

constexpr float kCoarseDefault = 0.0f, kSpreadDefault = 12.0f, kWindowDefault = 10.0f, kDryWetDefault = 100.0f;
} // namespace

Shifter::Shifter()
{
    for (auto& line : delayLines)
        line.sampleRate = 44100.0;
}

void Shifter::addParams (juce::AudioProcessorValueTreeState::ParameterLayout& layout, juce::String prefix)
{
    addFloat (layout, prefix, "coarse", "Coarse", { -24.0f, 24.0f, 0.01f, 1.0f }, kCoarseDefault);
    addFloat (layout, prefix, "spread", "Spread", { 0.0f, 100.0f, 0.1f, 1.0f }, kSpreadDefault);
    addFloat (layout, prefix, "window", "Window", { 1.0f, 200.0f, 0.1f, 0.4f }, kWindowDefault);
    addFloat (layout, prefix, "dryWet", "Dry/Wet", { 0.0f, 100.0f, 0.1f, 1.0f }, kDryWetDefault);
}

std::vector<ParamMeta> Shifter::describeParams (juce::String prefix)
{
    using Kind = ParamMeta::Kind;
    using Skew = ParamMeta::Skew;
    return ParamListBuilder (prefix)
        .add ("coarse", "Coarse", "st", "Pitch", Kind::Continuous, -24.0f, 24.0f, kCoarseDefault, Skew::Bipolar)
        .add ("spread", "Spread", "ct", "Pitch", Kind::Continuous, 0.0f, 100.0f, kSpreadDefault, Skew::Linear)
        .add ("window", "Window", "ms", "Pitch", Kind::Continuous, 1.0f, 200.0f, kWindowDefault, Skew::Logarithmic)
        .add ("dryWet", "Dry/Wet", "%", "Output", Kind::Continuous, 0.0f, 100.0f, kDryWetDefault, Skew::Linear)
        .build();
}

EffectInfo Shifter::info()
{
    return makeEffectInfo<Shifter> (15, "Shifter", "shifter");
}

void Shifter::bind (juce::AudioProcessorValueTreeState& state, juce::String prefix)
{
    coarseParam = bindParam (state, prefix, "coarse");
    spreadParam = bindParam (state, prefix, "spread");
    windowParam = bindParam (state, prefix, "window");
    dryWetParam = bindParam (state, prefix, "dryWet");
}

void Shifter::pullBlock()
{
    setRampTarget (coarseRamp, juce::jlimit (-24.0f, 24.0f, readParam (coarseParam, kCoarseDefault)));
    setRampTarget (spreadRamp, juce::jlimit (0.0f, 100.0f, readParam (spreadParam, kSpreadDefault)));
    setRampTarget (windowRamp, juce::jlimit (1.0f, 200.0f, readParam (windowParam, kWindowDefault)));
    setRampTarget (dryWetRamp, juce::jlimit (0.0f, 100.0f, readParam (dryWetParam, kDryWetDefault)) * 0.01f);
}

void Shifter::prepare (const cvn::ProcessSpec& spec)
{
    sampleRate = rateOr (spec.sampleRate, 44100.0);
    for (auto& line : delayLines)
    {
        line.sampleRate = sampleRate;
        line.setMaxDelay (kLongestDelaySeconds * sampleRate);
    }
    for (auto* ramp : { &coarseRamp, &spreadRamp, &windowRamp, &dryWetRamp })
        prepareRamp (*ramp, sampleRate, kRampSeconds);
    reset();
}

void Shifter::reset()
{
    for (auto& line : delayLines)
        line.clear();
    // The second channel's taps run half a window behind the first's.
    phases[0] = 0.0f;
    phases[1] = 0.5f;
}

bool Shifter::anyRampMoving() const noexcept
{
    return coarseRamp.isSmoothing() || spreadRamp.isSmoothing() || windowRamp.isSmoothing()
        || dryWetRamp.isSmoothing();
}

Shifter::Controls Shifter::computeControls (float coarse, float spread, float windowMs, float dryWet) const noexcept
{
    Controls c {};
    // Half the spread to each side; cents to semitones.
    const float halfSpread = 0.005f * spread;
    const float semitones[2] { coarse - halfSpread, coarse + halfSpread };
    c.windowSamples = juce::jmax (kMinWindowSamples, windowMs * 0.001f * static_cast<float> (sampleRate));
    for (int ch = 0; ch < 2; ++ch)
    {
        const float ratio = std::exp2 (semitones[ch] / 12.0f);
        c.increment[ch] = (1.0f - 1.0f / ratio) / c.windowSamples;
    }
    // Equal-power mix.
    const float angle = dryWet * kPi * 0.5f;
    c.dryGain = std::cos (angle);
    c.wetGain = std::sin (angle);
    return c;
}

namespace
{
// One sample of one channel; returns the wet signal and advances the phase.
inline float shiftSample (DelayLine& line, float& phase, float x, float windowSamples, float increment) noexcept
{
    line.write (x);
    const float p = phase;
    float q = p + 0.5f;
    if (q >= 1.0f)
        q -= 1.0f;

    const float delayA = juce::jlimit (0.0f, line.maxDelay, windowSamples * p);
    const float delayB = juce::jlimit (0.0f, line.maxDelay, windowSamples * q);
    const float wet = std::sin (kPi * p) * line.read (delayA) + std::sin (kPi * q) * line.read (delayB);

    float next = p + increment;
    if (next >= 1.0f)
        next -= 1.0f;
    else if (next < 0.0f)
        next += 1.0f;
    phase = next;
    return wet;
}
} // namespace

void Shifter::process (juce::AudioBuffer<float>& buffer)
{
    pullBlock();

    const int numSamples = buffer.getNumSamples();
    const int numChannels = juce::jmin (2, buffer.getNumChannels());
    if (numChannels == 0 || numSamples == 0)
        return;

    float* data[2] { buffer.getWritePointer (0), numChannels > 1 ? buffer.getWritePointer (1) : nullptr };

    if (! anyRampMoving())
    {
        const auto c = computeControls (coarseRamp.getTargetValue(), spreadRamp.getTargetValue(),
                                        windowRamp.getTargetValue(), dryWetRamp.getTargetValue());
        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto& line = delayLines[ch];
            auto* samples = data[ch];
            float phase = phases[ch];
            for (int i = 0; i < numSamples; ++i)
            {
                const float x = samples[i];
                const float wet = shiftSample (line, phase, x, c.windowSamples, c.increment[ch]);
                samples[i] = c.dryGain * x + c.wetGain * wet;
            }
            phases[ch] = phase;
        }
        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        const auto c = computeControls (coarseRamp.getNextValue(), spreadRamp.getNextValue(),
                                        windowRamp.getNextValue(), dryWetRamp.getNextValue());
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const float x = data[ch][i];
            const float wet = shiftSample (delayLines[ch], phases[ch], x, c.windowSamples, c.increment[ch]);
            data[ch][i] = c.dryGain * x + c.wetGain * wet;
        }
    }
}
} // namespace cvn::dsp
