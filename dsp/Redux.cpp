// Redux: per-channel sample-and-hold with a xorshift-jittered period, a
// linear or mu-law quantiser, the two optional low-passes around the hold,
// and the equal-power blend with the dry input.
#include "dsp/Redux.h"

#include "dsp/ModuleTable.h"

#include "dsp/CpuDispatch.h"
#include "dsp/FastMath.h"
#include "dsp/ParamTable.h"

#include <cstring>

namespace cvn::dsp
{
namespace
{
using Kind = ParamMeta::Kind;
using Skew = ParamMeta::Skew;

const std::array<ParamRow, Redux::numParams> kParams { {
    { "rate", "Rate", nullptr, Kind::Continuous, 200.0f, 27000.0f, 1.0f, 0.4f, 22050.0f, "Hz", "Downsample", Skew::Logarithmic, 22050.0f, nullptr },
    { "jitter", "Jitter", nullptr, Kind::Continuous, 0.0f, 100.0f, 0.1f, 1.0f, 0.0f, "%", "Downsample", Skew::Linear, 0.0f, nullptr },
    { "preOn", "Pre Filter", nullptr, Kind::Toggle, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "", "Downsample", Skew::Linear, 0.0f, nullptr },
    { "postOn", "Post Filter", nullptr, Kind::Toggle, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", "Downsample", Skew::Linear, 1.0f, nullptr },
    { "postOct", "Post Octave", nullptr, Kind::Continuous, -2.0f, 2.0f, 0.01f, 1.0f, 0.0f, "oct", "Downsample", Skew::Bipolar, 0.0f, nullptr },
    { "bits", "Bits", nullptr, Kind::Continuous, 1.0f, 16.0f, 1.0f, 1.0f, 16.0f, "", "Bit Reduce", Skew::Linear, 16.0f, nullptr },
    { "shape", "Shape", nullptr, Kind::Continuous, 0.0f, 100.0f, 0.1f, 1.0f, 0.0f, "%", "Bit Reduce", Skew::Linear, 0.0f, nullptr },
    { "dcShift", "DC Shift", nullptr, Kind::Toggle, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "", "Bit Reduce", Skew::Linear, 0.0f, nullptr },
    { "dryWet", "Dry/Wet", nullptr, Kind::Continuous, 0.0f, 100.0f, 0.1f, 1.0f, 100.0f, "%", "Output", Skew::Linear, 100.0f, nullptr },
} };

constexpr float kHalfPi = 1.5707964f;
constexpr float kMinFilterHz = 20.0f;
constexpr float kMaxFilterFraction = 0.45f; // of the sample rate
constexpr float kPreFilterFraction = 0.4f;  // of the hold rate: below its Nyquist
constexpr float kPostFilterFraction = 0.5f; // of the hold rate, before the octave offset
constexpr float kFilterQ = 0.707f;
constexpr float kMaxMuLaw = 255.0f;         // shape 100 % gives mu = 256
constexpr double kRampSeconds = 0.02;
constexpr juce::uint32 kSeedLeft = 0xBEEF;
constexpr juce::uint32 kSeedRight = 0xFEED;

float filterCutoff (float hz, double sampleRate) noexcept
{
    return hz < kMinFilterHz ? kMinFilterHz : juce::jmin (hz, kMaxFilterFraction * static_cast<float> (sampleRate));
}

// roundHalfAway for |x| below 2^23 (no NaN), its branches as a step of +1, -1 or 0 chosen by selects, so a loop
// of it vectorises: the same value (a zero's sign comes from x either way).
inline float roundHalfAwayInRange (float x) noexcept
{
    const float t = static_cast<float> (static_cast<int> (x));
    const float rest = x - t;
    const float step = (rest >= 0.5f ? 1.0f : 0.0f) - (rest <= -0.5f ? 1.0f : 0.0f);
    return std::copysign (t + step, x);
}

// A percentage parameter as 0 to 1: negatives to 0, the top at 100 %.
float percent (float v) noexcept
{
    return v < 0.0f ? 0.0f : juce::jmin (v, 100.0f) * 0.01f;
}
} // namespace

//==============================================================================
juce::int32 Redux::HoldState::basePeriod() const noexcept
{
    if (rate > 0.0f)
    {
        const float quotient = sampleRate / rate;
        return quotient < 1.0f ? 1 : static_cast<juce::int32> (std::round (quotient));
    }
    return static_cast<juce::int32> (sampleRate);
}

float Redux::HoldState::nextJitter() noexcept
{
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return static_cast<float> (seed & 0xFFFFFFu) / 16777215.0f - 0.5f;
}

//==============================================================================
template <>
struct ModuleTable<Redux>
{
    static constexpr const auto& rows = kParams;
    static constexpr EffectTag tag { 13, "Redux", "redux" };
};
template struct TableModule<Redux>;

//==============================================================================
void Redux::prepare (const ProcessSpec& spec)
{
    sampleRate = rateOr (spec.sampleRate, 44100.0);

    for (auto* filter : { &preFilterL, &preFilterR, &postFilterL, &postFilterR })
    {
        filter->prepare (sampleRate);
        filter->setMode (SVF::Mode::Lowpass);
    }

    const juce::uint32 seeds[2] = { kSeedLeft, kSeedRight };
    for (int ch = 0; ch < 2; ++ch)
    {
        auto& state = hold[ch];
        state.sampleRate = static_cast<float> (sampleRate);
        state.held = 0.0f;
        state.counter = 0;
        state.seed = seeds[ch];
        state.period = state.basePeriod();
    }

    prepareRamp (dryWetRamp, sampleRate, kRampSeconds);
    reset();
}

void Redux::reset()
{
    for (auto* filter : { &preFilterL, &preFilterR, &postFilterL, &postFilterR })
        filter->reset();

    for (auto& state : hold)
    {
        state.held = 0.0f;
        state.counter = 0;
        state.quantised = quantise (state.held);
    }
}

void Redux::pullBlock()
{
    const auto raw = [this] (Param p) { return readParam (handles[p], kParams[p].unboundValue); };

    const float rateValue = raw (rateParam);
    const float rate = rateValue < 1.0f ? 1.0f : juce::jmin (rateValue, static_cast<float> (sampleRate));
    const float jitter = percent (raw (jitterParam));
    preOn = raw (preOnParam) > 0.5f;
    postOn = raw (postOnParam) > 0.5f;
    const float postOctave = juce::jlimit (-2.0f, 2.0f, raw (postOctParam));
    const float bitsValue = juce::jlimit (1.0f, 16.0f, raw (bitsParam));
    shape = percent (raw (shapeParam));
    dcShift = raw (dcShiftParam) > 0.5f;
    const float dryWet = percent (raw (dryWetParam));

    for (auto& state : hold)
    {
        state.rate = rate;
        state.jitter = juce::jlimit (0.0f, 1.0f, jitter);
        state.period = state.basePeriod();
    }

    if (preOn)
    {
        const float cutoff = filterCutoff (kPreFilterFraction * rate, sampleRate);
        preFilterL.setCutoffAndQ (cutoff, kFilterQ);
        preFilterR.setCutoffAndQ (cutoff, kFilterQ);
    }
    if (postOn)
    {
        const float cutoff = filterCutoff (kPostFilterFraction * rate * std::exp2 (postOctave), sampleRate);
        postFilterL.setCutoffAndQ (cutoff, kFilterQ);
        postFilterR.setCutoffAndQ (cutoff, kFilterQ);
    }

    bits = static_cast<juce::int32> (std::round (bitsValue));
    levels = static_cast<float> (1 << bits) - 1.0f;
    dcOffset = dcShift ? 1.0f / levels : 0.0f;
    halfLevels = levels * 0.5f;
    invHalfLevels = 1.0f / halfLevels;
    mu = 1.0f + kMaxMuLaw * shape;
    muLogRange = std::log (mu + 1.0f);
    invMuLogRange = 1.0f / muLogRange;
    invMu = 1.0f / mu;

    if (shape > 0.0f && (mu != stepTableMu || halfLevels != stepTableHalfLevels))
    {
        stepTableMu = mu;
        stepTableHalfLevels = halfLevels;
        const int top = static_cast<int> (halfLevels) + 1;
        stepTableTop = top < kStepTableSize ? static_cast<float> (top) : -1.0f;
        for (int k = 0; k <= top && k < kStepTableSize; ++k)
            stepTable[k] = companderLevel (static_cast<float> (k));
        numStepThresholds = 0;
        if (top <= kMaxCountedSteps)
        {
            for (int k = 1; k <= top; ++k)
                stepThresholds[k - 1] = firstMagnitudeWithSteps (k);
            numStepThresholds = top;
        }
    }

    // Without the post filter the wet path is the held sample itself, reduced once per capture.
    for (auto& state : hold)
        state.quantised = quantise (state.held);

    setRampTarget (dryWetRamp, dryWet);
}

float Redux::quantise (float h) const noexcept
{
    const float u = juce::jlimit (-1.0f, 1.0f, h + dcOffset);

    if (shape <= 0.0f)
        return roundHalfAway (halfLevels * u) * invHalfLevels;
    return quantiseCompanded (u);
}

// The level (0 to 1) a whole number of steps of the compressed grid stands for.
inline float Redux::companderLevel (float steps) const noexcept
{
    return (std::exp (muLogRange * (steps * invHalfLevels)) - 1.0f) * invMu;
}

// companderLevel, from the table where it holds the count.
inline float Redux::levelOfSteps (float steps) const noexcept
{
    return steps <= stepTableTop ? stepTable[static_cast<int> (steps)] : companderLevel (steps);
}

// The step count of the compressed grid for |u| (0 to 1), as quantiseCompanded rounds it.
inline float Redux::stepsOf (float magnitude) const noexcept
{
    return std::abs (roundHalfAwayInRange (halfLevels * (invMuLogRange * std::log (1.0f + mu * magnitude))));
}

// The smallest magnitude (0 to 1) whose step count is at least steps, 2 where none is: found on the floats' bit
// patterns (ordered as the values for these positive floats), from where the expansion puts the step's half
// outwards until the count brackets it, then by halving the bracket. A few logs per step, when the grid moves.
float Redux::firstMagnitudeWithSteps (int steps) const noexcept
{
    const auto target = static_cast<float> (steps);
    const auto bitsOf = [] (float v) { juce::uint32 b; std::memcpy (&b, &v, sizeof (b)); return b; };
    const auto valueOf = [] (juce::uint32 b) { float v; std::memcpy (&v, &b, sizeof (v)); return v; };
    const auto reaches = [&] (juce::uint32 b) { return stepsOf (valueOf (b)) >= target; };

    const juce::uint32 one = bitsOf (1.0f);
    if (! reaches (one))
        return 2.0f;
    const float estimate = companderLevel (target - 0.5f);
    const juce::uint32 guess = estimate > 0.0f ? (estimate < 1.0f ? bitsOf (estimate) : one) : 0u;

    // Invariant: the count at lo is below steps (it is 0 at 0), at hi it is steps or more.
    juce::uint32 lo = 0, hi = one;
    if (reaches (guess))
    {
        hi = guess;
        for (juce::uint32 reach = 1; hi > 0; reach *= 2)
        {
            const juce::uint32 probe = hi > reach ? hi - reach : 0u;
            if (! reaches (probe))
            {
                lo = probe;
                break;
            }
            hi = probe;
        }
    }
    else
    {
        lo = guess;
        for (juce::uint32 reach = 1; lo < one; reach *= 2)
        {
            const juce::uint32 probe = one - lo > reach ? lo + reach : one;
            if (reaches (probe))
            {
                hi = probe;
                break;
            }
            lo = probe;
        }
    }
    while (hi - lo > 1)
    {
        const juce::uint32 mid = lo + (hi - lo) / 2;
        (reaches (mid) ? hi : lo) = mid;
    }
    return valueOf (hi);
}

// mu-law: quantise in the compressed domain so quiet passages keep finer steps.
float Redux::quantiseCompanded (float u) const noexcept
{
    const float sign = u < 0.0f ? -1.0f : 1.0f;
    const float compressed = invMuLogRange * (sign * std::log (1.0f + mu * std::abs (u)));
    return sign * levelOfSteps (std::abs (roundHalfAway (halfLevels * compressed)));
}

TROB_AVX2_CLONES void Redux::quantiseRun (const float* in, float* out, int n) const noexcept
{
    // The clamped samples, then the same with a NaN as 0: every rounding below is then of a number well under 2^23
    // (the grid has at most 2^15 steps each side), and a NaN's own value is put back at the end.
    float clamped[kPass], u[kPass], steps[kPass];
    for (int start = 0; start < n; start += kPass)
    {
        const int length = juce::jmin (kPass, n - start);
        const float* x = in + start;
        float* y = out + start;
        for (int i = 0; i < length; ++i)
            clamped[i] = juce::jlimit (-1.0f, 1.0f, x[i] + dcOffset);
        int numNaN = 0;
        for (int i = 0; i < length; ++i)
        {
            u[i] = clamped[i] == clamped[i] ? clamped[i] : 0.0f;
            numNaN += clamped[i] == clamped[i] ? 0 : 1;
        }

        if (shape <= 0.0f)
        {
            for (int i = 0; i < length; ++i)
                y[i] = roundHalfAwayInRange (halfLevels * u[i]) * invHalfLevels;
        }
        else if (stepTableTop < 0.0f)
        {
            for (int i = 0; i < length; ++i)
                y[i] = quantiseCompanded (u[i]);
        }
        else if (numStepThresholds > 0)
        {
            // The step count as the number of thresholds at or below |u| (see stepThresholds): no log.
            float magnitude[kPass];
            juce::int32 count[kPass];
            for (int i = 0; i < length; ++i)
            {
                magnitude[i] = std::abs (u[i]);
                count[i] = 0;
            }
            for (int k = 0; k < numStepThresholds; ++k)
            {
                const float threshold = stepThresholds[k];
                for (int i = 0; i < length; ++i)
                    count[i] += magnitude[i] >= threshold ? 1 : 0;
            }
            // sign * level as a select: the levels are never negative (nor NaN), so it is the product.
            for (int i = 0; i < length; ++i)
            {
                const float level = stepTable[count[i]];
                y[i] = u[i] < 0.0f ? -level : level;
            }
        }
        else
        {
            // quantiseCompanded in four loops: only the library's log and the table's reads stay one at a time.
            for (int i = 0; i < length; ++i)
                steps[i] = 1.0f + mu * std::abs (u[i]);
            for (int i = 0; i < length; ++i)
                steps[i] = std::log (steps[i]);
            for (int i = 0; i < length; ++i)
            {
                const float sign = u[i] < 0.0f ? -1.0f : 1.0f;
                const float compressed = invMuLogRange * (sign * steps[i]);
                steps[i] = std::abs (roundHalfAwayInRange (halfLevels * compressed));
            }
            for (int i = 0; i < length; ++i)
            {
                const float sign = u[i] < 0.0f ? -1.0f : 1.0f;
                y[i] = sign * levelOfSteps (steps[i]);
            }
        }

        if (numNaN > 0)
            for (int i = 0; i < length; ++i)
                if (clamped[i] != clamped[i])
                    y[i] = quantise (x[i]);
    }
}

// One channel's hold over a pass. With the post filter, out gets the held value of every sample; without it,
// out gets the values captured, and taken[i] how many of them were captured up to sample i.
template <bool PostOn>
int Redux::holdPass (const float* in, HoldState& state, float* out, juce::int32* taken, int n) noexcept
{
    const juce::int32 base = state.basePeriod(); // the rates hold still over the block
    juce::int32 counter = state.counter, period = state.period;
    float held = state.held;
    int captured = 0;
    for (int i = 0; i < n; ++i)
    {
        if (++counter >= period)
        {
            held = in[i];
            counter = 0;
            if constexpr (! PostOn)
                out[captured] = held;
            ++captured;

            period = base;
            if (state.jitter > 0.0f)
            {
                const float r = state.nextJitter();
                const auto jittered = period + static_cast<juce::int32> (std::round (state.jitter * 2.0f * r
                                                                                     * static_cast<float> (period)));
                period = jittered > 1 ? jittered : 1;
            }
        }
        if constexpr (PostOn)
            out[i] = held;
        else
            taken[i] = captured;
    }
    state.counter = counter;
    state.period = period;
    state.held = held;
    return captured;
}

// The wet signal of a pass of up to kPass samples: each filter is a recursion on its own input (the dry signal,
// the held one), so each runs over the whole pass, both channels together, and the quantiser after them.
template <bool PostOn>
void Redux::wetPass (const float* const* in, float* const* wet, int numChannels, int n) noexcept
{
    float filtered[2][kPass];
    const float* source[2] { in[0], in[1] };
    if (preOn)
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            std::copy (in[ch], in[ch] + n, filtered[ch]);
            source[ch] = filtered[ch];
        }
        if (numChannels == 2)
            SVF::processBlock2 (preFilterL, preFilterR, filtered[0], filtered[1], n);
        else
            preFilterL.processBlock (filtered[0], n);
    }

    float held[2][kPass];
    juce::int32 taken[2][kPass];
    int captured[2] {};
    for (int ch = 0; ch < numChannels; ++ch)
        captured[ch] = holdPass<PostOn> (source[ch], hold[ch], held[ch], taken[ch], n);

    if constexpr (PostOn)
    {
        if (numChannels == 2)
            SVF::processBlock2 (postFilterL, postFilterR, held[0], held[1], n);
        else
            postFilterL.processBlock (held[0], n);
        for (int ch = 0; ch < numChannels; ++ch)
        {
            quantiseRun (held[ch], wet[ch], n);
            for (int i = 0; i < n; ++i)
                wet[ch][i] -= dcOffset;
        }
    }
    else
    {
        // Each capture reduced once; a sample before the pass's first capture keeps the one before the pass.
        for (int ch = 0; ch < numChannels; ++ch)
        {
            float reduced[kPass + 1];
            reduced[0] = hold[ch].quantised;
            quantiseRun (held[ch], reduced + 1, captured[ch]);
            hold[ch].quantised = reduced[captured[ch]];
            for (int i = 0; i < n; ++i)
                wet[ch][i] = reduced[taken[ch][i]] - dcOffset;
        }
    }
}

void Redux::process (juce::AudioBuffer<float>& buffer)
{
    pullBlock();

    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    if (numChannels <= 0 || numSamples <= 0)
        return;

    float* left = buffer.getWritePointer (0);
    float* right = numChannels >= 2 ? buffer.getWritePointer (1) : nullptr;
    if (postOn)
        runSamples<true> (left, right, numSamples);
    else
        runSamples<false> (left, right, numSamples);
}

template <bool PostOn>
void Redux::runSamples (float* left, float* right, int numSamples) noexcept
{
    // The equal-power gains change only while the dry/wet glides.
    float blendMix = std::numeric_limits<float>::quiet_NaN();
    float dryGain = 1.0f, wetGain = 0.0f;

    const int numChannels = right != nullptr ? 2 : 1;
    float wetL[kPass], wetR[kPass];
    float* const wet[2] { wetL, wetR };
    for (int start = 0; start < numSamples; start += kPass)
    {
        const int n = juce::jmin (kPass, numSamples - start);
        const float* const in[2] { left + start, right != nullptr ? right + start : nullptr };
        wetPass<PostOn> (in, wet, numChannels, n);

        float* l = left + start;
        float* r = right != nullptr ? right + start : nullptr;
        for (int i = 0; i < n; ++i)
        {
            const float mix = dryWetRamp.getNextValue();
            if (mix != blendMix)
            {
                const float angle = mix * kHalfPi;
                dryGain = std::cos (angle);
                wetGain = std::sin (angle);
                blendMix = mix;
            }

            l[i] = dryGain * l[i] + wetGain * wetL[i];
            if (r != nullptr)
                r[i] = dryGain * r[i] + wetGain * wetR[i];
        }
    }
}
} // namespace cvn::dsp
