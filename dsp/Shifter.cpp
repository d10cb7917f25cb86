// Delay-line pitch shifter. Each tap's delay moves by (1 - 1/ratio) samples
// per sample, so the line is read at 1/ratio of its writing speed: a positive
// "coarse" lowers the pitch. The chains' defaults are tuned on that sign.
#include "dsp/Shifter.h"

#include "dsp/ModuleTable.h"
#include "dsp/CpuDispatch.h"

#include "dsp/FastMath.h"
#include "dsp/ParamTable.h"
#include "dsp/PhaseStep.h"

#include <algorithm>

namespace cvn::dsp
{
namespace
{
using Kind = ParamMeta::Kind;
using Skew = ParamMeta::Skew;

const std::array<ParamRow, Shifter::numParams> kParams { {
    { "coarse", "Coarse", nullptr, Kind::Continuous, -24.0f, 24.0f, 0.01f, 1.0f, 0.0f, "st", "Pitch", Skew::Bipolar, 0.0f, nullptr },
    { "spread", "Spread", nullptr, Kind::Continuous, 0.0f, 100.0f, 0.1f, 1.0f, 12.0f, "ct", "Pitch", Skew::Linear, 12.0f, nullptr },
    { "window", "Window", nullptr, Kind::Continuous, 1.0f, 200.0f, 0.1f, 0.4f, 10.0f, "ms", "Pitch", Skew::Logarithmic, 10.0f, nullptr },
    { "dryWet", "Dry/Wet", nullptr, Kind::Continuous, 0.0f, 100.0f, 0.1f, 1.0f, 100.0f, "%", "Output", Skew::Linear, 100.0f, nullptr },
} };

constexpr float kPi = 3.1415927f;
constexpr double kRampSeconds = 0.02;
constexpr double kLongestDelaySeconds = 0.25; // the longest window (200 ms) with room to spare
constexpr float kMinWindowSamples = 8.0f;
} // namespace

Shifter::Shifter()
{
    for (auto& line : delayLines)
        line.sampleRate = 44100.0;
}

template <>
struct ModuleTable<Shifter>
{
    static constexpr const auto& rows = kParams;
    static constexpr EffectTag tag { 15, "Shifter", "shifter" };
};
template struct TableModule<Shifter>;

void Shifter::pullBlock()
{
    const auto raw = [this] (Param p) { return readParam (handles[p], kParams[p].unboundValue); };
    setRampTarget (coarseRamp, juce::jlimit (-24.0f, 24.0f, raw (coarseParam)));
    setRampTarget (spreadRamp, juce::jlimit (0.0f, 100.0f, raw (spreadParam)));
    setRampTarget (windowRamp, juce::jlimit (1.0f, 200.0f, raw (windowParam)));
    setRampTarget (dryWetRamp, juce::jlimit (0.0f, 100.0f, raw (dryWetParam)) * 0.01f);
}

void Shifter::prepare (const cvn::ProcessSpec& spec)
{
    steadyInputs.forget();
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

// Samples per pass of the steady loop (its scratch lives on the stack): as long as a pass of the line's reads.
constexpr int kChunk = 128;

// One tap's reads over a pass, as structure of arrays: where each read lands
// (the slot and the fraction past it), the delay and gain, and the value read.
struct TapPass
{
    juce::int32 index[kChunk];
    float delay[kChunk], gain[kChunk], frac[kChunk], value[kChunk];

    void locate (juce::int32 firstPosition, juce::int32 mask, int n) noexcept
    {
        DelayLine::locate (firstPosition, mask, delay, index, frac, n);
    }

    // The values of the pass's n reads. A tap sweeping slowly reads slot
    // after slot for long stretches, which the line reads as rows.
    void read (const float* ring, juce::int32 mask, int n) noexcept
    {
        DelayLine::readLocated (ring, mask, index, frac, delay, value, n);
    }
};
static_assert (kChunk <= DelayLine::kPass);

// The phase of each sample of a pass by the recursion itself, for one
// channel or two side by side (two recursions in one loop overlap their latencies).
inline float tracePhases (float phase, float increment, float* phaseAt, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        phaseAt[i] = phase;
        phase = advancePhase (phase, increment);
    }
    return phase;
}

inline void tracePhases (float* phase, const float* increment, float (*phaseAt)[kChunk], int n) noexcept
{
    float p0 = phase[0], p1 = phase[1];
    const float i0 = increment[0], i1 = increment[1];
    for (int i = 0; i < n; ++i)
    {
        phaseAt[0][i] = p0;
        phaseAt[1][i] = p1;
        p0 = advancePhase (p0, i0);
        p1 = advancePhase (p1, i1);
    }
    phase[0] = p0;
    phase[1] = p1;
}

// The pass's input into the ring from firstPosition on, in at most two stretches around the wrap.
inline void writePass (float* ring, juce::int32 mask, juce::int32 firstPosition, const float* x, int n) noexcept
{
    const int toEnd = juce::jmin (n, mask + 1 - firstPosition);
    std::copy (x, x + toEnd, ring + firstPosition);
    std::copy (x + toEnd, x + n, ring);
}

// One channel's pass once its phases are known: the taps' delays and gains
// and where their reads land (no dependence between samples, so these
// vectorise); the pass written into the line; the reads; the mix.
inline void shiftPass (DelayLine& line, const float* phaseAt, float* x, int n, float windowSamples, float dryGain,
                       float wetGain, TapPass& tapA, TapPass& tapB) noexcept
{
    const float maxDelay = line.maxDelay;
    const juce::int32 mask = line.mask;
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

    float* ring = line.buffer.data();
    writePass (ring, mask, firstPosition, x, n);
    line.writePos = (firstPosition + n) & mask;

    tapA.read (ring, mask, n);
    tapB.read (ring, mask, n);

    for (int i = 0; i < n; ++i)
    {
        const float wet = tapA.gain[i] * tapA.value[i] + tapB.gain[i] * tapB.value[i];
        x[i] = dryGain * x[i] + wetGain * wet;
    }
}

// The phases of a pass without the recursion's latency, where it provably adds
// one fixed step (steadyPhaseStep). Returns false, and writes nothing, where
// this cannot be shown.
inline bool stepPhasesInPass (float& phase, float increment, float* phaseAt, int n) noexcept
{
    const float p = phase;
    float step;
    if (! steadyPhaseStep (p, increment, n, step))
        return false;
    for (int i = 0; i < n; ++i)
        phaseAt[i] = p + static_cast<float> (i) * step;
    phase = p + static_cast<float> (n) * step;
    return true;
}
} // namespace

bool Shifter::stepPhases (float& phase, float increment, float* phaseAt, int n) noexcept
{
    return stepPhasesInPass (phase, increment, phaseAt, n);
}

// While the settings hold, the channels run in passes of up to kChunk
// samples, in stages: the phases (in closed form where it holds, else by the
// recursion), then each channel's pass.
// Writing the pass ahead of the reads is safe while the oldest point a read
// touches is still in the ring at the end of the pass, which bounds the pass
// by the ring's headroom above the window.
TROB_AVX2_CLONES void Shifter::processSteady (float* const* channels, int numChannels, int numSamples,
                                              const Controls& c) noexcept
{
    const auto& reference = delayLines[0]; // both lines have one size
    const int longestRead = static_cast<int> (std::ceil (juce::jmin (reference.maxDelay, c.windowSamples)));
    const int passLength = juce::jlimit (1, kChunk, reference.mask - longestRead);

    float phaseAt[2][kChunk];
    TapPass tapA, tapB;

    for (int start = 0; start < numSamples; start += passLength)
    {
        const int n = juce::jmin (passLength, numSamples - start);
        const bool stepped0 = stepPhasesInPass (phases[0], c.increment[0], phaseAt[0], n);
        const bool stepped1 = numChannels < 2 || stepPhasesInPass (phases[1], c.increment[1], phaseAt[1], n);
        if (! stepped0 && ! stepped1)
            tracePhases (phases, c.increment, phaseAt, n);
        else if (! stepped0)
            phases[0] = tracePhases (phases[0], c.increment[0], phaseAt[0], n);
        else if (! stepped1)
            phases[1] = tracePhases (phases[1], c.increment[1], phaseAt[1], n);

        for (int ch = 0; ch < numChannels; ++ch)
            shiftPass (delayLines[ch], phaseAt[ch], channels[ch] + start, n, c.windowSamples, c.dryGain, c.wetGain,
                       tapA, tapB);
    }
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
        // Worked out again only when a target moved: the same targets give the same controls.
        const std::array<float, 4> targets { coarseRamp.getTargetValue(), spreadRamp.getTargetValue(),
                                             windowRamp.getTargetValue(), dryWetRamp.getTargetValue() };
        if (steadyInputs.changed (targets))
            steadyControls = computeControls (targets[0], targets[1], targets[2], targets[3]);
        processSteady (data, numChannels, numSamples, steadyControls);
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
