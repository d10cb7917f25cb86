// State-variable filter: targets, coefficient glides, the per-sample path and
// the fixed-coefficient kernels (one per mode, mono and stereo pair).
#include "dsp/SVF.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace cvn::dsp
{
namespace
{
using svfdetail::integrate;
using svfdetail::output;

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

// Longest run of settled sections one fused loop holds; longer runs go through in slices of this many.
constexpr int kMaxFusedSections = 32;

// Every mode's output but Peak's as m0 x + m1 band + m2 low, summed left to right: with these weights each mode's
// own formula comes out bit for bit on finite signals (a weight of 0 or +-1 changes at most the sign of a zero).
// Peak subtracts x last, which this order cannot reproduce, so a Peak section keeps its own kernel.
bool seriesWeights (const SVF& f, SVF::Mix& w) noexcept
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

// A settled section whose output weights are 1, 0, 0 (a bell or shelf at 0 dB) gives out its input unchanged.
bool passesThrough (const SVF& f) noexcept
{
    SVF::Mix w;
    return ! f.isSmoothing() && seriesWeights (f, w) && w.m0 == 1.0f && w.m1 == 0.0f && w.m2 == 0.0f;
}

bool canFuse (const SVF& f) noexcept
{
    SVF::Mix unused;
    return ! f.isSmoothing() && seriesWeights (f, unused);
}

constexpr size_t kWidestVector = 8; // floats in the widest vector a steady-state kernel uses
constexpr size_t kLaneAlign = kWidestVector * sizeof (float);

template <size_t Lanes>
struct FusedRun;

void runSteady (FusedRun<2>& run, float* const* data, int tBegin, int tEnd) noexcept;

// A run of settled sections in series, as struct-of-arrays lanes: lane j = section * Lanes + channel.
template <size_t Lanes>
struct FusedRun
{
    static constexpr size_t capacity = static_cast<size_t> (kMaxFusedSections) * Lanes;

    // Lanes past the last section stay zero, so the wide steady-state kernel may run whole vectors.
    alignas (kLaneAlign) float a1[capacity] {}, a2[capacity] {}, a3[capacity] {};
    alignas (kLaneAlign) float m0[capacity] {}, m1[capacity] {}, m2[capacity] {};
    alignas (kLaneAlign) float ic1[capacity] {}, ic2[capacity] {};
    // Inputs of the coming steps: the step t reads ring[t % ringSize] and leaves each section's output, one
    // section further on, in the buffer of step t + skew.
    static constexpr int skew = 2;
    static constexpr int ringSize = skew + 1;
    alignas (kLaneAlign) float ring[ringSize][capacity + kWidestVector] {};
    SVF* owner[capacity];
    int sections = 0;

    void add (SVF* const* owners) noexcept
    {
        const auto base = static_cast<size_t> (sections++) * Lanes;
        for (size_t c = 0; c < Lanes; ++c)
        {
            SVF& f = *owners[c];
            SVF::Mix w;
            seriesWeights (f, w);
            const size_t j = base + c;
            a1[j] = f.a1;
            a2[j] = f.a2;
            a3[j] = f.a3;
            m0[j] = w.m0;
            m1[j] = w.m1;
            m2[j] = w.m2;
            ic1[j] = f.ic1eq;
            ic2[j] = f.ic2eq;
            for (auto& buffer : ring)
                buffer[j] = buffer[j + Lanes] = 0.0f;
            owner[j] = &f;
        }
    }

    // Skewed over time: at step t section s filters sample t - skew * s, taking what section s - 1 gave out
    // `skew` steps before. All sections of one step are then independent of each other, which turns the series
    // (each section waiting on the one before within a sample) into one wide loop over lanes that vectorises,
    // and a skew of two steps lets neighbouring steps overlap too. The first and last skew * (sections - 1)
    // steps fill and drain the skew and run only the sections that have a sample.
    template <int Slot>
    void step (int t, int numSamples, float* const* data) noexcept
    {
        float* src = ring[Slot];
        float* dst = ring[(Slot + skew) % ringSize];
        const int last = sections - 1;
        for (size_t c = 0; c < Lanes; ++c)
            src[c] = t < numSamples ? data[c][t] : 0.0f;

        const int firstActive = juce::jmax (0, (t - numSamples + skew) / skew);
        const int lastActive = juce::jmin (t / skew, last);
        const auto begin = static_cast<size_t> (firstActive) * Lanes;
        const auto end = static_cast<size_t> (lastActive + 1) * Lanes;
        for (size_t j = begin; j < end; ++j)
        {
            const float x = src[j];
            const auto st = integrate (x, ic1[j], ic2[j], a1[j], a2[j], a3[j]);
            dst[j + Lanes] = m0[j] * x + m1[j] * st.band + m2[j] * st.low;
        }

        const int outIndex = t - skew * last;
        if (outIndex >= 0 && lastActive == last)
            for (size_t c = 0; c < Lanes; ++c)
                data[c][outIndex] = dst[static_cast<size_t> (sections) * Lanes + c];
    }

    void stepAt (int t, int numSamples, float* const* data) noexcept
    {
        static_assert (ringSize == 3, "the slots below are a ring of three");
        switch (t % ringSize)
        {
            case 0:  step<0> (t, numSamples, data); break;
            case 1:  step<1> (t, numSamples, data); break;
            default: step<2> (t, numSamples, data); break;
        }
    }

    void run (float* const* data, int numSamples) noexcept
    {
        const int steps = numSamples + skew * (sections - 1);
        // Between filling and draining the skew every section has a sample: the stereo run takes the wide
        // kernel there, the same arithmetic lane for lane.
        const int steadyBegin = Lanes == 2 ? skew * (sections - 1) : steps;
        const int steadyEnd = Lanes == 2 ? numSamples : steps;
        int t = 0;
        for (; t < juce::jmin (steadyBegin, steps); ++t)
            stepAt (t, numSamples, data);
        if constexpr (Lanes == 2)
        {
            if (t < steadyEnd)
            {
                runSteady (*this, data, t, steadyEnd);
                t = steadyEnd;
            }
        }
        for (; t < steps; ++t)
            stepAt (t, numSamples, data);

        const auto lanes = static_cast<size_t> (sections) * Lanes;
        for (size_t j = 0; j < lanes; ++j)
        {
            owner[j]->ic1eq = ic1[j];
            owner[j]->ic2eq = ic2[j];
        }
        // Back to zero lanes for the next run, whose last vector may reach past its sections.
        const size_t used = juce::jmin (capacity, (lanes + kWidestVector - 1) / kWidestVector * kWidestVector);
        for (auto* lane : { a1, a2, a3, m0, m1, m2, ic1, ic2 })
            std::fill (lane, lane + used, 0.0f);
        sections = 0;
    }
};

std::atomic<bool> baselineOnly { false };

#if defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__)
// Steps tBegin..tEnd - 1 of a stereo run while every section has a sample, W lanes per vector: the lane
// arithmetic of FusedRun::step in the same order, so the result is the same bit for bit. Each step's outputs move
// one section (two lanes) on inside registers and land in whole aligned vectors, so the next reads of them are
// plain aligned loads of what one store wrote.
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
    static constexpr Int4 shiftTwo { 2, 3, 4, 5 };
};

template <>
struct LaneVector<8>
{
    using V = Float8;
    static constexpr Int8 shiftTwo { 6, 7, 8, 9, 10, 11, 12, 13 };
};

// The last section's outputs, lanes Out and Out + 1 of the last vector, moved to lanes 0 and 1.
template <int W, int Out>
struct OutputPick;

template <int Out>
struct OutputPick<4, Out>
{
    static constexpr Int4 lanes { Out, Out + 1, Out, Out + 1 };
};

template <int Out>
struct OutputPick<8, Out>
{
    static constexpr Int8 lanes { Out, Out + 1, Out, Out + 1, Out, Out + 1, Out, Out + 1 };
};

template <int W, int Out>
__attribute__ ((always_inline)) inline void runSteadySteps (FusedRun<2>& r, float* const* data, int tBegin,
                                                            int tEnd) noexcept
{
    using V = typename LaneVector<W>::V;
    constexpr auto shiftTwo = LaneVector<W>::shiftTwo; // lanes 0, 1 from the vector before, 2.. from this one
    constexpr auto pickOutput = OutputPick<W, Out>::lanes;
    const auto at = [] (float* p) noexcept -> V& { return *reinterpret_cast<V*> (__builtin_assume_aligned (p, kLaneAlign)); };

    constexpr int skew = FusedRun<2>::skew;
    const int vectors = (r.sections * 2 + W - 1) / W;
    const int delay = skew * (r.sections - 1);
    const V two = V {} + 2.0f;
    for (int t = tBegin; t < tEnd; ++t)
    {
        float* src = r.ring[t % FusedRun<2>::ringSize];
        float* dst = r.ring[(t + skew) % FusedRun<2>::ringSize];
        V previous {};
        for (int k = 0; k < vectors; ++k)
        {
            const int j = k * W;
            V x = at (src + j);
            if (k == 0)
            {
                x[0] = data[0][t];
                x[1] = data[1][t];
            }
            const V ic1 = at (r.ic1 + j), ic2 = at (r.ic2 + j);
            const V a2 = at (r.a2 + j);
            const V d = x - ic2;
            const V band = at (r.a1 + j) * ic1 + a2 * d;
            const V low = ic2 + a2 * ic1 + at (r.a3 + j) * d;
            at (r.ic1 + j) = two * band - ic1;
            at (r.ic2 + j) = two * low - ic2;
            const V y = at (r.m0 + j) * x + at (r.m1 + j) * band + at (r.m2 + j) * low;
            at (dst + j) = __builtin_shuffle (previous, y, shiftTwo);
            previous = y;
        }
        at (dst + vectors * W) = __builtin_shuffle (previous, V {}, shiftTwo);
        // Taken from the register, not read back from the store just made, which would wait for it.
        const V out = __builtin_shuffle (previous, pickOutput);
        data[0][t - delay] = out[0];
        data[1][t - delay] = out[1];
    }
}

// The last section sits in lanes 2 (sections - 1) and the next one of the last vector.
template <int W, int... Outs>
__attribute__ ((always_inline)) inline void runSteadyPicked (FusedRun<2>& r, float* const* data, int tBegin,
                                                             int tEnd, std::integer_sequence<int, Outs...>) noexcept
{
    const int out = (2 * (r.sections - 1)) % W;
    ((out == 2 * Outs ? runSteadySteps<W, 2 * Outs> (r, data, tBegin, tEnd) : void()), ...);
}

void runSteadyBaseline (FusedRun<2>& r, float* const* data, int tBegin, int tEnd) noexcept
{
    runSteadyPicked<4> (r, data, tBegin, tEnd, std::make_integer_sequence<int, 2> {});
}

// AVX2 without FMA: a fused multiply-add would round differently from the baseline build.
__attribute__ ((target ("avx2"))) void runSteadyAvx2 (FusedRun<2>& r, float* const* data, int tBegin,
                                                        int tEnd) noexcept
{
    runSteadyPicked<8> (r, data, tBegin, tEnd, std::make_integer_sequence<int, 4> {});
}

using SteadyKernel = void (*) (FusedRun<2>&, float* const*, int, int) noexcept;

SteadyKernel pickSteadyKernel() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") ? runSteadyAvx2 : runSteadyBaseline;
}

// Chosen once, when the library loads.
const SteadyKernel widestSteadyKernel = pickSteadyKernel();

void runSteady (FusedRun<2>& r, float* const* data, int tBegin, int tEnd) noexcept
{
    (baselineOnly.load (std::memory_order_relaxed) ? runSteadyBaseline : widestSteadyKernel) (r, data, tBegin, tEnd);
}
#else
void runSteady (FusedRun<2>& r, float* const* data, int tBegin, int tEnd) noexcept
{
    for (int t = tBegin; t < tEnd; ++t)
        r.stepAt (t, tEnd, data);
}
#endif

// filters[c][s] is section s of channel c.
template <size_t Lanes>
void runSeries (SVF* const* const* filters, int count, float* const* data, int numSamples) noexcept
{
    FusedRun<Lanes> run;
    auto flush = [&]
    {
        if (run.sections == 1)
        {
            // A lone settled section: its own mode kernel is the cheaper loop.
            if constexpr (Lanes == 2)
                SVF::processBlock2 (*run.owner[0], *run.owner[1], data[0], data[1], numSamples);
            else
                run.owner[0]->processBlock (data[0], numSamples);
            run.sections = 0;
        }
        else if (run.sections > 1)
        {
            run.run (data, numSamples);
        }
    };

    for (int s = 0; s < count; ++s)
    {
        SVF* owners[Lanes];
        bool fusable = true, identity = true;
        for (size_t c = 0; c < Lanes; ++c)
        {
            owners[c] = filters[c][s];
            fusable = fusable && canFuse (*owners[c]);
            identity = identity && passesThrough (*owners[c]);
        }

        // Skipped outright: the result is the same bit for bit. Its state is cleared, so when its gain moves
        // again it starts from rest while its own glide fades its contribution in from nothing.
        if (identity)
        {
            for (size_t c = 0; c < Lanes; ++c)
                owners[c]->reset();
            continue;
        }

        if (fusable)
        {
            run.add (owners);
            if (run.sections == kMaxFusedSections)
                flush();
            continue;
        }

        flush();
        if constexpr (Lanes == 2)
            SVF::processBlock2 (*owners[0], *owners[1], data[0], data[1], numSamples);
        else
            owners[0]->processBlock (data[0], numSamples);
    }
    flush();
}
} // namespace

void svfdetail::useBaselineKernels (bool baseline) noexcept
{
    baselineOnly.store (baseline, std::memory_order_relaxed);
}

void SVF::prepare (double newSampleRate)
{
    sampleRate = rateOr (newSampleRate, 44100.0);
    const auto steps = static_cast<int> (std::floor (smoothingSeconds * sampleRate));
    gRamp.reset (steps);
    kRamp.reset (steps);
    gainRamp.reset (steps);
    g0 = prewarp (cutoffHz, sampleRate);
    recomputeTargets();
    gRamp.setCurrentAndTargetValue (gTarget);
    kRamp.setCurrentAndTargetValue (kTarget);
    gainRamp.setCurrentAndTargetValue (gain);
    updateCoefficients (gTarget, kTarget, gain);
}

void SVF::recomputeTargets()
{
    const float kNew = q > 0.0001f ? 1.0f / q : 10000.0f; // also catches a NaN q
    float g = g0;
    if (mode == Mode::HighShelf)
        g = g0 * std::sqrt (gain);
    else if (mode == Mode::LowShelf)
        g = g0 / std::sqrt (gain);

    gTarget = g;
    kTarget = kNew;
    setRampTarget (gRamp, g);
    setRampTarget (kRamp, kNew);
    setRampTarget (gainRamp, gain);

    // A ramp of no length has jumped: bring the coefficients along at once.
    if (! isSmoothing())
        updateCoefficients (gRamp.getCurrentValue(), kRamp.getCurrentValue(), gainRamp.getCurrentValue());
}

void SVF::updateCoefficients (float g, float kNow, float a) noexcept
{
    a1 = 1.0f / ((g + kNow) * g + 1.0f);
    a2 = a1 * g;
    a3 = a2 * g;
    k = kNow;
    updateMix (kNow, a);
}

void SVF::updateMix (float kNow, float a) noexcept
{
    if (mode == Mode::LowShelf)
        lowShelfMix = { 1.0f, kNow * (a - 1.0f), a * a - 1.0f };
    else if (mode == Mode::HighShelf)
        highShelfMix = { a * a, (1.0f - a) * kNow * a, 1.0f - a * a };
    else if (mode == Mode::Bell)
        bellMix = kNow * (a * a - 1.0f);
}

void SVF::advanceRamps() noexcept
{
    updateCoefficients (gRamp.getNextValue(), kRamp.getNextValue(), gainRamp.getNextValue());
}

template <SVF::Mode M>
void SVF::runBlock (float* data, int numSamples) noexcept
{
    float ic1 = ic1eq, ic2 = ic2eq;
    const float c1 = a1, c2 = a2, c3 = a3, kk = k, bell = bellMix;
    const Mix mix = shelfMixFor<M> (*this);
    for (int i = 0; i < numSamples; ++i)
    {
        const float x = data[i];
        data[i] = output<M> (x, integrate (x, ic1, ic2, c1, c2, c3), kk, mix, bell);
    }
    ic1eq = ic1;
    ic2eq = ic2;
}

template <SVF::Mode M>
void SVF::runBlock2 (SVF& first, SVF& second, float* x, float* y, int numSamples) noexcept
{
    float ic1a = first.ic1eq, ic2a = first.ic2eq, ic1b = second.ic1eq, ic2b = second.ic2eq;
    const float a1a = first.a1, a2a = first.a2, a3a = first.a3, ka = first.k, bellA = first.bellMix;
    const float a1b = second.a1, a2b = second.a2, a3b = second.a3, kb = second.k, bellB = second.bellMix;
    const Mix mixA = shelfMixFor<M> (first), mixB = shelfMixFor<M> (second);
    for (int i = 0; i < numSamples; ++i)
    {
        const float xa = x[i], xb = y[i];
        const auto sa = integrate (xa, ic1a, ic2a, a1a, a2a, a3a);
        const auto sb = integrate (xb, ic1b, ic2b, a1b, a2b, a3b);
        x[i] = output<M> (xa, sa, ka, mixA, bellA);
        y[i] = output<M> (xb, sb, kb, mixB, bellB);
    }
    first.ic1eq = ic1a;
    first.ic2eq = ic2a;
    second.ic1eq = ic1b;
    second.ic2eq = ic2b;
}

void SVF::processBlock (float* data, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    if (! isSmoothing())
    {
        dispatchMode (mode, [&] (auto m) { runBlock<decltype (m)::value> (data, numSamples); });
        return;
    }

    for (int i = 0; i < numSamples; ++i)
        data[i] = processSample (data[i]);
}

void SVF::processBlock2 (SVF& first, SVF& second, float* dataFirst, float* dataSecond, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    if (first.mode == second.mode && ! first.isSmoothing() && ! second.isSmoothing())
    {
        dispatchMode (first.mode, [&] (auto m) { runBlock2<decltype (m)::value> (first, second, dataFirst, dataSecond, numSamples); });
        return;
    }

    first.processBlock (dataFirst, numSamples);
    second.processBlock (dataSecond, numSamples);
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
