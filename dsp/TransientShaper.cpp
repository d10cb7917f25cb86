// Transient shaper: parameters, coefficient design and the per-sample
// fast/slow level comparison that drives the attack gain.
#include "dsp/TransientShaper.h"

#include "dsp/ModuleTable.h"

#include "dsp/ParamTable.h"

namespace cvn::dsp
{
namespace
{
// Measures how far a fast peak level stands above a slow RMS level, shapes that excess into a
// strength, and multiplies the left and right samples by an exponential of it. prepare has to come
// before process: it sizes the history, derives the coefficients and window length from the rate,
// then resets the levels. process reads both parameters once per block, so a change takes effect
// at a block boundary. The envelope, running power sum and smoothed strength carry over from block
// to block.
constexpr float kAmountMin = -100.0f, kAmountMax = 100.0f;
constexpr float kSpeedMin = 20.0f, kSpeedMax = 500.0f;
constexpr float kDefaultSpeed = 100.0f;
constexpr float kLn10Over20 = 0.115129247f; // exp(k * s) == 10^(dB * s / 20)
constexpr double kHistorySeconds = 0.5;     // more than the RMS window ever needs

float roundToHundredth (float x) noexcept { return std::round (x * 100.0f) / 100.0f; }

juce::String amountText (float value, int) { return juce::String (value, 1) + " %"; }

juce::String speedText (float value, int)
{
    return juce::String (value, value < 100.0f ? 1 : 0) + " %";
}

using Kind = ParamMeta::Kind;
using Skew = ParamMeta::Skew;

// A bound instance whose tree lacks a parameter reads 0 for it (speed then clamps to its minimum).
const std::array<ParamRow, TransientShaper::numParams> kParams { {
    ParamRow { "amount", "Transient Amount", "Amount", Kind::Continuous, kAmountMin, kAmountMax, 0.1f, 1.0f, 0.0f, "%",
               "Transient", Skew::Bipolar, 0.0f, nullptr }
        .shownWith (amountText),
    ParamRow { "speed", "Transient Speed", "Speed", Kind::Continuous, kSpeedMin, kSpeedMax, 0.0f, 1.0f, kDefaultSpeed, "%",
               "Transient", Skew::Logarithmic, 0.0f, nullptr }
        .rangedBy (&TransientShaper::speedRange)
        .shownWith (speedText)
        .centred (kDefaultSpeed),
} };
} // namespace

juce::NormalisableRange<float> TransientShaper::speedRange()
{
    // Equal steps of v multiply the speed by equal factors: with 20 to 500, v = 0.5 gives 20 *
    // sqrt (25) = 100, the default.
    auto from0To1 = [] (float start, float end, float v)
    { return juce::jlimit (start, end, roundToHundredth (start * std::pow (end / start, v))); };
    // Clamping before the logarithm keeps the position within 0 to 1 and the argument positive.
    auto to0To1 = [] (float start, float end, float x)
    { return std::log (juce::jlimit (start, end, x) / start) / std::log (end / start); };
    auto snap = [] (float start, float end, float x) { return juce::jlimit (start, end, roundToHundredth (x)); };
    return { kSpeedMin, kSpeedMax, from0To1, to0To1, snap };
}

// The specialisation has to be declared before the explicit instantiation below can use it.
template <>
struct ModuleTable<TransientShaper>
{
    static constexpr const auto& rows = kParams;
    static constexpr EffectTag tag { 19, "Transient Shaper", "transient" };
};
template struct TableModule<TransientShaper>;

void TransientShaper::bind (juce::AudioProcessorValueTreeState& state, juce::String prefix)
{
    // Qualified so the call reaches the base's bind; the bare name would call this overload again.
    TableModule<TransientShaper>::bind (state, prefix);
    bound = true;
}

void TransientShaper::bind (juce::AudioProcessorValueTreeState& state, const juce::String& amountId,
                            const juce::String& speedId)
{
    handles[amountParam] = state.getRawParameterValue (amountId);
    handles[speedParam] = state.getRawParameterValue (speedId);
    bound = true;
}

float TransientShaper::currentAmountPct() const noexcept
{
    // Until a bind has run, the plain member supplies the amount, and it is not clamped here.
    return bound ? juce::jlimit (kAmountMin, kAmountMax, readParam (handles[amountParam], kParams[amountParam].unboundValue)) : unboundAmountPct;
}

float TransientShaper::currentSpeedPct() const noexcept
{
    return bound ? juce::jlimit (kSpeedMin, kSpeedMax, readParam (handles[speedParam], kParams[speedParam].unboundValue)) : unboundSpeedPct;
}

// One-pole coefficient whose distance to the target shrinks to 1/e over timeMs. At 48 kHz, 0.15 ms
// is 7.2 samples, giving about 0.87; a time of zero or less gives 0, so the level jumps straight
// to its target.
float TransientShaper::coefficientFor (float timeMs) const noexcept
{
    if (timeMs <= 0.0f)
        return 0.0f;
    return static_cast<float> (std::exp (-1.0 / (static_cast<double> (timeMs) * 0.001 * sampleRate)));
}

void TransientShaper::recalcCoeffs()
{
    envReleaseCoeff = coefficientFor (envReleaseMs);
    // A speed of 100 gives a release of about 39.5 ms, 500 about 7.9 ms. The lower bound of 1
    // keeps the division finite.
    transientReleaseCoeff = coefficientFor (transientReleaseK / juce::jmax (currentSpeedPct(), 1.0f));
    envAttackCoeff = coefficientFor (envAttackMs);
    speedInput.forget();

    if (windowMs > 0.0f && ! history.empty())
    {
        // 25.4296 ms at 48 kHz rounds to 1221 samples. The result is held between 1 and the
        // history size, so indexing stays inside the vector.
        const auto n = std::lround (static_cast<double> (windowMs) * 0.001 * sampleRate);
        windowLength = n > 0 ? static_cast<juce::int32> (juce::jmin (static_cast<long> (history.size()), n)) : 1;
    }
    else
    {
        windowLength = 0;
    }
}

void TransientShaper::prepare (const ProcessSpec& spec)
{
    sampleRate = rateOr (spec.sampleRate, 48000.0);
    // Sized before recalcCoeffs, which caps the window by the history size; reset comes last
    // because its sum needs the window length.
    history.assign (static_cast<size_t> (std::lround (kHistorySeconds * sampleRate)), 0.0f);
    recalcCoeffs();
    reset();
}

void TransientShaper::reset()
{
    envLevel = 0.0f;
    slowDb = floorDb;
    const float floorPow = std::pow (10.0f, 0.1f * floorDb);
    std::fill (history.begin(), history.end(), floorPow);
    // The sum must equal the total of the first windowLength slots, since process only adds and
    // subtracts from it.
    historySum = static_cast<double> (juce::jmax (windowLength, 1)) * static_cast<double> (floorPow);
    historyIndex = 0;
    transient = 0.0f;
    primed = false;
}

void TransientShaper::process (juce::AudioBuffer<float>& buffer)
{
    const float a = juce::jlimit (-1.0f, 1.0f, 0.01f * currentAmountPct());
    if (a == 0.0f || bypassed)
    {
        // Makes the next active block seed its envelope from its own first sample instead of a
        // level left from before the pause.
        primed = false;
        return;
    }

    const float speed = currentSpeedPct();
    if (speedInput.changed ({ speed }))
        transientReleaseCoeff = coefficientFor (transientReleaseK / juce::jmax (speed, 1.0f));

    const int numSamples = buffer.getNumSamples();
    // Until prepare has sized the history there is no window to measure over.
    if (buffer.getNumChannels() < 1 || numSamples < 1 || windowLength < 1
        || static_cast<size_t> (windowLength) > history.size())
        return;
    if (historyIndex >= windowLength)
        historyIndex = 0;

    float* left = buffer.getWritePointer (0);
    float* right = buffer.getNumChannels() >= 2 ? buffer.getWritePointer (1) : nullptr;

    const float depth = (a > 0.0f && boostDepthDb > 0.0f) ? boostDepthDb : cutDepthDb;
    // Converts decibels to a natural exponent: an amount of 50 % with 18.0618 dB gives k of about
    // 1.04, a gain near 2.83 at strength 1. A negative amount flips the sign and so attenuates.
    const float k = a * depth * kLn10Over20;

    const float floorLin = std::pow (10.0f, 0.05f * floorDb);
    const float floorPow = floorLin * floorLin;
    const float range = diffHighDb - diffLowDb;
    const float gateRange = gateHighDb - gateLowDb;
    const float invRange = 1.0f / range;
    const float invGateRange = 1.0f / gateRange;
    const double invWindow = 1.0 / static_cast<double> (windowLength);

    if (! primed)
    {
        primed = true;
        const float e0 = right != nullptr ? juce::jmax (std::abs (left[0]), std::abs (right[0])) : std::abs (left[0]);
        envLevel = e0;
        slowDb = 20.0f * std::log10 (juce::jmax (floorLin, e0));
        transient = 0.0f;
    }

    float* const historyData = history.data();

    for (int i = 0; i < numSamples; ++i)
    {
        const float l = left[i];
        const float r = right != nullptr ? right[i] : l;
        // The louder channel drives the detector, and the shared gain leaves the stereo balance
        // unchanged.
        const float m = juce::jmax (std::abs (l), std::abs (r));

        const float coef = m > envLevel ? envAttackCoeff : envReleaseCoeff;
        envLevel = (envLevel - m) * coef + m;

        // Lets the fast level follow a sudden peak at once to within about 7 dB, ahead of the
        // envelope's attack.
        const float held = juce::jmax (envLevel, holdRatio * m);
        const float fastDb = 20.0f * std::log10 (juce::jmax (floorLin, held));

        const float p = m * m;
        // The slot at historyIndex holds the oldest power in the window, so it must be subtracted
        // before the next line overwrites it.
        historySum = historySum + static_cast<double> (p) - static_cast<double> (historyData[historyIndex]);
        historyData[historyIndex] = p;
        if (++historyIndex >= windowLength)
            historyIndex = 0;
        // The floor also keeps the logarithm's argument positive if rounding leaves the running
        // sum at or below zero.
        slowDb = 10.0f * std::log10 (juce::jmax (floorPow, static_cast<float> (historySum * invWindow)));

        // With the default limits, an excess of 10 dB maps to about 0.42, which the curve below
        // lifts to about 0.50; 0 and 1 stay put.
        float x = juce::jlimit (0.0f, 1.0f, (fastDb - slowDb - diffLowDb) * invRange);
        x = 1.0f - std::pow (1.0f - x, curveExponent);
        x = juce::jmax (x, minTransient);

        const float gate = juce::jlimit (0.0f, 1.0f, (fastDb - gateLowDb) * invGateRange);
        // Below the gate the strength rests at minTransient, so very quiet material gets no attack
        // shaping.
        x = minTransient + (x - minTransient) * gate;

        // Rises pass through at once; only falls are smoothed, at the speed-dependent release.
        if (x <= transient)
            x = x + (transient - x) * transientReleaseCoeff;
        transient = x;

        const float gain = std::exp (k * x);
        left[i] = l * gain;
        if (right != nullptr)
            right[i] = r * gain;
    }
}

} // namespace cvn::dsp
