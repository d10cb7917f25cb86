// Frequency shifter: band split, quadrature all-pass pair, oscillator and the
// folding second pass that cancels the mirror image.
#include "dsp/FreqShift.h"

#include "dsp/ModuleTable.h"

#include "dsp/CpuDispatch.h"
#include "dsp/ParamTable.h"

#include <type_traits>
#include <utility>

// The four-lane helpers below are internal and inlined into the loop, so the
// AVX argument-passing note on their 32-byte vectors does not apply.
#if defined(__GNUC__) && ! defined(__clang__)
 #pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace cvn::dsp
{
namespace
{
using Kind = ParamMeta::Kind;
using Skew = ParamMeta::Skew;

// "shift" stands still at its centre, 64.
const std::array<ParamRow, FreqShift::numParams> kParams { {
    ParamRow { "shift", "Shift", nullptr, Kind::Continuous, 0.0f, 127.0f, 0.01f, 1.0f, 64.0f, "", "FreqShift", Skew::Bipolar, 64.0f, nullptr }
        .centred (64.0f),
    { "xfreq", "Shift X-Freq.", nullptr, Kind::Continuous, 50.0f, 5000.0f, 0.1f, 0.25f, 250.0f, "Hz", "FreqShift", Skew::Logarithmic, 250.0f, nullptr },
} };

constexpr double kTwoPi = juce::MathConstants<double>::twoPi;
constexpr float kDeadBandLow = 63.5f, kDeadBandHigh = 64.5f; // shift values that mean "no shift"
constexpr double kTopSplitHz = 18000.0;
constexpr double kMinCrossoverHz = 10.0;
constexpr double kRampSeconds = 0.01;

// Doubled quality factors of a 4th-order Butterworth (0.5411961 and 1.3065630).
constexpr double kAlphaDivisor1 = 1.082392200292394;
constexpr double kAlphaDivisor2 = 2.613125929752753;

// First-order all-pass coefficients of the two chains whose outputs stay
// 90 degrees apart (B lagging A) over nearly the whole audio band.
constexpr double kHilbertA[FreqShift::kChainASections] = {
    0.9992132108371077,  0.9954389750381966,   0.9887780148720373,  0.9467363988733238, 0.9751986635941597,
    0.8877767140701124,  0.7709905498451365,   0.5605234390855044,  0.23962772874611646,
    -0.14435669945834662, -0.49473454022472285, -0.7559775365391491, -0.9526915097315156
};
constexpr double kHilbertB[FreqShift::kChainBSections] = {
    0.9635711036421988, 0.9975179938124558, 0.9926621549566875,  0.9832226521457209,
    0.9224698766455415, 0.838810620223189,  0.6795205158438268,  0.4127904284302011,
    0.049683928887788137, -0.32918100456855026, -0.6365799470326267, -0.8585117227311371
};

template <size_t N, typename T>
inline T runChain (const double (&coeffs)[N], T (&in)[N], T (&out)[N], T x) noexcept
{
    for (size_t i = 0; i < N; ++i)
    {
        const T y = coeffs[i] * (x + out[i]) - in[i];
        in[i] = x;
        out[i] = y;
        x = y;
    }
    return x;
}

inline float chainA (FreqShift::AllpassPairState& s, double x) noexcept
{
    return static_cast<float> (runChain (kHilbertA, s.aIn, s.aOut, x));
}

inline float chainB (FreqShift::AllpassPairState& s, double x) noexcept
{
    return static_cast<float> (runChain (kHilbertB, s.bIn, s.bOut, x));
}

// Both channels side by side, left in lane 0 and right in lane 1: the same operations in the same order as the
// one-channel path, so each lane's result is that path's bit for bit, in half the instructions.
typedef double Double2 __attribute__ ((vector_size (16)));
typedef double Double4 __attribute__ ((vector_size (32)));
typedef float Float2 __attribute__ ((vector_size (8)));
typedef float Float4 __attribute__ ((vector_size (16)));

inline Double2 widen (Float2 v) noexcept { return __builtin_convertvector (v, Double2); }
inline Double4 widen (Float4 v) noexcept { return __builtin_convertvector (v, Double4); }
inline Float2 narrow (Double2 v) noexcept { return __builtin_convertvector (v, Float2); }
inline Float4 narrow (Double4 v) noexcept { return __builtin_convertvector (v, Float4); }
inline Float2 lowHalf (Float4 v) noexcept { return Float2 { v[0], v[1] }; }
inline Float2 highHalf (Float4 v) noexcept { return Float2 { v[2], v[3] }; }
inline Float4 join (Float2 a, Float2 b) noexcept { return Float4 { a[0], a[1], b[0], b[1] }; }

// Both all-pass chains' sections side by side: A's four lanes, then B's.
typedef double Double8 __attribute__ ((vector_size (64)));
inline Double4 lowHalf (Double8 v) noexcept { return __builtin_shufflevector (v, v, 0, 1, 2, 3); }
inline Double4 highHalf (Double8 v) noexcept { return __builtin_shufflevector (v, v, 4, 5, 6, 7); }
inline Double8 join (Double4 a, Double4 b) noexcept { return __builtin_shufflevector (a, b, 0, 1, 2, 3, 4, 5, 6, 7); }

// Both all-pass chains over four lanes: left and right of two signals that
// pass the same chains at the same point of the sample (the band and the
// rest, then the shifted band and the rest's second pass), so one wide
// operation does what two stereo ones did.
struct QuadChainState
{
    Double4 aIn[FreqShift::kChainASections], aOut[FreqShift::kChainASections];
    Double4 bIn[FreqShift::kChainBSections], bOut[FreqShift::kChainBSections];
};

struct StereoState
{
    QuadChainState first;  // lanes 0, 1: hilbertBand; 2, 3: hilbertRest
    QuadChainState second; // lanes 0, 1: hilbertShifted; 2, 3: hilbertRest2
    Double4 lowTop[16];    // lanes 0, 1: xoverLpState; 2, 3: topHpState
    Double2 xoverHp[16], topLp[16];
};

template <size_t N>
void moveLanes (double (&left)[N], double (&right)[N], Double2 (&lanes)[N], bool toLanes) noexcept
{
    for (size_t i = 0; i < N; ++i)
    {
        if (toLanes)
        {
            lanes[i] = Double2 { left[i], right[i] };
        }
        else
        {
            left[i] = lanes[i][0];
            right[i] = lanes[i][1];
        }
    }
}

template <size_t N>
void moveLanes (double (&left0)[N], double (&right0)[N], double (&left1)[N], double (&right1)[N],
                Double4 (&lanes)[N], bool toLanes) noexcept
{
    for (size_t i = 0; i < N; ++i)
    {
        if (toLanes)
        {
            lanes[i] = Double4 { left0[i], right0[i], left1[i], right1[i] };
        }
        else
        {
            left0[i] = lanes[i][0];
            right0[i] = lanes[i][1];
            left1[i] = lanes[i][2];
            right1[i] = lanes[i][3];
        }
    }
}

using FilterState = double[16];

FilterState& asArray (std::array<double, 16>& state) noexcept { return *reinterpret_cast<FilterState*> (state.data()); }

// Lanes 0, 1 from the left and right `low` states, 2, 3 from the `high` ones.
void moveLanes (FreqShift::AllpassPairState& lowL, FreqShift::AllpassPairState& lowR,
                FreqShift::AllpassPairState& highL, FreqShift::AllpassPairState& highR, QuadChainState& lanes,
                bool toLanes) noexcept
{
    moveLanes (lowL.aIn, lowR.aIn, highL.aIn, highR.aIn, lanes.aIn, toLanes);
    moveLanes (lowL.aOut, lowR.aOut, highL.aOut, highR.aOut, lanes.aOut, toLanes);
    moveLanes (lowL.bIn, lowR.bIn, highL.bIn, highR.bIn, lanes.bIn, toLanes);
    moveLanes (lowL.bOut, lowR.bOut, highL.bOut, highR.bOut, lanes.bOut, toLanes);
}

void moveLanes (FreqShift::ChannelState& left, FreqShift::ChannelState& right, StereoState& lanes, bool toLanes) noexcept
{
    moveLanes (left.hilbertBand, right.hilbertBand, left.hilbertRest, right.hilbertRest, lanes.first, toLanes);
    moveLanes (left.hilbertShifted, right.hilbertShifted, left.hilbertRest2, right.hilbertRest2, lanes.second,
               toLanes);
    moveLanes (asArray (left.xoverLpState), asArray (right.xoverLpState), asArray (left.topHpState),
               asArray (right.topHpState), lanes.lowTop, toLanes);
    moveLanes (asArray (left.xoverHpState), asArray (right.xoverHpState), lanes.xoverHp, toLanes);
    moveLanes (asArray (left.topLpState), asArray (right.topLpState), lanes.topLp, toLanes);
}

// One biquad's coefficients over the lanes of V.
template <typename V>
struct LaneBiquad
{
    V b0, b1, b2, a1, a2;
};

template <typename V>
LaneBiquad<V> splat (const FreqShift::Biquad& bq) noexcept
{
    return { V {} + bq.b0, V {} + bq.b1, V {} + bq.b2, V {} + bq.a1, V {} + bq.a2 };
}

// Lanes 0, 1 with `low`'s coefficients, 2, 3 with `high`'s.
LaneBiquad<Double4> splat (const FreqShift::Biquad& low, const FreqShift::Biquad& high) noexcept
{
    return { Double4 { low.b0, low.b0, high.b0, high.b0 }, Double4 { low.b1, low.b1, high.b1, high.b1 },
             Double4 { low.b2, low.b2, high.b2, high.b2 }, Double4 { low.a1, low.a1, high.a1, high.a1 },
             Double4 { low.a2, low.a2, high.a2, high.a2 } };
}

// Writes back the inputs runChainsSkewed leaves out.
template <size_t N, typename T>
void relinkInputs (T (&in)[N], const T (&out)[N]) noexcept
{
    for (size_t i = 1; i < N; ++i)
        in[i] = out[i - 1];
}

// f (integral_constant<N - 1>), then N - 2, ... 0, each call in line.
template <size_t N, typename F, size_t... I>
__attribute__ ((always_inline)) inline void forEachDown (F& f, std::index_sequence<I...>) noexcept
{
    (f (std::integral_constant<size_t, N - 1 - I> {}), ...);
}

// The steps of a skewed run over n samples whose last section lags the first
// by `lag` samples: step (k, edge) for k = 0 .. n + lag - 1, edge true while
// the skew fills and drains (some sections then have no sample).
template <typename Step>
__attribute__ ((always_inline)) inline void runSkewedSteps (Step step, int n, int lag) noexcept
{
    int k = 0;
    for (const int fillEnd = juce::jmin (lag, n); k < fillEnd; ++k)
        step (k, std::true_type {});
    for (; k < n; ++k)
        step (k, std::false_type {});
    for (const int steps = n + lag; k < steps; ++k)
        step (k, std::true_type {});
}

// Chains A and B (runChain) over n samples, with each section's previous
// input taken from the previous output of the section before it (what one
// gives out the next takes in, so only the first section's input is kept),
// and skewed: at step k section j of each filters sample k - j, from what
// section j - 1 gave out the step before. Section j of A and of B share one
// eight-lane vector (A's 13th runs on its own). Each lane of each sample meets
// the same operations in the same order as in runChain, but the sections of
// one step no longer wait on each other, so a step costs the sections' work
// instead of the chains' whole latency. An output may be its input: sample t
// is written at step t + 11 or later, after it was read.
__attribute__ ((always_inline)) inline void runChainsSkewed (QuadChainState& s, const Float4* inA, const Float4* inB,
                                                             Float4* outA, Float4* outB, int n) noexcept
{
    constexpr size_t kPairs = FreqShift::kChainBSections;
    static_assert (FreqShift::kChainASections == kPairs + 1);
    constexpr int kLast = static_cast<int> (kPairs); // A's last section
    // Each section's latest output and the one before it (what the next
    // section took in the sample before).
    Double8 latest[kPairs], before[kPairs], coeffs[kPairs];
    for (size_t j = 0; j < kPairs; ++j)
    {
        latest[j] = before[j] = join (s.aOut[j], s.bOut[j]);
        coeffs[j] = join (Double4 {} + kHilbertA[j], Double4 {} + kHilbertB[j]);
    }
    Double4 lastLatest = s.aOut[kPairs];
    Double8 previousInput = join (s.aIn[0], s.bIn[0]);
    const auto step = [&] (int k, auto edge) __attribute__ ((always_inline))
    {
        constexpr bool kEdge = decltype (edge)::value;
        const Double8 input = k < n ? join (widen (inA[k]), widen (inB[k])) : Double8 {};
        // A's last section first: it reads the step before's outputs of the one before it.
        if (! kEdge || (k - kLast >= 0 && k - kLast < n))
        {
            const Double4 y = kHilbertA[kPairs] * (lowHalf (latest[kPairs - 1]) + lastLatest)
                            - lowHalf (before[kPairs - 1]);
            lastLatest = y;
        }
        const auto section = [&] (auto index) __attribute__ ((always_inline))
        {
            constexpr size_t j = decltype (index)::value;
            const int t = k - static_cast<int> (j);
            if (kEdge && (t < 0 || t >= n))
                return;
            const Double8 x = j == 0 ? input : latest[j == 0 ? 0 : j - 1];
            const Double8 held = j == 0 ? previousInput : before[j == 0 ? 0 : j - 1];
            const Double8 y = coeffs[j] * (x + latest[j]) - held;
            before[j] = latest[j];
            latest[j] = y;
        };
        // From the last section down, so each reads its neighbour's outputs of the step before.
        forEachDown<kPairs> (section, std::make_index_sequence<kPairs> {});
        if (k < n)
            previousInput = input;
        const int bAt = k - (kLast - 1), aAt = k - kLast;
        if (! kEdge || (bAt >= 0 && bAt < n))
            outB[bAt] = narrow (highHalf (latest[kPairs - 1]));
        if (! kEdge || (aAt >= 0 && aAt < n))
            outA[aAt] = narrow (lastLatest);
    };
    runSkewedSteps (step, n, kLast);
    for (size_t j = 0; j < kPairs; ++j)
    {
        s.aOut[j] = lowHalf (latest[j]);
        s.bOut[j] = highHalf (latest[j]);
    }
    s.aOut[kPairs] = lastLatest;
    s.aIn[0] = lowHalf (previousInput);
    s.bIn[0] = highHalf (previousInput);
}

inline void advancePhase (double& phase, double increment) noexcept
{
    phase += increment;
    if (phase >= kTwoPi)
        phase -= kTwoPi;
    else if (phase < 0.0)
        phase += kTwoPi;
}

void designPair (std::array<FreqShift::Biquad, 2>& pair, double cornerHz, double sampleRate, bool highPass)
{
    const double w = kTwoPi * cornerHz / sampleRate;
    const double s = std::sin (w);
    const double c = std::cos (w);
    const double alphas[2] = { s / kAlphaDivisor1, s / kAlphaDivisor2 };
    for (int i = 0; i < 2; ++i)
    {
        const double norm = 1.0 / (1.0 + alphas[i]);
        auto& bq = pair[static_cast<size_t> (i)];
        if (highPass)
        {
            bq.b0 = bq.b2 = ((1.0 + c) / 2.0) * norm;
            bq.b1 = -(1.0 + c) * norm;
        }
        else
        {
            bq.b0 = bq.b2 = ((1.0 - c) / 2.0) * norm;
            bq.b1 = (1.0 - c) * norm;
        }
        bq.a1 = -2.0 * c * norm;
        bq.a2 = (1.0 - alphas[i]) * norm;
    }
}
} // namespace

template <>
struct ModuleTable<FreqShift>
{
    static constexpr const auto& rows = kParams;
    static constexpr EffectTag tag { 18, "Freq Shift", "freqshift" };
};
template struct TableModule<FreqShift>;

void FreqShift::prepare (const ProcessSpec& spec)
{
    sampleRate = rateOr (spec.sampleRate, 48000.0);
    prepareRamp (shiftHzRamp, sampleRate, kRampSeconds);
    prepareRamp (bandGainRamp, sampleRate, kRampSeconds);
    currentXfreq = -1.0f;
    reset();
}

void FreqShift::reset()
{
    for (auto& state : channelState)
        state = ChannelState {};
}

void FreqShift::updateFilters (float xfreq)
{
    const double nyquistGuard = 0.49 * sampleRate;
    const double crossover = xfreq < kMinCrossoverHz ? kMinCrossoverHz
                                                     : juce::jmin (nyquistGuard, static_cast<double> (xfreq));
    const double topSplit = juce::jmin (nyquistGuard, kTopSplitHz);

    designPair (xoverLp, crossover, sampleRate, false);
    designPair (xoverHp, crossover, sampleRate, true);
    designPair (topLp, topSplit, sampleRate, false);
    designPair (topHp, topSplit, sampleRate, true);
    currentXfreq = xfreq;
}

float FreqShift::runLR8 (float x, const std::array<Biquad, 2>& pair, std::array<double, 16>& state)
{
    // The Butterworth pair twice over: sections 0, 1, 0, 1, each with its own two states.
    double v = static_cast<double> (x);
    for (int section = 0; section < 4; ++section)
    {
        const auto& bq = pair[static_cast<size_t> (section & 1)];
        double& s1 = state[static_cast<size_t> (2 * section)];
        double& s2 = state[static_cast<size_t> (2 * section + 1)];
        const double y = bq.b0 * v + s1;
        s1 = bq.b1 * v - bq.a1 * y + s2;
        s2 = bq.b2 * v - bq.a2 * y;
        v = y;
    }
    return static_cast<float> (v);
}

float FreqShift::processChannelSample (ChannelState& state, float x, double phaseIncrement, float bandGain) noexcept
{
    const float low = runLR8 (x, xoverLp, state.xoverLpState);
    const float top = runLR8 (x, topHp, state.topHpState);
    const float band = runLR8 (runLR8 (x, xoverHp, state.xoverHpState), topLp, state.topLpState);

    const float inPhase = chainA (state.hilbertBand, band);
    const float quadrature = chainB (state.hilbertBand, band);

    advancePhase (state.phase, phaseIncrement);
    const double sn = std::sin (state.phase);
    const double cs = std::cos (state.phase);

    const auto p = static_cast<float> (inPhase * cs - quadrature * sn);
    const auto q = static_cast<float> (inPhase * sn + quadrature * cs);
    const float shifted = 0.5f * (chainA (state.hilbertShifted, p) - chainB (state.hilbertShifted, q));

    const float rest1 = low + top;
    const float restA = chainA (state.hilbertRest, rest1);
    const float restB = chainB (state.hilbertRest, rest1);
    const float rest = 0.5f * (chainA (state.hilbertRest2, restA) - chainB (state.hilbertRest2, restB));

    return shifted * bandGain + rest;
}

// processChannelSample on both channels at once, lane by lane.
namespace
{
struct PairFilters
{
    LaneBiquad<Double4> lowTop[2];
    LaneBiquad<Double2> xoverHp[2], topLp[2];
};

constexpr int kPairChunk = 128; // samples a stage of runPair takes at a time

// The pair's split, each lane as FreqShift::runLR8 runs it (each 8th-order
// Linkwitz-Riley filter's four sections alternate between its pair's two
// biquads): the rest, low and top side by side, through 4 sections; the band
// through 4 high-pass sections, rounded to float, then 4 low-pass ones. Skewed
// like runChainsSkewed: at step k section j of each filters sample k - j,
// so the sections of one step are independent. Writes join (band, low + top).
__attribute__ ((always_inline)) inline void splitSkewed (StereoState& lanes, const PairFilters& f, const float* l,
                                                         const float* r, Float4* out, int n) noexcept
{
    constexpr int kRestSections = 4, kBandSections = 8;
    Double4 restS1[kRestSections], restS2[kRestSections], restY[kRestSections];
    Double2 bandS1[kBandSections], bandS2[kBandSections], bandY[kBandSections];
    LaneBiquad<Double2> bandCoeffs[kBandSections];
    for (int j = 0; j < kRestSections; ++j)
    {
        restS1[j] = lanes.lowTop[2 * j];
        restS2[j] = lanes.lowTop[2 * j + 1];
        restY[j] = Double4 {};
    }
    for (int j = 0; j < kBandSections; ++j)
    {
        Double2* state = j < 4 ? lanes.xoverHp + 2 * j : lanes.topLp + 2 * (j - 4);
        bandS1[j] = state[0];
        bandS2[j] = state[1];
        bandY[j] = Double2 {};
        bandCoeffs[j] = j < 4 ? f.xoverHp[j & 1] : f.topLp[j & 1];
    }
    Float2 rest[kPairChunk];

    const auto step = [&] (int k, auto edge) __attribute__ ((always_inline))
    {
        constexpr bool kEdge = decltype (edge)::value;
        const Double2 wide = k < n ? widen (Float2 { l[k], r[k] }) : Double2 {};
        const auto restSection = [&] (auto index) __attribute__ ((always_inline))
        {
            constexpr int j = decltype (index)::value;
            if (kEdge && (k - j < 0 || k - j >= n))
                return;
            const auto& bq = f.lowTop[j & 1];
            const Double4 v = j == 0 ? Double4 { wide[0], wide[1], wide[0], wide[1] } : restY[j == 0 ? 0 : j - 1];
            const Double4 y = bq.b0 * v + restS1[j];
            restS1[j] = bq.b1 * v - bq.a1 * y + restS2[j];
            restS2[j] = bq.b2 * v - bq.a2 * y;
            restY[j] = y;
        };
        const auto bandSection = [&] (auto index) __attribute__ ((always_inline))
        {
            constexpr int j = decltype (index)::value;
            if (kEdge && (k - j < 0 || k - j >= n))
                return;
            const auto& bq = bandCoeffs[j];
            Double2 v = j == 0 ? wide : bandY[j == 0 ? 0 : j - 1];
            if constexpr (j == 4)
                v = widen (narrow (v));
            const Double2 y = bq.b0 * v + bandS1[j];
            bandS1[j] = bq.b1 * v - bq.a1 * y + bandS2[j];
            bandS2[j] = bq.b2 * v - bq.a2 * y;
            bandY[j] = y;
        };
        // From the last section down, so each reads its neighbour's output of the step before.
        forEachDown<kBandSections> (bandSection, std::make_index_sequence<kBandSections> {});
        forEachDown<kRestSections> (restSection, std::make_index_sequence<kRestSections> {});
        const int restAt = k - (kRestSections - 1), bandAt = k - (kBandSections - 1);
        if (! kEdge || (restAt >= 0 && restAt < n))
        {
            const Float4 lowTop = narrow (restY[kRestSections - 1]);
            rest[restAt] = lowHalf (lowTop) + highHalf (lowTop);
        }
        if (! kEdge || (bandAt >= 0 && bandAt < n))
            out[bandAt] = join (narrow (bandY[kBandSections - 1]), rest[bandAt]);
    };
    runSkewedSteps (step, n, kBandSections - 1);

    for (int j = 0; j < kRestSections; ++j)
    {
        lanes.lowTop[2 * j] = restS1[j];
        lanes.lowTop[2 * j + 1] = restS2[j];
    }
    for (int j = 0; j < kBandSections; ++j)
    {
        Double2* state = j < 4 ? lanes.xoverHp + 2 * j : lanes.topLp + 2 * (j - 4);
        state[0] = bandS1[j];
        state[1] = bandS2[j];
    }
}

// The stereo path in stages over chunks of the block, each stage's loop over
// the whole chunk before the next: the stages are filters of their own input,
// so the result is the sample-by-sample one, but each loop now carries only
// its own filters' recursions and neighbouring samples overlap. Built for AVX2
// and x86-64-v4 too: the four-lane steps then take one instruction each (the
// chains' eight-lane ones one on v4, whose 32 registers also hold more of the
// skewed sections' states). Every lane's arithmetic is the one-channel path's.
TROB_V4_AVX2_CLONES void runPair (StereoState& lanes, const PairFilters& f, LinearRamp& shiftHzRamp,
                                  LinearRamp& bandGainRamp, double& phaseL, double& phaseR, float* left, float* right,
                                  int numSamples, double radiansPerHz) noexcept
{
    Float4 firstA[kPairChunk], firstB[kPairChunk], secondA[kPairChunk], secondB[kPairChunk];
    float bandGains[kPairChunk];
    for (int start = 0; start < numSamples; start += kPairChunk)
    {
        const int n = juce::jmin (kPairChunk, numSamples - start);
        float* l = left + start;
        float* r = right + start;

        // The band and the rest (low plus top) for the first pass.
        splitSkewed (lanes, f, l, r, firstA, n);

        // The band's and the rest's first pass.
        runChainsSkewed (lanes.first, firstA, firstA, firstA, firstB, n);

        // The oscillator turns the band's quadrature pair.
        for (int i = 0; i < n; ++i)
        {
            const float hz = shiftHzRamp.getNextValue();
            bandGains[i] = bandGainRamp.getNextValue();
            const double increment = static_cast<double> (hz) * radiansPerHz;
            const Double2 inPhase = widen (lowHalf (firstA[i]));
            const Double2 quadrature = widen (lowHalf (firstB[i]));

            advancePhase (phaseL, increment);
            advancePhase (phaseR, increment);
            const double snL = std::sin (phaseL), csL = std::cos (phaseL);
            const bool inStep = phaseR == phaseL;
            const Double2 sn { snL, inStep ? snL : std::sin (phaseR) };
            const Double2 cs { csL, inStep ? csL : std::cos (phaseR) };

            const Float2 p = narrow (inPhase * cs - quadrature * sn);
            const Float2 q = narrow (inPhase * sn + quadrature * cs);
            secondA[i] = join (p, highHalf (firstA[i]));
            secondB[i] = join (q, highHalf (firstB[i]));
        }

        // The shifted band's and the rest's second pass, and the sum.
        runChainsSkewed (lanes.second, secondA, secondB, secondA, secondB, n);
        for (int i = 0; i < n; ++i)
        {
            const Float4 halves = 0.5f * (secondA[i] - secondB[i]);
            const Float2 y = lowHalf (halves) * bandGains[i] + highHalf (halves);
            l[i] = y[0];
            r[i] = y[1];
        }
    }
}
} // namespace

void FreqShift::processPair (float* left, float* right, int numSamples, double radiansPerHz) noexcept
{
    auto& stateL = channelState[0];
    auto& stateR = channelState[1];
    StereoState lanes;
    moveLanes (stateL, stateR, lanes, true);
    double phaseL = stateL.phase, phaseR = stateR.phase;

    PairFilters f;
    for (size_t i = 0; i < 2; ++i)
    {
        f.lowTop[i] = splat (xoverLp[i], topHp[i]);
        f.xoverHp[i] = splat<Double2> (xoverHp[i]);
        f.topLp[i] = splat<Double2> (topLp[i]);
    }
    runPair (lanes, f, shiftHzRamp, bandGainRamp, phaseL, phaseR, left, right, numSamples, radiansPerHz);
    for (auto* chains : { &lanes.first, &lanes.second })
    {
        relinkInputs (chains->aIn, chains->aOut);
        relinkInputs (chains->bIn, chains->bOut);
    }

    moveLanes (stateL, stateR, lanes, false);
    stateL.phase = phaseL;
    stateR.phase = phaseR;
}

void FreqShift::process (juce::AudioBuffer<float>& buffer)
{
    const int numSamples = buffer.getNumSamples();
    const int numChannels = juce::jmin (buffer.getNumChannels(), 2);
    if (numChannels < 1 || numSamples < 1)
        return;

    const auto raw = [this] (Param p) { return readParam (handles[p], kParams[p].unboundValue); };
    const float shift = shiftOverride >= 0.0f ? shiftOverride : raw (shiftParam);
    const float xfreq = xfreqOverride > 0.0f ? xfreqOverride : raw (xfreqParam);

    if (shift >= kDeadBandLow && shift < kDeadBandHigh)
        return;

    if (std::abs (xfreq - currentXfreq) > 0.0001f)
        updateFilters (xfreq);

    float shiftHz;
    if (useShiftHzOverride)
    {
        shiftHz = shiftHzOverride;
    }
    else
    {
        const float u = (shift + shift) / 127.0f - 1.0f;
        shiftHz = ((1000.0f * u) * u) * u;
    }

    setRampTarget (shiftHzRamp, shiftHz);
    // The shifted band loses 1 dB per 1000 Hz of upward shift.
    setRampTarget (bandGainRamp, std::pow (10.0f, (shiftHz * -0.001f) / 20.0f));

    if (applyPhaseOverride)
        for (int ch = 0; ch < numChannels; ++ch)
            channelState[static_cast<size_t> (ch)].phase = phaseOverride;

    float* channels[2] = { buffer.getWritePointer (0), numChannels > 1 ? buffer.getWritePointer (1) : nullptr };
    const double radiansPerHz = kTwoPi / sampleRate;

    if (numChannels == 2)
    {
        processPair (channels[0], channels[1], numSamples, radiansPerHz);
        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        const float hz = shiftHzRamp.getNextValue();
        const float bandGain = bandGainRamp.getNextValue();
        const double increment = static_cast<double> (hz) * radiansPerHz;
        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch][i] = processChannelSample (channelState[static_cast<size_t> (ch)], channels[ch][i],
                                                    increment, bandGain);
    }
}

} // namespace cvn::dsp
