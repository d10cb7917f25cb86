// Multiband dynamics: parameter set, the three-band split, detectors, the
// two gain curves with their fast log/power forms, look-ahead and oversampling.
#include "dsp/MultibandDynamics.h"

#include "dsp/ModuleTable.h"

#include "dsp/BufferSlices.h"
#include "dsp/CpuDispatch.h"
#include "dsp/ParamTable.h"

#include <atomic>
#include <cstring>

// The lane helpers take and return eight-float vectors; they inline into their kernels, so no such value
// crosses a call and GCC's note on the AVX calling convention does not apply.
#if defined(__GNUC__) && ! defined(__clang__)
 #pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace cvn::dsp
{
namespace
{
using Kind = ParamMeta::Kind;
using Skew = ParamMeta::Skew;
using Band = ParamBand<MultibandDynamics::numBandParams>;

// The last column is what an unbound instance uses; it differs from the tree default for the detection,
// the low split and every band.
const std::array<ParamRow, MultibandDynamics::numParams> kParams { {
    { "output", "Output", nullptr, Kind::Continuous, -24.0f, 24.0f, 0.1f, 1.0f, 0.0f, "dB", "Global", Skew::Linear, 0.0f, nullptr },
    { "time", "Time", nullptr, Kind::Continuous, 10.0f, 1000.0f, 0.1f, 0.5f, 100.0f, "%", "Global", Skew::Logarithmic, 100.0f, nullptr },
    { "amount", "Amount", nullptr, Kind::Continuous, 0.0f, 100.0f, 0.1f, 1.0f, 100.0f, "%", "Global", Skew::Linear, 100.0f, nullptr },
    { "detection", "RMS", nullptr, Kind::Choice, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", "Global", Skew::Linear, 0.0f, "Peak|RMS" },
    { "softKnee", "Soft Knee", nullptr, Kind::Toggle, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", "Global", Skew::Linear, 1.0f, nullptr },
    { "crossLow", "Low Split Freq", "Low Split", Kind::Continuous, 20.0f, 20000.0f, 0.1f, 0.3f, 88.3f, "Hz", "Split Freq", Skew::Logarithmic, 250.0f, nullptr },
    { "crossHigh", "High Split Freq", "High Split", Kind::Continuous, 20.0f, 20000.0f, 0.1f, 0.3f, 2500.0f, "Hz", "Split Freq", Skew::Logarithmic, 2500.0f, nullptr },
    { "scEnable", "External", nullptr, Kind::Toggle, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "", "Sidechain", Skew::Linear, 0.0f, nullptr },
    { "scMix", "SC Mix", "Mix", Kind::Continuous, 0.0f, 100.0f, 0.1f, 1.0f, 100.0f, "%", "Sidechain", Skew::Linear, 100.0f, nullptr },
    { "scGain", "SC Gain", nullptr, Kind::Continuous, -24.0f, 24.0f, 0.1f, 1.0f, 0.0f, "dB", "Sidechain", Skew::Linear, 0.0f, nullptr },
} };

// Every band's fields; the defaults are the band's own (below), the groups "<band> Band".
const std::array<ParamRow, MultibandDynamics::numBandParams> kBandFields { {
    { "enable", "Activator", nullptr, Kind::Toggle, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "", nullptr, Skew::Linear, 0.0f, nullptr },
    { "solo", "Solo", nullptr, Kind::Toggle, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "", nullptr, Skew::Linear, 0.0f, nullptr },
    { "inputDb", "Input", nullptr, Kind::Continuous, -24.0f, 24.0f, 0.1f, 1.0f, 0.0f, "dB", nullptr, Skew::Linear, 0.0f, nullptr },
    { "belowThr", "Below Threshold", nullptr, Kind::Continuous, -60.0f, 6.0f, 0.1f, 1.0f, 0.0f, "dB", nullptr, Skew::Linear, -36.0f, nullptr },
    { "belowRatio", "Below Ratio", nullptr, Kind::Continuous, 0.1f, 1000.0f, 0.01f, 0.5f, 0.0f, "", nullptr, Skew::Logarithmic, 1.0f, nullptr },
    { "aboveThr", "Above Threshold", nullptr, Kind::Continuous, -60.0f, 6.0f, 0.1f, 1.0f, 0.0f, "dB", nullptr, Skew::Linear, -12.0f, nullptr },
    { "aboveRatio", "Above Ratio", nullptr, Kind::Continuous, 0.1f, 1000.0f, 0.01f, 0.5f, 0.0f, "", nullptr, Skew::Logarithmic, 1.0f, nullptr },
    { "attack", "Attack", nullptr, Kind::Continuous, 0.1f, 300.0f, 0.01f, 0.3f, 0.0f, "ms", nullptr, Skew::Logarithmic, 10.0f, nullptr },
    { "release", "Release", nullptr, Kind::Continuous, 1.0f, 3000.0f, 0.1f, 0.3f, 0.0f, "ms", nullptr, Skew::Logarithmic, 100.0f, nullptr },
    { "outputDb", "Output", nullptr, Kind::Continuous, -24.0f, 24.0f, 0.1f, 1.0f, 0.0f, "dB", nullptr, Skew::Linear, 0.0f, nullptr },
} };

// Registered band defaults, in field order: strong upward and downward compression out of the box.
constexpr std::array<Band, MultibandDynamics::numBands> kBands { {
    { "low_", "Low", "Low Band", true, { 1.0f, 0.0f, 5.2f, -40.8f, 4.17f, -33.8f, 66.7f, 47.8f, 282.0f, 10.3f } },
    { "mid_", "Mid", "Mid Band", true, { 1.0f, 0.0f, 5.2f, -41.8f, 4.17f, -30.2f, 66.7f, 22.4f, 282.0f, 5.7f } },
    { "high_", "High", "High Band", true, { 1.0f, 0.0f, 5.2f, -40.8f, 4.17f, -35.5f, 1000.0f, 13.5f, 132.0f, 10.3f } },
} };

constexpr float kSplitDamping = 1.41421354f;  // sqrt 2: Butterworth sections, Q 0.7071
constexpr float kMaxCutoffRatio = 0.49f;      // cutoffs stay below Nyquist, where tan() is finite
constexpr float kKneeWidthDb = 6.0f;
constexpr float kTimeScale = 0.4343f;         // a step travels 90 % of the way in the set time
constexpr float kRmsFloor = 1.00000005e-18f;  // -180 dB mean square
constexpr float kPeakFloor = 9.99999972e-10f; // -180 dB envelope
constexpr float kPowerDbPerLog2 = 3.01029992f;     // 10 log10 2
constexpr float kAmplitudeDbPerLog2 = 6.02059984f; // 20 log10 2
constexpr float kLog2PerDb = 0.166096404f;         // log2(10) / 20
constexpr double kDefaultRate = 44100.0;
// Samples a look-ahead window may move on through before its history is copied back to the buffer's start.
constexpr int kLookaheadSlack = 512;

// 2^t for t in [-126, 126] as an exponent-field power of two times a polynomial in the fraction.
inline float exp2InRange (float t) noexcept
{
    // floor() from a truncation with a step down for negative fractions: it vectorises, std::floor does not on
    // every target.
    auto whole = static_cast<int> (t);
    whole -= static_cast<float> (whole) > t ? 1 : 0;
    const float n = static_cast<float> (whole);
    const float f = t - n;
    const float q = ((((((0.00021892284f * f + 0.00123883237f) * f + 0.00968384463f) * f + 0.0554812774f) * f
                       + 0.240230128f) * f + 0.693147004f) * f + 1.0f);
    const auto bits = static_cast<juce::uint32> (whole + 127) << 23;
    float scale;
    std::memcpy (&scale, &bits, sizeof (scale));
    return scale * q;
}

// One trapezoidal SVF step; returns the all-pass output and hands out the three taps.
template <typename T>
inline void svfStep (T x, T g, T k, T h, T& a, T& b, T& lp, T& bp, T& hp) noexcept
{
    hp = (x - (k + g) * a - b) * h;
    bp = g * hp + a;
    lp = g * bp + b;
    a = bp + g * hp;
    b = lp + g * bp;
}

inline float foldRatio (float ratio) noexcept
{
    const float folded = ratio >= 1.0f ? ratio : 1.0f / ratio;
    return juce::jmax (1.0f, folded);
}
} // namespace

//==============================================================================
void MultibandDynamics::SplitFilter::setCutoff (float hz) noexcept
{
    const auto rate = rateOr (sampleRate, kDefaultRate);
    // Clamped below Nyquist: at internal rates under ~42 kHz the split range reaches past it.
    const auto limited = juce::jmin (static_cast<double> (hz), static_cast<double> (kMaxCutoffRatio) * rate);
    g = static_cast<float> (std::tan (juce::MathConstants<double>::pi * limited / rate));
    k = kSplitDamping;
    const float gg = g * g;
    const float gk = g * k;
    h = static_cast<float> (1.0 / (static_cast<double> (gg) + (static_cast<double> (gk) + 1.0)));
}

void MultibandDynamics::BandSplitter::setFrequencies (float newLowHz, float newHighHz) noexcept
{
    lowHz = newLowHz;
    highHz = newHighHz;
    lowSplit.setCutoff (lowHz);
    highSplit.setCutoff (highHz);
    lowAllpass.setCutoff (highHz);
}

void MultibandDynamics::BandSplitter::setSampleRate (double rate) noexcept
{
    for (auto* filter : { &lowSplit, &highSplit, &lowAllpass })
    {
        filter->sampleRate = rate;
        filter->clear();
    }
    setFrequencies (lowHz, highHz);
}

void MultibandDynamics::BandSplitter::clear() noexcept
{
    lowSplit.clear();
    highSplit.clear();
    lowAllpass.clear();
}

namespace
{
// Left in lane 0, right in lane 1: each lane runs the one-channel arithmetic, bit for bit.
typedef float SplitLanes __attribute__ ((vector_size (16)));
typedef float StageLanes __attribute__ ((vector_size (32)));
typedef juce::int32 StageMask __attribute__ ((vector_size (32)));
typedef juce::int32 SplitMask __attribute__ ((vector_size (16)));

// The split as a pipeline of the five sections of both channels, each stage two samples behind the one it takes
// from, so one step runs the sections of four different samples side by side and neither a section nor the
// hand-over from one stage to the next waits on the step before. One eight-lane vector holds the low split's
// first section (lanes 0, 1, sample i), its second (lanes 2, 3, sample i - 2), and the high split's first
// section beside the low band's all-pass (lanes 4, 5 and 6, 7, sample i - 4); a four-lane vector holds the high
// split's second section (lanes 0, 1, sample i - 6), its lanes 2 and 3 kept at zero. Left in the even lanes.
// A chunk's last samples leave the pipeline in as many more steps, so nothing is carried from chunk to chunk but
// the section states.
struct SplitPipeline
{
    static constexpr int lag = 2;         // steps between a stage and the next
    static constexpr int depth = 3 * lag; // steps from a sample's entry to its bands leaving the pipeline

    StageLanes g, k, h, a, b;      // the eight-lane stage
    SplitLanes g3, k3, h3, a3, b3; // the high split's second section
    // The eight-lane stage's low-pass taps and all-pass outputs of the last steps, the newest first.
    std::array<StageLanes, lag> taps {};
    std::array<StageLanes, 2 * lag> allpass {};

    // Each coefficient's lanes, in the order the pipeline runs its sections.
    static void layOutCoefficients (const MultibandDynamics::BandSplitter& l, const MultibandDynamics::BandSplitter& r,
                                    MultibandDynamics::KernelCoefficients& lanes) noexcept
    {
        const auto &ll = l.lowSplit, &lr = r.lowSplit, &hl = l.highSplit, &hr = r.highSplit, &al = l.lowAllpass,
                   &ar = r.lowAllpass;
        lanes.g = { ll.g, lr.g, ll.g, lr.g, hl.g, hr.g, al.g, ar.g };
        lanes.k = { ll.k, lr.k, ll.k, lr.k, hl.k, hr.k, al.k, ar.k };
        lanes.h = { ll.h, lr.h, ll.h, lr.h, hl.h, hr.h, al.h, ar.h };
        lanes.g3 = { hl.g, hr.g, 0.0f, 0.0f };
        lanes.k3 = { hl.k, hr.k, 0.0f, 0.0f };
        lanes.h3 = { hl.h, hr.h, 0.0f, 0.0f };
    }

    SplitPipeline (const MultibandDynamics::BandSplitter& l, const MultibandDynamics::BandSplitter& r,
                   const MultibandDynamics::KernelCoefficients& lanes) noexcept
    {
        const auto &ll = l.lowSplit, &lr = r.lowSplit, &hl = l.highSplit, &hr = r.highSplit, &al = l.lowAllpass,
                   &ar = r.lowAllpass;
        std::memcpy (&g, lanes.g.data(), sizeof (g));
        std::memcpy (&k, lanes.k.data(), sizeof (k));
        std::memcpy (&h, lanes.h.data(), sizeof (h));
        a = StageLanes { ll.s1, lr.s1, ll.s3, lr.s3, hl.s1, hr.s1, al.s1, ar.s1 };
        b = StageLanes { ll.s2, lr.s2, ll.s4, lr.s4, hl.s2, hr.s2, al.s2, ar.s2 };
        std::memcpy (&g3, lanes.g3.data(), sizeof (g3));
        std::memcpy (&k3, lanes.k3.data(), sizeof (k3));
        std::memcpy (&h3, lanes.h3.data(), sizeof (h3));
        a3 = SplitLanes { hl.s3, hr.s3 }, b3 = SplitLanes { hl.s4, hr.s4 };
    }

    // Lane 1 goes back to the right channel only when it carried one.
    void storeTo (MultibandDynamics::BandSplitter& l, MultibandDynamics::BandSplitter& r, bool stereo) const noexcept
    {
        for (int c = 0; c < (stereo ? 2 : 1); ++c)
        {
            auto& sp = c == 0 ? l : r;
            sp.lowSplit.s1 = a[c], sp.lowSplit.s2 = b[c], sp.lowSplit.s3 = a[c + 2], sp.lowSplit.s4 = b[c + 2];
            sp.highSplit.s1 = a[c + 4], sp.highSplit.s2 = b[c + 4];
            sp.lowAllpass.s1 = a[c + 6], sp.lowAllpass.s2 = b[c + 6];
            sp.highSplit.s3 = a3[c], sp.highSplit.s4 = b3[c];
        }
    }

    // One step: x is sample i of both channels; hands out sample i - depth of the high band (lanes 0, 1) and
    // the low band (lanes 2, 3) in highLow, of the mid band in lanes 0 and 1 of mid. Masked, a stage only moves
    // where its lanes of stageActive (highActive for the last section) are set: the pipeline's filling and
    // draining steps.
    template <bool masked>
    inline void step (SplitLanes x, SplitLanes& highLow, SplitLanes& mid, StageMask stageActive,
                      SplitMask highActive) noexcept
    {
        // The low split's second section takes the first one's low-pass; the high split the low split's
        // all-pass less its fourth-order low-pass (the rest of the signal), the all-pass its fourth-order
        // low-pass: each from the stage before, lag steps back.
        const StageLanes& handed = taps[lag - 1];
        const SplitLanes lowTaps = __builtin_shufflevector (handed, handed, 0, 1, 2, 3);
        const StageLanes& oldest = allpass[2 * lag - 1];
        const SplitLanes lowAllpass = __builtin_shufflevector (oldest, oldest, 0, 1, 2, 3);
        const SplitLanes rest = lowAllpass - __builtin_shufflevector (lowTaps, lowTaps, 2, 3, 0, 1);
        const StageLanes in = __builtin_shufflevector (__builtin_shufflevector (x, lowTaps, 0, 1, 4, 5),
                                                       __builtin_shufflevector (rest, lowTaps, 0, 1, 6, 7),
                                                       0, 1, 2, 3, 4, 5, 6, 7);
        const SplitLanes highIn = __builtin_shufflevector (handed, StageLanes {}, 4, 5, 8, 9);

        StageLanes lp, bp, hp, newA = a, newB = b;
        svfStep (in, g, k, h, newA, newB, lp, bp, hp);
        SplitLanes lp3, bp3, hp3, newA3 = a3, newB3 = b3;
        svfStep (highIn, g3, k3, h3, newA3, newB3, lp3, bp3, hp3);
        if constexpr (masked)
        {
            newA = stageActive ? newA : a, newB = stageActive ? newB : b;
            newA3 = highActive ? newA3 : a3, newB3 = highActive ? newB3 : b3;
        }
        a = newA, b = newB, a3 = newA3, b3 = newB3;

        // The high split's all-pass less its fourth-order low-pass is the high band; the low band's all-pass
        // less zero is the low band as it is.
        mid = lp3;
        const StageLanes& bandAllpass = allpass[lag - 1];
        highLow = __builtin_shufflevector (bandAllpass, bandAllpass, 4, 5, 6, 7) - mid;

        for (int age = 2 * lag - 1; age > 0; --age)
            allpass[(size_t) age] = allpass[(size_t) age - 1];
        allpass[0] = lp - k * bp + hp;
        for (int age = lag - 1; age > 0; --age)
            taps[(size_t) age] = taps[(size_t) age - 1];
        taps[0] = lp;
    }
};

} // namespace

void MultibandDynamics::EnvFollower::setTimes (float newAttackMs, float newReleaseMs) noexcept
{
    attackMs = newAttackMs;
    releaseMs = newReleaseMs;
    const auto rate = rateOr (sampleRate, kDefaultRate);
    auto coefficientFor = [rate] (float ms)
    {
        return ms > 0.0f ? static_cast<float> (std::exp (-1.0 / (static_cast<double> (ms) * 0.001 * rate))) : 0.0f;
    };
    attackCoeff = coefficientFor (attackMs);
    releaseCoeff = coefficientFor (releaseMs);
    attackGain = 1.0f - attackCoeff;
    releaseGain = 1.0f - releaseCoeff;
}

void MultibandDynamics::LookaheadDelay::allocate (int delay, int maxChunk)
{
    delaySamples = juce::jmax (delay, 0);
    longestChunk = juce::jmax (maxChunk, 1);
    buffer.assign ((size_t) (delaySamples + longestChunk + kLookaheadSlack), 0.0f);
    start = 0;
}

void MultibandDynamics::LookaheadDelay::clear() noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
    start = 0;
}

void MultibandDynamics::LookaheadDelay::carryOver (int numSamples) noexcept
{
    // The newest delaySamples samples become the history of the next chunk: where they are, while the longest
    // chunk still fits behind them, else copied back to the buffer's start (the ranges may overlap).
    start += numSamples;
    if ((size_t) (start + delaySamples + longestChunk) <= buffer.size())
        return;
    std::memmove (buffer.data(), buffer.data() + start, (size_t) delaySamples * sizeof (float));
    start = 0;
}

//==============================================================================
MultibandDynamics::MultibandDynamics()
{
    for (int b = 0; b < numBands; ++b)
        for (auto* env : { &envL[(size_t) b], &envR[(size_t) b] })
        {
            env->sampleRate = kDefaultRate;
            env->setTimes (env->attackMs, env->releaseMs);
        }
    splitL.setSampleRate (kDefaultRate);
    splitR.setSampleRate (kDefaultRate);
    updateKernelCoefficients();
}

MultibandDynamics::~MultibandDynamics() = default;

template <>
struct ModuleTable<MultibandDynamics>
{
    static constexpr const auto& rows = kParams;
    static constexpr const auto& bands = kBands;
    static constexpr const auto& fields = kBandFields;
    static constexpr EffectTag tag { 3, "Multiband Dynamics", "mbd", "MultibandDynamics" };
};
template struct TableModule<MultibandDynamics>;

void MultibandDynamics::pullBlock()
{
    // Every setting below follows from the controls alone: a block whose controls are the same, bit for bit, as
    // the last block's keeps what working them out again would give.
    std::array<float, numControls> controls;
    for (size_t p = 0; p < (size_t) numParams; ++p)
        controls[p] = readParam (handles[p], kParams[p].unboundValue);
    for (size_t b = 0; b < (size_t) numBands; ++b)
        for (size_t p = 0; p < (size_t) numBandParams; ++p)
            controls[numParams + b * numBandParams + p] = readParam (bandHandles[b][p], kBandFields[p].unboundValue);
    if (! controlInputs.changed (controls))
        return;

    const auto raw = [&controls] (Param p) { return controls[p]; };
    const float timeScale = juce::jlimit (0.05f, 10.0f, 0.01f * raw (timeParam));
    mixAmount = juce::jlimit (0.0f, 1.0f, 0.01f * raw (amountParam));
    rmsDetection = static_cast<int> (raw (detectionParam)) == 1;
    const float kneeDb = raw (softKneeParam) > 0.5f ? kKneeWidthDb : 0.0f;

    const float lowHz = raw (crossLowParam);
    float highHz = raw (crossHighParam);
    if (highHz < 1.05f * lowHz)
        highHz = 1.05f * lowHz;
    // The split's and the detectors' coefficients follow from their settings and the rate alone, and always
    // match the ones they hold (the constructor and prepare work them out): they are worked out again only where
    // a setting moved, and their tan and exp stay out of the block.
    for (auto* split : { &splitL, &splitR })
        if (split->lowHz != lowHz || split->highHz != highHz)
            split->setFrequencies (lowHz, highHz);

    // The sidechain controls ("scEnable", "scMix", "scGain") are read but unused: no sidechain behaviour is
    // defined.

    const auto field = [&controls] (size_t b, BandParam p) { return controls[numParams + b * numBandParams + p]; };

    outputGain = dbToGain (raw (outputParam));
    for (size_t b = 0; b < (size_t) numBands; ++b)
    {
        inGain[b] = dbToGain (field (b, bandInputDbParam));
        outGain[b] = dbToGain (field (b, bandOutputDbParam));
    }

    bool anySolo = false;
    for (size_t b = 0; b < (size_t) numBands; ++b)
        anySolo = anySolo || field (b, bandSoloParam) > 0.5f;

    for (size_t b = 0; b < (size_t) numBands; ++b)
    {
        const bool on = field (b, anySolo ? bandSoloParam : bandEnableParam) > 0.5f;
        bandWeight[b] = on ? 1.0f : 0.0f;

        const float aboveRatio = field (b, bandAboveRatioParam);
        const float belowRatio = field (b, bandBelowRatioParam);
        const float halfKnee = 0.5f * kneeDb;
        const float invTwoKnee = kneeDb > 0.0f ? 1.0f / (2.0f * kneeDb) : 0.0f;

        auto& above = aboveCurve[b];
        above.thresholdDb = field (b, bandAboveThrParam);
        above.slope = 1.0f - 1.0f / foldRatio (aboveRatio);
        above.sign = aboveRatio >= 1.0f ? -1.0f : 1.0f;
        above.halfKneeDb = halfKnee;
        above.invTwoKneeDb = invTwoKnee;
        above.measureAbove = true;

        auto& below = belowCurve[b];
        below.thresholdDb = field (b, bandBelowThrParam);
        below.slope = 1.0f - 1.0f / foldRatio (belowRatio);
        below.sign = belowRatio >= 1.0f ? 1.0f : -1.0f;
        below.halfKneeDb = halfKnee;
        below.invTwoKneeDb = invTwoKnee;
        below.measureAbove = false;

        bandNeutral[b] = above.slope == 0.0f && below.slope == 0.0f;

        const float attackMs = juce::jmax (0.0f, field (b, bandAttackParam) * timeScale * kTimeScale);
        const float releaseMs = juce::jmax (0.0f, field (b, bandReleaseParam) * timeScale * kTimeScale);
        for (auto* env : { &envL[b], &envR[b] })
            if (env->attackMs != attackMs || env->releaseMs != releaseMs)
                env->setTimes (attackMs, releaseMs);
    }
    updateKernelCoefficients();
}

//==============================================================================
void MultibandDynamics::prepare (const ProcessSpec& spec)
{
    controlInputs.forget();
    sampleRate = rateOr (spec.sampleRate, kDefaultRate);
    maxBlockSize = blockSizeOr1024 (spec.maximumBlockSize);

    oversamplerChannels = prepareOversampler (oversampler, oversample2x ? 1 : 0, spec.numChannels, maxBlockSize);

    const double internalRate = rateOr (oversample2x ? 2.0 * sampleRate : sampleRate, kDefaultRate);
    splitL.setSampleRate (internalRate);
    splitR.setSampleRate (internalRate);

    const float lookaheadSamples = static_cast<float> (static_cast<double> (lookaheadMs) * internalRate * 0.001);
    latency = static_cast<juce::int32> (lookaheadSamples + 0.5f);

    maxChunk = juce::jmax (1024, oversample2x ? maxBlockSize * 2 : maxBlockSize);

    for (size_t b = 0; b < (size_t) numBands; ++b)
    {
        delayL[b].allocate (latency, maxChunk);
        delayR[b].allocate (latency, maxChunk);
        for (auto* env : { &envL[b], &envR[b] })
        {
            env->sampleRate = internalRate;
            env->setTimes (env->attackMs, env->releaseMs);
        }
        for (auto* scratch : { &envelopeL[b], &envelopeR[b] })
            scratch->assign ((size_t) maxChunk, 0.0f);
    }
    updateKernelCoefficients();

    reset();
}

void MultibandDynamics::reset()
{
    splitL.clear();
    splitR.clear();
    for (size_t b = 0; b < (size_t) numBands; ++b)
    {
        delayL[b].clear();
        delayR[b].clear();
        envL[b].clear();
        envR[b].clear();
    }
    if (oversampler != nullptr)
        oversampler->reset();
}

void MultibandDynamics::process (juce::AudioBuffer<float>& buffer)
{
    process (buffer, nullptr);
}

void MultibandDynamics::process (juce::AudioBuffer<float>& buffer, const juce::AudioBuffer<float>* /*sidechain*/)
{
    pullBlock();

    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    if (numChannels == 0 || numSamples == 0 || maxChunk <= 0)
        return;

    if (oversample2x && oversampler != nullptr)
    {
        // The oversampler holds maxBlockSize host samples and only as many channels as it was
        // built for; longer blocks go through in slices, further channels pass untouched.
        cvn::dsp::forEachSlice (buffer, juce::jmin (numChannels, oversamplerChannels), maxBlockSize,
                                [this] (juce::AudioBuffer<float>& slice) { runSlice (slice); });
        return;
    }

    float* left = buffer.getWritePointer (0);
    float* right = numChannels >= 2 ? buffer.getWritePointer (1) : nullptr;
    for (int start = 0; start < numSamples; start += maxChunk)
        processChunk (left + start, right != nullptr ? right + start : nullptr, juce::jmin (maxChunk, numSamples - start));
}

void MultibandDynamics::runSlice (juce::AudioBuffer<float>& slice) noexcept
{
    juce::dsp::AudioBlock<float> hostBlock (slice);
    auto upBlock = oversampler->processSamplesUp (hostBlock);

    const int upSamples = static_cast<int> (upBlock.getNumSamples());
    float* left = upBlock.getChannelPointer (0);
    float* right = upBlock.getNumChannels() >= 2 ? upBlock.getChannelPointer (1) : nullptr;
    for (int offset = 0; offset < upSamples; offset += maxChunk)
        processChunk (left + offset, right != nullptr ? right + offset : nullptr,
                      juce::jmin (maxChunk, upSamples - offset));

    oversampler->processSamplesDown (hostBlock);
}

namespace
{
// Eight lanes of one sample: the high, low and mid band of the left and the right channel (left in the even
// lanes), as the split hands them out; lanes 6 and 7 idle.
// Float vectors of N lanes with their integer and bit views.
template <int N>
struct VectorOf
{
    typedef float Floats __attribute__ ((vector_size (4 * N)));
    typedef juce::int32 Ints __attribute__ ((vector_size (4 * N)));
    typedef juce::uint32 Bits __attribute__ ((vector_size (4 * N)));
};

template <typename V>
using LanesLike = VectorOf<(int) (sizeof (V) / sizeof (float))>;

typedef VectorOf<8>::Floats BandLanes;
typedef VectorOf<8>::Ints BandMask;
constexpr int kBandLanes = 2 * MultibandDynamics::numBands;

// Sixteen samples a step, for the x86-64-v4 build of the gain curves.
typedef VectorOf<16>::Floats WideLanes;

// log2 from the exponent field plus a polynomial in the mantissa; within 3e-6 on [1, 2).
template <typename V>
inline V fastLog2 (V v) noexcept
{
    using Ints = typename LanesLike<V>::Ints;
    using Bits = typename LanesLike<V>::Bits;
    auto bits = reinterpret_cast<Bits> (v);
    const auto exponent = reinterpret_cast<Ints> ((bits >> 23) & 0xffu) - 127;
    bits = (bits & 0x007fffffu) | 0x3f800000u;
    const auto m = reinterpret_cast<V> (bits);
    const V p = ((((((-0.0258414671f * m + 0.276846737f) * m - 1.27451694f) * m + 3.30397916f) * m
                   - 5.36382627f) * m + 6.12714291f) * m - 3.04378414f);
    return __builtin_convertvector (exponent, V) + p;
}

// Keeps a gain exponent where 2^t is a normal float (juce::jlimit's comparisons, lane by lane).
template <typename V>
inline V limitExponent (V t) noexcept
{
    const V lower = V {} - 126.0f, upper = V {} + 126.0f;
    return t < lower ? lower : (upper < t ? upper : t);
}

// The curve of a distance x past the threshold (in the direction the curve measures): 0 below the knee, the
// parabola inside it, x above it.
template <typename V>
inline V kneeShape (V x, V halfKneeDb, V invTwoKneeDb) noexcept
{
    const V intoKnee = x + halfKneeDb;
    const V inKnee = x <= -halfKneeDb ? V {} : intoKnee * intoKnee * invTwoKneeDb;
    return x >= halfKneeDb ? x : inKnee;
}

// The lane of a band and channel in BandLanes.
constexpr int laneOf (size_t band, int channel) noexcept
{
    constexpr int firstLane[] { 2, 4, 0 }; // low, mid, high
    return firstLane[band] + channel;
}

// The detectors of all bands and channels, copied out of their followers for the chunk.
struct DetectorLanes
{
    BandLanes gainIn, attackCoeff, attackGain, releaseCoeff, releaseGain, state;
    std::array<float*, kBandLanes> band, envelope; // each lane's band samples and envelopes over the chunk
};

// One chunk through the split and the detectors, sample by sample: the two recursions side by side in one
// loop. The detectors run on the eight lanes at once; both directions' steps are worked out and the rising one
// picked per lane, the same arithmetic as a branch per lane and sample without the mispredictions noise gives
// a branch. Also built for x86-64-v4: its pipeline states, taps and coefficients take more than 16 registers,
// and with 32 the recursions no longer pass through the stack.
template <bool stereo, bool rms>
TROB_V4_AVX2_CLONES void runSplitAndDetect (SplitPipeline& splitState, DetectorLanes& detectors, const float* left,
                                            const float* right, int numSamples) noexcept
{
    // Local copies keep the states in registers: the band stores could otherwise alias them.
    SplitPipeline s = splitState;
    const auto band = detectors.band;
    const auto envelope = detectors.envelope;
    const BandLanes gainIn = detectors.gainIn, attackCoeff = detectors.attackCoeff,
                    attackGain = detectors.attackGain, releaseCoeff = detectors.releaseCoeff,
                    releaseGain = detectors.releaseGain;
    BandLanes e = detectors.state;
    const BandMask magnitudeBits = BandMask {} + 0x7fffffff;
    constexpr int laneStep = stereo ? 1 : 2;
    constexpr int depth = SplitPipeline::depth, lag = SplitPipeline::lag;

    auto input = [&] (int i) { return SplitLanes { left[i], stereo ? right[i] : 0.0f }; };
    // Sample j's bands into the delay lines and the detectors.
    auto detect = [&] (int j, SplitLanes highLow, SplitLanes mid)
    {
        const BandLanes bands = __builtin_shufflevector (highLow, mid, 0, 1, 2, 3, 4, 5, 6, 7);
        for (int l = 0; l < kBandLanes; l += laneStep)
            band[(size_t) l][j] = bands[l];

        const BandLanes v = bands * gainIn;
        BandLanes p;
        if constexpr (rms)
            p = v * v;
        else
            p = reinterpret_cast<BandLanes> (reinterpret_cast<BandMask> (v) & magnitudeBits); // std::abs
        const BandLanes rising = attackCoeff * e + attackGain * p;
        const BandLanes falling = releaseCoeff * e + releaseGain * p;
        e = p > e ? rising : falling;
        for (int l = 0; l < kBandLanes; l += laneStep)
            envelope[(size_t) l][j] = e[l];
    };
    // A filling or draining step: each stage moves only while it holds a sample of this chunk.
    auto edgeStep = [&] (int i)
    {
        auto holds = [i, numSamples] (int stage) { return i - stage >= 0 && i - stage < numSamples ? -1 : 0; };
        const StageMask stages { holds (0), holds (0), holds (lag), holds (lag), holds (2 * lag), holds (2 * lag),
                                 holds (2 * lag), holds (2 * lag) };
        const SplitMask last { holds (3 * lag), holds (3 * lag), holds (3 * lag), holds (3 * lag) };
        SplitLanes highLow, mid;
        s.step<true> (i < numSamples ? input (i) : SplitLanes {}, highLow, mid, stages, last);
        if (i >= depth)
            detect (i - depth, highLow, mid);
    };

    int i = 0;
    for (; i < depth; ++i)
        edgeStep (i);
    for (; i < numSamples; ++i)
    {
        SplitLanes highLow, mid;
        s.step<false> (input (i), highLow, mid, StageMask {}, SplitMask {});
        detect (i - depth, highLow, mid);
    }
    for (; i < numSamples + depth; ++i)
        edgeStep (i);

    splitState = s;
    detectors.state = e;
}
} // namespace

void MultibandDynamics::updateKernelCoefficients() noexcept
{
    SplitPipeline::layOutCoefficients (splitL, splitR, kernelCoefficients);
    auto& lanes = kernelCoefficients;
    for (size_t b = 0; b < (size_t) numBands; ++b)
        for (int c = 0; c < 2; ++c)
        {
            const auto& env = c == 0 ? envL[b] : envR[b];
            const auto l = (size_t) laneOf (b, c);
            lanes.gainIn[l] = inGain[b];
            lanes.attackCoeff[l] = env.attackCoeff;
            lanes.attackGain[l] = env.attackGain;
            lanes.releaseCoeff[l] = env.releaseCoeff;
            lanes.releaseGain[l] = env.releaseGain;
        }
}

void MultibandDynamics::splitAndDetect (const float* left, const float* right, int numSamples) noexcept
{
    const bool stereo = right != nullptr;
    DetectorLanes d {};
    const auto& lanes = kernelCoefficients;
    std::memcpy (&d.gainIn, lanes.gainIn.data(), sizeof (d.gainIn));
    std::memcpy (&d.attackCoeff, lanes.attackCoeff.data(), sizeof (d.attackCoeff));
    std::memcpy (&d.attackGain, lanes.attackGain.data(), sizeof (d.attackGain));
    std::memcpy (&d.releaseCoeff, lanes.releaseCoeff.data(), sizeof (d.releaseCoeff));
    std::memcpy (&d.releaseGain, lanes.releaseGain.data(), sizeof (d.releaseGain));
    for (size_t b = 0; b < (size_t) numBands; ++b)
        for (int c = 0; c < 2; ++c)
        {
            const auto& env = c == 0 ? envL[b] : envR[b];
            const int l = laneOf (b, c);
            d.state[l] = rmsDetection ? env.rmsEnv : env.peakEnv;
            d.band[(size_t) l] = (c == 0 ? delayL : delayR)[b].input();
            d.envelope[(size_t) l] = (c == 0 ? envelopeL : envelopeR)[b].data();
        }

    SplitPipeline split (splitL, splitR, kernelCoefficients);
    if (stereo)
        rmsDetection ? runSplitAndDetect<true, true> (split, d, left, right, numSamples)
                     : runSplitAndDetect<true, false> (split, d, left, right, numSamples);
    else
        rmsDetection ? runSplitAndDetect<false, true> (split, d, left, right, numSamples)
                     : runSplitAndDetect<false, false> (split, d, left, right, numSamples);
    split.storeTo (splitL, splitR, stereo);

    for (size_t b = 0; b < (size_t) numBands; ++b)
        for (int c = 0; c < (stereo ? 2 : 1); ++c)
        {
            auto& env = c == 0 ? envL[b] : envR[b];
            (rmsDetection ? env.rmsEnv : env.peakEnv) = d.state[laneOf (b, c)];
        }
}

namespace
{
// What one band's gain stage needs for a chunk.
struct BandGainSettings
{
    MultibandDynamics::GainCurve above, below;
    float aboveFactor, belowFactor, dbPerLog2, envelopeFloor;
};

// The gain exponent of each sample from the envelope of the undelayed band, eight samples a step; no sample
// depends on the one before. The last step takes the chunk's remainder padded out. A curve at 1:1 only adds a
// zero to the other curve's gain, so it is left out: that changes at most the sign of a zero exponent, and 2^-0
// is 1 as exactly as 2^0.
template <typename V, bool aboveActs, bool belowActs>
__attribute__ ((always_inline)) inline void gainExponentsOf (const BandGainSettings& settings, const float* envelope,
                                                             float* exponent, int numSamples) noexcept
{
    // A local copy: the exponent stores could otherwise alias the settings.
    const BandGainSettings s = settings;
    const auto above = s.above;
    const auto below = s.below;
    const V floor = V {} + s.envelopeFloor;
    const V aboveHalfKnee = V {} + above.halfKneeDb;
    const V aboveInvTwoKnee = V {} + above.invTwoKneeDb;
    const V belowHalfKnee = V {} + below.halfKneeDb;
    const V belowInvTwoKnee = V {} + below.invTwoKneeDb;
    constexpr int width = (int) (sizeof (V) / sizeof (float));

    auto exponentsOf = [&] (V e) __attribute__ ((always_inline))
    {
        // The level belongs to the undelayed band, so the gain leads the audio by the look-ahead.
        const V levelDb = s.dbPerLog2 * fastLog2 (e < floor ? floor : e); // juce::jmax
        // The above curve measures level - threshold, the below curve threshold - level.
        auto aboveGain = [&]() __attribute__ ((always_inline))
        { return s.aboveFactor * kneeShape (levelDb - above.thresholdDb, aboveHalfKnee, aboveInvTwoKnee); };
        auto belowGain = [&]() __attribute__ ((always_inline))
        { return s.belowFactor * kneeShape (below.thresholdDb - levelDb, belowHalfKnee, belowInvTwoKnee); };
        V gainDb;
        if constexpr (aboveActs && belowActs)
            gainDb = aboveGain() + belowGain();
        else if constexpr (aboveActs)
            gainDb = aboveGain();
        else
            gainDb = belowGain();
        return limitExponent (gainDb * kLog2PerDb);
    };

    int i = 0;
    for (; i + width <= numSamples; i += width)
    {
        V e;
        std::memcpy (&e, envelope + i, sizeof (e));
        const V t = exponentsOf (e);
        std::memcpy (exponent + i, &t, sizeof (t));
    }
    if (const int rest = numSamples - i; rest > 0)
    {
        V e {};
        std::memcpy (&e, envelope + i, (size_t) rest * sizeof (float));
        const V t = exponentsOf (e);
        std::memcpy (exponent + i, &t, (size_t) rest * sizeof (float));
    }
}

template <bool aboveActs, bool belowActs>
TROB_AVX2_CLONES void gainExponents (const BandGainSettings& settings, const float* envelope, float* exponent,
                                     int numSamples) noexcept
{
    gainExponentsOf<BandLanes, aboveActs, belowActs> (settings, envelope, exponent, numSamples);
}

#if TROB_HAS_V4_WIDE
template <bool aboveActs, bool belowActs>
TROB_V4_WIDE void gainExponentsWide (const BandGainSettings& settings, const float* envelope, float* exponent,
                                     int numSamples) noexcept
{
    gainExponentsOf<WideLanes, aboveActs, belowActs> (settings, envelope, exponent, numSamples);
}
#endif

// One band's delayed sample through its gain and soft clip, weighted for the sum.
inline float bandTerm (float delayed, float exponent, float gainIn, float clipK, float wetWeight) noexcept
{
    const float v = delayed * gainIn * exp2InRange (exponent);
    const float kv = clipK * v;
    return v / std::sqrt (1.0f + kv * kv) * wetWeight;
}

// What one channel's sum of the bands needs for a chunk.
struct ChannelSum
{
    std::array<const float*, MultibandDynamics::numBands> delayed, exponent;
    std::array<float, MultibandDynamics::numBands> gainIn, wetWeight;
    float clipK, dryWeight, outputGain;
};

// The delayed bands through their gains and soft clips, added from low to high onto zero, and the output. Without
// a recursion this vectorises; a band at unity gain has exponents of zero (2^0 is exactly 1).
template <bool mixDry>
__attribute__ ((always_inline)) inline void sumBandsLoop (const ChannelSum& sum, float* __restrict out,
                                                          int numSamples) noexcept
{
    const ChannelSum s = sum;
    const float* __restrict d0 = s.delayed[0];
    const float* __restrict d1 = s.delayed[1];
    const float* __restrict d2 = s.delayed[2];
    const float* __restrict t0 = s.exponent[0];
    const float* __restrict t1 = s.exponent[1];
    const float* __restrict t2 = s.exponent[2];
    for (int i = 0; i < numSamples; ++i)
    {
        float wet = 0.0f;
        wet += bandTerm (d0[i], t0[i], s.gainIn[0], s.clipK, s.wetWeight[0]);
        wet += bandTerm (d1[i], t1[i], s.gainIn[1], s.clipK, s.wetWeight[1]);
        wet += bandTerm (d2[i], t2[i], s.gainIn[2], s.clipK, s.wetWeight[2]);
        if constexpr (mixDry)
        {
            float dry = 0.0f;
            dry += d0[i];
            dry += d1[i];
            dry += d2[i];
            out[i] = (dry * s.dryWeight + wet) * s.outputGain;
        }
        else
        {
            out[i] = wet * s.outputGain;
        }
    }
}

template <bool mixDry>
TROB_AVX2_CLONES void sumBands (const ChannelSum& sum, float* __restrict out, int numSamples) noexcept
{
    sumBandsLoop<mixDry> (sum, out, numSamples);
}

// Its square roots and divisions bound the loop: sixteen lanes take them at the rate of eight.
#if TROB_HAS_V4_WIDE
template <bool mixDry>
TROB_V4_WIDE void sumBandsWide (const ChannelSum& sum, float* __restrict out, int numSamples) noexcept
{
    sumBandsLoop<mixDry> (sum, out, numSamples);
}
#endif

// The x86-64-v4 kernels where the processor runs them, unless the narrower ones were asked for.
const bool cpuHasWideKernels = cpuRunsV4Wide();
std::atomic<bool> narrowKernelsOnly { false };

bool wideKernels() noexcept
{
    return TROB_HAS_V4_WIDE && cpuHasWideKernels && ! narrowKernelsOnly.load (std::memory_order_relaxed);
}

template <bool aboveActs, bool belowActs>
void runGainExponents (bool wide, const BandGainSettings& settings, float* exponent, int numSamples) noexcept
{
#if TROB_HAS_V4_WIDE
    if (wide)
        return gainExponentsWide<aboveActs, belowActs> (settings, exponent, exponent, numSamples);
#endif
    juce::ignoreUnused (wide);
    gainExponents<aboveActs, belowActs> (settings, exponent, exponent, numSamples);
}

template <bool mixDry>
void runSumBands (bool wide, const ChannelSum& sum, float* out, int numSamples) noexcept
{
#if TROB_HAS_V4_WIDE
    if (wide)
        return sumBandsWide<mixDry> (sum, out, numSamples);
#endif
    juce::ignoreUnused (wide);
    sumBands<mixDry> (sum, out, numSamples);
}
} // namespace

void mbddetail::useNarrowKernels (bool narrow) noexcept
{
    narrowKernelsOnly.store (narrow, std::memory_order_relaxed);
}

void MultibandDynamics::sumBands (int channel, float* out, int numSamples, bool mixDry) noexcept
{
    auto& delays = channel == 0 ? delayL : delayR;
    auto& envelopes = channel == 0 ? envelopeL : envelopeR;

    const bool wide = wideKernels();
    ChannelSum sum {};
    for (size_t b = 0; b < (size_t) numBands; ++b)
    {
        // Each band's envelopes become its gain exponents in place.
        float* exponent = envelopes[b].data();
        if (bandNeutral[b])
        {
            std::fill (exponent, exponent + numSamples, 0.0f);
        }
        else
        {
            const auto& above = aboveCurve[b];
            const auto& below = belowCurve[b];
            const BandGainSettings s { above,
                                       below,
                                       above.sign * above.slope,
                                       below.sign * below.slope,
                                       rmsDetection ? kPowerDbPerLog2 : kAmplitudeDbPerLog2,
                                       rmsDetection ? kRmsFloor : kPeakFloor };
            if (above.slope != 0.0f && below.slope != 0.0f)
                runGainExponents<true, true> (wide, s, exponent, numSamples);
            else if (above.slope != 0.0f)
                runGainExponents<true, false> (wide, s, exponent, numSamples);
            else
                runGainExponents<false, true> (wide, s, exponent, numSamples);
        }
        sum.delayed[b] = delays[b].delayed();
        sum.exponent[b] = exponent;
        sum.gainIn[b] = inGain[b];
        sum.wetWeight[b] = outGain[b] * bandWeight[b] * mixAmount;
    }
    sum.clipK = bandClipK;
    sum.dryWeight = 1.0f - mixAmount;
    sum.outputGain = outputGain;

    if (mixDry)
        runSumBands<true> (wide, sum, out, numSamples);
    else
        runSumBands<false> (wide, sum, out, numSamples);

    for (auto& delay : delays)
        delay.carryOver (numSamples);
}

void MultibandDynamics::processChunk (float* left, float* right, int numSamples) noexcept
{
    const bool mixDry = mixAmount < 1.0f;
    splitAndDetect (left, right, numSamples);
    sumBands (0, left, numSamples, mixDry);
    if (right != nullptr)
        sumBands (1, right, numSamples, mixDry);
}
} // namespace cvn::dsp
