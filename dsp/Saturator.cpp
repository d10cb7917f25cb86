// The saturator's parameter table, its block read and the per-sample wet
// chain, one loop per transfer curve so the curve choice stays out of the
// inner loop.
#include "dsp/Saturator.h"

#include "dsp/ModuleTable.h"

#include "dsp/CpuDispatch.h"
#include "dsp/FastMath.h"
#include "dsp/ParamTable.h"
#include "dsp/SVF.h"

namespace cvn::dsp
{
namespace
{
using Kind = ParamMeta::Kind;
using Skew = ParamMeta::Skew;

const std::array<ParamRow, Saturator::numParams> kParams { {
    { "drive", "Drive", nullptr, Kind::Continuous, 0.0f, 36.0f, 0.01f, 1.0f, 0.0f, "dB", "Drive", Skew::Linear, 0.0f, nullptr },
    { "curve", "Curve", nullptr, Kind::Choice, 0.0f, 7.0f, 1.0f, 1.0f, 1.0f, "", "Drive", Skew::Linear, 1.0f,
      "Analog Clip|Soft Sine|Medium|Hard|Sinoid Fold|Digital Clip|Waveshaper|Bass Shaper" },
    { "output", "Output", nullptr, Kind::Continuous, -36.0f, 24.0f, 0.01f, 1.0f, 0.0f, "dB", "Output", Skew::Bipolar, 0.0f, nullptr },
    { "dryWet", "Dry/Wet", nullptr, Kind::Continuous, 0.0f, 100.0f, 0.1f, 1.0f, 100.0f, "%", "Output", Skew::Linear, 100.0f, nullptr },
    { "postClip", "Post Clip", nullptr, Kind::Choice, 0.0f, 2.0f, 1.0f, 1.0f, 0.0f, "", "Output", Skew::Linear, 0.0f,
      "No Clip|Soft Clip|Hard Clip" },
    { "colorOn", "Color", nullptr, Kind::Toggle, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "", "Color", Skew::Linear, 0.0f, nullptr },
    { "amtLo", "Amt Lo", nullptr, Kind::Continuous, -100.0f, 100.0f, 0.1f, 1.0f, 0.0f, "%", "Color", Skew::Bipolar, 0.0f, nullptr },
    { "amtHi", "Amt Hi", nullptr, Kind::Continuous, -100.0f, 100.0f, 0.1f, 1.0f, 0.0f, "%", "Color", Skew::Bipolar, 0.0f, nullptr },
    { "colorFreq", "Frequency", nullptr, Kind::Continuous, 30.0f, 16000.0f, 0.1f, 0.4f, 1000.0f, "Hz", "Color", Skew::Logarithmic, 1000.0f, nullptr },
    { "colorWidth", "Width", nullptr, Kind::Continuous, 0.0f, 100.0f, 0.1f, 1.0f, 30.0f, "%", "Color", Skew::Linear, 30.0f, nullptr },
    { "bassThresh", "Bass Threshold", nullptr, Kind::Continuous, -50.0f, 0.0f, 0.01f, 1.0f, -6.0f, "dB", "Bass Shaper", Skew::Bipolar, -6.0f, nullptr },
    { "wsDrive", "WS Drive", "Drive", Kind::Continuous, 0.0f, 100.0f, 0.1f, 1.0f, 100.0f, "%", "Waveshaper", Skew::Linear, 100.0f, nullptr },
    { "wsCurve", "WS Curve", "Curve", Kind::Continuous, 0.0f, 100.0f, 0.1f, 1.0f, 5.0f, "%", "Waveshaper", Skew::Linear, 5.0f, nullptr },
    { "wsDepth", "WS Depth", "Depth", Kind::Continuous, 0.0f, 100.0f, 0.1f, 1.0f, 0.0f, "%", "Waveshaper", Skew::Linear, 0.0f, nullptr },
    { "wsLinear", "WS Linear", "Linear", Kind::Continuous, 0.0f, 100.0f, 0.1f, 1.0f, 50.0f, "%", "Waveshaper", Skew::Linear, 50.0f, nullptr },
    { "wsDamp", "WS Damp", "Damp", Kind::Continuous, 0.0f, 100.0f, 0.1f, 1.0f, 0.0f, "%", "Waveshaper", Skew::Linear, 0.0f, nullptr },
    { "wsPeriod", "WS Period", "Period", Kind::Continuous, 0.0f, 100.0f, 0.1f, 1.0f, 0.0f, "%", "Waveshaper", Skew::Linear, 0.0f, nullptr },
} };

constexpr float kHalfPi = 1.5707963f;
constexpr float kPi = 3.1415925f;
constexpr float kTwoOverPi = 0.63661975f;
constexpr double kDcCutoffHz = 5.0;
constexpr double kRampSeconds = 0.02;
// The colour amounts span -24 to +24 dB of emphasis over -100 to +100 %.
constexpr float kColorDbPerPercent = 0.24f;

// The colour filters' modes: a low shelf into a bell.
constexpr auto kLowShelfMode = SVF::Mode::LowShelf;
constexpr auto kBellMode = SVF::Mode::Bell;

// Per-block constants the curves read.
struct CurveSettings
{
    float softGain, softScale;
    float bassLimit;
    float wsDrive, wsCurve, wsDepth, wsLinear, wsDampZone, wsPhaseScale;
};

inline float clipToUnitSine (float v) noexcept
{
    if (v > kHalfPi)
        return 1.0f;
    if (v < -kHalfPi)
        return -1.0f;
    return std::sin (v);
}

template <int CurveIndex>
inline float shape (float v, const CurveSettings& c) noexcept
{
    if constexpr (CurveIndex == Saturator::analogClip)
    {
        return clipToUnitSine (v);
    }
    else if constexpr (CurveIndex == Saturator::softSine)
    {
        return c.softGain * fastTanh (c.softScale * v);
    }
    else if constexpr (CurveIndex == Saturator::medium)
    {
        // Steps from 2/3 to 1 where |v| passes 1: the designed character of this curve.
        if (std::abs (v) <= 1.0f)
            return v - v * v * v / 3.0f;
        return v > 1.0f ? 1.0f : -1.0f;
    }
    else if constexpr (CurveIndex == Saturator::hard)
    {
        return 0.6f * kTwoOverPi * std::atan (8.0f * v) + 0.4f * fastTanh (8.0f * v);
    }
    else if constexpr (CurveIndex == Saturator::sinoidFold)
    {
        return std::sin (v);
    }
    else if constexpr (CurveIndex == Saturator::digitalClip)
    {
        return juce::jlimit (-1.0f, 1.0f, v);
    }
    else if constexpr (CurveIndex == Saturator::waveshaper)
    {
        auto s = v;
        const auto z = c.wsDampZone;
        if (z > std::abs (v))
            s = v / juce::jmax (z, 0.000001f) * z * z;
        const auto shaped = c.wsDepth * std::sin (c.wsPhaseScale * s) + (c.wsLinear * s + c.wsCurve * s * s * s);
        return c.wsDrive * shaped + (1.0f - c.wsDrive) * v;
    }
    else if constexpr (CurveIndex == Saturator::bassShaper)
    {
        const auto t = c.bassLimit;
        const auto magnitude = std::abs (v);
        if (magnitude <= t)
            return v;
        // Past |v| = 1 the sine argument passes pi/2 and the curve folds back down.
        const auto y = t + (1.0f - t) * std::sin ((magnitude - t) / (1.0f - t) * kHalfPi);
        return v < 0.0f ? -y : y;
    }
    else
    {
        return v;
    }
}

inline float applyPostClip (float v, juce::int32 index) noexcept
{
    if (index == 1)
        return clipToUnitSine (v);
    if (index == 2)
        return juce::jlimit (-1.0f, 1.0f, v);
    return v;
}

// Samples per stage pass of the wet chain.
constexpr int kChunk = 64;

// The settled sections below take the filters' one trapezoidal step.
using svfdetail::integrate;

// A low shelf into a bell on both lanes, settled: coefficients and states held in registers, both lanes in one
// step so the two recursions overlap.
struct SettledPair
{
    // Lane 0 the left channel, lane 1 the right: each lane does exactly the scalar step.
    typedef float Lanes __attribute__ ((vector_size (8)));

    Lanes s1, s2, s3, m0, m1, m2, b1, b2, b3, bellMix;
    Lanes shelf1, shelf2, bell1, bell2;

    static Lanes both (float v) noexcept { return Lanes { v, v }; }

    SettledPair (const SVF2& shelf, const SVF2& bell) noexcept
        : s1 (both (shelf.a1)), s2 (both (shelf.a2)), s3 (both (shelf.a3)),
          m0 (both (shelf.lowShelfMix[0])), m1 (both (shelf.lowShelfMix[1])), m2 (both (shelf.lowShelfMix[2])),
          b1 (both (bell.a1)), b2 (both (bell.a2)), b3 (both (bell.a3)), bellMix (both (bell.bellMix)),
          shelf1 { shelf.states[0], shelf.states[1] }, shelf2 { shelf.states[2], shelf.states[3] },
          bell1 { bell.states[0], bell.states[1] }, bell2 { bell.states[2], bell.states[3] }
    {
    }

    // The shelf into the bell, lane by lane; P holds the coefficients and states, one filter pair per two lanes.
    template <typename P, typename L>
    __attribute__ ((always_inline)) static inline L run (P& p, L x) noexcept
    {
        const auto sh = integrate (x, p.shelf1, p.shelf2, p.s1, p.s2, p.s3);
        const L y = p.m0 * x + p.m1 * sh.band + p.m2 * sh.low;
        const auto be = integrate (y, p.bell1, p.bell2, p.b1, p.b2, p.b3);
        return y + p.bellMix * be.band;
    }

    __attribute__ ((always_inline)) inline void step (float& left, float& right) noexcept
    {
        const Lanes out = run (*this, Lanes { left, right });
        left = out[0];
        right = out[1];
    }

    void store (SVF2& shelf, SVF2& bell) const noexcept
    {
        shelf.states[0] = shelf1[0];
        shelf.states[1] = shelf1[1];
        shelf.states[2] = shelf2[0];
        shelf.states[3] = shelf2[1];
        bell.states[0] = bell1[0];
        bell.states[1] = bell1[1];
        bell.states[2] = bell2[0];
        bell.states[3] = bell2[1];
    }
};

// Two settled pairs in one four-lane step, the first's left and right in lanes 0, 1, the second's in 2, 3: each
// lane still does exactly the scalar step, and the two pairs share every instruction.
struct SettledPairs
{
    typedef float Lanes __attribute__ ((vector_size (16)));
    using Half = SettledPair::Lanes;

    Lanes s1, s2, s3, m0, m1, m2, b1, b2, b3, bellMix;
    Lanes shelf1, shelf2, bell1, bell2;

    static Lanes join (Half a, Half b) noexcept { return Lanes { a[0], a[1], b[0], b[1] }; }
    static void split (Lanes v, Half& a, Half& b) noexcept
    {
        a = Half { v[0], v[1] };
        b = Half { v[2], v[3] };
    }

    SettledPairs (const SettledPair& a, const SettledPair& b) noexcept
        : s1 (join (a.s1, b.s1)), s2 (join (a.s2, b.s2)), s3 (join (a.s3, b.s3)), m0 (join (a.m0, b.m0)),
          m1 (join (a.m1, b.m1)), m2 (join (a.m2, b.m2)), b1 (join (a.b1, b.b1)), b2 (join (a.b2, b.b2)),
          b3 (join (a.b3, b.b3)), bellMix (join (a.bellMix, b.bellMix)), shelf1 (join (a.shelf1, b.shelf1)),
          shelf2 (join (a.shelf2, b.shelf2)), bell1 (join (a.bell1, b.bell1)), bell2 (join (a.bell2, b.bell2))
    {
    }

    __attribute__ ((always_inline)) inline void step (float& leftA, float& rightA, float& leftB, float& rightB) noexcept
    {
        const Lanes out = SettledPair::run (*this, Lanes { leftA, rightA, leftB, rightB });
        leftA = out[0];
        rightA = out[1];
        leftB = out[2];
        rightB = out[3];
    }

    // The states back to the two pairs.
    void handBack (SettledPair& a, SettledPair& b) const noexcept
    {
        split (shelf1, a.shelf1, b.shelf1);
        split (shelf2, a.shelf2, b.shelf2);
        split (bell1, a.bell1, b.bell1);
        split (bell2, a.bell2, b.bell2);
    }
};

// Both settled at 0 dB, the pair gives out its input bit for bit.
bool flatAndSettled (const SVF2& shelf, const SVF2& bell) noexcept
{
    const bool shelfFlat = shelf.mode == kLowShelfMode && shelf.lowShelfMix[1] == 0.0f && shelf.lowShelfMix[2] == 0.0f;
    const bool bellFlat = bell.mode == kBellMode && bell.bellMix == 0.0f;
    return shelfFlat && bellFlat && ! shelf.isSmoothing() && ! bell.isSmoothing();
}

// A pair that is not settled runs here, and true comes back only for a settled one, left for SettledPair.
bool settledOrRun (SVF2& shelf, SVF2& bell, float* left, float* right, int n) noexcept
{
    // A flat pair is skipped, its states cleared, so a gain that moves again starts it from rest while its glide
    // fades it in from nothing.
    if (flatAndSettled (shelf, bell))
    {
        shelf.clear();
        bell.clear();
        return false;
    }

    // A glide goes sample by sample.
    if (shelf.isSmoothing() || bell.isSmoothing() || shelf.mode != kLowShelfMode || bell.mode != kBellMode)
    {
        for (int i = 0; i < n; ++i)
        {
            const auto frame = bell.processSample (shelf.processSample ({ left[i], right[i] }));
            left[i] = frame.left;
            right[i] = frame.right;
        }
        return false;
    }
    return true;
}

void runSettled (SVF2& shelf, SVF2& bell, float* left, float* right, int n) noexcept
{
    SettledPair pair (shelf, bell);
    for (int i = 0; i < n; ++i)
        pair.step (left[i], right[i]);
    pair.store (shelf, bell);
}

void runColourPair (SVF2& shelf, SVF2& bell, float* left, float* right, int n) noexcept
{
    if (settledOrRun (shelf, bell, left, right, n))
        runSettled (shelf, bell, left, right, n);
}

// Two independent pairs, each on its own samples (a chunk's input colour and the chunk before's output colour):
// settled, both in one loop, so the four recursions overlap instead of each waiting through its own.
TROB_V4_CLONES void runColourPairs (SVF2& shelfA, SVF2& bellA, float* leftA, float* rightA, int nA, SVF2& shelfB, SVF2& bellB,
                     float* leftB, float* rightB, int nB) noexcept
{
    const bool settledA = settledOrRun (shelfA, bellA, leftA, rightA, nA);
    const bool settledB = settledOrRun (shelfB, bellB, leftB, rightB, nB);
    if (! settledA || ! settledB)
    {
        if (settledA)
            runSettled (shelfA, bellA, leftA, rightA, nA);
        if (settledB)
            runSettled (shelfB, bellB, leftB, rightB, nB);
        return;
    }

    SettledPair a (shelfA, bellA), b (shelfB, bellB);
    const int both = juce::jmin (nA, nB);
    {
        SettledPairs pairs (a, b);
        for (int i = 0; i < both; ++i)
            pairs.step (leftA[i], rightA[i], leftB[i], rightB[i]);
        pairs.handBack (a, b);
    }
    for (int i = both; i < nA; ++i)
        a.step (leftA[i], rightA[i]);
    for (int i = both; i < nB; ++i)
        b.step (leftB[i], rightB[i]);
    a.store (shelfA, bellA);
    b.store (shelfB, bellB);
}

// The wet chain with nothing to colour, over chunks: DC blockers, then the curve, output gain and clip, which need
// no earlier sample. The blockers of each chunk run in one loop with the curve and finish of the chunk before,
// a group of samples of each a turn: the blockers are a scalar recursion that leaves the vector units idle, the
// curve a vectorised pass, so the two overlap instead of one waiting for the other. Each sample takes the same
// operations as stage by stage.
struct PlainChain
{
    std::array<DCBlocker, 2>& dcBlock;
    LinearRamp &driveRamp, &outputRamp, &mixRamp;
    const CurveSettings& curve;
};

template <int CurveIndex, bool Stereo, juce::int32 Clip>
__attribute__ ((always_inline)) inline void runPlainChain (PlainChain c, float* left, float* right, int numSamples) noexcept
{
    constexpr int kGroup = 16;
    float lane[2][2][kChunk], inGain[2][kChunk], outGain[2][kChunk];
    DCBlocker blockL = c.dcBlock[0], blockR = c.dcBlock[1];
    const auto curve = c.curve;

    const auto finish = [&] (int slot, float* outL, float* outR, int from, int to) __attribute__ ((always_inline))
    {
        const auto wet = [&] (int path, int i) __attribute__ ((always_inline))
        {
            const auto x = lane[slot][path][i];
            const auto shaped = CurveIndex == Saturator::softSine ? shape<CurveIndex> (x, curve)
                                                                  : shape<CurveIndex> (inGain[slot][i] * x, curve);
            return applyPostClip (outGain[slot][i] * shaped, Clip);
        };
        for (int i = from; i < to; ++i)
        {
            outL[i] = wet (0, i);
            if constexpr (Stereo)
                outR[i] = wet (1, i);
        }
    };

    // The chunk whose curve and finish are still to run.
    int late = -1, lateN = 0;
    float* lateL = nullptr;
    float* lateR = nullptr;
    for (int start = 0, slot = 0; start < numSamples; start += kChunk, slot ^= 1)
    {
        const auto n = juce::jmin (kChunk, numSamples - start);
        fillFromRamp (c.driveRamp, inGain[slot], n);
        fillFromRamp (c.outputRamp, outGain[slot], n);
        advanceRamp (c.mixRamp, n);

        const float* inL = left + start;
        const float* inR = Stereo ? right + start : nullptr;
        for (int g = 0; g < n; g += kGroup)
        {
            const auto end = juce::jmin (g + kGroup, n);
            for (int i = g; i < end; ++i)
            {
                lane[slot][0][i] = blockL.process (inL[i]);
                if constexpr (Stereo)
                    lane[slot][1][i] = blockR.process (inR[i]);
            }
            if (late >= 0)
                finish (late, lateL, lateR, g, juce::jmin (end, lateN));
        }
        if (late >= 0 && lateN > n)
            finish (late, lateL, lateR, n, lateN);

        late = slot;
        lateN = n;
        lateL = left + start;
        lateR = Stereo ? right + start : nullptr;
    }
    if (late >= 0)
        finish (late, lateL, lateR, 0, lateN);

    c.dcBlock[0] = blockL;
    c.dcBlock[1] = blockR;
}

CurveSettings curveSettingsOf (const Saturator& s) noexcept
{
    return { s.softSineGain,
             s.softSineScale,
             juce::jlimit (0.001f, 0.999f, s.bassThreshGain),
             s.waveDrive,
             s.waveCurve,
             s.waveDepth,
             s.waveLinear,
             0.2f * s.waveDamp,
             (1.0f + 8.0f * s.wavePeriod) * kPi };
}
} // namespace

Saturator::~Saturator() = default;

template <>
struct ModuleTable<Saturator>
{
    static constexpr const auto& rows = kParams;
    static constexpr EffectTag tag { 6, "Saturator", "saturator" };
};
template struct TableModule<Saturator>;

void Saturator::pullBlock()
{
    const auto raw = [this] (Param p) { return readParam (handles[p], kParams[p].unboundValue); };

    // The gains and the colour filters' tuning are worked out again only when their controls moved: on the
    // values they last took, a power gives the value already held and a retune leaves the filters as they are
    // (the same targets, coefficients worked out from the same values).
    const auto driveDb = raw (drive), outputDb = raw (output), bassThreshDb = raw (bassThresh);
    if (gainInputs.changed ({ driveDb, outputDb, bassThreshDb }))
    {
        driveGainTarget = dbToGain (driveDb);
        outputGainTarget = dbToGain (outputDb);
        bassThreshGain = dbToGain (bassThreshDb);
    }
    setRampTarget (driveRamp, driveGainTarget);
    setRampTarget (outputRamp, outputGainTarget);
    setRampTarget (mixRamp, juce::jlimit (0.0f, 1.0f, 0.01f * raw (dryWet)));

    curveIndex = static_cast<juce::int32> (raw (curve));
    postClipIndex = static_cast<juce::int32> (raw (postClip));
    colorEnabled = raw (colorOn) > 0.5f;

    waveDrive = 0.01f * raw (wsDrive);
    waveCurve = 0.01f * raw (wsCurve);
    waveDepth = 0.01f * raw (wsDepth);
    waveLinear = 0.01f * raw (wsLinear);
    waveDamp = 0.01f * raw (wsDamp);
    wavePeriod = 0.01f * raw (wsPeriod);

    // Fitted so that Soft Sine keeps a steady loudness as the drive rises.
    const auto d = juce::jlimit (0.0f, 36.0f, driveDb);
    softSineGain = juce::jmin (4.0f, juce::jmax (0.1f, 0.0004432f * d * d - 0.02779f * d + 1.4299f));
    softSineScale = juce::jmin (128.0f, juce::jmax (0.1f, 0.04809f * d * d - 0.1537f * d + 1.2837f));

    const auto colour = readColourControls();
    if (! colourInputs.changed (colour))
        return;
    const auto [freq, q, lo, hi] = colourTuning (colour);
    const auto tune = [freq = freq, q = q] (SVF2& filter, float amount)
    {
        filter.cutoffHz = freq;
        filter.q = q;
        filter.recomputeTargets();
        filter.gain = std::pow (10.0f, 0.025f * kColorDbPerPercent * amount);
        filter.recomputeTargets();
    };
    tune (preShelf, lo);
    tune (preBell, hi);
    tune (postShelf, -lo);
    tune (postBell, -hi);
}

Saturator::ColourControls Saturator::readColourControls() const noexcept
{
    const auto raw = [this] (Param p) { return readParam (handles[p], kParams[p].unboundValue); };
    return { raw (colorFreq), raw (colorWidth), raw (amtLo), raw (amtHi) };
}

Saturator::ColourTuning Saturator::colourTuning (const ColourControls& colour) const noexcept
{
    const auto maxCutoff = topCutoffHz (internalRate);
    const auto width = 0.01f * colour[1];
    return { juce::jmin (colour[0], maxCutoff),
             width >= 0.0f ? 0.3f * std::pow (20.0f, 1.0f - juce::jmin (width, 1.0f)) : 6.0f, colour[2],
             colour[3] };
}

void Saturator::prepare (const ProcessSpec& spec)
{
    colourInputs.forget();
    gainInputs.forget();
    sampleRate = rateOr (spec.sampleRate, 44100.0);
    maxBlockSize = blockSizeOr1024 (spec.maximumBlockSize);
    const auto numChannels = channelsOr2 (spec.numChannels);

    oversamplerChannels = prepareOversampler (oversampler, osOrder, spec.numChannels, maxBlockSize);

    wetTopUp.prepare (2);
    osLatency = wetTopUp.setPathDelay (oversampler != nullptr ? oversampler->getLatencyInSamples() : 0.0);
    for (auto& line : dryDelay)
    {
        line.sampleRate = sampleRate;
        line.setSize (juce::jmax (osLatency, 4) + 10);
    }
    dryDelaySamples = static_cast<float> (juce::jmax (osLatency, 0));

    internalRate = rateOr (sampleRate * std::pow (2.0, juce::jmax (osOrder, 0)), 44100.0);

    for (auto& blocker : dcBlock)
        blocker.setup (internalRate, static_cast<float> (kDcCutoffHz));

    // Colour filters at 0 dB that are asked for no emphasis settle on their tuning here rather than glide to it
    // in the first block: at 0 dB a glide gives out its input unchanged, and on a 16x wet path it is thousands
    // of per-sample coefficient steps in one block.
    const auto tuning = colourTuning (readColourControls());
    const auto atUnity = [] (const SVF2& filter) { return filter.gain == 1.0f; };
    if (tuning.lo == 0.0f && tuning.hi == 0.0f && atUnity (preShelf) && atUnity (preBell) && atUnity (postShelf)
        && atUnity (postBell))
        for (auto* filter : { &preShelf, &preBell, &postShelf, &postBell })
        {
            filter->cutoffHz = tuning.freq;
            filter->q = tuning.q;
        }

    const auto prepareColor = [this] (SVF2& filter, SVF::Mode mode)
    {
        filter.prepare (internalRate);
        if (filter.mode != mode)
        {
            filter.mode = mode;
            filter.recomputeTargets();
        }
    };
    prepareColor (preShelf, kLowShelfMode);
    prepareColor (preBell, kBellMode);
    prepareColor (postShelf, kLowShelfMode);
    prepareColor (postBell, kBellMode);

    for (auto* ramp : { &driveRamp, &outputRamp, &mixRamp })
        prepareRamp (*ramp, internalRate, kRampSeconds);

    // Two lanes always, so a mono stream still has room for the stereo mix.
    dryCopy.setSize (juce::jmax (numChannels, 2), maxBlockSize, false, true, false);

    reset();
}

void Saturator::reset()
{
    for (auto& blocker : dcBlock)
        blocker.reset();
    for (auto* filter : { &preShelf, &preBell, &postShelf, &postBell })
        filter->clear();
    if (oversampler != nullptr)
        oversampler->reset();
    wetTopUp.reset();
    for (auto& line : dryDelay)
        line.clear();
}

template <int CurveIndex, bool Stereo, bool InPlace>
TROB_V4_AVX2_CLONES void Saturator::runWetChain (float* left, float* right, int numSamples) noexcept
{
    const auto curveSettings = curveSettingsOf (*this);
    const auto clipIndex = postClipIndex;
    const auto color = colorEnabled;

    if constexpr (! InPlace)
    {
        const bool flat = color && flatAndSettled (preShelf, preBell) && flatAndSettled (postShelf, postBell);
        if (! color || flat)
        {
            // As the colour pairs would have done it, skipping themselves.
            if (flat)
                for (auto* filter : { &preShelf, &preBell, &postShelf, &postBell })
                    filter->clear();
            const PlainChain chain { dcBlock, driveRamp, outputRamp, mixRamp, curveSettings };
            if (clipIndex == 1)
                runPlainChain<CurveIndex, Stereo, 1> (chain, left, right, numSamples);
            else if (clipIndex == 2)
                runPlainChain<CurveIndex, Stereo, 2> (chain, left, right, numSamples);
            else
                runPlainChain<CurveIndex, Stereo, 0> (chain, left, right, numSamples);
            return;
        }
    }

    // The chain runs stage by stage over short chunks: the recursions (DC blockers, colour filters)
    // stay tight loops, and the gain, curve and clip stages, which need no earlier sample, vectorise.
    // With colour on, a chunk's output colour runs one chunk late, in one loop with the next chunk's
    // input colour: the two pairs' recursions are independent and overlap.
    // A mono stream runs its colour filters on a copy in the right lane, as a doubled-mono pair would.
    // A stereo pair the oversampler has already DC-blocked is worked on where it is, in the block.
    float laneL[2][kChunk], laneR[2][kChunk], inGain[kChunk], outGain[2][kChunk];
    float* slotL[2] { laneL[0], laneL[1] };
    float* slotR[2] { laneR[0], laneR[1] };
    const auto finish = [&] (int slot, float* outL, float* outR, int n)
    {
        const auto clipped = [&] (auto clip)
        {
            for (int i = 0; i < n; ++i)
            {
                outL[i] = applyPostClip (outGain[slot][i] * (InPlace ? slotL[slot] : laneL[slot])[i], clip);
                if constexpr (Stereo)
                    outR[i] = applyPostClip (outGain[slot][i] * (InPlace ? slotR[slot] : laneR[slot])[i], clip);
            }
        };
        // The clip choice as a constant, so each loop holds only its own clip.
        if (clipIndex == 1)
            clipped (std::integral_constant<juce::int32, 1> {});
        else if (clipIndex == 2)
            clipped (std::integral_constant<juce::int32, 2> {});
        else
            clipped (std::integral_constant<juce::int32, 0> {});
    };

    // The chunk whose output colour and finish are still to run.
    int lateSlot = -1, lateN = 0;
    float* lateL = nullptr;
    float* lateR = nullptr;
    for (int start = 0, slot = 0; start < numSamples; start += kChunk, slot ^= 1)
    {
        const auto n = juce::jmin (kChunk, numSamples - start);
        auto* outL = left + start;
        auto* outR = Stereo ? right + start : nullptr;
        if constexpr (InPlace)
        {
            slotL[slot] = outL;
            slotR[slot] = outR;
        }
        float* const lL = InPlace ? slotL[slot] : laneL[slot];
        float* const lR = InPlace ? slotR[slot] : laneR[slot];

        fillFromRamp (driveRamp, inGain, n);
        fillFromRamp (outputRamp, outGain[slot], n);
        advanceRamp (mixRamp, n);

        if constexpr (! InPlace)
            for (int i = 0; i < n; ++i)
            {
                lL[i] = dcBlock[0].process (outL[i]);
                if constexpr (Stereo)
                    lR[i] = dcBlock[1].process (outR[i]);
            }

        if (color)
        {
            if constexpr (! Stereo)
                std::copy (lL, lL + n, lR);
            if (lateSlot >= 0)
            {
                runColourPairs (preShelf, preBell, lL, lR, n, postShelf, postBell,
                                InPlace ? slotL[lateSlot] : laneL[lateSlot], InPlace ? slotR[lateSlot] : laneR[lateSlot],
                                lateN);
                finish (lateSlot, lateL, lateR, lateN);
            }
            else
            {
                runColourPair (preShelf, preBell, lL, lR, n);
            }
        }

        if constexpr (CurveIndex == softSine)
        {
            for (int i = 0; i < n; ++i)
            {
                lL[i] = shape<CurveIndex> (lL[i], curveSettings);
                if constexpr (Stereo)
                    lR[i] = shape<CurveIndex> (lR[i], curveSettings);
            }
        }
        else
        {
            for (int i = 0; i < n; ++i)
            {
                lL[i] = shape<CurveIndex> (inGain[i] * lL[i], curveSettings);
                if constexpr (Stereo)
                    lR[i] = shape<CurveIndex> (inGain[i] * lR[i], curveSettings);
            }
        }

        if (color)
        {
            if constexpr (! Stereo)
                std::copy (lL, lL + n, lR);
            lateSlot = slot;
            lateN = n;
            lateL = outL;
            lateR = outR;
        }
        else
        {
            finish (slot, outL, outR, n);
        }
    }

    if (lateSlot >= 0)
    {
        runColourPair (postShelf, postBell, InPlace ? slotL[lateSlot] : laneL[lateSlot],
                       InPlace ? slotR[lateSlot] : laneR[lateSlot], lateN);
        finish (lateSlot, lateL, lateR, lateN);
    }
}

template <bool Stereo, bool InPlace>
void Saturator::runWetChainForCurve (float* left, float* right, int numSamples) noexcept
{
    switch (curveIndex)
    {
        case analogClip:  runWetChain<analogClip, Stereo, InPlace> (left, right, numSamples); break;
        case softSine:    runWetChain<softSine, Stereo, InPlace> (left, right, numSamples); break;
        case medium:      runWetChain<medium, Stereo, InPlace> (left, right, numSamples); break;
        case hard:        runWetChain<hard, Stereo, InPlace> (left, right, numSamples); break;
        case sinoidFold:  runWetChain<sinoidFold, Stereo, InPlace> (left, right, numSamples); break;
        case digitalClip: runWetChain<digitalClip, Stereo, InPlace> (left, right, numSamples); break;
        case waveshaper:  runWetChain<waveshaper, Stereo, InPlace> (left, right, numSamples); break;
        case bassShaper:  runWetChain<bassShaper, Stereo, InPlace> (left, right, numSamples); break;
        default:          runWetChain<-1, Stereo, InPlace> (left, right, numSamples); break;
    }
}

void Saturator::process (juce::AudioBuffer<float>& buffer)
{
    pullBlock();

    // The oversampler and the dry copy hold at most maxBlockSize samples.
    processInSlices (buffer, maxBlockSize, [this] (juce::dsp::AudioBlock<float> slice) { processSlice (slice); });
}

void Saturator::processSlice (juce::dsp::AudioBlock<float> block) noexcept
{
    const auto numChannels = static_cast<int> (block.getNumChannels());
    const auto numSamples = static_cast<int> (block.getNumSamples());

    const auto copiedChannels = juce::jmin (numChannels, dryCopy.getNumChannels());
    for (int ch = 0; ch < copiedChannels; ++ch)
        juce::FloatVectorOperations::copy (dryCopy.getWritePointer (ch), block.getChannelPointer (static_cast<size_t> (ch)),
                                           numSamples);

    auto work = block;
    juce::dsp::AudioBlock<float> osChannels;
    bool dcBlocked = false;
    if (oversampler != nullptr)
    {
        // Only the two wet lanes go through the oversampler; further channels are left as they came. A stereo
        // pair leaves it through the DC blockers.
        osChannels = block.getSubsetChannelBlock (0, static_cast<size_t> (juce::jmin (numChannels, oversamplerChannels, 2)));
        work = oversampler->processSamplesUp (osChannels, dcBlock, dcBlocked);
    }

    auto* left = work.getChannelPointer (0);
    const auto workSamples = static_cast<int> (work.getNumSamples());
    if (numChannels >= 2 && work.getNumChannels() >= 2 && dcBlocked)
        runWetChainForCurve<true, true> (left, work.getChannelPointer (1), workSamples);
    else if (numChannels >= 2 && work.getNumChannels() >= 2)
        runWetChainForCurve<true, false> (left, work.getChannelPointer (1), workSamples);
    else
        runWetChainForCurve<false, false> (left, nullptr, workSamples);

    if (oversampler != nullptr)
    {
        oversampler->processSamplesDown (osChannels);
        if (osChannels.getNumChannels() == 2)
            wetTopUp.processPair (osChannels.getChannelPointer (0), osChannels.getChannelPointer (1), numSamples);
        else
            for (size_t ch = 0; ch < osChannels.getNumChannels(); ++ch)
                wetTopUp.processChannel (static_cast<int> (ch), osChannels.getChannelPointer (ch), numSamples);
    }

    wetGain = juce::jlimit (0.0f, 1.0f, mixRamp.getCurrentValue());
    dryGain = 1.0f - wetGain;

    const auto mixedChannels = juce::jmin (copiedChannels, 2);
    for (int ch = 0; ch < mixedChannels; ++ch)
    {
        auto* out = block.getChannelPointer (static_cast<size_t> (ch));
        const auto* dry = dryCopy.getReadPointer (ch);
        if (dryDelaySamples <= 0.0f)
        {
            for (int i = 0; i < numSamples; ++i)
                out[i] = wetGain * out[i] + dryGain * dry[i];
            continue;
        }

        mixDelayedDry (dryDelay[static_cast<size_t> (ch)], out, dry, numSamples);
    }
}

// Writing each dry sample into the line and reading it back a whole number of samples later, as a loop over the
// block: the read's fraction is 0, so it gives (1 - 0) x[i - d] + 0 x[i - d + 1], the older sample from the line
// and the rest straight from the block, and the line then takes the block's last samples.
void Saturator::mixDelayedDry (LinearDelayLine& line, float* out, const float* dry, int numSamples) const noexcept
{
    const int d = static_cast<int> (juce::jlimit (1.0f, line.maxDelay, dryDelaySamples));
    const float* ring = line.buffer.data();
    const int mask = line.mask, before = line.writeIndex;
    const auto held = [&] (int t) { return t < 0 ? ring[(before + t) & mask] : dry[t]; }; // x[t], t from -d on
    const float wet = wetGain, dryMix = dryGain;

    const int fromLine = juce::jmin (d, numSamples);
    for (int i = 0; i < fromLine; ++i)
        out[i] = wet * out[i] + dryMix * (held (i - d) + 0.0f * held (i - d + 1));
    for (int i = fromLine; i < numSamples; ++i)
        out[i] = wet * out[i] + dryMix * (dry[i - d] + 0.0f * dry[i - d + 1]);

    const int size = mask + 1;
    for (int i = juce::jmax (0, numSamples - size); i < numSamples; ++i)
        line.buffer[static_cast<size_t> ((before + i) & mask)] = dry[i];
    line.writeIndex = (before + numSamples) & mask;
}
} // namespace cvn::dsp
