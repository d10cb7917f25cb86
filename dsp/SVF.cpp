// State-variable filter: targets, coefficient glides, the per-sample path and
// the fixed-coefficient kernels (one per mode, mono and stereo pair, and the
// fused run of settled sections in series).
#if defined(__GNUC__) && ! defined(__clang__)
 // The shared step (integrate, weighted) takes 8-float vectors in the AVX2 kernel, into which it is inlined:
 // no such vector crosses a call, so the warning about their calling convention does not apply.
 #pragma GCC diagnostic ignored "-Wpsabi"
#endif
#include "dsp/SVF.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <utility>

namespace cvn::dsp
{
namespace
{
using svfdetail::integrate;
using svfdetail::integrateDoubled;
using svfdetail::outputOf;
using svfdetail::outputOfDoubled;

template <SVF::Mode M>
inline const SVF::Mix& shelfMixFor (const SVF& f) noexcept
{
    return M == SVF::Mode::HighShelf ? f.highShelfMix : f.lowShelfMix;
}

// Calls fn with the mode as a compile-time constant.
template <typename Fn>
inline void dispatchMode (SVF::Mode mode, Fn&& fn)
{
    using Mode = SVF::Mode;
    switch (mode)
    {
        case Mode::Highpass:           fn (std::integral_constant<Mode, Mode::Highpass> {}); break;
        case Mode::Bandpass:           fn (std::integral_constant<Mode, Mode::Bandpass> {}); break;
        case Mode::BandpassNormalized: fn (std::integral_constant<Mode, Mode::BandpassNormalized> {}); break;
        case Mode::Notch:              fn (std::integral_constant<Mode, Mode::Notch> {}); break;
        case Mode::Peak:               fn (std::integral_constant<Mode, Mode::Peak> {}); break;
        case Mode::Allpass:            fn (std::integral_constant<Mode, Mode::Allpass> {}); break;
        case Mode::LowShelf:           fn (std::integral_constant<Mode, Mode::LowShelf> {}); break;
        case Mode::HighShelf:          fn (std::integral_constant<Mode, Mode::HighShelf> {}); break;
        case Mode::Bell:               fn (std::integral_constant<Mode, Mode::Bell> {}); break;
        case Mode::Lowpass:
        default:                       fn (std::integral_constant<Mode, Mode::Lowpass> {}); break;
    }
}

// Lanes one fused loop holds (sections times channels): 32 sections of a mono series or 16 of a stereo one, at
// most four vectors of eight, which the kernel keeps in registers. Longer runs go through in slices.
constexpr size_t kMaxFusedLanes = 32;

// Every mode's output but Peak's as m0 x + m1 band + m2 low, summed left to right: with these weights each mode's
// own formula comes out bit for bit on finite signals (a weight of 0 or +-1 changes at most the sign of a zero).
// Peak subtracts x last, which this order cannot reproduce, so a Peak section keeps its own kernel.
__attribute__ ((always_inline)) inline bool seriesWeights (const SVF& f, SVF::Mix& w) noexcept
{
    using Mode = SVF::Mode;
    switch (f.mode)
    {
        case Mode::Lowpass:            w = { 0.0f, 0.0f, 1.0f }; return true;
        case Mode::Highpass:           w = { 1.0f, -f.k, -1.0f }; return true;
        case Mode::Bandpass:           w = { 0.0f, 1.0f, 0.0f }; return true;
        case Mode::BandpassNormalized: w = { 0.0f, f.k, 0.0f }; return true;
        case Mode::Notch:              w = { 1.0f, -f.k, 0.0f }; return true;
        case Mode::Allpass:            w = { 1.0f, -(2.0f * f.k), 0.0f }; return true;
        case Mode::LowShelf:           w = f.lowShelfMix; return true;
        case Mode::HighShelf:          w = f.highShelfMix; return true;
        case Mode::Bell:               w = { 1.0f, f.bellMix, 0.0f }; return true;
        case Mode::Peak:
        default:                       return false;
    }
}

// A section a fused run can take: settled, and not a Peak. Its weights are left in w.
__attribute__ ((always_inline)) inline bool canFuse (const SVF& f, SVF::Mix& w) noexcept
{
    return ! f.isSmoothing() && seriesWeights (f, w);
}

// A section to fuse whose output weights are 1, 0, 0 (a bell or shelf at 0 dB) gives out its input unchanged.
bool passesThrough (const SVF::Mix& w) noexcept
{
    return w.m0 == 1.0f && w.m1 == 0.0f && w.m2 == 0.0f;
}

// Modes whose seriesWeights are their own output formula term for term, with no weight of 0 to add a zero
// (Highpass's x - k band - low is 1 x + (-k) band + (-1) low exactly, zeros' signs and NaN included): any mix
// of them can run as lanes of one weighted kernel bit for bit.
bool weightsAreExact (SVF::Mode m) noexcept
{
    return m == SVF::Mode::Highpass || m == SVF::Mode::LowShelf || m == SVF::Mode::HighShelf;
}

constexpr size_t kWidestVector = 8; // floats in the widest vector a kernel uses
constexpr size_t kLaneAlign = kWidestVector * sizeof (float);

// A run of settled sections in series, as struct-of-arrays lanes: lane j = section * Lanes + channel.
template <size_t Lanes>
struct FusedRun
{
    static constexpr size_t capacity = kMaxFusedLanes;
    static constexpr int maxSections = static_cast<int> (capacity / Lanes);

    // Written lane by lane as sections join; a run clears the lanes past the last section up to a whole widest
    // vector, so the kernels may run whole vectors.
    alignas (kLaneAlign) float a1[capacity], a2[capacity], a3[capacity];
    alignas (kLaneAlign) float m0[capacity], m1[capacity], m2[capacity];
    alignas (kLaneAlign) float ic1[capacity], ic2[capacity];
    SVF* owner[capacity];
    int sections = 0;
    // a1..m2 as the kernel that laid them out steps them (see runFusedVectors), and which kernel that was: a run
    // kept from block to block lays its lanes out once.
    alignas (kLaneAlign) float placed[6][capacity];
    int laidOutFor = 0;

    void add (SVF* const* owners, const SVF::Mix* weights) noexcept
    {
        const auto base = static_cast<size_t> (sections++) * Lanes;
        for (size_t c = 0; c < Lanes; ++c)
        {
            SVF& f = *owners[c];
            const SVF::Mix& w = weights[c];
            const size_t j = base + c;
            a1[j] = f.a1;
            a2[j] = f.a2;
            a3[j] = f.a3;
            m0[j] = w.m0;
            m1[j] = w.m1;
            m2[j] = w.m2;
            ic1[j] = f.ic1eq;
            ic2[j] = f.ic2eq;
            owner[j] = &f;
        }
        laidOutFor = 0;
    }

    // Runs the sections over one block and takes the run back to empty.
    void run (float* const* data, int numSamples) noexcept
    {
        runKept (data, numSamples);
        handBack();
        sections = 0;
    }

    // Runs the sections over one block with their states kept in the lanes: a run kept from block to block
    // holds them there until handBack.
    void runKept (float* const* data, int numSamples) noexcept;

    // Gives each filter the state its lane holds.
    void handBack() noexcept;
};

std::atomic<bool> baselineOnly { false };

#if defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__)
 #define TROB_SVF_LANE_KERNELS 1
typedef float Float4 __attribute__ ((vector_size (16)));
typedef juce::int32 Int4 __attribute__ ((vector_size (16)));
typedef float Float8 __attribute__ ((vector_size (32)));
typedef juce::int32 Int8 __attribute__ ((vector_size (32)));

template <int W>
struct LaneVector;

template <>
struct LaneVector<4>
{
    using V = Float4;
    using I = Int4;
};

template <>
struct LaneVector<8>
{
    using V = Float8;
    using I = Int8;
};

template <int W>
__attribute__ ((always_inline)) inline const typename LaneVector<W>::V& loadLanes (const float* p) noexcept
{
    return *reinterpret_cast<const typename LaneVector<W>::V*> (__builtin_assume_aligned (p, W * sizeof (float)));
}

// A filter, or a pair on the same mode, as lanes 0 and 1 of one vector: each lane computes what the float step
// computes, and nothing crosses lanes inside the recursion. (Left to itself, the compiler packs each channel's
// two states into one register of the float loop and pays shuffles on the recursion every sample.) While a
// filter glides its coefficients move on each sample as processSample moves them; once none glides, the rest of
// the block runs without the checks. Doubled: the same values through the doubled step (see the wide kernels).
template <SVF::Mode M, size_t Channels, bool Gliding, bool Doubled>
__attribute__ ((always_inline)) inline void runLanes (SVF* const* filters, float* const* data, int numSamples) noexcept
{
    using Mode = SVF::Mode;
    constexpr bool usesK = M == Mode::Highpass || M == Mode::BandpassNormalized || M == Mode::Notch
                        || M == Mode::Peak || M == Mode::Allpass;
    constexpr bool usesShelf = M == Mode::LowShelf || M == Mode::HighShelf;
    Float4 ic1 {}, ic2 {}, a1 {}, a2 {}, a3 {}, k {}, m0 {}, m1 {}, m2 {}, bell {};
    const auto takeCoefficients = [&] (size_t c) noexcept
    {
        const SVF& f = *filters[c];
        constexpr float up = Doubled ? 2.0f : 1.0f, down = Doubled ? 0.5f : 1.0f;
        a1[c] = up * f.a1;
        a2[c] = up * f.a2;
        a3[c] = up * f.a3;
        if constexpr (usesK)
            k[c] = Doubled ? svfdetail::doubledBandWeight<M> (f.k) : f.k;
        if constexpr (usesShelf)
        {
            // Each lane's own weights, which for a shelf are its mix: so a shelf kernel also runs lanes of the
            // other shelf and of Highpass, whose weighted form is their own formula (see weightsAreExact).
            SVF::Mix mix;
            seriesWeights (f, mix);
            m0[c] = mix.m0;
            m1[c] = down * mix.m1;
            m2[c] = down * mix.m2;
        }
        if constexpr (M == Mode::Bell)
            bell[c] = down * f.bellMix;
    };
    for (size_t c = 0; c < Channels; ++c)
    {
        ic1[c] = filters[c]->ic1eq;
        ic2[c] = filters[c]->ic2eq;
        takeCoefficients (c);
    }

    const auto step = [&] (int i) noexcept
    {
        Float4 x {};
        for (size_t c = 0; c < Channels; ++c)
            x[c] = data[c][i];
        Float4 y;
        if constexpr (Doubled)
            y = outputOfDoubled<M> (x, integrateDoubled (x, ic1, ic2, a1, a2, a3), k, m0, m1, m2, bell);
        else
            y = outputOf<M> (x, integrate (x, ic1, ic2, a1, a2, a3), k, m0, m1, m2, bell);
        for (size_t c = 0; c < Channels; ++c)
            data[c][i] = y[c];
    };

    int i = 0;
    if constexpr (Gliding)
    {
        for (; i < numSamples; ++i)
        {
            bool gliding = false;
            for (size_t c = 0; c < Channels; ++c)
            {
                if (filters[c]->isSmoothing())
                {
                    filters[c]->advanceGlide();
                    takeCoefficients (c);
                    gliding = true;
                }
            }
            if (! gliding)
                break;
            step (i);
        }
    }
    for (; i < numSamples; ++i)
        step (i);

    for (size_t c = 0; c < Channels; ++c)
    {
        filters[c]->ic1eq = ic1[c];
        filters[c]->ic2eq = ic2[c];
    }
}

// Filters on one mode, one per channel.
template <size_t Channels, bool Doubled>
__attribute__ ((always_inline)) inline void runModeKernel (SVF* const* filters, float* const* data, int numSamples) noexcept
{
    bool gliding = false;
    for (size_t c = 0; c < Channels; ++c)
        gliding = gliding || filters[c]->isSmoothing();
    dispatchMode (filters[0]->mode, [&] (auto m)
    {
        constexpr auto mode = decltype (m)::value;
        if (gliding)
            runLanes<mode, Channels, true, Doubled> (filters, data, numSamples);
        else
            runLanes<mode, Channels, false, Doubled> (filters, data, numSamples);
    });
}

template <size_t Channels>
void runFiltersBaseline (SVF* const* filters, float* const* data, int numSamples) noexcept
{
    runModeKernel<Channels, false> (filters, data, numSamples);
}

// On the doubled step, like the wide fused kernel.
template <size_t Channels>
__attribute__ ((target ("avx2"))) void runFiltersAvx2 (SVF* const* filters, float* const* data, int numSamples) noexcept
{
    runModeKernel<Channels, true> (filters, data, numSamples);
}

// The AVX2 kernel where the processor runs it, else the portable one.
template <typename Kernel>
Kernel widestOf (Kernel avx2, Kernel baseline) noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") ? avx2 : baseline;
}

// The kernel a run takes: the widest, unless the portable ones were asked for.
template <typename Kernel>
Kernel chosenOf (Kernel widest, Kernel baseline) noexcept
{
    return baselineOnly.load (std::memory_order_relaxed) ? baseline : widest;
}

template <size_t Channels>
using FilterKernel = void (*) (SVF* const*, float* const*, int) noexcept;

// Chosen once, when the library loads.
const FilterKernel<1> widestMonoFilters = widestOf<FilterKernel<1>> (runFiltersAvx2<1>, runFiltersBaseline<1>);
const FilterKernel<2> widestStereoFilters = widestOf<FilterKernel<2>> (runFiltersAvx2<2>, runFiltersBaseline<2>);
const FilterKernel<4> widestQuadFilters = widestOf<FilterKernel<4>> (runFiltersAvx2<4>, runFiltersBaseline<4>);

template <size_t Channels>
void runFilters (SVF* const* filters, float* const* data, int numSamples) noexcept
{
    if constexpr (Channels == 1)
        chosenOf (widestMonoFilters, runFiltersBaseline<1>) (filters, data, numSamples);
    else if constexpr (Channels == 2)
        chosenOf (widestStereoFilters, runFiltersBaseline<2>) (filters, data, numSamples);
    else
        chosenOf (widestQuadFilters, runFiltersBaseline<4>) (filters, data, numSamples);
}

// Four settled filters of any modes that weightsAreExact takes, as the lanes of one loop: a shelf kernel, each
// lane on its own weights, on the plain step or on the doubled one as the mode kernels take it here.
void runWeightedBaseline (SVF* const* filters, float* const* data, int numSamples) noexcept
{
    runLanes<SVF::Mode::LowShelf, 4, false, false> (filters, data, numSamples);
}

__attribute__ ((target ("avx2"))) void runWeightedAvx2 (SVF* const* filters, float* const* data, int numSamples) noexcept
{
    runLanes<SVF::Mode::LowShelf, 4, false, true> (filters, data, numSamples);
}

const FilterKernel<4> widestWeightedFilters = widestOf<FilterKernel<4>> (runWeightedAvx2, runWeightedBaseline);

// Lanes W - L .. W - 1 of the first operand, then lanes 0 .. W - L - 1 of the second: the incoming samples in
// the first place, and the second operand's outputs moved on one place.
template <int W, int L, typename Lanes = std::make_integer_sequence<int, W>>
struct NextSectionLanes;

template <int W, int L, int... J>
struct NextSectionLanes<W, L, std::integer_sequence<int, J...>>
{
    static constexpr typename LaneVector<W>::I mask { (J + W - L)... };
};

// A whole fused run over one block, NV vectors of W lanes. Skewed over time: at step t section s filters sample
// t - skew * s, taking what section s - 1 gave out `skew` steps before. All sections of one step are then
// independent of each other, which turns the series (each section waiting on the one before within a sample)
// into one wide step over lanes, and a skew of two steps lets neighbouring steps overlap too (three in one vector
// on the doubled step: its recursion is short enough there for the path from a section's output through the next
// section to bind at two). The states and the outputs of the last `skew` steps stay in registers for the whole
// block, so the recursion never waits on a store.
// Section s sits in vector s % NV at place s / NV (a place being one lane per channel): its input is then the same
// place of the vector before, and only the first vector's input moves a place on, one shuffle a step however many
// vectors. The first and last skew * (sections - 1) steps fill and drain the skew: there the lanes of sections
// without a sample keep their states.
template <int W, size_t L, int NV, bool Doubled>
__attribute__ ((always_inline)) inline void runFusedVectors (FusedRun<L>& r, float* const* data, int numSamples) noexcept
{
    using V = typename LaneVector<W>::V;
    using I = typename LaneVector<W>::I;
    constexpr int skew = Doubled && NV == 1 ? 3 : 2;
    constexpr int lanes = static_cast<int> (L);
    constexpr I shift = NextSectionLanes<W, lanes>::mask;

    const int last = r.sections - 1;
    const int delay = skew * last;
    const int steps = numSamples + delay;
    const int outVector = last % NV, outLane = last / NV * lanes;

    // The run's lanes, section after section, in the order above: lane c of place p in vector v is lane c of
    // section p * NV + v. With one vector the two orders are the same. The doubled step takes a1..a3 doubled and
    // the band and low weights halved. Laid out once for the sections the run holds.
    const auto linearLane = [] (int v, int j) noexcept { return static_cast<size_t> ((j / lanes * NV + v) * lanes + j % lanes); };
    constexpr int layout = W * 2 + (Doubled ? 1 : 0);
    if (r.laidOutFor != layout)
    {
        const float* const linear[6] { r.a1, r.a2, r.a3, r.m0, r.m1, r.m2 };
        constexpr float scale[6] { Doubled ? 2.0f : 1.0f, Doubled ? 2.0f : 1.0f, Doubled ? 2.0f : 1.0f,
                                   1.0f, Doubled ? 0.5f : 1.0f, Doubled ? 0.5f : 1.0f };
        for (size_t q = 0; q < 6; ++q)
            for (int v = 0; v < NV; ++v)
                for (int j = 0; j < W; ++j)
                    r.placed[q][static_cast<size_t> (v * W + j)] = scale[q] * linear[q][linearLane (v, j)];
        r.laidOutFor = layout;
    }
    const float* const coefficients[6] { r.placed[0], r.placed[1], r.placed[2], r.placed[3], r.placed[4], r.placed[5] };

    constexpr auto vectors = static_cast<size_t> (NV);
    V ic1[vectors], ic2[vectors];
    V outputsBack[static_cast<size_t> (skew)][vectors]; // outputsBack[k]: the outputs of the step k + 1 steps before
    I firstStep[vectors]; // the step at which each lane's section takes its first sample
    for (int v = 0; v < NV; ++v)
    {
        for (int k = 0; k < skew; ++k)
            outputsBack[k][v] = V {};
        for (int j = 0; j < W; ++j)
        {
            ic1[v][j] = r.ic1[linearLane (v, j)];
            ic2[v][j] = r.ic2[linearLane (v, j)];
            firstStep[v][j] = skew * (j / lanes * NV + v);
        }
    }
    alignas (kLaneAlign) float outputs[static_cast<size_t> (W)];

    const auto step = [&] (int t, auto masked) noexcept
    {
        constexpr bool partial = decltype (masked)::value;
        V incoming {};
        for (int c = 0; c < lanes; ++c)
            incoming[W - lanes + c] = (partial && t >= numSamples) ? 0.0f : data[c][t];
        const I now = I {} + t, sinceLast = I {} + (t - numSamples);

        V in[vectors];
        in[0] = __builtin_shuffle (incoming, outputsBack[skew - 1][NV - 1], shift);
        for (int v = 1; v < NV; ++v)
            in[v] = outputsBack[skew - 1][v - 1];

#pragma GCC unroll 16
        for (int v = 0; v < NV; ++v)
        {
            const int j = v * W;
            const V x = in[v];
            const V held1 = ic1[v], held2 = ic2[v];
            const V c1 = loadLanes<W> (coefficients[0] + j), c2 = loadLanes<W> (coefficients[1] + j),
                    c3 = loadLanes<W> (coefficients[2] + j);
            svfdetail::Steps<V> s;
            if constexpr (Doubled)
                s = integrateDoubled (x, ic1[v], ic2[v], c1, c2, c3);
            else
                s = integrate (x, ic1[v], ic2[v], c1, c2, c3);
            if constexpr (partial)
            {
                const I active = (firstStep[v] <= now) & (firstStep[v] > sinceLast);
                ic1[v] = active ? ic1[v] : held1;
                ic2[v] = active ? ic2[v] : held2;
            }
            for (int k = skew - 1; k > 0; --k)
                outputsBack[k][v] = outputsBack[k - 1][v];
            outputsBack[0][v] = svfdetail::weighted (x, s, loadLanes<W> (coefficients[3] + j), loadLanes<W> (coefficients[4] + j),
                                             loadLanes<W> (coefficients[5] + j));
        }

        if (! partial || t >= delay)
        {
#pragma GCC unroll 16
            for (int v = 0; v < NV; ++v)
                if (v == outVector)
                    *reinterpret_cast<V*> (outputs) = outputsBack[0][v];
            for (int c = 0; c < lanes; ++c)
                data[c][t - delay] = outputs[outLane + c];
        }
    };

    const int fillEnd = juce::jmin (delay, steps);
    const int steadyEnd = juce::jmax (fillEnd, numSamples);
    // One loop for the partial steps on both sides of the steady ones, so the kernel holds one copy of each.
    for (int t = 0; t < steps;)
    {
        if (t == fillEnd)
        {
            for (; t < steadyEnd; ++t)
                step (t, std::false_type {});
            if (t == steps)
                break;
        }
        step (t++, std::true_type {});
    }

    for (int v = 0; v < NV; ++v)
        for (int j = 0; j < W; ++j)
        {
            r.ic1[linearLane (v, j)] = ic1[v][j];
            r.ic2[linearLane (v, j)] = ic2[v][j];
        }
}

template <int W, bool Doubled, size_t L, int... N>
__attribute__ ((always_inline)) inline void runFusedWidth (FusedRun<L>& r, float* const* data, int numSamples,
                                                           std::integer_sequence<int, N...>) noexcept
{
    const int vectors = (r.sections * static_cast<int> (L) + W - 1) / W;
    ((vectors == N + 1 ? runFusedVectors<W, L, N + 1, Doubled> (r, data, numSamples) : void()), ...);
}

template <size_t L>
void runFusedBaseline (FusedRun<L>& r, float* const* data, int numSamples) noexcept
{
    runFusedWidth<4, false> (r, data, numSamples, std::make_integer_sequence<int, static_cast<int> (FusedRun<L>::capacity / 4)> {});
}

// AVX2 without FMA: a fused multiply-add would round differently from the baseline build. It takes the doubled
// step (svfdetail::integrateDoubled), whose recursion is a multiply shorter: bit for bit the baseline's values,
// but for products below the smallest normal float, which the baseline flushes to zero at half the size. Those
// come only from a filter all but at rest, its output below 1e-30.
template <size_t L>
__attribute__ ((target ("avx2"))) void runFusedAvx2 (FusedRun<L>& r, float* const* data, int numSamples) noexcept
{
    runFusedWidth<8, true> (r, data, numSamples, std::make_integer_sequence<int, static_cast<int> (FusedRun<L>::capacity / 8)> {});
}

template <size_t L>
using FusedKernel = void (*) (FusedRun<L>&, float* const*, int) noexcept;

// Chosen once, when the library loads.
const FusedKernel<1> widestMonoKernel = widestOf<FusedKernel<1>> (runFusedAvx2<1>, runFusedBaseline<1>);
const FusedKernel<2> widestStereoKernel = widestOf<FusedKernel<2>> (runFusedAvx2<2>, runFusedBaseline<2>);

template <size_t L>
void runFused (FusedRun<L>& r, float* const* data, int numSamples) noexcept
{
    if constexpr (L == 1)
        chosenOf (widestMonoKernel, runFusedBaseline<1>) (r, data, numSamples);
    else
        chosenOf (widestStereoKernel, runFusedBaseline<2>) (r, data, numSamples);
}
#else
template <SVF::Mode M>
void runSettledChannel (SVF& f, float* data, int numSamples) noexcept
{
    float ic1 = f.ic1eq, ic2 = f.ic2eq;
    const auto& mix = shelfMixFor<M> (f);
    for (int i = 0; i < numSamples; ++i)
    {
        const float x = data[i];
        data[i] = outputOf<M> (x, integrate (x, ic1, ic2, f.a1, f.a2, f.a3), f.k, mix.m0, mix.m1, mix.m2, f.bellMix);
    }
    f.ic1eq = ic1;
    f.ic2eq = ic2;
}

template <size_t Channels>
void runFilters (SVF* const* filters, float* const* data, int numSamples) noexcept
{
    for (size_t c = 0; c < Channels; ++c)
    {
        SVF& f = *filters[c];
        if (f.isSmoothing())
            for (int i = 0; i < numSamples; ++i)
                data[c][i] = f.processSample (data[c][i]);
        else
            dispatchMode (f.mode, [&] (auto m) { runSettledChannel<decltype (m)::value> (f, data[c], numSamples); });
    }
}
#endif

template <size_t Lanes>
void FusedRun<Lanes>::runKept (float* const* data, int numSamples) noexcept
{
#ifdef TROB_SVF_LANE_KERNELS
    const auto lanes = static_cast<size_t> (sections) * Lanes;
    const size_t padded = (lanes + kWidestVector - 1) / kWidestVector * kWidestVector;
    for (auto* lane : { a1, a2, a3, m0, m1, m2, ic1, ic2 })
        std::fill (lane + lanes, lane + padded, 0.0f);
    runFused (*this, data, numSamples);
#else
    // Without the lane kernels the sections run one after another on their own states, which is the same result.
    for (int s = 0; s < sections; ++s)
    {
        if constexpr (Lanes == 2)
            SVF::processBlock2 (*owner[2 * s], *owner[2 * s + 1], data[0], data[1], numSamples);
        else
            owner[s]->processBlock (data[0], numSamples);
    }
#endif
}

template <size_t Lanes>
void FusedRun<Lanes>::handBack() noexcept
{
#ifdef TROB_SVF_LANE_KERNELS
    for (size_t j = 0; j < static_cast<size_t> (sections) * Lanes; ++j)
    {
        owner[j]->ic1eq = ic1[j];
        owner[j]->ic2eq = ic2[j];
    }
#endif
}

// How a series goes through a block, told to a sink section by section in series order: skip (a settled
// pass-through, its state cleared), alone (one section a channel on its own mode kernel), or fused (the sections
// gathered in sink.gathering() since the last fused, run as one). filters[c][s] is section s of channel c.
template <size_t Lanes, typename Sink>
void walkSeries (SVF* const* const* filters, int count, Sink& sink) noexcept
{
    const auto flush = [&sink]
    {
        auto& run = sink.gathering();
        if (run.sections == 1)
        {
            // A lone settled section: its own mode kernel is the cheaper loop.
            SVF* owners[Lanes];
            std::copy (run.owner, run.owner + Lanes, owners);
            run.sections = 0;
            sink.alone (owners);
        }
        else if (run.sections > 1)
        {
            sink.fused();
        }
    };

    for (int s = 0; s < count; ++s)
    {
        SVF* owners[Lanes];
        SVF::Mix weights[Lanes];
        bool fusable = true, identity = true;
        for (size_t c = 0; c < Lanes; ++c)
        {
            owners[c] = filters[c][s];
            fusable = fusable && canFuse (*owners[c], weights[c]);
            identity = identity && fusable && passesThrough (weights[c]);
        }

        // Skipped outright: the result is the same bit for bit. Its state is cleared, so when its gain moves
        // again it starts from rest while its own glide fades its contribution in from nothing.
        if (identity)
        {
            sink.skip (owners);
            continue;
        }

        if (fusable)
        {
            auto& run = sink.gathering();
            run.add (owners, weights);
            if (run.sections == FusedRun<Lanes>::maxSections)
                flush();
            continue;
        }

        flush();
        sink.alone (owners);
    }
    flush();
}

template <size_t Lanes>
void runAlone (SVF* const* owners, float* const* data, int numSamples) noexcept
{
    if constexpr (Lanes == 2)
        SVF::processBlock2 (*owners[0], *owners[1], data[0], data[1], numSamples);
    else
        owners[0]->processBlock (data[0], numSamples);
}

void skipSections (SVF* const* owners, size_t count) noexcept
{
    for (size_t c = 0; c < count; ++c)
        owners[c]->reset();
}

// The series run as it is walked.
template <size_t Lanes>
struct RunNow
{
    float* const* data;
    int numSamples;
    FusedRun<Lanes> run;

    FusedRun<Lanes>& gathering() noexcept { return run; }
    void skip (SVF* const* owners) noexcept { skipSections (owners, Lanes); }
    void alone (SVF* const* owners) noexcept { runAlone<Lanes> (owners, data, numSamples); }
    void fused() noexcept { run.run (data, numSamples); }
};

template <size_t Lanes>
void runSeries (SVF* const* const* filters, int count, float* const* data, int numSamples) noexcept
{
    RunNow<Lanes> now { data, numSamples, {} };
    walkSeries<Lanes> (filters, count, now);
}

// The section processSeries2Holding holds: the series' last section that is not skipped (a settled pass-through
// on both channels), when the series would run it alone: settled and fusable, and the one before it (if any)
// not, so no fused run would take it along. Only modes whose weights are exact are held: for those the weighted
// run processSeries2 would give and the mode kernel processHeldPairs may fall back to are the same bit for bit.
// -1 when none is.
int heldSection (SVF* const* first, SVF* const* second, int count) noexcept
{
    const auto skipped = [] (const SVF& a, const SVF& b) noexcept
    {
        SVF::Mix wa, wb;
        return canFuse (a, wa) && canFuse (b, wb) && passesThrough (wa) && passesThrough (wb);
    };
    const auto fusable = [] (const SVF& a, const SVF& b) noexcept
    {
        SVF::Mix wa, wb;
        return canFuse (a, wa) && canFuse (b, wb);
    };
    const auto holdable = [&] (const SVF& a, const SVF& b) noexcept
    {
        return fusable (a, b) && weightsAreExact (a.mode) && weightsAreExact (b.mode);
    };
    int last = count - 1;
    while (last >= 0 && skipped (*first[last], *second[last]))
        --last;
    int before = last - 1;
    while (before >= 0 && skipped (*first[before], *second[before]))
        --before;
    if (last < 0 || ! holdable (*first[last], *second[last]) || (before >= 0 && fusable (*first[before], *second[before])))
        return -1;
    return last;
}
} // namespace

void svfdetail::useBaselineKernels (bool baseline) noexcept
{
    baselineOnly.store (baseline, std::memory_order_relaxed);
}

bool svfdetail::pairsRunDoubled() noexcept
{
#ifdef TROB_SVF_LANE_KERNELS
    return chosenOf (widestStereoFilters, runFiltersBaseline<2>) == runFiltersAvx2<2>;
#else
    return false;
#endif
}

void SVF::prepare (double newSampleRate)
{
    sampleRate = rateOr (newSampleRate, 44100.0);
    // A cutoff set at a faster rate may lie beyond this one's Nyquist: it is held below it, so the filter
    // settles (and its owner's next retune glides) from a tuning this rate can hold.
    cutoffHz = juce::jmin (cutoffHz, topCutoffHz (sampleRate));
    g0 = prewarp (cutoffHz, sampleRate);
    svfdetail::settleGlides (*this, static_cast<int> (std::floor (smoothingSeconds * sampleRate)), g0,
                             [this] (float g, float kNow, float a) { updateCoefficients (g, kNow, a); });
}

void SVF::recomputeTargets()
{
    // A ramp of no length has jumped: the coefficients come along at once.
    svfdetail::retargetGlides (*this, g0, [this] (float g, float kNow, float a) { updateCoefficients (g, kNow, a); });
}

void SVF::updateCoefficients (float g, float kNow, float a) noexcept
{
    const auto w = svfdetail::weightsFor (g, kNow);
    a1 = w.a1;
    a2 = w.a2;
    a3 = w.a3;
    k = kNow;
    updateMix (kNow, a);
}

void SVF::updateMix (float kNow, float a) noexcept
{
    if (mode == Mode::LowShelf)
        lowShelfMix = svfdetail::lowShelfMixFor (kNow, a);
    else if (mode == Mode::HighShelf)
        highShelfMix = svfdetail::highShelfMixFor (kNow, a);
    else if (mode == Mode::Bell)
        bellMix = svfdetail::bellMixFor (kNow, a);
}

void SVF::advanceRamps() noexcept
{
    updateCoefficients (gRamp.getNextValue(), kRamp.getNextValue(), gainRamp.getNextValue());
}

void SVF::processBlock (float* data, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;
    SVF* filters[1] { this };
    float* channels[1] { data };
    runFilters<1> (filters, channels, numSamples);
}

void SVF::processBlock2 (SVF& first, SVF& second, float* dataFirst, float* dataSecond, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    if (first.mode == second.mode)
    {
        SVF* filters[2] { &first, &second };
        float* channels[2] { dataFirst, dataSecond };
        runFilters<2> (filters, channels, numSamples);
        return;
    }

    first.processBlock (dataFirst, numSamples);
    second.processBlock (dataSecond, numSamples);
}

void SVF::processBlock4 (SVF* const* filters, float* const* data, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    const Mode m = filters[0]->mode;
    if (filters[1]->mode == m && filters[2]->mode == m && filters[3]->mode == m)
    {
        runFilters<4> (filters, data, numSamples);
        return;
    }

    processBlock2 (*filters[0], *filters[1], data[0], data[1], numSamples);
    processBlock2 (*filters[2], *filters[3], data[2], data[3], numSamples);
}

void SVF::processSeries2Holding (SVF* const* first, SVF* const* second, int count, float* dataFirst,
                                float* dataSecond, int numSamples, HeldPair& held) noexcept
{
    held = {};
    if (numSamples <= 0 || count <= 0)
        return;

    // Everything before the held section runs as processSeries2 runs it, the skipped sections after it are
    // cleared as it clears them.
    const int last = heldSection (first, second, count);
    if (last < 0)
    {
        processSeries2 (first, second, count, dataFirst, dataSecond, numSamples);
        return;
    }

    processSeries2 (first, second, last, dataFirst, dataSecond, numSamples);
    for (int s = last + 1; s < count; ++s)
    {
        first[s]->reset();
        second[s]->reset();
    }
    held = { { first[last], second[last] }, { dataFirst, dataSecond }, numSamples };
}

struct SVF::SeriesPlan::Steps
{
    enum class Kind : juce::uint8
    {
        Skip,
        Alone,
        Fused
    };

    struct Step
    {
        Kind kind = Kind::Skip;
        SVF* owners[2] {};
        int run = 0;
    };

    static constexpr int maxSections = static_cast<int> (kMaxFusedLanes); // at most a step a section
    static constexpr size_t maxRuns = 4;

    std::array<Step, static_cast<size_t> (maxSections)> list;
    int count = 0;
    std::array<FusedRun<2>, maxRuns> runs;
    size_t runCount = 0;
    SVF* held[2] {};
    bool ready = false;

    // The sink of a walk that runs nothing: it keeps the steps, and the fused runs in runs.
    struct Recorder
    {
        Steps& plan;
        FusedRun<2> spare {};
        bool overflowed = false;

        FusedRun<2>& gathering() noexcept { return plan.runCount < maxRuns ? plan.runs[plan.runCount] : spare; }
        void add (Step step) noexcept { plan.list[static_cast<size_t> (plan.count++)] = step; }
        void skip (SVF* const* owners) noexcept { add ({ Kind::Skip, { owners[0], owners[1] } }); }
        void alone (SVF* const* owners) noexcept { add ({ Kind::Alone, { owners[0], owners[1] } }); }
        void fused() noexcept
        {
            if (plan.runCount == maxRuns)
            {
                overflowed = true;
                spare.sections = 0;
                return;
            }
            add ({ Kind::Fused, {}, static_cast<int> (plan.runCount++) });
        }
    };

    // Lays the plan out for a series whose sections are all settled; false (and nothing kept) otherwise, or
    // when the series needs more steps or runs than a plan holds.
    bool record (SVF* const* first, SVF* const* second, int sections) noexcept
    {
        ready = false;
        if (sections > maxSections)
            return false;
        for (int s = 0; s < sections; ++s)
            if (first[s]->isSmoothing() || second[s]->isSmoothing())
                return false;

        count = 0;
        runCount = 0;
        for (auto& run : runs)
            run.sections = 0;
        const int last = heldSection (first, second, sections);
        SVF* const* filters[2] { first, second };
        Recorder recorder { *this };
        walkSeries<2> (filters, last < 0 ? sections : last, recorder);
        if (recorder.overflowed)
            return false;
        held[0] = held[1] = nullptr;
        if (last >= 0)
        {
            for (int s = last + 1; s < sections; ++s)
            {
                SVF* const owners[2] { first[s], second[s] };
                recorder.skip (owners);
            }
            held[0] = first[last];
            held[1] = second[last];
        }
        ready = true;
        return true;
    }

    void run (float* const* data, int numSamples, HeldPair& heldPair) noexcept
    {
        for (int i = 0; i < count; ++i)
        {
            auto& step = list[static_cast<size_t> (i)];
            switch (step.kind)
            {
                case Kind::Skip:  skipSections (step.owners, 2); break;
                case Kind::Alone: runAlone<2> (step.owners, data, numSamples); break;
                case Kind::Fused: runs[static_cast<size_t> (step.run)].runKept (data, numSamples); break;
            }
        }
        if (held[0] != nullptr)
            heldPair = { { held[0], held[1] }, { data[0], data[1] }, numSamples };
    }
};

SVF::SeriesPlan::SeriesPlan() : steps (std::make_unique<Steps>()) {}
SVF::SeriesPlan::~SeriesPlan() = default;

void SVF::SeriesPlan::forget() noexcept
{
    if (steps->ready)
        for (size_t r = 0; r < steps->runCount; ++r)
            steps->runs[r].handBack();
    steps->ready = false;
}

void SVF::processSeries2Planned (SVF* const* first, SVF* const* second, int count, float* dataFirst,
                                 float* dataSecond, int numSamples, HeldPair& held, SeriesPlan& plan) noexcept
{
    held = {};
    if (numSamples <= 0 || count <= 0)
        return;

    auto& steps = *plan.steps;
    if (! steps.ready && ! steps.record (first, second, count))
    {
        processSeries2Holding (first, second, count, dataFirst, dataSecond, numSamples, held);
        return;
    }
    float* const data[2] { dataFirst, dataSecond };
    steps.run (data, numSamples, held);
}

void SVF::processHeldPairs (HeldPair& a, HeldPair& b) noexcept
{
#ifdef TROB_SVF_LANE_KERNELS
    if (a.isHeld() && b.isHeld() && a.numSamples == b.numSamples)
    {
        SVF* const filters[4] { a.filters[0], a.filters[1], b.filters[0], b.filters[1] };
        bool together = true;
        for (auto* f : filters)
            together = together && ! f->isSmoothing() && weightsAreExact (f->mode);
        if (together)
        {
            float* const data[4] { a.data[0], a.data[1], b.data[0], b.data[1] };
            chosenOf (widestWeightedFilters, runWeightedBaseline) (filters, data, a.numSamples);
            a = {};
            b = {};
            return;
        }
    }
#endif
    for (auto* pair : { &a, &b })
    {
        if (pair->isHeld())
            processBlock2 (*pair->filters[0], *pair->filters[1], pair->data[0], pair->data[1], pair->numSamples);
        *pair = {};
    }
}

void SVF::processSeries (SVF* const* sections, int count, float* data, int numSamples) noexcept
{
    if (numSamples <= 0 || count <= 0)
        return;
    SVF* const* filters[1] { sections };
    float* channels[1] { data };
    runSeries<1> (filters, count, channels, numSamples);
}

void SVF::processSeries2 (SVF* const* first, SVF* const* second, int count, float* dataFirst, float* dataSecond,
                          int numSamples) noexcept
{
    if (numSamples <= 0 || count <= 0)
        return;
    SVF* const* filters[2] { first, second };
    float* channels[2] { dataFirst, dataSecond };
    runSeries<2> (filters, count, channels, numSamples);
}

} // namespace cvn::dsp
