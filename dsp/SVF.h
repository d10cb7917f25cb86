// The library's second-order filter: a trapezoidal state-variable filter with
// ten output modes whose coefficients glide linearly on every retune, so a
// module may retune it every block without clicks. One channel per instance.
#pragma once

#include "dsp/LaneCopy.h"
#include "dsp/Processor.h"

#include <memory>

namespace cvn::dsp
{

struct SVF
{
    enum class Mode : juce::int32
    {
        Lowpass = 0,
        Highpass,
        Bandpass,
        BandpassNormalized,
        Notch,
        Peak,
        Allpass,
        LowShelf,
        HighShelf,
        Bell
    };

    struct Mix
    {
        float m0 = 1.0f, m1 = 0.0f, m2 = 0.0f;
    };

    double sampleRate = 44100.0;
    double smoothingSeconds = 0.005;
    Mode mode = Mode::Lowpass;
    float cutoffHz = 1000.0f;
    float q = 0.70710677f;
    float gain = 1.0f; // linear amplitude A of the shelves and the bell, 10^(dB/40)
    float g0 = 0.0f;
    float gTarget = 0.0f, kTarget = 1.0f;
    LinearRamp gRamp, kRamp, gainRamp;
    float a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;
    float k = 1.0f;
    Mix lowShelfMix, highShelfMix;
    float bellMix = 0.0f;
    float ic1eq = 0.0f, ic2eq = 0.0f;

    void prepare (double newSampleRate);
    void recomputeTargets();
    float processSample (float x) noexcept; // inline below, so per-sample callers keep the step in their loop
    void processBlock (float* data, int numSamples) noexcept;
    static void processBlock2 (SVF& first, SVF& second, float* dataFirst, float* dataSecond, int numSamples) noexcept;
    // Four independent filters, each over its own block: the same result as processBlock2 on the first two and on
    // the last two, but four filters on one mode run as lanes of one loop, for about the price of one pair.
    static void processBlock4 (SVF* const* filters, float* const* data, int numSamples) noexcept;

    // Filters in series, sections[0] first, over one block: the same result as calling processBlock (or
    // processBlock2 on first[i] and second[i]) for each in turn, but the settled ones run together inside one
    // per-sample loop, so the independent recursions of neighbouring sections overlap instead of each block
    // waiting on one section's recursion. Gliding filters take their per-sample path as usual. A settled bell or
    // shelf at 0 dB passes its input through unchanged and is skipped, its state cleared.
    static void processSeries (SVF* const* sections, int count, float* data, int numSamples) noexcept;
    static void processSeries2 (SVF* const* first, SVF* const* second, int count, float* dataFirst,
                                float* dataSecond, int numSamples) noexcept;

    // A settled stereo pair a block left for its owner's caller to run, each filter over its own channel.
    struct HeldPair
    {
        SVF* filters[2] {};
        float* data[2] {};
        int numSamples = 0;

        bool isHeld() const noexcept { return numSamples > 0; }
    };

    // processSeries2, except that when the last thing the series would run is one settled section a channel,
    // that pair is left in `held` unrun (the sections before it have run): the caller runs it with
    // processHeldPairs, beside another pair, before anything reads the two channels.
    static void processSeries2Holding (SVF* const* first, SVF* const* second, int count, float* dataFirst,
                                       float* dataSecond, int numSamples, HeldPair& held) noexcept;
    // A stereo series' way through a block, worked out once and kept while its sections stay settled on the
    // tuning they had: which sections are skipped, run alone or fused, the fused runs' lanes laid out for the
    // kernel, and the pair held. While it is kept, the fused sections' states stay in its lanes from block to
    // block. Its owner forgets it, which gives those states back to their filters, before it retunes, resets or
    // reads a section, or lists other ones.
    class SeriesPlan
    {
    public:
        SeriesPlan();
        ~SeriesPlan();
        SeriesPlan (const SeriesPlan&) = delete;
        SeriesPlan& operator= (const SeriesPlan&) = delete;

        void forget() noexcept;

    private:
        friend struct SVF;
        struct Steps;
        std::unique_ptr<Steps> steps;
    };

    // processSeries2Holding through a plan: the same result, block for block. While any section glides the
    // series runs unplanned; the first block on which all are settled lays the plan out, and the blocks after it
    // follow it until the owner forgets it.
    static void processSeries2Planned (SVF* const* first, SVF* const* second, int count, float* dataFirst,
                                       float* dataSecond, int numSamples, HeldPair& held, SeriesPlan& plan) noexcept;
    // Runs two held pairs (either may hold nothing) and marks them run: the same result as processBlock2 on each,
    // but four settled filters on Highpass or the shelves run as the lanes of one loop, for about the price of
    // one pair, whatever their modes.
    static void processHeldPairs (HeldPair& a, HeldPair& b) noexcept;

    void setCutoffAndQ (float hz, float newQ)
    {
        cutoffHz = hz;
        q = newQ;
        g0 = prewarp (hz, sampleRate);
        recomputeTargets();
    }

    void setGainDb (float dB)
    {
        gain = std::pow (10.0f, 0.025f * dB);
        recomputeTargets();
    }

    void setMode (Mode newMode)
    {
        if (newMode == mode)
            return;
        mode = newMode;
        recomputeTargets();
        updateMix (k, gainRamp.getCurrentValue());
    }

    void reset() noexcept { ic1eq = ic2eq = 0.0f; }

    // Takes any glide to its end at once: for a section whose output is not heard while it glides.
    void settle() noexcept
    {
        gRamp.setCurrentAndTargetValue (gTarget);
        kRamp.setCurrentAndTargetValue (kTarget);
        gainRamp.setCurrentAndTargetValue (gain);
        updateCoefficients (gTarget, kTarget, gain);
    }

    bool isSmoothing() const noexcept { return gRamp.isSmoothing() || kRamp.isSmoothing() || gainRamp.isSmoothing(); }

    // Moves a glide on by one sample: the coefficients of the next sample.
    void advanceGlide() noexcept
    {
        if (isSmoothing())
            advanceRamps();
    }

private:
    void updateCoefficients (float g, float kNow, float a) noexcept;
    void updateMix (float kNow, float a) noexcept;
    void advanceRamps() noexcept;
    float tick (float x) noexcept;
};

namespace svfdetail
{
// Keeps the series runs on the portable kernels even where the processor has wider ones (tests compare the two).
void useBaselineKernels (bool baseline) noexcept;
// Whether SVF::processBlock2 runs a settled pair on the doubled step (integrateDoubled): a module that steps such a
// pair in its own loop takes the same step, so its output stays what processBlock2 gives, underflow included.
bool pairsRunDoubled() noexcept;

// The tuning every trapezoidal filter of the library steps on, worked out once here: the step's weights from
// the prewarped g and the damping k, the damping from Q, the shelves' corner and the output weights of the
// shelves and the bell from their linear gain A.
struct Weights
{
    float a1, a2, a3;
};

__attribute__ ((always_inline)) inline Weights weightsFor (float g, float k) noexcept
{
    const float a1 = 1.0f / ((g + k) * g + 1.0f);
    const float a2 = a1 * g;
    return { a1, a2, a2 * g };
}

__attribute__ ((always_inline)) inline float dampingFor (float q) noexcept
{
    return q > 0.0001f ? 1.0f / q : 10000.0f; // also catches a NaN q
}

// The shelves move their corner by the square root of A, so their halfway gain sits on the cutoff.
inline float cornerFor (SVF::Mode mode, float g0, float gain) noexcept
{
    if (mode == SVF::Mode::HighShelf)
        return g0 * std::sqrt (gain);
    if (mode == SVF::Mode::LowShelf)
        return g0 / std::sqrt (gain);
    return g0;
}

inline SVF::Mix lowShelfMixFor (float k, float a) noexcept { return { 1.0f, k * (a - 1.0f), a * a - 1.0f }; }
inline SVF::Mix highShelfMixFor (float k, float a) noexcept { return { a * a, (1.0f - a) * k * a, 1.0f - a * a }; }
inline float bellMixFor (float k, float a) noexcept { return k * (a * a - 1.0f); }

// The one filter step shared by every path: the two trapezoidal integrators. T is a float or a vector of
// floats, one filter per lane, each lane computing exactly what the float version computes.
template <typename T>
struct Steps
{
    T band, low;
};
using Step = Steps<float>;

template <typename T>
inline Steps<T> integrate (T x, T& ic1, T& ic2, T a1, T a2, T a3) noexcept
{
    const T d = x - ic2;
    const T band = a1 * ic1 + a2 * d;
    const T low = ic2 + a2 * ic1 + a3 * d;
    ic1 = 2.0f * band - ic1;
    ic2 = 2.0f * low - ic2;
    return { band, low };
}

// The same step on doubled coefficients (2 a1, 2 a2, 2 a3), giving 2 band and 2 low. Scaling a product or a sum
// by two is exact for floats away from the underflow range, so every value is the plain step's doubled bit for
// bit, while each state update loses its multiply by two: four dependent operations a sample on the recursion
// instead of five, which is what bounds a lone filter or a short series. Outputs take halved band and low
// weights (doubled).
template <typename T>
inline Steps<T> integrateDoubled (T x, T& ic1, T& ic2, T twoA1, T twoA2, T twoA3) noexcept
{
    const T d = x - ic2;
    const T band2 = twoA1 * ic1 + twoA2 * d;
    const T low2 = (ic2 + ic2) + twoA2 * ic1 + twoA3 * d;
    ic1 = band2 - ic1;
    ic2 = low2 - ic2;
    return { band2, low2 };
}

// The glides' side of a retune, the same for SVF and SVF2: the targets for the filter's tuning (g0 its prewarped
// cutoff) and, where the glides have no length, the coefficients at once; setNow takes (g, k, gain).
template <typename Filter, typename SetNow>
void retargetGlides (Filter& f, float g0, SetNow&& setNow)
{
    f.gTarget = cornerFor (f.mode, g0, f.gain);
    f.kTarget = dampingFor (f.q);
    setRampTarget (f.gRamp, f.gTarget);
    setRampTarget (f.kRamp, f.kTarget);
    setRampTarget (f.gainRamp, f.gain);
    if (! f.isSmoothing())
        setNow (f.gRamp.getCurrentValue(), f.kRamp.getCurrentValue(), f.gainRamp.getCurrentValue());
}

// A (re)prepared filter's glides, steps samples long, settled on the filter's tuning without a glide.
template <typename Filter, typename SetNow>
void settleGlides (Filter& f, int steps, float g0, SetNow&& setNow)
{
    f.gRamp.reset (steps);
    f.kRamp.reset (steps);
    f.gainRamp.reset (steps);
    retargetGlides (f, g0, setNow);
    f.gRamp.setCurrentAndTargetValue (f.gTarget);
    f.kRamp.setCurrentAndTargetValue (f.kTarget);
    f.gainRamp.setCurrentAndTargetValue (f.gain);
    setNow (f.gTarget, f.kTarget, f.gain);
}

// Settled filters side by side, one per lane of a vector V (Lane4 for a chain's paths): each filter's weights,
// damping and states in its lane, stepped by integrate, the states written back after the run. `up` scales the
// weights, 2 for a run on the doubled step (integrateDoubled).
template <typename V>
struct SettledLanes
{
    V a1 {}, a2 {}, a3 {}, k {}, ic1 {}, ic2 {};

    void load (size_t lane, const SVF& f, float up = 1.0f) noexcept
    {
        loadLane (lane, a1, up * f.a1, a2, up * f.a2, a3, up * f.a3, k, f.k, ic1, f.ic1eq, ic2, f.ic2eq);
    }

    void store (size_t lane, SVF& f) const noexcept { storeLane (lane, ic1, f.ic1eq, ic2, f.ic2eq); }

    __attribute__ ((always_inline)) Steps<V> step (V x) noexcept { return integrate (x, ic1, ic2, a1, a2, a3); }
};

// m0 x + m1 band + m2 low, summed left to right: the shelves' output, and any mode's but Peak's with the
// right weights.
template <typename T>
inline T weighted (T x, Steps<T> s, T m0, T m1, T m2) noexcept
{
    return m0 * x + m1 * s.band + m2 * s.low;
}

// Each mode's output from the step; m0..m2 are the shelf weights (the low or the high shelf's), bellM1 the bell's.
template <SVF::Mode M, typename T>
inline T outputOf (T x, Steps<T> s, T k, T m0, T m1, T m2, T bellM1) noexcept
{
    using Mode = SVF::Mode;
    if constexpr (M == Mode::Lowpass)
        return s.low;
    else if constexpr (M == Mode::Highpass)
        return x - k * s.band - s.low;
    else if constexpr (M == Mode::Bandpass)
        return s.band;
    else if constexpr (M == Mode::BandpassNormalized)
        return k * s.band;
    else if constexpr (M == Mode::Notch)
        return x - k * s.band;
    else if constexpr (M == Mode::Peak)
        return k * s.band + 2.0f * s.low - x;
    else if constexpr (M == Mode::Allpass)
        return x - 2.0f * k * s.band;
    else if constexpr (M == Mode::LowShelf || M == Mode::HighShelf)
        return weighted (x, s, m0, m1, m2);
    else
        return x + bellM1 * s.band;
}

// Each mode's output from the doubled step (integrateDoubled), the same value as outputOf gives from the plain
// one. The weights come as the wide kernels pass them: kBand is doubledBandWeight's (k / 2, but k for the
// all-pass, whose own weight is 2 k), m1, m2 and bellM1 halved, m0 as it is.
template <SVF::Mode M, typename T>
inline T outputOfDoubled (T x, Steps<T> s2, T kBand, T m0, T m1, T m2, T bellM1) noexcept
{
    using Mode = SVF::Mode;
    if constexpr (M == Mode::Lowpass)
        return 0.5f * s2.low;
    else if constexpr (M == Mode::Highpass)
        return x - kBand * s2.band - 0.5f * s2.low;
    else if constexpr (M == Mode::Bandpass)
        return 0.5f * s2.band;
    else if constexpr (M == Mode::BandpassNormalized)
        return kBand * s2.band;
    else if constexpr (M == Mode::Notch)
        return x - kBand * s2.band;
    else if constexpr (M == Mode::Peak)
        return kBand * s2.band + s2.low - x;
    else if constexpr (M == Mode::Allpass)
        return x - kBand * s2.band;
    else if constexpr (M == Mode::LowShelf || M == Mode::HighShelf)
        return weighted (x, s2, m0, m1, m2);
    else
        return x + bellM1 * s2.band;
}

// The band weight outputOfDoubled takes for a mode's k.
template <SVF::Mode M>
constexpr float doubledBandWeight (float k) noexcept
{
    return M == SVF::Mode::Allpass ? k : 0.5f * k;
}

template <SVF::Mode M>
inline float output (float x, Step s, float k, const SVF::Mix& mix, float bellM1) noexcept
{
    return outputOf<M> (x, s, k, mix.m0, mix.m1, mix.m2, bellM1);
}
} // namespace svfdetail

inline float SVF::tick (float x) noexcept
{
    using svfdetail::output;
    const auto s = svfdetail::integrate (x, ic1eq, ic2eq, a1, a2, a3);
    switch (mode)
    {
        case Mode::Highpass:           return output<Mode::Highpass> (x, s, k, lowShelfMix, bellMix);
        case Mode::Bandpass:           return output<Mode::Bandpass> (x, s, k, lowShelfMix, bellMix);
        case Mode::BandpassNormalized: return output<Mode::BandpassNormalized> (x, s, k, lowShelfMix, bellMix);
        case Mode::Notch:              return output<Mode::Notch> (x, s, k, lowShelfMix, bellMix);
        case Mode::Peak:               return output<Mode::Peak> (x, s, k, lowShelfMix, bellMix);
        case Mode::Allpass:            return output<Mode::Allpass> (x, s, k, lowShelfMix, bellMix);
        case Mode::LowShelf:           return output<Mode::LowShelf> (x, s, k, lowShelfMix, bellMix);
        case Mode::HighShelf:          return output<Mode::HighShelf> (x, s, k, highShelfMix, bellMix);
        case Mode::Bell:               return output<Mode::Bell> (x, s, k, lowShelfMix, bellMix);
        case Mode::Lowpass:
        default:                       return output<Mode::Lowpass> (x, s, k, lowShelfMix, bellMix);
    }
}

inline float SVF::processSample (float x) noexcept
{
    advanceGlide();
    return tick (x);
}

} // namespace cvn::dsp
