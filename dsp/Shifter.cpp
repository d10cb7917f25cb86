// Delay-line pitch shifter. Each tap's delay moves by (1 - 1/ratio) samples
// per sample, so the line is read at 1/ratio of its writing speed: a positive
// "coarse" lowers the pitch. The chains' defaults are tuned on that sign.
#include "dsp/Shifter.h"
#include "dsp/CpuDispatch.h"

#include "dsp/FastMath.h"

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
// The second tap runs half a window ahead of the first. p + 1/2 lies in
// [1/2, 3/2], so taking its whole part off is the wrap, exactly, and (unlike
// a compare and subtract under the default floating-point rules) vectorises.
inline float oppositePhase (float p) noexcept
{
    const float q = p + 0.5f;
    return q - static_cast<float> (static_cast<int> (q));
}

inline float advancePhase (float p, float increment) noexcept
{
    const float next = p + increment;
    return next >= 1.0f ? next - 1.0f : (next < 0.0f ? next + 1.0f : next);
}

// A tap's delay for its phase, kept inside the ring (as juce::jlimit, NaN included).
inline float tapDelay (float windowSamples, float p, float maxDelay) noexcept
{
    const float d = windowSamples * p;
    const float aboveZero = d < 0.0f ? 0.0f : d;
    return maxDelay < aboveZero ? maxDelay : aboveZero;
}

// One sample of one channel; returns the wet signal and advances the phase.
inline float shiftSample (DelayLine& line, float& phase, float x, float windowSamples, float increment) noexcept
{
    line.write (x);
    const float p = phase;
    const float q = oppositePhase (p);

    const float delayA = tapDelay (windowSamples, p, line.maxDelay);
    const float delayB = tapDelay (windowSamples, q, line.maxDelay);
    const float wet = fastHalfSine (p) * line.read (delayA) + fastHalfSine (q) * line.read (delayB);
    phase = advancePhase (p, increment);
    return wet;
}

// Samples per pass of the steady loop: its scratch lives on the stack.
constexpr int kChunk = 64;

// One tap's reads over a pass, as structure of arrays: the four points
// around each read position, the fraction between the middle two, the delay.
struct TapPass
{
    juce::int32 index[kChunk];
    float delay[kChunk], gain[kChunk], frac[kChunk];
    float ym1[kChunk], y0[kChunk], y1[kChunk], y2[kChunk];

    // Where each read lands, as DelayLine::read has it; floor() as a
    // truncation stepped down below zero, exact for these magnitudes and vectorisable.
    void locate (juce::int32 firstPosition, juce::int32 mask, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
        {
            const juce::int32 position = (firstPosition + i + 1) & mask;
            const float r = static_cast<float> (position - 1) - delay[i];
            const auto truncated = static_cast<juce::int32> (r);
            const juce::int32 fl = truncated - (static_cast<float> (truncated) > r ? 1 : 0);
            index[i] = fl;
            frac[i] = r - static_cast<float> (fl);
        }
    }

    void gather (const float* ring, juce::int32 mask, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
        {
            const juce::int32 k = index[i];
            ym1[i] = ring[(k - 1) & mask];
            y0[i] = ring[k & mask];
            y1[i] = ring[(k + 1) & mask];
            y2[i] = ring[(k + 2) & mask];
        }
    }

    float value (int i) const noexcept
    {
        // Below one sample of delay the point ahead is held, as DelayLine::read does.
        const float ahead = delay[i] < 1.0f ? y1[i] : y2[i];
        return DelayLine::interpolate (ym1[i], y0[i], y1[i], ahead, frac[i]);
    }
};
} // namespace

// While the settings hold, a channel runs in passes of up to kChunk samples,
// in stages: the phase recursion alone; the taps' delays and gains and where
// their reads land (no dependence between samples, so these vectorise); the
// pass written into the line; the ring points gathered; then the
// interpolation and the mix, vectorised again. Writing the pass ahead of the
// reads is safe while the oldest point a read touches is still in the ring at
// the end of the pass, which bounds the pass by the ring's headroom above the window.
TROB_AVX2_CLONES void Shifter::processSteady (int channel, float* samples, int numSamples, const Controls& c) noexcept
{
    auto& line = delayLines[channel];
    const int longestRead = static_cast<int> (std::ceil (juce::jmin (line.maxDelay, c.windowSamples)));
    const int passLength = juce::jlimit (1, kChunk, line.mask - longestRead);

    float phaseAt[kChunk];
    TapPass tapA, tapB;
    float phase = phases[channel];
    const float increment = c.increment[channel];
    const float* ring = line.buffer.data();
    const juce::int32 mask = line.mask;
    const float maxDelay = line.maxDelay, windowSamples = c.windowSamples;

    for (int start = 0; start < numSamples; start += passLength)
    {
        const int n = juce::jmin (passLength, numSamples - start);
        float* x = samples + start;

        for (int i = 0; i < n; ++i)
        {
            phaseAt[i] = phase;
            phase = advancePhase (phase, increment);
        }

        for (int i = 0; i < n; ++i)
        {
            const float p = phaseAt[i];
            const float q = oppositePhase (p);
            tapA.gain[i] = fastHalfSine (p);
            tapB.gain[i] = fastHalfSine (q);
            tapA.delay[i] = tapDelay (windowSamples, p, maxDelay);
            tapB.delay[i] = tapDelay (windowSamples, q, maxDelay);
        }

        const juce::int32 firstPosition = line.writePos;
        tapA.locate (firstPosition, mask, n);
        tapB.locate (firstPosition, mask, n);

        float* ringOut = line.buffer.data();
        for (int i = 0; i < n; ++i)
            ringOut[(firstPosition + i) & mask] = x[i];
        line.writePos = (firstPosition + n) & mask;

        tapA.gather (ring, mask, n);
        tapB.gather (ring, mask, n);

        for (int i = 0; i < n; ++i)
        {
            const float wet = tapA.gain[i] * tapA.value (i) + tapB.gain[i] * tapB.value (i);
            x[i] = c.dryGain * x[i] + c.wetGain * wet;
        }
    }
    phases[channel] = phase;
}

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
            processSteady (ch, data[ch], numSamples, c);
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
