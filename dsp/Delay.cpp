// Feedback delay: parameter registration, the per-block read and the
// two-line signal path with its optional band-pass and the loop limiter that
// keeps a resonant filter from running the feedback away.
#include "dsp/Delay.h"

#include "dsp/ModuleTable.h"

#include "dsp/CpuDispatch.h"
#include "dsp/FastMath.h"
#include "dsp/ParamTable.h"

namespace cvn::dsp
{
namespace
{
using Kind = ParamMeta::Kind;
using Skew = ParamMeta::Skew;

const std::array<ParamRow, Delay::numParams> kParams { {
    { "stereoLink", "Stereo Link", nullptr, Kind::Toggle, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", "Time", Skew::Linear, 0.0f, nullptr },
    { "timeL", "Time L", nullptr, Kind::Continuous, 1.0f, 5000.0f, 0.01f, 0.3f, 250.0f, "ms", "Time", Skew::Logarithmic, 250.0f, nullptr },
    { "timeR", "Time R", nullptr, Kind::Continuous, 1.0f, 5000.0f, 0.01f, 0.3f, 250.0f, "ms", "Time", Skew::Logarithmic, 250.0f, nullptr },
    { "feedback", "Feedback", nullptr, Kind::Continuous, 0.0f, 100.0f, 0.1f, 1.0f, 30.0f, "%", "Time", Skew::Linear, 30.0f, nullptr },
    { "pingPong", "Ping Pong", nullptr, Kind::Toggle, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "", "Time", Skew::Linear, 0.0f, nullptr },
    { "filterOn", "Filter On", nullptr, Kind::Toggle, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "", "Filter", Skew::Linear, 0.0f, nullptr },
    { "filterFreq", "Filter Freq", "Freq", Kind::Continuous, 50.0f, 18000.0f, 0.1f, 0.3f, 1000.0f, "Hz", "Filter", Skew::Logarithmic, 1000.0f, nullptr },
    { "filterWidth", "Filter Width", "Width", Kind::Continuous, 0.1f, 10.0f, 0.01f, 0.5f, 1.0f, "oct", "Filter", Skew::Logarithmic, 1.0f, nullptr },
    { "lfoRate", "LFO Rate", nullptr, Kind::Continuous, 0.01f, 20.0f, 0.001f, 0.3f, 1.0f, "Hz", "LFO", Skew::Logarithmic, 1.0f, nullptr },
    { "lfoShape", "LFO Wave", nullptr, Kind::Choice, 0.0f, 5.0f, 1.0f, 1.0f, 0.0f, "", "LFO", Skew::Linear, 0.0f,
      "Sine|Triangle|Ramp|Square|S&H|Wander" },
    { "lfoDelayAmt", "LFO\xe2\x86\x92" "Delay", nullptr, Kind::Continuous, 0.0f, 100.0f, 0.1f, 1.0f, 0.0f, "%", "LFO", Skew::Linear, 0.0f, nullptr },
    { "lfoFiltAmt", "LFO\xe2\x86\x92" "Filter", nullptr, Kind::Continuous, 0.0f, 100.0f, 0.1f, 1.0f, 0.0f, "%", "LFO", Skew::Linear, 0.0f, nullptr },
    { "smoothing", "Smoothing", nullptr, Kind::Choice, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "", "Global", Skew::Linear, 0.0f, "Repitch|Jump" },
    { "dryWet", "Dry/Wet", nullptr, Kind::Continuous, 0.0f, 100.0f, 0.1f, 1.0f, 50.0f, "%", "Global", Skew::Linear, 50.0f, nullptr },
} };

// The ring holds the longest time with 10 % to spare for the LFO swing.
constexpr double kMaxTimeSeconds = 5.0;
constexpr double kRingHeadroom = 1.1;

constexpr float kMaxFeedback = 0.97f;
constexpr float kMinReadDelay = 1.0f;
constexpr int kOpenChunk = 256; // samples per staged chunk of the feedback-free path

constexpr float kPrepareFilterHz = 1000.0f;
constexpr float kPrepareFilterQ = 0.707f;
constexpr float kMinQ = 0.1f;
constexpr float kHalfLn2 = 0.3465736f; // octave bandwidth to Q: Q = 1 / (2 sinh(ln2 / 2 * octaves))
constexpr float kMinWidthOctaves = 0.01f;
constexpr float kMinSweptHz = 20.0f;
constexpr float kMaxSweptHz = 20000.0f;
constexpr double kNyquistGuard = 0.49; // share of the rate a filter frequency may reach

// The band output peaks at Q (= 1/k) at its centre; the fed-back share is held so
// that feedback x peak never exceeds this loop gain.
constexpr float kMaxLoopGain = 0.98f;

// Backstop on the fed-back sample while the filter runs: untouched up to the knee,
// then bent smoothly towards the ceiling, so the loop stays bounded whatever the
// filter does while its coefficients glide.
constexpr float kLimiterKnee = 2.0f;
constexpr float kLimiterCeiling = 4.0f;

inline float limitFeedback (float x) noexcept
{
    const float magnitude = std::abs (x);
    if (magnitude <= kLimiterKnee)
        return x;
    constexpr float span = kLimiterCeiling - kLimiterKnee;
    const float bent = kLimiterKnee + span * fastTanh ((magnitude - kLimiterKnee) / span);
    return std::copysign (bent, x);
}

} // namespace

//==============================================================================
template <>
struct ModuleTable<Delay>
{
    static constexpr const auto& rows = kParams;
    static constexpr EffectTag tag { 9, "Delay", "delay" };
};
template struct TableModule<Delay>;

//==============================================================================
void Delay::prepare (const ProcessSpec& spec)
{
    sampleRate = rateOr (spec.sampleRate, 44100.0);

    for (auto& line : lines)
    {
        line.setMaxDelay (kMaxTimeSeconds * kRingHeadroom * sampleRate);
        line.sampleRate = sampleRate;
    }

    for (auto& filter : filters)
    {
        filter.prepare (sampleRate);
        filter.setMode (SVF::Mode::Bandpass);
        filter.setCutoffAndQ (kPrepareFilterHz, kPrepareFilterQ);
    }

    for (auto& lfo : lfos)
        lfo.prepare (sampleRate);

    reset();
}

void Delay::reset()
{
    for (auto& line : lines)
        line.clear();
    for (auto& filter : filters)
        filter.reset();
    for (auto& lfo : lfos)
        lfo.reset();
    feedbackState[0] = feedbackState[1] = 0.0f;
}

//==============================================================================
void Delay::pullBlock()
{
    const auto raw = [this] (Param p) { return readParam (handles[p], kParams[p].unboundValue); };

    const bool stereoLink = raw (stereoLinkParam) > 0.5f;
    const float timeL = raw (timeLParam);
    const float timeR = stereoLink ? timeL : raw (timeRParam);
    targetDelay[0] = static_cast<float> (sampleRate * static_cast<double> (timeL) * 0.001);
    targetDelay[1] = static_cast<float> (sampleRate * static_cast<double> (timeR) * 0.001);

    feedback = juce::jlimit (0.0f, kMaxFeedback, raw (feedbackParam) * 0.01f);
    pingPong = raw (pingPongParam) > 0.5f;
    filterOn = raw (filterOnParam) > 0.5f;
    filterFreq = raw (filterFreqParam);
    filterWidth = raw (filterWidthParam);

    const float lfoRate = juce::jmax (0.0f, raw (lfoRateParam));
    const int shapeIndex = static_cast<int> (raw (lfoShapeParam));
    const auto lfoShape = (shapeIndex >= 1 && shapeIndex <= 5) ? static_cast<LFO::Shape> (shapeIndex)
                                                               : LFO::Shape::Sine;
    lfoDelayAmt = juce::jlimit (0.0f, 1.0f, raw (lfoDelayAmtParam) * 0.01f);
    lfoFiltAmt = juce::jlimit (0.0f, 1.0f, raw (lfoFiltAmtParam) * 0.01f);
    smoothing = static_cast<int> (raw (smoothingParam));
    dryWet = juce::jlimit (0.0f, 1.0f, raw (dryWetParam) * 0.01f);
    dryGain = std::cos (dryWet * juce::MathConstants<float>::halfPi);
    wetGain = std::sin (dryWet * juce::MathConstants<float>::halfPi);

    for (auto& lfo : lfos)
    {
        lfo.setShape (lfoShape);
        lfo.setRate (lfoRate);
    }

    if (filterOn)
    {
        const float octaves = juce::jmax (kMinWidthOctaves, filterWidth);
        filterQ = juce::jmax (kMinQ, 1.0f / (2.0f * std::sinh (kHalfLn2 * octaves)));
        // Kept below Nyquist so the prewarped cutoff stays finite and positive.
        const float cutoff = juce::jlimit (kMinSweptHz, static_cast<float> (kNyquistGuard * sampleRate), filterFreq);
        for (auto& filter : filters)
            filter.setCutoffAndQ (cutoff, filterQ);
    }
}

void Delay::process (juce::AudioBuffer<float>& buffer)
{
    pullBlock();

    const int numSamples = buffer.getNumSamples();
    if (buffer.getNumChannels() <= 0 || numSamples <= 0)
        return;

    float* left = buffer.getWritePointer (0);
    float* right = buffer.getNumChannels() >= 2 ? buffer.getWritePointer (1) : nullptr;
    if (filterOn)
        run<true> (left, right, numSamples);
    else if (! (feedback == 0.0f && runOpen (left, right, numSamples)))
        run<false> (left, right, numSamples);
}

template <bool FilterOn>
void Delay::run (float* left, float* right, int numSamples)
{
    const float depthL = targetDelay[0] * 0.5f * lfoDelayAmt;
    const float depthR = targetDelay[1] * 0.5f * lfoDelayAmt;
    const float sweepOctaves = 2.0f * lfoFiltAmt;
    const bool sweepFilter = FilterOn && lfoFiltAmt > 0.0f;
    const float maxSweptHz = juce::jmin (kMaxSweptHz, static_cast<float> (kNyquistGuard * sampleRate));
    const float maxDelayL = lines[0].maxDelay;
    const float maxDelayR = lines[1].maxDelay;

    // Without the filter the loop gain is the feedback itself; with it, the share fed back
    // follows the filter's present damping (see kMaxLoopGain), updated after every sample.
    float loopGain[kChannels] = { feedback, feedback };
    if constexpr (FilterOn)
        for (int ch = 0; ch < kChannels; ++ch)
            loopGain[ch] = juce::jmin (feedback, kMaxLoopGain * filters[ch].k);

    for (int i = 0; i < numSamples; ++i)
    {
        const float xL = left[i];
        const float xR = right != nullptr ? right[i] : xL;

        const float tL = lfos[0].tick();
        const float tR = lfos[1].tick();
        const float dL = juce::jlimit (kMinReadDelay, maxDelayL, targetDelay[0] + depthL * tL);
        const float dR = juce::jlimit (kMinReadDelay, maxDelayR, targetDelay[1] + depthR * tR);

        float fedL = loopGain[0] * feedbackState[0];
        float fedR = loopGain[1] * feedbackState[1];
        if constexpr (FilterOn)
        {
            fedL = limitFeedback (fedL);
            fedR = limitFeedback (fedR);
        }
        lines[0].write (xL + (pingPong ? fedR : fedL));
        lines[1].write (xR + (pingPong ? fedL : fedR));

        float wetL = lines[0].read (dL);
        float wetR = lines[1].read (dR);

        if constexpr (FilterOn)
        {
            if (sweepFilter)
            {
                const float fL = juce::jlimit (kMinSweptHz, maxSweptHz, filterFreq * std::exp2 (sweepOctaves * tL));
                const float fR = juce::jlimit (kMinSweptHz, maxSweptHz, filterFreq * std::exp2 (sweepOctaves * tR));
                filters[0].setCutoffAndQ (fL, filterQ);
                filters[1].setCutoffAndQ (fR, filterQ);
            }
            wetL = filters[0].processSample (wetL);
            wetR = filters[1].processSample (wetR);
            // The filter's present damping k bounds its peak gain at 1/k.
            loopGain[0] = juce::jmin (feedback, kMaxLoopGain * filters[0].k);
            loopGain[1] = juce::jmin (feedback, kMaxLoopGain * filters[1].k);
        }

        feedbackState[0] = wetL;
        feedbackState[1] = wetR;

        left[i] = dryGain * xL + wetGain * wetL;
        if (right != nullptr)
            right[i] = dryGain * xR + wetGain * wetR;
    }
}

// Without feedback and filter the lines hear only the input, so a chunk runs in
// stages: read positions, the whole chunk's writes, the reads (independent of
// each other), then a mix loop that vectorises. Same arithmetic as run<false>.
// Built for AVX2 too, flattened so the oscillators' fill and the mix take that width.
TROB_AVX2_CLONES __attribute__ ((flatten)) bool Delay::runOpen (float* left, float* right, int numSamples)
{
    const float depth[kChannels] { targetDelay[0] * 0.5f * lfoDelayAmt, targetDelay[1] * 0.5f * lfoDelayAmt };
    int chunkLimit = kOpenChunk;
    for (int ch = 0; ch < kChannels; ++ch)
    {
        // A chunk's writes land ahead of its reads: they must not reach the oldest sample a read needs.
        const auto& line = lines[ch];
        const float reach = targetDelay[ch] + std::abs (depth[ch]);
        if (! std::isfinite (reach))
            return false;
        const float longestDelay = juce::jlimit (kMinReadDelay, line.maxDelay, reach);
        chunkLimit = juce::jmin (chunkLimit, line.mask + 1 - static_cast<int> (longestDelay) - 8);
    }
    if (chunkLimit < 1)
        return false;

    float readDelay[kChannels][kOpenChunk];
    float wet[kChannels][kOpenChunk];
    for (int start = 0; start < numSamples; start += chunkLimit)
    {
        const int n = juce::jmin (chunkLimit, numSamples - start);
        const float* in[kChannels] { left + start, (right != nullptr ? right : left) + start };

        // No swing: an oscillator's finite output times zero leaves the time as it is (plus a zero).
        const bool unswung = depth[0] == 0.0f && depth[1] == 0.0f;
        if (unswung)
            LFO::skip (lfos[0], lfos[1], n);
        for (int ch = 0; ch < kChannels; ++ch)
        {
            auto& lfo = lfos[ch];
            const float maxDelay = lines[ch].maxDelay;
            float* d = readDelay[ch];
            if (depth[ch] == 0.0f)
            {
                if (! unswung)
                    lfo.skip (n);
                std::fill (d, d + n, juce::jlimit (kMinReadDelay, maxDelay, targetDelay[ch] + 0.0f));
                continue;
            }
            const float target = targetDelay[ch], swing = depth[ch];
            lfo.fill (d, n, [=] (float t) { return juce::jlimit (kMinReadDelay, maxDelay, target + swing * t); });
        }

        for (int ch = 0; ch < kChannels; ++ch)
        {
            lines[ch].writeThenRead (in[ch], readDelay[ch], wet[ch], n);
            feedbackState[ch] = wet[ch][n - 1];
        }

        // The right input is read above, before the left output overwrites a mono buffer's only channel.
        float* out[kChannels] { left + start, right != nullptr ? right + start : nullptr };
        for (int ch = 0; ch < kChannels; ++ch)
        {
            if (out[ch] == nullptr)
                continue;
            const float* x = in[ch];
            float* o = out[ch];
            const float* w = wet[ch];
            for (int i = 0; i < n; ++i)
                o[i] = dryGain * x[i] + wetGain * w[i];
        }
    }
    return true;
}

} // namespace cvn::dsp
