// Disperser: parameters, the two section layouts, the envelope-driven retune
// and the dry/wet mix around the all-pass cascade.
#include "dsp/Disperser.h"

#include "dsp/ParamTable.h"

#include <algorithm>
#include <atomic>
#include <type_traits>

namespace cvn::dsp
{
namespace
{
using Kind = ParamMeta::Kind;
using Skew = ParamMeta::Skew;

const std::array<ParamRow, Disperser::numParams> kParams { {
    ParamRow { "notches", "Notches", nullptr, Kind::Continuous, 1.0f, static_cast<float> (Disperser::kMaxNotches), 1.0f, 1.0f,
               4.0f, "", "Disperser", Skew::Linear, 4.0f, nullptr }
        .asInteger(),
    { "center", "Disp. Freq.", nullptr, Kind::Continuous, 70.0f, 18500.0f, 0.1f, 0.28f, 1000.0f, "Hz", "Disperser", Skew::Logarithmic, 1000.0f, nullptr },
    { "spread", "Spread", nullptr, Kind::Continuous, 0.0f, 100.0f, 0.1f, 1.0f, 30.0f, "%", "Disperser", Skew::Linear, 30.0f, nullptr },
    { "dryWet", "Dry/Wet", nullptr, Kind::Continuous, 0.0f, 100.0f, 0.1f, 1.0f, 100.0f, "%", "Disperser", Skew::Linear, 100.0f, nullptr },
    { "output", "Output", nullptr, Kind::Continuous, -12.0f, 12.0f, 0.01f, 1.0f, 0.0f, "dB", "Disperser", Skew::Bipolar, 0.0f, nullptr },
} };

constexpr float kUnsetOutputLimit = -999.0f; // an output override at or below this is unset

constexpr double kRampSeconds = 0.02;
constexpr int kFusedSliceMin = 128; // shortest slice whose settled sections may take the fused series kernel
// From this many sections on (more than the default four), settled ones stay
// in the lanes over long slices too: measured cheaper there than the fused
// series kernel, above all in the whole processor, where the fused run's
// mirrors of the sections cost cache.
constexpr int kLaneCascadeMin = 5;
constexpr double kSectionFadeSeconds = 0.05; // a joining or leaving section's crossfade
constexpr double kFallbackRate = 44100.0;
constexpr float kMinSectionHz = 10.0f;
constexpr float kTopFraction = 0.49f;      // highest section frequency as a share of the rate
constexpr float kMinQ = 0.2f;
constexpr float kUpperWarp = 0.6f;         // crowds the upper group towards the top

// Octave spacing multiplier and Q multiplier over the spread fraction.
constexpr float kSpS[] = { 0.0f, 0.069f, 0.138f, 0.207f, 0.276f, 0.345f, 0.414f, 0.483f,
                           0.5f, 0.552f, 0.621f, 0.69f, 0.759f, 0.828f, 1.0f };
constexpr float kSpan[] = { 0.1f, 0.073f, 0.055f, 0.109f, 0.177f, 0.228f, 0.344f, 0.796f,
                            1.0f, 1.386f, 1.871f, 2.344f, 2.773f, 3.29f, 4.5f };
constexpr float kQmS[] = { 0.0f, 0.1f, 0.21f, 0.31f, 0.41f, 0.5f, 0.66f, 0.8f, 1.0f };
constexpr float kQm[] = { 2.8f, 2.6f, 2.24f, 1.85f, 1.43f, 1.0f, 0.57f, 0.35f, 0.25f };

template <size_t N>
float interpolate (const float (&breakpoints)[N], const float (&values)[N], float x) noexcept
{
    x = juce::jlimit (0.0f, 1.0f, x);
    size_t i = 1;
    while (i < N - 1 && breakpoints[i] < x)
        ++i;
    const float t = (x - breakpoints[i - 1]) / juce::jmax (breakpoints[i] - breakpoints[i - 1], 0.000001f);
    return values[i - 1] + (values[i] - values[i - 1]) * t;
}

bool differs (float a, float b, float tolerance) noexcept { return ! (std::abs (a - b) < tolerance); }

// The highest section frequency at a rate, and a frequency held between the lowest and that.
float topSectionHz (double rate) noexcept { return static_cast<float> (static_cast<double> (kTopFraction) * rate); }
float clampSectionHz (float hz, float top) noexcept { return hz < kMinSectionHz ? kMinSectionHz : juce::jmin (hz, top); }

// Up to kGroupSections gliding sections side by side: lane j holds section j
// of the group, in one vector for the left channel and one for the right, and
// at step t filters sample t - j, taking what lane j - 1 gave out the step
// before. The glides advance in the lanes too, so each section's coefficients
// move exactly as a per-sample run moves them. A lane that has no sample at a
// step (while the skew fills and drains) keeps its state and its glides.
// A retune within the run reaches lane j at the step where that lane comes
// to the retune's sample, so the skew carries on through it.
constexpr int kLaneWidth = 8;
constexpr int kGroupVectors = 1;
constexpr int kGroupSections = kLaneWidth * kGroupVectors;
constexpr int kMaxGroupRetunes = 16;

struct GlideGroup
{
    alignas (32) float gCurrent[kGroupSections], gStep[kGroupSections], gTarget[kGroupSections];
    alignas (32) float kCurrent[kGroupSections], kStep[kGroupSections], kTarget[kGroupSections];
    alignas (32) juce::int32 gCount[kGroupSections], kCount[kGroupSections];
    alignas (32) juce::int32 gLength[kGroupSections], kLength[kGroupSections]; // steps a glide takes
    alignas (32) float a1[kGroupSections], a2[kGroupSections], a3[kGroupSections], k[kGroupSections];
    alignas (32) float ic1[2][kGroupSections], ic2[2][kGroupSections];
    // Retunes inside the run: the sample each comes before, and per lane the
    // new targets and whether each glide starts (-1) or not (0).
    alignas (32) float retuneG[kMaxGroupRetunes][kGroupSections], retuneK[kMaxGroupRetunes][kGroupSections];
    alignas (32) juce::int32 gStarts[kMaxGroupRetunes][kGroupSections], kStarts[kMaxGroupRetunes][kGroupSections];
    juce::int32 retuneAt[kMaxGroupRetunes];
    int retunes = 0;
    int sections = 0;
    // Sections fading in or out: each lane's share of its own output, whether
    // it joins (-1) or leaves (0) the cascade, and the share's step a sample.
    alignas (32) float mix[kGroupSections];
    alignas (32) juce::int32 joins[kGroupSections];
    float mixStep = 0.0f;
    bool fades = false;
};

#if defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__)
typedef float Lanes __attribute__ ((vector_size (4 * kLaneWidth)));
typedef juce::int32 Mask __attribute__ ((vector_size (4 * kLaneWidth)));

template <typename V>
inline V& lanesAt (void* p) noexcept
{
    return *reinterpret_cast<V*> (__builtin_assume_aligned (p, 32));
}

// QGlides: whether any section's Q glides; retunes come between runs, so a Q
// that holds at the start holds throughout.
// Glides: whether any section glides or a retune comes inside the run; with
// neither, every coefficient holds throughout.
// Fades: whether the sections fade in or out, each lane passing on its input
// plus its share of the difference its output makes, the share moved a step
// first; a leaving section whose share has reached 0 holds still and passes
// its input on.
template <bool QGlides, bool Glides = true, bool Fades = false>
__attribute__ ((always_inline)) inline void runGlideGroup (GlideGroup& gr, float* left, float* right,
                                                           int numSamples) noexcept
{
    Lanes gCur[kGroupVectors], gStep[kGroupVectors], gTarget[kGroupVectors];
    Lanes kCur[kGroupVectors], kStep[kGroupVectors], kTarget[kGroupVectors];
    Mask gCount[kGroupVectors], kCount[kGroupVectors], lane[kGroupVectors];
    Mask gLength[kGroupVectors], kLength[kGroupVectors];
    Lanes a1[kGroupVectors], a2[kGroupVectors], a3[kGroupVectors], kk[kGroupVectors];
    Lanes ic1[2][kGroupVectors], ic2[2][kGroupVectors], x[2][kGroupVectors];
    // The fades' lanes, only where the sections fade.
    struct FadeLanes
    {
        Lanes mix[kGroupVectors];
        Mask joins[kGroupVectors];
        float step;
    };
    struct NoFades
    {
    };
    std::conditional_t<Fades, FadeLanes, NoFades> fade;
    if constexpr (Fades)
        fade.step = gr.mixStep;
    for (int v = 0; v < kGroupVectors; ++v)
    {
        const int o = v * kLaneWidth;
        gCur[v] = lanesAt<Lanes> (gr.gCurrent + o);
        gStep[v] = lanesAt<Lanes> (gr.gStep + o);
        gTarget[v] = lanesAt<Lanes> (gr.gTarget + o);
        kCur[v] = lanesAt<Lanes> (gr.kCurrent + o);
        kStep[v] = lanesAt<Lanes> (gr.kStep + o);
        kTarget[v] = lanesAt<Lanes> (gr.kTarget + o);
        gCount[v] = lanesAt<Mask> (gr.gCount + o);
        kCount[v] = lanesAt<Mask> (gr.kCount + o);
        gLength[v] = lanesAt<Mask> (gr.gLength + o);
        kLength[v] = lanesAt<Mask> (gr.kLength + o);
        a1[v] = lanesAt<Lanes> (gr.a1 + o);
        a2[v] = lanesAt<Lanes> (gr.a2 + o);
        a3[v] = lanesAt<Lanes> (gr.a3 + o);
        kk[v] = lanesAt<Lanes> (gr.k + o);
        if constexpr (Fades)
        {
            fade.mix[v] = lanesAt<Lanes> (gr.mix + o);
            fade.joins[v] = lanesAt<Mask> (gr.joins + o);
        }
        for (int c = 0; c < 2; ++c)
        {
            ic1[c][v] = lanesAt<Lanes> (gr.ic1[c] + o);
            ic2[c][v] = lanesAt<Lanes> (gr.ic2[c] + o);
            x[c][v] = Lanes {};
        }
        for (int j = 0; j < kLaneWidth; ++j)
            lane[v][j] = o + j;
    }
    Mask used[kGroupVectors];
    for (int v = 0; v < kGroupVectors; ++v)
        used[v] = lane[v] < gr.sections;

    const int count = gr.sections;
    const int outLane = count - 1;
    const int steps = numSamples + count - 1;
    float* data[2] { left, right };
    x[0][0][0] = left[0];
    x[1][0][0] = right[0];
    constexpr Mask shiftIn { 0, 8, 9, 10, 11, 12, 13, 14 }; // lane 0 from the first vector, 1.. from the second
    int retune = 0;
    // Edge: a step while the skew fills or drains, where some used lanes have
    // no sample. Between, every used lane has one, and the lanes past the
    // group's sections, on empty settings, hold their zero state either way.
    auto step = [&] (int t, auto edge) __attribute__ ((always_inline))
    {
        constexpr bool kEdge = decltype (edge)::value;
        constexpr bool kMasked = kEdge || Fades; // some used lanes may hold still
        // A retune reaches one lane a step, as each comes to its sample;
        // retunes lie a chunk apart, so one at a time is under way.
        const int retuneLane = Glides && retune < gr.retunes ? t - gr.retuneAt[retune] : -1;
        if (retuneLane >= 0)
        {
            for (int v = 0; v < kGroupVectors; ++v)
            {
                const Mask here = lane[v] == retuneLane;
                const Mask gStarts = here & lanesAt<Mask> (gr.gStarts[retune] + v * kLaneWidth);
                const Lanes gNew = lanesAt<Lanes> (gr.retuneG[retune] + v * kLaneWidth);
                gTarget[v] = gStarts ? gNew : gTarget[v];
                gCount[v] = gStarts ? gLength[v] : gCount[v];
                gStep[v] = gStarts ? (gNew - gCur[v]) / __builtin_convertvector (gLength[v], Lanes) : gStep[v];
                if constexpr (QGlides)
                {
                    const Mask kStarts = here & lanesAt<Mask> (gr.kStarts[retune] + v * kLaneWidth);
                    const Lanes kNew = lanesAt<Lanes> (gr.retuneK[retune] + v * kLaneWidth);
                    kTarget[v] = kStarts ? kNew : kTarget[v];
                    kCount[v] = kStarts ? kLength[v] : kCount[v];
                    kStep[v] = kStarts ? (kNew - kCur[v]) / __builtin_convertvector (kLength[v], Lanes) : kStep[v];
                }
            }
            if (retuneLane == count - 1)
                ++retune;
        }

        Lanes y[2][kGroupVectors];
        for (int v = 0; v < kGroupVectors; ++v)
        {
            Mask live = used[v];
            if constexpr (kEdge)
            {
                const Mask at = t - lane[v];
                live &= (at >= 0) & (at < numSamples);
            }
            if constexpr (Fades)
                live &= fade.joins[v] | (fade.mix[v] > 0.0f);
            if constexpr (Glides)
            {
                Mask glides = QGlides ? (gCount[v] > 0) | (kCount[v] > 0) : gCount[v] > 0;
                if constexpr (kMasked)
                    glides &= live;

                const Mask gSteps = glides & (gCount[v] > 0);
                gCount[v] += gSteps; // true is -1
                gCur[v] = gSteps ? (gCount[v] > 0 ? gCur[v] + gStep[v] : gTarget[v]) : gCur[v];
                if constexpr (QGlides)
                {
                    const Mask kSteps = glides & (kCount[v] > 0);
                    kCount[v] += kSteps;
                    kCur[v] = kSteps ? (kCount[v] > 0 ? kCur[v] + kStep[v] : kTarget[v]) : kCur[v];
                }

                const Lanes g = gCur[v], kNow = kCur[v];
                const Lanes c1 = 1.0f / ((g + kNow) * g + 1.0f);
                const Lanes c2 = c1 * g;
                a1[v] = glides ? c1 : a1[v];
                a2[v] = glides ? c2 : a2[v];
                a3[v] = glides ? c2 * g : a3[v];
                kk[v] = glides ? kNow : kk[v];
            }
            const Lanes twoK = 2.0f * kk[v];
            if constexpr (Fades)
            {
                const Lanes one = Lanes {} + 1.0f;
                const Lanes up = fade.mix[v] + fade.step;
                const Lanes down = fade.mix[v] - fade.step;
                const Lanes moved = fade.joins[v] ? (up < one ? up : one) : (0.0f < down ? down : Lanes {});
                fade.mix[v] = live ? moved : fade.mix[v];
            }

            for (int c = 0; c < 2; ++c)
            {
                const Lanes in = x[c][v];
                const Lanes d = in - ic2[c][v];
                const Lanes band = a1[v] * ic1[c][v] + a2[v] * d;
                const Lanes low = ic2[c][v] + a2[v] * ic1[c][v] + a3[v] * d;
                if constexpr (kMasked)
                {
                    ic1[c][v] = live ? 2.0f * band - ic1[c][v] : ic1[c][v];
                    ic2[c][v] = live ? 2.0f * low - ic2[c][v] : ic2[c][v];
                }
                else
                {
                    ic1[c][v] = 2.0f * band - ic1[c][v];
                    ic2[c][v] = 2.0f * low - ic2[c][v];
                }
                y[c][v] = in - twoK * band;
                if constexpr (Fades)
                    y[c][v] = live ? (fade.mix[v] >= 1.0f ? y[c][v] : in + fade.mix[v] * (y[c][v] - in)) : in;
            }
        }

        if (t >= outLane)
            for (int c = 0; c < 2; ++c)
                data[c][t - outLane] = y[c][outLane / kLaneWidth][outLane % kLaneWidth];

        // Each lane's output moves on to the next lane; the first takes the next input sample.
        const float nextL = t + 1 < numSamples ? left[t + 1] : 0.0f;
        const float nextR = t + 1 < numSamples ? right[t + 1] : 0.0f;
        for (int c = 0; c < 2; ++c)
        {
            x[c][0] = __builtin_shuffle (Lanes {} + (c == 0 ? nextL : nextR), y[c][0], shiftIn);
            for (int v = 1; v < kGroupVectors; ++v)
                x[c][v] = __builtin_shuffle (Lanes {} + y[c][v - 1][kLaneWidth - 1], y[c][v], shiftIn);
        }
    };
    int t = 0;
    for (const int fillEnd = juce::jmin (outLane, steps); t < fillEnd; ++t)
        step (t, std::true_type {});
    for (; t < numSamples; ++t)
        step (t, std::false_type {});
    for (; t < steps; ++t)
        step (t, std::true_type {});

    for (int v = 0; v < kGroupVectors; ++v)
    {
        const int o = v * kLaneWidth;
        lanesAt<Lanes> (gr.gCurrent + o) = gCur[v];
        lanesAt<Lanes> (gr.kCurrent + o) = kCur[v];
        lanesAt<Lanes> (gr.gStep + o) = gStep[v];
        lanesAt<Lanes> (gr.kStep + o) = kStep[v];
        lanesAt<Lanes> (gr.gTarget + o) = gTarget[v];
        lanesAt<Lanes> (gr.kTarget + o) = kTarget[v];
        lanesAt<Mask> (gr.gCount + o) = gCount[v];
        lanesAt<Mask> (gr.kCount + o) = kCount[v];
        lanesAt<Lanes> (gr.a1 + o) = a1[v];
        lanesAt<Lanes> (gr.a2 + o) = a2[v];
        lanesAt<Lanes> (gr.a3 + o) = a3[v];
        lanesAt<Lanes> (gr.k + o) = kk[v];
        if constexpr (Fades)
            lanesAt<Lanes> (gr.mix + o) = fade.mix[v];
        for (int c = 0; c < 2; ++c)
        {
            lanesAt<Lanes> (gr.ic1[c] + o) = ic1[c][v];
            lanesAt<Lanes> (gr.ic2[c] + o) = ic2[c][v];
        }
    }
}

bool anyGlides (const GlideGroup& group) noexcept
{
    const auto gliding = [] (juce::int32 c) { return c > 0; };
    return group.retunes > 0 || std::any_of (group.gCount, group.gCount + group.sections, gliding)
        || std::any_of (group.kCount, group.kCount + group.sections, gliding);
}

bool qGlides (const GlideGroup& group) noexcept
{
    if (std::any_of (group.kCount, group.kCount + group.sections, [] (juce::int32 c) { return c > 0; }))
        return true;
    for (int r = 0; r < group.retunes; ++r)
        if (std::any_of (group.kStarts[r], group.kStarts[r] + group.sections, [] (juce::int32 s) { return s != 0; }))
            return true;
    return false;
}

template <bool Fades>
__attribute__ ((always_inline)) inline void runGlideGroupAs (GlideGroup& group, float* left, float* right,
                                                             int numSamples) noexcept
{
    if (! anyGlides (group))
        runGlideGroup<false, false, Fades> (group, left, right, numSamples);
    else if (qGlides (group))
        runGlideGroup<true, true, Fades> (group, left, right, numSamples);
    else
        runGlideGroup<false, true, Fades> (group, left, right, numSamples);
}

// The fading sections' loops live in functions of their own, so the steady
// cascade's code stays as it is.
void runGlideGroupBaseline (GlideGroup& group, float* left, float* right, int numSamples) noexcept
{
    runGlideGroupAs<false> (group, left, right, numSamples);
}

void runFadeGroupBaseline (GlideGroup& group, float* left, float* right, int numSamples) noexcept
{
    runGlideGroupAs<true> (group, left, right, numSamples);
}

// AVX2 without FMA: a fused multiply-add would round differently from the baseline build.
__attribute__ ((target ("avx2"))) void runGlideGroupAvx2 (GlideGroup& group, float* left, float* right,
                                                          int numSamples) noexcept
{
    runGlideGroupAs<false> (group, left, right, numSamples);
}

__attribute__ ((target ("avx2"))) void runFadeGroupAvx2 (GlideGroup& group, float* left, float* right,
                                                         int numSamples) noexcept
{
    runGlideGroupAs<true> (group, left, right, numSamples);
}

using GlideKernel = void (*) (GlideGroup&, float*, float*, int) noexcept;

bool hasAvx2() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2");
}

// Chosen once, when the library loads.
const bool widestIsAvx2 = hasAvx2();
const GlideKernel widestGlideKernel = widestIsAvx2 ? runGlideGroupAvx2 : runGlideGroupBaseline;
const GlideKernel widestFadeKernel = widestIsAvx2 ? runFadeGroupAvx2 : runFadeGroupBaseline;
std::atomic<bool> glideBaselineOnly { false };

constexpr bool kHasGlideKernel = true;

void runGlide (GlideGroup& group, float* left, float* right, int numSamples) noexcept
{
    const bool baseline = glideBaselineOnly.load (std::memory_order_relaxed);
    const GlideKernel kernel = group.fades ? (baseline ? runFadeGroupBaseline : widestFadeKernel)
                                           : (baseline ? runGlideGroupBaseline : widestGlideKernel);
    kernel (group, left, right, numSamples);
}
#else
constexpr bool kHasGlideKernel = false;
void runGlide (GlideGroup&, float*, float*, int) noexcept {}
#endif
} // namespace

void disperserdetail::useBaselineKernel (bool baseline) noexcept
{
#if defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__)
    glideBaselineOnly.store (baseline, std::memory_order_relaxed);
#else
    juce::ignoreUnused (baseline);
#endif
}

//==============================================================================
void Disperser::Glide::reset (int numSteps) noexcept
{
    steps = numSteps;
    setCurrentAndTarget (target);
}

void Disperser::Glide::setCurrentAndTarget (float value) noexcept
{
    current = target = value;
    countdown = 0;
}

void Disperser::Glide::glideTo (float value) noexcept
{
    if (approximatelyEqual (target, value))
        return;
    if (steps <= 0)
    {
        setCurrentAndTarget (value);
        return;
    }
    target = value;
    countdown = steps;
    step = (target - current) / static_cast<float> (countdown);
}

float Disperser::Glide::next() noexcept
{
    if (countdown <= 0)
        return target;
    --countdown;
    if (countdown > 0)
        current += step;
    else
        current = target;
    return current;
}

void Disperser::Section::setCoefficients (float g, float kNow) noexcept
{
    a1 = 1.0f / ((g + kNow) * g + 1.0f);
    a2 = a1 * g;
    a3 = a2 * g;
    k = kNow;
}

void Disperser::Section::prepare (double fs) noexcept
{
    sampleRate = fs;
    // A section tuned at a faster rate may sit above this one's top, where the prewarped g turns negative and
    // the section runs away: it is held there first.
    cutoffHz = clampSectionHz (cutoffHz, topSectionHz (fs));
    const auto steps = static_cast<int> (std::floor (smoothingSeconds * fs));
    gGlide.reset (steps);
    kGlide.reset (steps);
    const float g = prewarp (cutoffHz, sampleRate);
    const float kNew = q > 0.0001f ? 1.0f / q : 10000.0f;
    gGlide.setCurrentAndTarget (g);
    kGlide.setCurrentAndTarget (kNew);
    setCoefficients (g, kNew);
}

void Disperser::Section::settle() noexcept
{
    gGlide.setCurrentAndTarget (gGlide.target);
    kGlide.setCurrentAndTarget (kGlide.target);
    setCoefficients (gGlide.current, kGlide.current);
}

float Disperser::Section::gTarget() const noexcept { return prewarp (cutoffHz, sampleRate); }

float Disperser::Section::kTarget() const noexcept
{
    return q > 0.0001f ? 1.0f / q : 10000.0f; // also catches a NaN q
}

void Disperser::Section::recomputeTargets() noexcept { retarget (gTarget(), kTarget()); }

void Disperser::Section::retarget (float g, float kNew) noexcept
{
    gGlide.glideTo (g);
    kGlide.glideTo (kNew);
    if (! isSmoothing())
        setCoefficients (gGlide.current, kGlide.current);
}

Disperser::Section::Frame Disperser::Section::processSample (Frame in) noexcept
{
    if (isSmoothing())
    {
        const float g = gGlide.next();
        const float kNow = kGlide.next();
        setCoefficients (g, kNow);
    }
    const auto l = svfdetail::integrate (in.left, states[0], states[2], a1, a2, a3);
    const auto r = svfdetail::integrate (in.right, states[1], states[3], a1, a2, a3);
    return { in.left - 2.0f * k * l.band, in.right - 2.0f * k * r.band };
}

//==============================================================================
Disperser::Disperser()
{
    dryWetRamp.setCurrentAndTargetValue (1.0f);
    outputRamp.setCurrentAndTargetValue (1.0f);
}

juce::String Disperser::makeId (juce::String prefix, juce::StringRef name) { return prefix + name; }

void Disperser::addParams (juce::AudioProcessorValueTreeState::ParameterLayout& layout, juce::String prefix)
{
    addParamRows (layout, prefix, kParams);
}

std::vector<ParamMeta> Disperser::describeParams (juce::String prefix)
{
    return describeParamRows (prefix, kParams);
}

EffectInfo Disperser::info() { return makeEffectInfo<Disperser> (17, "Disperser", "disperser"); }

void Disperser::bind (juce::AudioProcessorValueTreeState& state, juce::String prefix)
{
    bindParamRows (state, prefix, kParams, handles);
}

float Disperser::spreadSpanMultiplier (float spreadFraction) noexcept { return interpolate (kSpS, kSpan, spreadFraction); }

float Disperser::spreadQMultiplier (float spreadFraction) noexcept { return interpolate (kQmS, kQm, spreadFraction); }

double Disperser::coefficientRate() const noexcept { return rateOr (sampleRate, kFallbackRate); }

Disperser::Settings Disperser::readSettings() const noexcept
{
    const auto raw = [this] (Param p) { return readParam (handles[p], kParams[p].unboundValue); };
    Settings s;
    s.notches = notchesOverride >= 0.0f ? notchesOverride : raw (notchesParam);
    s.centerHz = centerOverride >= 0.0f ? centerOverride : raw (centerParam);
    s.spreadFraction = 0.01f * (spreadOverride >= 0.0f ? spreadOverride : raw (spreadParam));
    s.wetFraction = 0.01f * (dryWetOverride >= 0.0f ? dryWetOverride : raw (dryWetParam));
    s.outputDb = outputOverride > kUnsetOutputLimit ? outputOverride : raw (outputParam);
    return s;
}

void Disperser::prepare (const ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    const double sectionRate = rateOr (spec.sampleRate, kFallbackRate);
    for (auto& section : sections)
        section.prepare (sectionRate);

    const double rate = coefficientRate();
    prepareRamp (dryWetRamp, rate, kRampSeconds);
    prepareRamp (outputRamp, rate, kRampSeconds);
    attackCoef = static_cast<float> (std::exp (-1.0 / (0.006 * rate)));
    releaseCoef = static_cast<float> (std::exp (-1.0 / (0.2 * rate)));
    envLevel = 0.0f;
    chunkFill = 0;
    chunkPeak = 0.0f;
    lastNotches = lastCenter = lastSpread = lastAppliedCenter = -1.0f;
    // The owner's envelope times are taken again at this rate by the next block, even where they stand as before.
    lastAttackMs = lastReleaseMs = -1.0f;

    mixStep = static_cast<float> (1.0 / juce::jmax (1.0, kSectionFadeSeconds * rate));

    const auto settings = readSettings();
    updateSections (settings);
    applyCenter (settings.centerHz);
    // Prepared again, the cascade stands on its tuning at once: what its sections held was placed for another
    // stream, and a glide from there is not part of the sound. A new one glides in from its construction tuning.
    if (preparedBefore)
        for (auto& section : sections)
            section.settle();
    preparedBefore = true;
    settleSectionMix();
}

void Disperser::settleSectionMix() noexcept
{
    for (int i = 0; i < kMaxSections; ++i)
        sectionMix[static_cast<size_t> (i)] = i < activeSections ? 1.0f : 0.0f;
    countSections();
}

void Disperser::countSections() noexcept
{
    int steady = 0;
    while (steady < activeSections && sectionMix[static_cast<size_t> (steady)] >= 1.0f)
        ++steady;
    int run = kMaxSections;
    while (run > activeSections && sectionMix[static_cast<size_t> (run - 1)] <= 0.0f)
        --run;
    steadySections = steady;
    runSections = run;
}

void Disperser::processFading (float* left, float* right, int numSamples, int first, int last) noexcept
{
    if (kHasGlideKernel)
    {
        processGliding (left, right, numSamples, first, last, 0, 0, 0, true);
        return;
    }
    for (int s = first; s < last; ++s)
        processFadingSection (left, right, numSamples, s);
}

void Disperser::processFadingSection (float* left, float* right, int numSamples, int section) noexcept
{
    const auto index = static_cast<size_t> (section);
    auto& filter = sections[index];
    float& mix = sectionMix[index];
    const bool joining = section < activeSections;
    for (int i = 0; i < numSamples; ++i)
    {
        if (! joining && mix <= 0.0f)
            return; // left the cascade while another fade still runs
        const Section::Frame out = filter.processSample ({ left[i], right[i] });
        if (joining)
            mix = juce::jmin (1.0f, mix + mixStep);
        else
            mix = juce::jmax (0.0f, mix - mixStep);
        if (mix >= 1.0f)
        {
            left[i] = out.left;
            right[i] = out.right;
            continue;
        }
        left[i] = left[i] + mix * (out.left - left[i]);
        right[i] = right[i] + mix * (out.right - right[i]);
    }
}

void Disperser::processSettled (float* left, float* right, int numSamples, int first, int last) noexcept
{
    SVF* lefts[kMaxSections];
    SVF* rights[kMaxSections];
    const int count = last - first;
    for (int j = 0; j < count; ++j)
    {
        const auto index = static_cast<size_t> (first + j);
        const auto& source = sections[index];
        SVF* pair[2] { &fusedLeft[index], &fusedRight[index] };
        for (int c = 0; c < 2; ++c)
        {
            SVF& f = *pair[c];
            f.mode = SVF::Mode::Allpass;
            f.a1 = source.a1;
            f.a2 = source.a2;
            f.a3 = source.a3;
            f.k = source.k;
            f.ic1eq = source.states[c];
            f.ic2eq = source.states[2 + c];
        }
        lefts[j] = pair[0];
        rights[j] = pair[1];
    }

    SVF::processSeries2 (lefts, rights, count, left, right, numSamples);

    for (int j = 0; j < count; ++j)
    {
        auto& target = sections[static_cast<size_t> (first + j)];
        target.states[0] = lefts[j]->ic1eq;
        target.states[1] = rights[j]->ic1eq;
        target.states[2] = lefts[j]->ic2eq;
        target.states[3] = rights[j]->ic2eq;
    }
}

void Disperser::processGliding (float* left, float* right, int numSamples, int first, int last, int firstRetune,
                                int lastRetune, int offset, bool fading) noexcept
{
    if (! kHasGlideKernel)
    {
        jassert (firstRetune == lastRetune); // retunes inside a run need the lanes
        juce::ignoreUnused (offset);
        for (int i = 0; i < numSamples; ++i)
        {
            Section::Frame frame { left[i], right[i] };
            for (int s = first; s < last; ++s)
                frame = sections[static_cast<size_t> (s)].processSample (frame);
            left[i] = frame.left;
            right[i] = frame.right;
        }
        return;
    }

    GlideGroup group;
    group.fades = fading;
    group.mixStep = mixStep;
    for (int begin = first; begin < last; begin += kGroupSections)
    {
        const int count = juce::jmin (kGroupSections, last - begin);
        group.sections = count;
        for (int j = 0; j < kGroupSections; ++j)
        {
            // Lanes past the group's sections run on empty settings and are never read.
            const Section empty {};
            const Section& f = j < count ? sections[static_cast<size_t> (begin + j)] : empty;
            group.gCurrent[j] = f.gGlide.current;
            group.gStep[j] = f.gGlide.step;
            group.gTarget[j] = f.gGlide.target;
            group.gCount[j] = f.gGlide.countdown;
            group.kCurrent[j] = f.kGlide.current;
            group.kStep[j] = f.kGlide.step;
            group.kTarget[j] = f.kGlide.target;
            group.kCount[j] = f.kGlide.countdown;
            group.gLength[j] = juce::jmax (f.gGlide.steps, 1);
            group.kLength[j] = juce::jmax (f.kGlide.steps, 1);
            group.a1[j] = f.a1;
            group.a2[j] = f.a2;
            group.a3[j] = f.a3;
            group.k[j] = f.k;
            for (int c = 0; c < 2; ++c)
            {
                group.ic1[c][j] = f.states[c];
                group.ic2[c][j] = f.states[2 + c];
            }
        }

        // Lanes past the group's sections leave, their share already 0.
        if (fading)
            for (int j = 0; j < kGroupSections; ++j)
            {
                group.mix[j] = j < count ? sectionMix[static_cast<size_t> (begin + j)] : 0.0f;
                group.joins[j] = j < count && begin + j < activeSections ? -1 : 0;
            }

        // Which glides each retune starts: a target within tolerance of the
        // one before starts nothing, as Glide::glideTo decides.
        group.retunes = lastRetune - firstRetune;
        for (int r = 0; r < group.retunes; ++r)
        {
            const auto index = static_cast<size_t> (firstRetune + r);
            group.retuneAt[r] = retuneAt[index] - offset;
            for (int j = 0; j < kGroupSections; ++j)
            {
                group.retuneG[r][j] = group.retuneK[r][j] = 0.0f;
                group.gStarts[r][j] = group.kStarts[r][j] = 0;
            }
        }
        for (int j = 0; j < count; ++j)
        {
            const auto s = static_cast<size_t> (begin + j);
            float gHeld = sections[s].gGlide.target, kHeld = sections[s].kGlide.target;
            for (int r = 0; r < group.retunes; ++r)
            {
                const auto index = static_cast<size_t> (firstRetune + r);
                if (! retuneMoves[index][s])
                    continue;
                const float g = retuneG[index][s], kNew = retuneK[index][s];
                group.retuneG[r][j] = g;
                group.retuneK[r][j] = kNew;
                if (! approximatelyEqual (gHeld, g))
                {
                    group.gStarts[r][j] = -1;
                    gHeld = g;
                }
                if (! approximatelyEqual (kHeld, kNew))
                {
                    group.kStarts[r][j] = -1;
                    kHeld = kNew;
                }
            }
        }

        runGlide (group, left, right, numSamples);

        for (int j = 0; j < count; ++j)
        {
            Section& f = sections[static_cast<size_t> (begin + j)];
            f.gGlide.current = group.gCurrent[j];
            f.gGlide.countdown = group.gCount[j];
            f.gGlide.step = group.gStep[j];
            f.gGlide.target = group.gTarget[j];
            f.kGlide.current = group.kCurrent[j];
            f.kGlide.countdown = group.kCount[j];
            f.kGlide.step = group.kStep[j];
            f.kGlide.target = group.kTarget[j];
            f.a1 = group.a1[j];
            f.a2 = group.a2[j];
            f.a3 = group.a3[j];
            f.k = group.k[j];
            if (fading)
                sectionMix[static_cast<size_t> (begin + j)] = group.mix[j];
            for (int c = 0; c < 2; ++c)
            {
                f.states[c] = group.ic1[c][j];
                f.states[2 + c] = group.ic2[c][j];
            }
        }
    }
}

void Disperser::renderSpan (float* left, float* right, int begin, int end) noexcept
{
    for (int start = begin; start < end; start += kSliceSamples)
    {
        const int n = juce::jmin (kSliceSamples, end - start);
        float* wl = wetLeft.data();
        float* wr = wetRight.data();
        std::copy (left + start, left + start + n, wl);
        std::copy ((right != nullptr ? right : left) + start, (right != nullptr ? right : left) + start + n, wr);

        // Each section filters the whole slice before the next: in series that
        // is the same as one frame at a time through all of them.
        // Over a short slice (the envelope retuning every chunk), or in a
        // cascade of a few sections or more, the settled sections join the
        // gliding ones' lanes, where they cost less than a fused run of their
        // own would (filling and draining its skew, mirroring the sections).
        const int steady = steadySections;
        const bool mergeSettled = n < kFusedSliceMin || steady >= kLaneCascadeMin;
        for (int s = 0; s < steady;)
        {
            const bool gliding = mergeSettled || sections[static_cast<size_t> (s)].isSmoothing();
            int last = s + 1;
            while (last < steady && (mergeSettled || sections[static_cast<size_t> (last)].isSmoothing() == gliding))
                ++last;
            if (gliding)
                processGliding (wl, wr, n, s, last);
            else
                processSettled (wl, wr, n, s, last);
            s = last;
        }
        if (steady < runSections)
            processFading (wl, wr, n, steady, runSections);

        mixWet (left, right, start, n);
    }

    if (steadySections < activeSections || runSections > activeSections)
        countSections();
}

void Disperser::mixWet (float* left, float* right, int start, int n) noexcept
{
    const float* wl = wetLeft.data();
    const float* wr = wetRight.data();
    for (int i = 0; i < n; ++i)
    {
        const float wet = dryWetRamp.getNextValue();
        const float gain = outputRamp.getNextValue();
        const float dryShare = 1.0f - wet;
        const int at = start + i;
        left[at] = gain * (left[at] * dryShare + wl[i] * wet);
        if (right != nullptr)
            right[at] = gain * (right[at] * dryShare + wr[i] * wet);
    }
}

void Disperser::renderRetuning (float* left, float* right, int begin, int end, int firstRetune,
                                int lastRetune) noexcept
{
    const int n = end - begin;
    float* wl = wetLeft.data();
    float* wr = wetRight.data();
    std::copy (left + begin, left + end, wl);
    std::copy ((right != nullptr ? right : left) + begin, (right != nullptr ? right : left) + end, wr);
    processGliding (wl, wr, n, 0, steadySections, firstRetune, lastRetune, begin);
    mixWet (left, right, begin, n);
}

void Disperser::renderSlice (float* left, float* right, int begin, int end) noexcept
{
    // Spans between retunes; a run of them that renderSpan would pass all
    // through the gliding lanes goes through them in one piece, each retune
    // reaching the lanes where it falls, so the lanes' skew fills and drains
    // once. That needs every section settled in the cascade (none fading)
    // and glides of at least a step.
    const bool lanesRetune = kHasGlideKernel && steadySections == activeSections && runSections == activeSections
                          && sections[0].gGlide.steps > 0 && sections[0].kGlide.steps > 0;
    const bool longSpansInLanes = steadySections >= kLaneCascadeMin;
    auto inLanes = [longSpansInLanes] (int length) { return longSpansInLanes || length < kFusedSliceMin; };
    int spanStart = begin;
    int r = 0;
    while (spanStart < end)
    {
        // Retune r (if any lies inside the slice) ends the span from spanStart.
        auto spanEnd = [&] (int index) { return index < retuneCount ? retuneAt[static_cast<size_t> (index)] : end; };
        int last = r;
        if (lanesRetune)
            while (last < retuneCount && retuneAt[static_cast<size_t> (last)] < end
                   && inLanes (spanEnd (last) - (last == r ? spanStart : spanEnd (last - 1)))
                   && inLanes (spanEnd (last + 1) - spanEnd (last)))
                ++last;
        if (last > r)
        {
            // Spans r .. last, retunes r .. last - 1 inside.
            const int regionEnd = spanEnd (last);
            renderRetuning (left, right, spanStart, regionEnd, r, last);
            spanStart = regionEnd;
            r = last;
        }
        else
        {
            const int stop = spanEnd (r);
            renderSpan (left, right, spanStart, stop);
            spanStart = stop;
        }
        if (r < retuneCount && retuneAt[static_cast<size_t> (r)] == spanStart)
            applyRetune (r++);
    }
    // A retune at the slice's end comes before the next slice.
    while (r < retuneCount)
        applyRetune (r++);
}

bool Disperser::retunes (float centerHz) const noexcept
{
    return ! (std::abs (centerHz - lastAppliedCenter) < 0.01f);
}

void Disperser::reset()
{
    for (auto& section : sections)
        section.clear();
    settleSectionMix();
}

void Disperser::updateSections() { updateSections (readSettings()); }

void Disperser::updateSections (const Settings& settings)
{
    const float n = settings.notches;
    const float fc = settings.centerHz;
    const float s = settings.spreadFraction;

    int notchCount = static_cast<int> (juce::jlimit (-1.0f, static_cast<float> (kMaxNotches) + 1.0f, n + 0.5f));
    if (notchCount < 2)
        notchCount = 1;
    notchCount = juce::jmin (notchCount, static_cast<int> (kMaxNotches));
    const float clampedCount = juce::jlimit (0.0f, static_cast<float> (kMaxNotches), n);

    const bool unchanged = ! differs (clampedCount, lastNotches, 0.0001f) && ! differs (fc, lastCenter, 0.01f)
                        && ! differs (s, lastSpread, 0.0001f) && ! differs (spacingScale, lastSpacingScale, 0.0001f)
                        && ! differs (qScale, lastQScale, 0.0001f) && ! differs (rangeLowHz, lastRangeLowHz, 0.01f)
                        && ! differs (rangeQ, lastRangeQ, 0.0001f) && ! differs (rangePeakQ, lastRangePeakQ, 0.0001f)
                        && ! differs (rangeMidHz, lastRangeMidHz, 0.01f) && ! differs (rangeCurve, lastRangeCurve, 0.0001f)
                        && ! differs (upperCount, lastUpperCount, 0.0001f);
    if (unchanged)
        return;

    const bool rangedCounts = rangeLowHz > 0.0f && rangeQ > 0.0f;
    int total = 0;
    if (rangedCounts)
    {
        const float b = juce::jlimit (0.0f, static_cast<float> (kMaxSections - 1), upperCount);
        upperSpan = b;
        upperWhole = static_cast<juce::int32> (std::floor (b));
        upperFrac = b - std::floor (b);
        const int upperSize = upperWhole + (upperFrac > 0.0001f ? 1 : 0);

        const int room = kMaxSections - upperSize;
        const float a = juce::jmin (static_cast<float> (room), clampedCount);
        lowerWhole = juce::jmin (room, static_cast<int> (std::floor (a)));
        lowerFrac = a - std::floor (a);
        lowerPartialIndex = (lowerFrac > 0.0001f && lowerWhole + upperSize < kMaxSections) ? lowerWhole : -1;
        const int lowerSize = lowerWhole + (lowerPartialIndex >= 0 ? 1 : 0);
        upperPartialIndex = upperFrac > 0.0001f ? lowerSize + upperWhole : -1;
        total = lowerSize + upperSize;
    }
    else
    {
        lowerWhole = notchCount;
        upperWhole = 0;
        lowerFrac = upperFrac = upperSpan = 0.0f;
        lowerPartialIndex = upperPartialIndex = -1;
        total = notchCount;
    }
    total = juce::jlimit (0, kMaxSections, total);

    // Sections joining the cascade start from silence, unless they are still
    // fading out and so still carry the signal; leaving ones keep their state.
    for (int i = activeSections; i < total; ++i)
        if (sectionMix[static_cast<size_t> (i)] <= 0.0f)
            sections[static_cast<size_t> (i)].clear();
    activeSections = total;
    countSections();

    spacingOct = (2.096f / static_cast<float> (juce::jmax (notchCount, 2) - 1) + 0.016f) * spreadSpanMultiplier (s)
               * spacingScale;
    if (rangedCounts)
        sectionQ = juce::jmax (rangeQ, kMinQ);
    else
        sectionQ = juce::jmax ((static_cast<float> (notchCount - 1) * 0.09f + 0.5f) * spreadQMultiplier (s) * qScale,
                               kMinQ);

    lastNotches = clampedCount;
    lastCenter = fc;
    lastSpread = s;
    lastSpacingScale = spacingScale;
    lastQScale = qScale;
    lastRangeLowHz = rangeLowHz;
    lastRangeQ = rangeQ;
    lastRangePeakQ = rangePeakQ;
    lastRangeMidHz = rangeMidHz;
    lastRangeCurve = rangeCurve;
    lastUpperCount = upperCount;
    lastAppliedCenter = -1.0f;
}

void Disperser::applyCenter (float centerHz)
{
    if (! retunes (centerHz))
        return;
    tuneSections (centerHz,
                  [this] (int index, float hz, float q)
                  {
                      auto& section = sections[static_cast<size_t> (index)];
                      section.cutoffHz = hz;
                      section.q = q;
                      section.recomputeTargets();
                  });
}

void Disperser::recordRetune (float centerHz, int at) noexcept
{
    jassert (retuneCount < kMaxSliceRetunes);
    const auto index = static_cast<size_t> (retuneCount++);
    retuneAt[index] = at;
    auto& moves = retuneMoves[index];
    std::fill (moves.begin(), moves.end(), false);
    tuneSections (centerHz,
                  [this, index] (int i, float hz, float q)
                  {
                      const auto s = static_cast<size_t> (i);
                      auto& section = sections[s];
                      section.cutoffHz = hz;
                      section.q = q;
                      retuneG[index][s] = section.gTarget();
                      retuneK[index][s] = section.kTarget();
                      retuneMoves[index][s] = true;
                  });
}

void Disperser::applyRetune (int index) noexcept
{
    const auto r = static_cast<size_t> (index);
    for (size_t s = 0; s < static_cast<size_t> (kMaxSections); ++s)
        if (retuneMoves[r][s])
            sections[s].retarget (retuneG[r][s], retuneK[r][s]);
}

template <typename Tune>
void Disperser::tuneSections (float centerHz, Tune&& tune)
{
    const auto nyq = topSectionHz (coefficientRate());
    auto clampHz = [nyq] (float x) { return clampSectionHz (x, nyq); };

    if (rangeLowHz <= 0.0f)
    {
        const float middle = static_cast<float> (activeSections - 1) * 0.5f;
        for (int i = 0; i < activeSections; ++i)
            tune (i, clampHz (centerHz * std::exp2 ((static_cast<float> (i) - middle) * spacingOct)), sectionQ);
        lastAppliedCenter = centerHz;
        return;
    }

    const float lo = clampHz (rangeLowHz);
    const float hi = centerHz < 1.05f * lo ? 1.05f * lo : juce::jmin (centerHz, nyq);
    const float span = lowerFrac + static_cast<float> (juce::jmax (lowerWhole, 0));
    const float ratio = span > 1.0f ? std::pow (hi / lo, 1.0f / (span - 1.0f)) : 1.0f;
    const float curve = juce::jmax (rangeCurve, 0.1f);
    const float mid = rangeMidHz < lo ? lo : juce::jmin (rangeMidHz, hi);

    const bool qRise = hi > 1.01f * mid && rangePeakQ > 0.0f;
    const float logSpan = qRise ? std::log (hi / mid) : 0.0f;
    auto qFor = [&] (float x)
    {
        if (! qRise || x <= mid)
            return sectionQ;
        const float t = juce::jlimit (0.0f, 1.0f, std::log (x / mid) / logSpan);
        return sectionQ + (rangePeakQ - sectionQ) * std::pow (t, curve);
    };

    float x = lo;
    const int lowerCount = juce::jmin (juce::jmax (lowerWhole, 0), activeSections);
    for (int i = 0; i < lowerCount; ++i)
    {
        tune (i, x, qFor (x));
        x = clampHz (ratio * x);
    }

    if (lowerPartialIndex >= 0 && lowerPartialIndex < activeSections)
    {
        if (span <= 1.0f)
            x = std::pow (x / nyq, lowerFrac) * nyq;
        x = clampHz (x);
        tune (lowerPartialIndex, x, qFor (x));
    }

    lastAppliedCenter = centerHz;

    if ((upperWhole < 1 && upperPartialIndex < 0) || ! qRise)
        return; // without a Q rise the upper group keeps its last tuning

    // Limited to mid..nyq; mid itself can sit above nyq when the range starts at the top.
    auto upperHz = [&] (float u)
    { return juce::jmin (nyq, juce::jmax (mid, mid * std::exp (logSpan * std::pow (u, kUpperWarp)))); };

    const float d = juce::jmax (upperSpan - 1.0f, 1.0f);
    const int first = juce::jmax (lowerWhole, 0) + (lowerPartialIndex >= 0 ? 1 : 0);
    for (int j = 0; j < upperWhole && first + j < activeSections; ++j)
    {
        const float u = upperSpan > 1.0f ? juce::jmin (static_cast<float> (j) / d, 1.0f) : 1.0f;
        const float hz = upperHz (u);
        tune (first + j, hz, qFor (hz));
    }

    if (upperPartialIndex >= 0 && upperPartialIndex < activeSections)
    {
        const float u = upperSpan > 1.0f ? juce::jlimit (0.0f, 1.0f, static_cast<float> (upperWhole) / d) : 1.0f;
        const float hz = clampHz (std::pow (upperHz (u) / nyq, upperFrac) * nyq);
        tune (upperPartialIndex, hz, qFor (hz));
    }
}

void Disperser::process (juce::AudioBuffer<float>& buffer)
{
    const auto settings = readSettings();
    updateSections (settings);

    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    setRampTarget (dryWetRamp, settings.wetFraction);
    setRampTarget (outputRamp, std::pow (10.0f, 0.05f * settings.outputDb));

    const double rate = coefficientRate();
    if (std::abs (envAttackMs - lastAttackMs) > 0.01f)
    {
        attackCoef = std::exp (-1.0f / static_cast<float> (juce::jmax (envAttackMs, 0.1f) * 0.001 * rate));
        lastAttackMs = envAttackMs;
    }
    if (std::abs (envReleaseMs - lastReleaseMs) > 0.01f)
    {
        releaseCoef = std::exp (-1.0f / static_cast<float> (juce::jmax (envReleaseMs, 1.0f) * 0.001 * rate));
        lastReleaseMs = envReleaseMs;
    }

    if (numSamples < 1 || numChannels < 1)
        return;

    float* left = buffer.getWritePointer (0);
    float* right = numChannels >= 2 ? buffer.getWritePointer (1) : nullptr;
    // A layout or centre change made above takes effect at once.
    applyCenter (envelopeCenter (settings.centerHz));

    // Slice by slice, the envelope reads the input first and records where a
    // chunk's envelope retunes the sections; the slice then renders in spans
    // at one tuning each, so a steady cascade runs as one piece.
    for (int sliceStart = 0; sliceStart < numSamples; sliceStart += kSliceSamples)
    {
        const int sliceEnd = juce::jmin (numSamples, sliceStart + kSliceSamples);
        retuneCount = 0;
        for (int start = sliceStart; start < sliceEnd;)
        {
            const int end = juce::jmin (sliceEnd, start + kRetuneChunk - chunkFill);

            if (right != nullptr)
                for (int i = start; i < end; ++i)
                    chunkPeak = juce::jmax (chunkPeak, (std::abs (left[i]) + std::abs (right[i])) * 0.5f);
            else
                for (int i = start; i < end; ++i)
                    chunkPeak = juce::jmax (chunkPeak, std::abs (left[i]));

            chunkFill += end - start;
            start = end;
            if (chunkFill < kRetuneChunk)
                continue;

            // A per-sample follower's coefficients, applied once per chunk; the
            // next chunk runs at the centre this one's peak gives.
            envLevel = chunkPeak + (envLevel - chunkPeak) * (chunkPeak > envLevel ? attackCoef : releaseCoef);
            chunkPeak = 0.0f;
            chunkFill = 0;
            const float centre = envelopeCenter (settings.centerHz);
            if (retunes (centre))
                recordRetune (centre, end);
        }
        renderSlice (left, right, sliceStart, sliceEnd);
    }
}

float Disperser::envelopeCenter (float centerHz) const noexcept
{
    if (envDepthOct == 0.0f)
        return centerHz;
    return centerHz * std::exp2 (juce::jlimit (0.0f, 1.0f, 4.0f * envLevel) * envDepthOct);
}

} // namespace cvn::dsp
