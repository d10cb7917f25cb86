// State-variable filter: targets, coefficient glides, the per-sample path and
// the fixed-coefficient kernels (one per mode, mono and stereo pair).
#include "dsp/SVF.h"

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

// A run of settled sections in series, as struct-of-arrays lanes: lane j = section * Lanes + channel.
template <size_t Lanes>
struct FusedRun
{
    static constexpr size_t capacity = static_cast<size_t> (kMaxFusedSections) * Lanes;

    float a1[capacity], a2[capacity], a3[capacity];
    float m0[capacity], m1[capacity], m2[capacity];
    float ic1[capacity], ic2[capacity];
    // Inputs of the coming steps: the step t reads ring[t % ringSize] and leaves each section's output, one
    // section further on, in the buffer of step t + skew.
    static constexpr int skew = 2;
    static constexpr int ringSize = skew + 1;
    float ring[ringSize][capacity + Lanes];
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

    void run (float* const* data, int numSamples) noexcept
    {
        static_assert (ringSize == 3, "the step loop below is unrolled for a ring of three");
        const int steps = numSamples + skew * (sections - 1);
        for (int t = 0; t < steps; t += 3)
        {
            step<0> (t, numSamples, data);
            if (t + 1 < steps)
                step<1> (t + 1, numSamples, data);
            if (t + 2 < steps)
                step<2> (t + 2, numSamples, data);
        }

        const auto lanes = static_cast<size_t> (sections) * Lanes;
        for (size_t j = 0; j < lanes; ++j)
        {
            owner[j]->ic1eq = ic1[j];
            owner[j]->ic2eq = ic2[j];
        }
        sections = 0;
    }
};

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
