// Disperser: parameters, the two section layouts, the envelope-driven retune
// and the dry/wet mix around the all-pass cascade.
#include "dsp/Disperser.h"

#include "dsp/ModuleTable.h"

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

// Up to 8 or 16 gliding sections side by side (as many as the kernel's vector
// holds): lane j holds section j of the group, in one vector for the left
// channel and one for the right, and
// at step t filters sample t - j, taking what lane j - 1 gave out the step
// before. The glides advance in the lanes too, so each section's coefficients
// move exactly as a per-sample run moves them. A lane that has no sample at a
// step (while the skew fills and drains) keeps its state and its glides.
// A retune within the run reaches lane j at the step where that lane comes
// to the retune's sample, so the skew carries on through it.
// Every section's arithmetic is the same at either width, so the width only
// sets how many sections share a pass.
constexpr int kNarrowLanes = 8; // baseline and AVX2
constexpr int kWideLanes = 16;  // x86-64-v4, one 512-bit vector
constexpr int kGroupVectors = 1;
constexpr int kGroupSections = kWideLanes; // room in a group, for either width
constexpr int kMaxGroupRetunes = 16;

struct GlideGroup
{
    alignas (64) float gCurrent[kGroupSections], gStep[kGroupSections], gTarget[kGroupSections];
    alignas (64) float kCurrent[kGroupSections], kStep[kGroupSections], kTarget[kGroupSections];
    alignas (64) juce::int32 gCount[kGroupSections], kCount[kGroupSections];
    alignas (64) juce::int32 gLength[kGroupSections], kLength[kGroupSections]; // steps a glide takes
    alignas (64) float a1[kGroupSections], a2[kGroupSections], a3[kGroupSections], k[kGroupSections];
    alignas (64) float ic1[2][kGroupSections], ic2[2][kGroupSections];
    // Retunes inside the run: the sample each comes before, and per lane the
    // new targets and whether each glide starts (-1) or not (0).
    alignas (64) float retuneG[kMaxGroupRetunes][kGroupSections], retuneK[kMaxGroupRetunes][kGroupSections];
    alignas (64) juce::int32 gStarts[kMaxGroupRetunes][kGroupSections], kStarts[kMaxGroupRetunes][kGroupSections];
    juce::int32 retuneAt[kMaxGroupRetunes];
    int retunes = 0;
    int sections = 0;
    // Sections fading in or out: each lane's share of its own output, whether
    // it joins (-1) or leaves (0) the cascade, and the share's step a sample.
    alignas (64) float mix[kGroupSections];
    alignas (64) juce::int32 joins[kGroupSections];
    float mixStep = 0.0f;
};

using GlideKernel = void (*) (GlideGroup&, float*, float*, int) noexcept;

// A build of the lanes: its steady and fading loops and the sections a group holds.
struct GlideKernels
{
    GlideKernel glide, fade;
    int groupSections;
};

#if defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__)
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

// The kernel for the baseline and AVX2 builds.
namespace narrowLanes
{
#include "dsp/DisperserLanes.inc"
} // namespace narrowLanes

// The kernel for x86-64-v4 (its FMA kept out by the library's -ffp-contract=off, CMakeLists.txt).
#pragma GCC push_options
#pragma GCC target ("arch=x86-64-v4")
namespace wideLanes
{
#include "dsp/DisperserLanes.inc"
} // namespace wideLanes
#pragma GCC pop_options

// The fading sections' loops live in functions of their own, so the steady
// cascade's code stays as it is.
void runGlideGroupBaseline (GlideGroup& group, float* left, float* right, int numSamples) noexcept
{
    narrowLanes::runGlideGroupAs<kNarrowLanes, false> (group, left, right, numSamples);
}

void runFadeGroupBaseline (GlideGroup& group, float* left, float* right, int numSamples) noexcept
{
    narrowLanes::runGlideGroupAs<kNarrowLanes, true> (group, left, right, numSamples);
}

// AVX2 without FMA: a fused multiply-add would round differently from the baseline build.
__attribute__ ((target ("avx2"))) void runGlideGroupAvx2 (GlideGroup& group, float* left, float* right,
                                                          int numSamples) noexcept
{
    narrowLanes::runGlideGroupAs<kNarrowLanes, false> (group, left, right, numSamples);
}

__attribute__ ((target ("avx2"))) void runFadeGroupAvx2 (GlideGroup& group, float* left, float* right,
                                                         int numSamples) noexcept
{
    narrowLanes::runGlideGroupAs<kNarrowLanes, true> (group, left, right, numSamples);
}

// x86-64-v4: 16 lanes a vector, so twice the sections a step for the same
// recursion latency, and 32 registers for the group's live vectors.
__attribute__ ((target ("arch=x86-64-v4"))) void runGlideGroupV4 (GlideGroup& group, float* left, float* right,
                                                                 int numSamples) noexcept
{
    wideLanes::runWideGroupAs<false> (group, left, right, numSamples);
}

__attribute__ ((target ("arch=x86-64-v4"))) void runFadeGroupV4 (GlideGroup& group, float* left, float* right,
                                                                int numSamples) noexcept
{
    wideLanes::runWideGroupAs<true> (group, left, right, numSamples);
}

constexpr GlideKernels kBaselineKernels { runGlideGroupBaseline, runFadeGroupBaseline, kNarrowLanes };

GlideKernels widestKernels() noexcept
{
    __builtin_cpu_init();
    if (__builtin_cpu_supports ("x86-64-v4"))
        return { runGlideGroupV4, runFadeGroupV4, kWideLanes };
    if (__builtin_cpu_supports ("avx2"))
        return { runGlideGroupAvx2, runFadeGroupAvx2, kNarrowLanes };
    return kBaselineKernels;
}

// Chosen once, when the library loads.
const GlideKernels kWidestKernels = widestKernels();
std::atomic<bool> glideBaselineOnly { false };

constexpr bool kHasGlideKernel = true;

const GlideKernels& glideKernels() noexcept
{
    return glideBaselineOnly.load (std::memory_order_relaxed) ? kBaselineKernels : kWidestKernels;
}
#else
constexpr bool kHasGlideKernel = false;
const GlideKernels& glideKernels() noexcept
{
    static constexpr GlideKernels none { nullptr, nullptr, kNarrowLanes };
    return none;
}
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
    const auto w = svfdetail::weightsFor (g, kNow);
    a1 = w.a1;
    a2 = w.a2;
    a3 = w.a3;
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
    const float g = gTarget();
    const float kNew = kTarget();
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

float Disperser::Section::kTarget() const noexcept { return svfdetail::dampingFor (q); }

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
template <>
struct ModuleTable<Disperser>
{
    static constexpr const auto& rows = kParams;
    static constexpr EffectTag tag { 17, "Disperser", "disperser" };
};
template struct TableModule<Disperser>;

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

    const GlideKernels& kernels = glideKernels();
    const GlideKernel kernel = fading ? kernels.fade : kernels.glide;
    // The kernel reads the first groupSections lanes of a group and no more.
    const int groupSections = kernels.groupSections;
    GlideGroup group;
    group.mixStep = mixStep;
    const Section empty {};
    for (int begin = first; begin < last; begin += groupSections)
    {
        const int count = juce::jmin (groupSections, last - begin);
        group.sections = count;
        for (int j = 0; j < groupSections; ++j)
        {
            // Lanes past the group's sections run on empty settings and are never read.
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
            for (int j = 0; j < groupSections; ++j)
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
            for (int j = 0; j < groupSections; ++j)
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

        kernel (group, left, right, numSamples);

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
