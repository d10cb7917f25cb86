// Phaser (swept all-pass chain), flanger (delay swept down from the flanger
// time) and doubler (delay swept around the doubler time). Both channels have
// their own oscillator; the second one starts "modPhaseDeg" ahead.
#include "dsp/PhaserFlanger.h"

#include "dsp/ModuleTable.h"
#include "dsp/CpuDispatch.h"

#include "dsp/FastMath.h"
#include "dsp/ParamTable.h"

namespace cvn::dsp
{
namespace
{
constexpr double kLongestDelaySeconds = 2.0 * 0.170; // twice the longest doubler sweep, with room to spare
constexpr double kFlangerDepthMs = 4.0;
constexpr double kDoublerDepthMs = 20.0;
constexpr float kMaxFeedback = 0.95f;
constexpr float kMinSafeBassHz = 5.0f;          // below this the bass split is off
constexpr double kMaxSafeBassShare = 0.45;      // of the sample rate
constexpr float kModulationOctaves = 3.0f;      // stage sweep at 100 % amount, either way
constexpr float kMinAmountForSweep = 0.0001f;
constexpr float kMinStageHz = 10.0f;
constexpr float kMaxStageShare = 0.49f;         // of the sample rate
constexpr float kPhaseOffsetTolerance = 0.5f;   // degrees
constexpr int kOpenChunk = 256;                 // samples per staged chunk of the feedback-free delay path

using Kind = ParamMeta::Kind;
using Skew = ParamMeta::Skew;

const std::array<ParamRow, PhaserFlanger::numParams> kParams { {
    { "mode", "Mode", nullptr, Kind::Choice, 0.0f, 2.0f, 1.0f, 1.0f, 1.0f, "", "Mode", Skew::Linear, 1.0f, "Phaser|Flanger|Doubler" },
    { "amount", "Amount", nullptr, Kind::Continuous, 0.0f, 100.0f, 0.1f, 1.0f, 75.0f, "%", "Mod", Skew::Linear, 75.0f, nullptr },
    { "modFreq", "Mod Freq", nullptr, Kind::Continuous, 0.01f, 20.0f, 0.001f, 0.3f, 0.15f, "Hz", "Mod", Skew::Logarithmic, 0.15f, nullptr },
    { "modPhaseDeg", "Mod Phase", nullptr, Kind::Continuous, 0.0f, 360.0f, 0.1f, 1.0f, 0.0f, "\xc2\xb0", "Mod", Skew::Linear, 0.0f, nullptr },
    { "centerFreq", "Center Freq", nullptr, Kind::Continuous, 50.0f, 15000.0f, 0.1f, 0.3f, 400.0f, "Hz", "Phaser", Skew::Logarithmic, 400.0f, nullptr },
    { "spread", "Spread", nullptr, Kind::Continuous, 0.0f, 100.0f, 0.1f, 1.0f, 35.0f, "%", "Phaser", Skew::Linear, 35.0f, nullptr },
    ParamRow { "notches", "Notches", nullptr, Kind::Continuous, 1.0f, 42.0f, 1.0f, 1.0f, 4.0f, "", "Phaser", Skew::Linear, 4.0f, nullptr }
        .asInteger(),
    { "flangerTime", "Flanger Time", nullptr, Kind::Continuous, 0.1f, 20.0f, 0.01f, 0.5f, 2.5f, "ms", "Flanger", Skew::Logarithmic, 2.5f, nullptr },
    { "doublerTime", "Doubler Time", nullptr, Kind::Continuous, 5.0f, 150.0f, 0.1f, 0.5f, 80.0f, "ms", "Doubler", Skew::Logarithmic, 80.0f, nullptr },
    { "feedback", "Feedback", nullptr, Kind::Continuous, 0.0f, 100.0f, 0.1f, 1.0f, 0.0f, "%", "Global", Skew::Linear, 0.0f, nullptr },
    { "warmth", "Warmth", nullptr, Kind::Continuous, 0.0f, 100.0f, 0.1f, 1.0f, 0.0f, "%", "Global", Skew::Linear, 0.0f, nullptr },
    { "dryWet", "Dry/Wet", nullptr, Kind::Continuous, 0.0f, 100.0f, 0.1f, 1.0f, 100.0f, "%", "Global", Skew::Linear, 100.0f, nullptr },
    ParamRow { "invertWet", "Invert Wet", nullptr, Kind::Toggle, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "", "Global", Skew::Linear, 0.0f, nullptr }
        .describedAsChoice ("Off|On"),
    { "safeBassFreq", "Safe Bass", nullptr, Kind::Continuous, 0.0f, 3000.0f, 0.1f, 0.5f, 0.0f, "Hz", "Global", Skew::Logarithmic, 0.0f, nullptr },
    ParamRow { "stageOrder", "Stage Order", nullptr, Kind::Choice, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "", "Phaser", Skew::Linear, 0.0f,
               "1st (legacy)|2nd (resonant)" }
        .describedAsChoice ("1st|2nd"),
    { "stageQ", "Stage Q", nullptr, Kind::Continuous, 0.5f, 15.0f, 0.01f, 0.5f, 0.7071f, "", "Phaser", Skew::Logarithmic, 0.7071f, nullptr },
} };

// The one-pole bass split: returns the low band and leaves the rest in x.
inline float splitBass (float& x, float& state, float coeff, float inputShare) noexcept
{
    const float low = inputShare * x + coeff * state;
    state = low;
    x -= low;
    return low;
}

// One frame of the two paths' input, a mono buffer feeding both from its one channel, with the bass split off
// into low when the split is on.
struct PathInput
{
    float x[2];
    float low[2];
};

inline PathInput pathInput (const float* const* data, int numWritten, int i, bool split, float* bassState,
                            float coeff, float inputShare) noexcept
{
    PathInput in { { data[0][i], numWritten > 1 ? data[1][i] : data[0][i] }, { 0.0f, 0.0f } };
    if (split)
        for (int k = 0; k < 2; ++k)
            in.low[k] = splitBass (in.x[k], bassState[k], coeff, inputShare);
    return in;
}

// Warmth, then the dry/wet mix, then the untouched bass back on top.
inline float finishSample (float x, float wet, float low, float warmth, float dryGain, float wetGain) noexcept
{
    if (warmth > 0.0f)
        wet = fastTanh (wet * (1.0f + warmth));
    return dryGain * x + wetGain * wet + low;
}
} // namespace

template <>
struct ModuleTable<PhaserFlanger>
{
    static constexpr const auto& rows = kParams;
    static constexpr EffectTag tag { 16, "Phaser-Flanger", "phaserflanger" };
};
template struct TableModule<PhaserFlanger>;

void PhaserFlanger::pullBlock()
{
    const auto raw = [this] (Param p) { return readParam (handles[p], kParams[p].unboundValue); };
    auto& s = settings;
    s.mode = juce::jlimit (0, 2, static_cast<int> (raw (modeParam)));
    s.amount = raw (amountParam) * 0.01f;
    s.modFreq = raw (modFreqParam);
    s.modPhaseDeg = raw (modPhaseDegParam);
    s.centerFreq = raw (centerFreqParam);
    s.spread = raw (spreadParam) * 0.01f;
    s.notches = juce::jlimit (1, kMaxStages, static_cast<int> (raw (notchesParam)));
    s.flangerTime = raw (flangerTimeParam);
    s.doublerTime = raw (doublerTimeParam);
    s.feedback = juce::jmin (kMaxFeedback, raw (feedbackParam) * 0.01f * kMaxFeedback);
    s.warmth = raw (warmthParam) * 0.01f;
    s.dryWet = raw (dryWetParam) * 0.01f;
    s.invertWet = raw (invertWetParam) > 0.5f;
    s.safeBassFreq = raw (safeBassFreqParam);
    s.stageOrder = static_cast<int> (raw (stageOrderParam) + 0.5f) == 1 ? 2 : 1;
    s.stageQ = raw (stageQParam);

    // The bass split's coefficient and the oscillators' rate are worked out again only when their controls
    // moved: on the values they last took, each gives what it already holds.
    if (bassInput.changed ({ s.safeBassFreq }))
    {
        if (s.safeBassFreq >= kMinSafeBassHz)
        {
            const double splitHz = juce::jmin (kMaxSafeBassShare * sampleRate, static_cast<double> (s.safeBassFreq));
            bassCoeff = static_cast<float> (std::exp (-juce::MathConstants<double>::twoPi * splitHz / sampleRate));
        }
        else
        {
            bassCoeff = 0.0f;
        }
    }

    if (rateInput.changed ({ s.modFreq }))
    {
        const float rate = juce::jmax (0.0f, s.modFreq);
        for (auto& lfo : lfos)
            lfo.setRate (rate);
    }

    // The second oscillator is laid out relative to the first; this only holds
    // exactly while the first stands at phase 0, as it does after reset.
    if (std::abs (s.modPhaseDeg - lastModPhaseDeg) > kPhaseOffsetTolerance || s.mode != lastMode)
    {
        auto phase = juce::jlimit (0.0f, 1.0f, s.modPhaseDeg / 360.0f);
        if (phase >= 1.0f)
            phase = 0.0f;
        lfos[1].phase = phase;
        lastModPhaseDeg = s.modPhaseDeg;
        lastMode = s.mode;
    }
}

void PhaserFlanger::prepare (const cvn::ProcessSpec& spec)
{
    sampleRate = rateOr (spec.sampleRate, 44100.0);
    for (auto& line : delayLines)
    {
        line.sampleRate = sampleRate;
        line.setMaxDelay (kLongestDelaySeconds * sampleRate);
    }
    for (auto& lfo : lfos)
    {
        lfo.prepare (sampleRate);
        lfo.setShape (LFO::Shape::Triangle);
    }
    bassInput.forget();
    rateInput.forget();
    for (auto& channelStages : secondOrderStages)
        for (auto& stage : channelStages)
        {
            stage.setMode (SVF::Mode::Allpass);
            // Stages are retuned every sample while sweeping; a glide would only lag.
            stage.smoothingSeconds = 0.0;
            stage.prepare (sampleRate);
        }
    reset();
}

void PhaserFlanger::reset()
{
    for (auto& line : delayLines)
        line.clear();
    for (auto& lfo : lfos)
        lfo.reset();
    for (auto& channelStages : firstOrderStages)
        for (auto& stage : channelStages)
            stage.x1 = stage.y1 = 0.0f;
    for (auto& channelStages : secondOrderStages)
        for (auto& stage : channelStages)
            stage.reset();
    feedbackState[0] = feedbackState[1] = 0.0f;
    bassState[0] = bassState[1] = 0.0f;
    lastModPhaseDeg = -1.0f;
}

void PhaserFlanger::process (juce::AudioBuffer<float>& buffer)
{
    pullBlock();

    const int numSamples = buffer.getNumSamples();
    const int numWritten = juce::jmin (2, buffer.getNumChannels());
    if (numWritten == 0 || numSamples == 0)
        return;

    float* data[2] { buffer.getWritePointer (0), numWritten > 1 ? buffer.getWritePointer (1) : nullptr };

    const BlockGains gains { 1.0f - settings.dryWet, settings.invertWet ? -settings.dryWet : settings.dryWet };

    if (settings.mode == Phaser)
        runStagePath (data, numWritten, numSamples, gains);
    else
        runDelayPath (data, numWritten, numSamples, gains);
}

void PhaserFlanger::runDelayPath (float* const* data, int numWritten, int numSamples, BlockGains gains) noexcept
{
    const bool doubler = settings.mode == Doubler;
    const float base = static_cast<float> ((doubler ? settings.doublerTime : settings.flangerTime) * sampleRate * 0.001);
    const float depth = static_cast<float> (sampleRate * (doubler ? kDoublerDepthMs : kFlangerDepthMs) * 0.001)
                      * settings.amount;
    const bool split = settings.safeBassFreq >= kMinSafeBassHz;
    const float bassInputShare = 1.0f - bassCoeff;
    const float feedback = settings.feedback;
    const float warmth = settings.warmth;

    if (feedback == 0.0f && runOpenDelayPath (data, numWritten, numSamples, gains, base, depth))
        return;

    for (int i = 0; i < numSamples; ++i)
    {
        const float mod[2] { lfos[0].tick(), lfos[1].tick() };
        auto [x, low] = pathInput (data, numWritten, i, split, bassState, bassCoeff, bassInputShare);

        for (int k = 0; k < 2; ++k)
        {
            float delay = doubler ? juce::jmax (1.0f, base + depth * mod[k])
                                  : juce::jmax (1.0f, base - 0.5f * depth * (mod[k] + 1.0f));
            auto& line = delayLines[k];
            line.write (x[k] + feedback * feedbackState[k]);
            delay = juce::jmin (delay, line.maxDelay);
            const float y = line.read (delay);
            feedbackState[k] = y;
            const float out = finishSample (x[k], 0.5f * (x[k] + y), low[k], warmth, gains.dry, gains.wet);
            if (k < numWritten)
                data[k][i] = out;
        }
    }
}

// Without feedback the lines do not hear their own output, so a chunk runs in
// stages: read positions, bass split and line writes, the reads, then the
// mix. The reads of one chunk are independent of each other and the mix loop
// vectorises; the arithmetic per sample is the one of the loop above.
// Flattened so the oscillators' fill is built at each clone's width too.
TROB_AVX2_CLONES __attribute__ ((flatten)) bool
    PhaserFlanger::runOpenDelayPath (float* const* data, int numWritten, int numSamples, BlockGains gains, float base,
                                     float depth) noexcept
{
    const bool doubler = settings.mode == Doubler;
    const float maxDelay = delayLines[0].maxDelay;
    // A chunk's writes land ahead of its reads: they must not reach the oldest sample a read needs.
    const float longestDelay = juce::jmin (maxDelay, juce::jmax (1.0f, base + depth));
    const int ringLength = delayLines[0].mask + 1;
    const int chunkLimit = juce::jmin (kOpenChunk, ringLength - static_cast<int> (longestDelay) - 8);
    if (chunkLimit < 1 || ! std::isfinite (base + depth))
        return false;

    const bool split = settings.safeBassFreq >= kMinSafeBassHz;
    const float bassInputShare = 1.0f - bassCoeff;
    const float warmth = settings.warmth;
    const float drive = 1.0f + warmth;
    const float halfDepth = 0.5f * depth;

    float delay[2][kOpenChunk];
    float dry[2][kOpenChunk];
    float low[2][kOpenChunk];
    float wet[2][kOpenChunk];

    for (int start = 0; start < numSamples; start += chunkLimit)
    {
        const int n = juce::jmin (chunkLimit, numSamples - start);

        // Read positions from each channel's oscillator, the two stepped together.
        if (doubler)
            LFO::fill (lfos[0], lfos[1], delay[0], delay[1], n,
                       [=] (float t) { return juce::jmin (juce::jmax (1.0f, base + depth * t), maxDelay); });
        else
            LFO::fill (lfos[0], lfos[1], delay[0], delay[1], n,
                       [=] (float t) { return juce::jmin (juce::jmax (1.0f, base - halfDepth * (t + 1.0f)), maxDelay); });

        // Inputs (a mono buffer runs the second path on a copy of the first channel), bass split.
        for (int k = 0; k < 2; ++k)
        {
            const float* in = data[k < numWritten ? k : 0] + start;
            float* x = dry[k];
            float* lo = low[k];
            if (split)
            {
                float state = bassState[k];
                for (int i = 0; i < n; ++i)
                {
                    float v = in[i];
                    lo[i] = splitBass (v, state, bassCoeff, bassInputShare);
                    x[i] = v;
                }
                bassState[k] = state;
            }
            else
            {
                std::copy (in, in + n, x);
                std::fill (lo, lo + n, 0.0f);
            }
        }

        // Line writes for the whole chunk, then the reads at each sample's write position.
        for (int k = 0; k < 2; ++k)
        {
            delayLines[k].writeThenRead (dry[k], delay[k], wet[k], n);
            feedbackState[k] = wet[k][n - 1];
        }

        // Average with the input, warmth, the dry/wet mix and the bass.
        for (int k = 0; k < numWritten; ++k)
        {
            float* out = data[k] + start;
            const float* x = dry[k];
            const float* y = wet[k];
            const float* lo = low[k];
            if (warmth > 0.0f)
                for (int i = 0; i < n; ++i)
                    out[i] = gains.dry * x[i] + gains.wet * fastTanh ((0.5f * (x[i] + y[i])) * drive) + lo[i];
            else
                for (int i = 0; i < n; ++i)
                    out[i] = gains.dry * x[i] + gains.wet * (0.5f * (x[i] + y[i])) + lo[i];
        }
    }
    return true;
}

void PhaserFlanger::tuneStages (int channel, int numStages, float frequencyScale) noexcept
{
    const float baseHz = frequencyScale * settings.centerFreq;
    const float maxHz = kMaxStageShare * static_cast<float> (sampleRate);
    if (settings.stageOrder == 2)
    {
        auto* stages = secondOrderStages[channel];
        for (int i = 0; i < numStages; ++i)
            stages[i].setCutoffAndQ (juce::jlimit (kMinStageHz, maxHz, baseHz * stageFactors[(size_t) i]),
                                     settings.stageQ);
        return;
    }

    const double piOverRate = juce::MathConstants<double>::pi / sampleRate;
    auto* stages = firstOrderStages[channel];
    for (int i = 0; i < numStages; ++i)
    {
        const float hz = juce::jlimit (kMinStageHz, maxHz, baseHz * stageFactors[(size_t) i]);
        const float t = std::tan (static_cast<float> (static_cast<double> (hz) * piOverRate));
        stages[i].coeff = (1.0f - t) / (1.0f + t);
    }
}

void PhaserFlanger::runStagePath (float* const* data, int numWritten, int numSamples, BlockGains gains) noexcept
{
    const int numStages = juce::jmin (kMaxStages, 2 * settings.notches);
    // Stages evenly spaced in octaves, centred geometrically on the centre frequency.
    const float widthOctaves = 2.0f * settings.spread;
    const float lastIndex = static_cast<float> (numStages - 1);
    for (int i = 0; i < numStages; ++i)
        stageFactors[(size_t) i] = std::exp2 ((static_cast<float> (i) / lastIndex - 0.5f) * widthOctaves);

    const bool sweeping = settings.amount >= kMinAmountForSweep;
    if (! sweeping)
        for (int k = 0; k < 2; ++k)
            tuneStages (k, numStages, 1.0f);

    const bool split = settings.safeBassFreq >= kMinSafeBassHz;
    const float bassInputShare = 1.0f - bassCoeff;
    const float feedback = settings.feedback;
    const float warmth = settings.warmth;
    const float sweepOctaves = kModulationOctaves * settings.amount;
    const bool secondOrder = settings.stageOrder == 2;

    for (int i = 0; i < numSamples; ++i)
    {
        const float mod[2] { lfos[0].tick(), lfos[1].tick() };
        if (sweeping)
            for (int k = 0; k < 2; ++k)
                tuneStages (k, numStages, std::exp2 (sweepOctaves * mod[k]));

        auto [x, low] = pathInput (data, numWritten, i, split, bassState, bassCoeff, bassInputShare);

        for (int k = 0; k < 2; ++k)
        {
            float u = x[k] + feedback * feedbackState[k];
            float wet;
            if (secondOrder)
            {
                auto* stages = secondOrderStages[k];
                for (int s = 0; s < numStages; ++s)
                    u = stages[s].processSample (u);
                // The resonant chain can ring above unity; its wet share is softly limited.
                wet = 0.5f * (x[k] + fastTanh (u));
            }
            else
            {
                auto* stages = firstOrderStages[k];
                for (int s = 0; s < numStages; ++s)
                {
                    auto& stage = stages[s];
                    const float y = stage.x1 + stage.coeff * (stage.y1 - u);
                    stage.x1 = u;
                    stage.y1 = y;
                    u = y;
                }
                wet = 0.5f * (x[k] + u);
            }
            feedbackState[k] = u;
            const float out = finishSample (x[k], wet, low[k], warmth, gains.dry, gains.wet);
            if (k < numWritten)
                data[k][i] = out;
        }
    }
}
} // namespace cvn::dsp
