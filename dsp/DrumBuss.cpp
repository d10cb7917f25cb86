// The drum buss's parameter table, block read and per-sample chain. Left and
// right run the same chain with their own filters, followers and cells.
#include "dsp/DrumBuss.h"

#include "dsp/ModuleTable.h"

#include "dsp/CpuDispatch.h"
#include "dsp/FastMath.h"
#include "dsp/FollowerLanes.h"
#include "dsp/ParamTable.h"

#include <atomic>

namespace cvn::dsp
{
namespace
{
using Kind = ParamMeta::Kind;
using Skew = ParamMeta::Skew;

// The last column is what an unbound instance uses, which is not always the tree default.
const std::array<ParamRow, DrumBuss::numParams> kParams { {
    { "trim", "Trim", nullptr, Kind::Continuous, -36.0f, 0.0f, 0.1f, 1.0f, 0.0f, "dB", "Input", Skew::Linear, 0.0f, nullptr },
    { "comp", "Comp", nullptr, Kind::Toggle, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "", "Input", Skew::Linear, 0.0f, nullptr },
    { "drive", "Drive", nullptr, Kind::Continuous, 0.0f, 100.0f, 0.1f, 1.0f, 40.0f, "%", "Drive", Skew::Linear, 0.0f, nullptr },
    { "distType", "Distortion", nullptr, Kind::Choice, 0.0f, 2.0f, 1.0f, 1.0f, 1.0f, "", "Drive", Skew::Linear, 0.0f,
      "Soft|Medium|Hard" },
    { "crunch", "Crunch", nullptr, Kind::Continuous, 0.0f, 100.0f, 0.1f, 1.0f, 0.0f, "%", "Mid/High", Skew::Linear, 0.0f, nullptr },
    { "damp", "Damp", nullptr, Kind::Continuous, 0.0f, 100.0f, 0.1f, 1.0f, 0.0f, "%", "Mid/High", Skew::Linear, 0.0f, nullptr },
    { "transients", "Transients", nullptr, Kind::Continuous, -100.0f, 100.0f, 0.1f, 1.0f, 0.0f, "%", "Mid/High", Skew::Linear, 0.0f, nullptr },
    { "boom", "Boom", nullptr, Kind::Continuous, 0.0f, 100.0f, 0.1f, 1.0f, 0.0f, "%", "Low", Skew::Linear, 0.0f, nullptr },
    { "freq", "Freq", nullptr, Kind::Continuous, 30.0f, 300.0f, 0.1f, 0.5f, 50.0f, "Hz", "Low", Skew::Logarithmic, 80.0f, nullptr },
    { "decay", "Decay", nullptr, Kind::Continuous, 0.0f, 100.0f, 0.1f, 1.0f, 0.0f, "%", "Low", Skew::Linear, 50.0f, nullptr },
    { "boomAudition", "Boom Audition", nullptr, Kind::Toggle, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "", "Low", Skew::Linear, 0.0f, nullptr },
    { "dryWet", "Dry/Wet", nullptr, Kind::Continuous, 0.0f, 100.0f, 0.1f, 1.0f, 50.0f, "%", "Output", Skew::Linear, 100.0f, nullptr },
    { "output", "Output", nullptr, Kind::Continuous, -36.0f, 12.0f, 0.1f, 1.0f, 0.0f, "dB", "Output", Skew::Linear, 0.0f, nullptr },
    { "distortionMode", "Distortion Mode", nullptr, Kind::Choice, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "", "Drive", Skew::Linear, 0.0f,
      "Legacy|SoftClip" },
} };

constexpr float kButterworthQ = 0.70710677f;
constexpr float kDampStartHz = 18000.0f;
constexpr float kCrunchHz = 250.0f;
constexpr float kBoomStartHz = 80.0f;
constexpr float kTransientHz = 100.0f;
constexpr float kDcCutoffHz = 5.0f;
// ln 18000 and ln 72: the damp cutoff falls from 18 kHz to 250 Hz as 18000 / 72^amount.
constexpr float kLnDampStart = 9.79812717f;
constexpr float kLnDampSpan = 4.27666616f;
// Boom Q spans 0.7071 to 12.7071 with the square of decay.
constexpr float kBoomQBase = 0.7071f;
constexpr float kBoomQSpan = 12.0f;
constexpr float kLn10Over20 = 0.115129255f;
constexpr float kTwoOverPi = 0.636619747f;
// SoftClip: tanh scaled to 1.31304 then trimmed by 0.377, about -6.1 dB for small signals.
constexpr float kSoftClipScale = 1.31304f * 0.377f;

// Samples per stage pass: the chain runs one stage over a chunk of both paths before the next.
constexpr int kChunk = 64;

enum DistType : juce::int32 { soft = 0, medium = 1, hard = 2 };

std::atomic<bool> silentBoomRuns { false };
std::atomic<bool> stagesApart { false };
enum DistortionMode : juce::int32 { legacy = 0, softClip = 1 };

// A settled section over one chunk, its coefficients and states held in locals: the step of SVF's own block
// kernel, for loops that run a section beside other recursions.
template <SVF::Mode M>
struct SettledSection
{
    explicit SettledSection (const SVF& f) noexcept : a1 (f.a1), a2 (f.a2), a3 (f.a3), k (f.k), ic1 (f.ic1eq), ic2 (f.ic2eq) {}

    float step (float x) noexcept
    {
        return svfdetail::output<M> (x, svfdetail::integrate (x, ic1, ic2, a1, a2, a3), k, SVF::Mix {}, 0.0f);
    }

    void storeTo (SVF& f) const noexcept
    {
        f.ic1eq = ic1;
        f.ic2eq = ic2;
    }

    float a1, a2, a3, k, ic1, ic2;
};

bool settledAs (const std::array<SVF, 2>& pair, int numPaths, SVF::Mode mode) noexcept
{
    for (size_t p = 0; p < static_cast<size_t> (numPaths); ++p)
        if (pair[p].isSmoothing() || pair[p].mode != mode)
            return false;
    return true;
}

#if defined(__GNUC__)
 #define TROB_DRUMBUSS_LANES 1
// Settled sections side by side, one per lane of a Lane4 (dsp/FollowerLanes.h): the two paths of two sections,
// or of a section and a spare pair of lanes held at zero.
using SectionLanes = svfdetail::SettledLanes<Lane4>;

#endif

// One path's transient gain over n samples: the chain less its band, plus the band lifted or cut by how far the
// fast follower sits from the slow one. Always inlined, so each caller's clone builds it at its own width.
__attribute__ ((always_inline)) inline void applyTransientGain (float* y, const float* h, const float* fastLevel,
                                                                const float* slowLevel, int n, float tBoost,
                                                                float tCut) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const auto fast = fastLevel[i];
        const auto slow = slowLevel[i];
        const auto diff = fast - slow;
        const auto ratio = juce::jmin (std::abs (diff) / juce::jmax (slow, 0.00001f), 1.0f);
        // The attack is lifted whatever the amount's sign; the decay follows the sign.
        const auto gainDb = (diff > 0.0f ? tBoost : tCut) * ratio;
        y[i] = (y[i] - h[i]) + h[i] * fastExpSmall (kLn10Over20 * gainDb);
    }
}

// Calls fn with the path count as a compile-time constant, so the per-path loops inside unroll.
template <typename Fn>
void withPaths (int numPaths, Fn&& fn)
{
    if (numPaths == 2)
        fn (std::integral_constant<int, 2> {});
    else
        fn (std::integral_constant<int, 1> {});
}

// Samples 0 .. n - 1 (n >= 1) through two stages, the second a sample behind the first, so the
// two recursions overlap: second (first (i - 1) result, i - 1) runs after first (i). Always inlined, so the
// stages build as the caller's AVX2 clone does and not as the baseline's SSE2, whose lane selects take three
// instructions on the followers' recursion.
template <typename First, typename Second>
__attribute__ ((always_inline)) inline void runOneApart (int n, First&& first, Second&& second)
{
    auto previous = first (0);
    for (int i = 1; i < n; ++i)
    {
        const auto next = first (i);
        second (previous, i - 1);
        previous = next;
    }
    second (previous, n - 1);
}

// A path pair's filters each over its own path's block: the first alone for a mono stream.
void runPair (std::array<SVF, 2>& pair, int numPaths, float* first, float* second, int n) noexcept
{
    if (numPaths == 2)
        SVF::processBlock2 (pair[0], pair[1], first, second, n);
    else
        pair[0].processBlock (first, n);
}
} // namespace

struct DrumBuss::BlockConstants
{
    float driveGain, crunchK, tCut, tBoost;
    bool transientsActive;
};

struct DrumBuss::Lanes
{
    float dry[2][kChunk];       // the path inputs (a mono stream's second lane is a copy)
    float wet[2][kChunk];       // the signal moving down the chain
    float band[2][kChunk];      // a filter's output beside the chain: crunch, transient or boom band
    float level[2][kChunk];     // drive or fast transient follower
    float slowLevel[2][kChunk]; // slow transient follower

    // Each path's chain signal into its band, through that path's filter of the pair.
    void filterIntoBand (std::array<SVF, 2>& pair, int numPaths, int n) noexcept
    {
        for (size_t p = 0; p < static_cast<size_t> (numPaths); ++p)
            std::copy (wet[p], wet[p] + n, band[p]);
        runPair (pair, numPaths, band[0], band[1], n);
    }
};

void drumbussdetail::runSilentBoom (bool run) noexcept
{
    silentBoomRuns.store (run, std::memory_order_relaxed);
}

void drumbussdetail::runStagesApart (bool apart) noexcept
{
    stagesApart.store (apart, std::memory_order_relaxed);
}

DrumBuss::~DrumBuss() = default;

template <>
struct ModuleTable<DrumBuss>
{
    static constexpr const auto& rows = kParams;
    static constexpr EffectTag tag { 8, "Drum Buss", "drumbuss" };
};
template struct TableModule<DrumBuss>;

float DrumBuss::driveGainFor (float driveAmount, int mode) noexcept
{
    // The drive spans 0 to 11 dB in "Legacy" and 0 to 12 dB in "SoftClip".
    const auto spanDb = mode == softClip ? 12.0f : 11.0f;
    return std::pow (10.0f, 0.05f * driveAmount * spanDb);
}

float DrumBuss::maxCutoff() const noexcept
{
    return topCutoffHz (processingRate);
}

void DrumBuss::pullBlock()
{
    const auto raw = [this] (Param p) { return readParam (handles[p], kParams[p].unboundValue); };

    compOn = raw (compParam) >= 0.5f;
    drive = 0.01f * raw (driveParam);
    distType = static_cast<juce::int32> (raw (distTypeParam));
    distortionMode = static_cast<juce::int32> (raw (distortionModeParam));
    crunch = 0.01f * raw (crunchParam);
    const auto dampRaw = raw (dampParam);
    transients = 0.01f * raw (transientsParam);
    boom = 0.01f * raw (boomParam);
    boomHz = raw (freqParam);
    decay = 0.01f * raw (decayParam);
    boomAudition = raw (boomAuditionParam) >= 0.5f;
    dryWet = 0.01f * raw (dryWetParam);

    // The gains and the filters' tuning are worked out again only when their controls moved: on the values
    // they last took, a power gives the value already held and a retune leaves the filters as they are.
    const auto trimDb = raw (trimParam), outputDb = raw (outputParam);
    if (gainInputs.changed ({ trimDb, outputDb }))
    {
        trimGain = dbToGain (trimDb);
        outputGain = dbToGain (outputDb);
    }

    if (dampInputs.changed ({ dampRaw }))
    {
        dampHz = std::exp (kLnDampStart - kLnDampSpan * (0.01f * dampRaw));
        const auto dampTuned = juce::jmin (dampHz, maxCutoff());
        for (auto& f : dampFilters)
            f.setCutoffAndQ (dampTuned, kButterworthQ);
    }

    if (boomInputs.changed ({ boomHz, decay }))
    {
        const auto boomQ = kBoomQSpan * decay * decay + kBoomQBase;
        const auto boomTuned = juce::jmin (boomHz, maxCutoff());
        for (auto& f : boomFilters)
            f.setCutoffAndQ (boomTuned, boomQ);
    }
}

void DrumBuss::prepare (const ProcessSpec& spec)
{
    sampleRate = rateOr (spec.sampleRate, 44100.0);
    maxBlockSize = blockSizeOr1024 (spec.maximumBlockSize);

    oversamplerChannels = prepareOversampler (oversampler, oversample ? 1 : 0, spec.numChannels, maxBlockSize);

    processingRate = oversample ? 2.0 * sampleRate : sampleRate;

    for (auto& cell : compressors)
    {
        cell.mode = SoftKneeVCA::Mode::DownwardAbove;
        cell.detectorKind = EnvelopeFollower::Detector::Peak;
        cell.thresholdDb = -18.0f;
        cell.ratio = 4.0f;
        cell.slope = 0.75f;
        cell.kneeDb = 6.0f;
        cell.attackMs = 1.0f;
        cell.releaseMs = 120.0f;
        cell.makeupDb = 6.0f;
        cell.prepare (processingRate);
    }

    // Each section glides from its previous tuning to the prepared one, as after any retune.
    const auto tune = [this] (std::array<SVF, 2>& pair, SVF::Mode mode, float hz)
    {
        for (auto& f : pair)
        {
            f.prepare (processingRate);
            f.setMode (mode);
            f.setCutoffAndQ (juce::jmin (hz, maxCutoff()), kButterworthQ);
        }
    };
    tune (dampFilters, SVF::Mode::Lowpass, kDampStartHz);
    tune (crunchFilters, SVF::Mode::Highpass, kCrunchHz);
    tune (boomFilters, SVF::Mode::Lowpass, kBoomStartHz);
    tune (transientFilters, SVF::Mode::Highpass, kTransientHz);
    gainInputs.forget();
    dampInputs.forget();
    boomInputs.forget();

    for (size_t p = 0; p < 2; ++p)
    {
        fastEnv[p].setup (processingRate, 1.0f, 100.0f, EnvelopeFollower::Detector::Peak);
        slowEnv[p].setup (processingRate, 30.0f, 400.0f, EnvelopeFollower::Detector::Peak);
        driveEnv[p].setup (processingRate, 0.3f, 40.0f, EnvelopeFollower::Detector::Peak);
        dcBlockers[p].setup (processingRate, kDcCutoffHz);
    }

    reset();
}

void DrumBuss::reset()
{
    for (auto& cell : compressors)
        cell.reset();
    for (auto* pair : { &dampFilters, &crunchFilters, &boomFilters, &transientFilters })
        for (auto& f : *pair)
            f.reset();
    for (auto* pair : { &fastEnv, &slowEnv, &driveEnv })
        for (auto& env : *pair)
            env.reset();
    for (auto& blocker : dcBlockers)
        blocker.reset();
    if (oversampler != nullptr)
        oversampler->reset();
}

TROB_V4_AVX2_CLONES void DrumBuss::driveStage (Lanes& lanes, int n, const BlockConstants& c) noexcept
{
    // Both cells and followers run even on a mono stream: the right ones track a copy of the left input,
    // so they hold the level a doubled-mono stream would give them.
    for (size_t p = 0; p < 2; ++p)
        for (int i = 0; i < n; ++i)
            lanes.wet[p][i] = lanes.dry[p][i] * trimGain;

    if (compOn)
        for (int i = 0; i < n; ++i)
        {
            lanes.wet[0][i] = compressors[0].processSample (lanes.wet[0][i], lanes.wet[0][i]);
            lanes.wet[1][i] = compressors[1].processSample (lanes.wet[1][i], lanes.wet[1][i]);
        }

    const auto gain = c.driveGain;
    switch (distType)
    {
        case soft:
            for (auto* y : { lanes.wet[0], lanes.wet[1] })
                for (int i = 0; i < n; ++i)
                {
                    // Reaches 2/3 at |u| = 1, then steps to the clip level of 1.
                    const auto u = y[i] * gain;
                    y[i] = std::abs (u) <= 1.0f ? u - u * u * u / 3.0f : (u > 0.0f ? 1.0f : -1.0f);
                }
            break;
        case medium:
            if (distortionMode == softClip)
            {
                for (auto* y : { lanes.wet[0], lanes.wet[1] })
                    for (int i = 0; i < n; ++i)
                        y[i] = fastTanh (y[i] * gain) * kSoftClipScale;
                break;
            }
            // The followers' recursion first, both lanes together; the knee itself needs no earlier sample.
            for (int i = 0; i < n; ++i)
            {
                lanes.level[0][i] = driveEnv[0].process (lanes.wet[0][i] * gain);
                lanes.level[1][i] = driveEnv[1].process (lanes.wet[1][i] * gain);
            }
            for (size_t p = 0; p < 2; ++p)
            {
                auto* y = lanes.wet[p];
                const auto* level = lanes.level[p];
                for (int i = 0; i < n; ++i)
                {
                    // Levels above 0.5 are bent through a tanh knee that approaches 1. Both arms are worked out
                    // and one picked by a bit select, so the loop vectorises.
                    const auto u = y[i] * gain;
                    const auto e = level[i];
                    y[i] = selectBits (e > 0.5f, u * (0.5f + 0.5f * fastTanh (2.0f * (e - 0.5f))) / e, u);
                }
            }
            break;
        case hard:
            for (auto* y : { lanes.wet[0], lanes.wet[1] })
                for (int i = 0; i < n; ++i)
                {
                    const auto u = 8.0f * y[i] * gain;
                    y[i] = (0.4f * fastTanh (u) + 0.6f * kTwoOverPi * std::atan (u)) * 1.19f;
                }
            break;
        default:
            break;
    }
}

void DrumBuss::toneStages (Lanes& lanes, int numPaths, int n, const BlockConstants& c) noexcept
{
    // Each stage runs over the whole chunk, both paths in one loop. Settled filters step inside the loops of
    // the recursions beside them; a gliding one takes its block path and the stage runs as separate loops.
    using Mode = SVF::Mode;

    if (fusedStages (lanes, numPaths, n, c))
        return;

    // The crunch filter runs on every sample so its state is current when crunch comes back. With no crunch
    // its output is not used and the damping filter takes the chain as it is: both pairs then run in one loop,
    // their four recursions overlapping.
    if (crunch == 0.0f && settledAs (crunchFilters, numPaths, Mode::Highpass)
        && settledAs (dampFilters, numPaths, Mode::Lowpass))
    {
        withPaths (numPaths, [&] (auto paths)
        {
            constexpr size_t count = decltype (paths)::value;
            SettledSection<Mode::Highpass> crunchHp[2] { SettledSection<Mode::Highpass> (crunchFilters[0]),
                                                         SettledSection<Mode::Highpass> (crunchFilters[1]) };
            SettledSection<Mode::Lowpass> damp[2] { SettledSection<Mode::Lowpass> (dampFilters[0]),
                                                    SettledSection<Mode::Lowpass> (dampFilters[1]) };
            for (int i = 0; i < n; ++i)
                for (size_t p = 0; p < count; ++p)
                {
                    const auto x = lanes.wet[p][i];
                    crunchHp[p].step (x);
                    lanes.wet[p][i] = damp[p].step (x + 0.0f); // as the fold of nothing, down to the sign of a zero
                }
            for (size_t p = 0; p < count; ++p)
            {
                crunchHp[p].storeTo (crunchFilters[p]);
                damp[p].storeTo (dampFilters[p]);
            }
        });
    }
    else
    {
        crunchAndDamp (lanes, numPaths, n, c);
    }

    transientStage (lanes, numPaths, n, c);

    // At boom 0 (and not auditioned) the band is added times nothing: y + 0 b is y + 0 down to the sign of a
    // zero, so the low-pass is skipped, its state cleared and any glide taken to its end. When boom comes back
    // it starts from rest at its tuning, and a low-pass from rest rises from zero, without a step.
    if (boom == 0.0f && ! boomAudition && ! silentBoomRuns.load (std::memory_order_relaxed))
    {
        for (auto& f : boomFilters)
        {
            f.reset();
            f.settle();
        }
        for (int i = 0; i < n; ++i)
            for (size_t p = 0; p < static_cast<size_t> (numPaths); ++p)
                lanes.wet[p][i] = dcBlockers[p].process (lanes.wet[p][i] + 0.0f);
        return;
    }

    // The boom band, its sum and the DC blocker in one loop, both paths: each needs only the sample before it
    // in the chain, so the three recursions overlap.
    if (settledAs (boomFilters, numPaths, Mode::Lowpass))
    {
        withPaths (numPaths, [&] (auto paths)
        {
            constexpr size_t count = decltype (paths)::value;
            SettledSection<Mode::Lowpass> boomLp[2] { SettledSection<Mode::Lowpass> (boomFilters[0]),
                                                      SettledSection<Mode::Lowpass> (boomFilters[1]) };
            const auto audition = boomAudition;
            for (int i = 0; i < n; ++i)
                for (size_t p = 0; p < count; ++p)
                {
                    const auto y = lanes.wet[p][i];
                    const auto b = boomLp[p].step (y);
                    lanes.wet[p][i] = dcBlockers[p].process (audition ? b : y + 4.0f * boom * b);
                }
            for (size_t p = 0; p < count; ++p)
                boomLp[p].storeTo (boomFilters[p]);
        });
        return;
    }

    boomAndDcStages (lanes, numPaths, n);
}

void DrumBuss::crunchAndDamp (Lanes& lanes, int numPaths, int n, const BlockConstants& c) noexcept
{
    lanes.filterIntoBand (crunchFilters, numPaths, n);
    for (size_t p = 0; p < static_cast<size_t> (numPaths); ++p)
    {
        auto* y = lanes.wet[p];
        const auto* hp = lanes.band[p];
        if (crunch != 0.0f)
            for (int i = 0; i < n; ++i)
                y[i] = y[i] + crunch * (std::sin (c.crunchK * hp[i]) - hp[i]);
        else
            for (int i = 0; i < n; ++i)
                y[i] = y[i] + 0.0f; // as the fold of nothing, down to the sign of a zero
    }
    runPair (dampFilters, numPaths, lanes.wet[0], lanes.wet[1], n);
}

TROB_V4_AVX2_CLONES void DrumBuss::transientStage (Lanes& lanes, int numPaths, int n, const BlockConstants& c) noexcept
{
    using Mode = SVF::Mode;
    if (c.transientsActive)
    {
        if (settledAs (transientFilters, numPaths, Mode::Highpass))
        {
            // The band and its two followers in one loop, so the filter's recursion overlaps theirs.
            withPaths (numPaths, [&] (auto paths)
            {
                constexpr size_t count = decltype (paths)::value;
                SettledSection<Mode::Highpass> hp[2] { SettledSection<Mode::Highpass> (transientFilters[0]),
                                                       SettledSection<Mode::Highpass> (transientFilters[1]) };
                for (int i = 0; i < n; ++i)
                    for (size_t p = 0; p < count; ++p)
                    {
                        const auto h = hp[p].step (lanes.wet[p][i]);
                        lanes.band[p][i] = h;
                        lanes.level[p][i] = fastEnv[p].process (h);
                        lanes.slowLevel[p][i] = slowEnv[p].process (h);
                    }
                for (size_t p = 0; p < count; ++p)
                    hp[p].storeTo (transientFilters[p]);
            });
        }
        else
        {
            lanes.filterIntoBand (transientFilters, numPaths, n);
            for (int i = 0; i < n; ++i)
                for (size_t p = 0; p < static_cast<size_t> (numPaths); ++p)
                {
                    lanes.level[p][i] = fastEnv[p].process (lanes.band[p][i]);
                    lanes.slowLevel[p][i] = slowEnv[p].process (lanes.band[p][i]);
                }
        }
        transientGain (lanes, numPaths, n, c);
    }
}

TROB_AVX2_CLONES void DrumBuss::transientGain (Lanes& lanes, int numPaths, int n, const BlockConstants& c) noexcept
{
    for (size_t p = 0; p < static_cast<size_t> (numPaths); ++p)
        applyTransientGain (lanes.wet[p], lanes.band[p], lanes.level[p], lanes.slowLevel[p], n, c.tBoost, c.tCut);
}

// With no crunch and no boom on a stereo pair, the stages after the drive run as one loop, each stage a sample
// behind the one before it: the crunch and damping sections take sample i, four lanes of one vector, while the
// transient band and its followers (or, with the transients at rest, the DC blocker) take sample i - 1. Their
// recursions then overlap instead of each stage waiting for the one before it to finish the chunk. Every lane
// does the arithmetic of the stage loops, so the output is theirs bit for bit. Returns false where it does not run.
TROB_V4_AVX2_CLONES bool DrumBuss::fusedStages (Lanes& lanes, int numPaths, int n, const BlockConstants& c) noexcept
{
#if TROB_DRUMBUSS_LANES
    using Mode = SVF::Mode;
    const bool boomSilent = boom == 0.0f && ! boomAudition && ! silentBoomRuns.load (std::memory_order_relaxed);
    if (numPaths != 2 || n < 1 || ! boomSilent || crunch != 0.0f || stagesApart.load (std::memory_order_relaxed)
        || ! settledAs (crunchFilters, 2, Mode::Highpass) || ! settledAs (dampFilters, 2, Mode::Lowpass))
        return false;
    const bool transient = c.transientsActive;
    if (transient)
    {
        if (! settledAs (transientFilters, 2, Mode::Highpass))
            return false;
        for (const auto* pair : { &fastEnv, &slowEnv })
            for (const auto& env : *pair)
                if (env.detector != EnvelopeFollower::Detector::Peak)
                    return false;
    }

    // As the stage loops leave it at boom 0.
    for (auto& f : boomFilters)
    {
        f.reset();
        f.settle();
    }

    // Crunch high-pass left and right (its output unused with no crunch, its state kept), damping low-pass left
    // and right; the damping takes the chain as the fold of nothing leaves it, down to the sign of a zero.
    SectionLanes tone;
    tone.load (0, crunchFilters[0]);
    tone.load (1, crunchFilters[1]);
    tone.load (2, dampFilters[0]);
    tone.load (3, dampFilters[1]);
    const auto toneStep = [&tone, &lanes] (int i) noexcept
    {
        const float left = lanes.wet[0][i], right = lanes.wet[1][i];
        return tone.step (Lane4 { left, right, left + 0.0f, right + 0.0f }).low;
    };

    if (transient)
    {
        SectionLanes hp; // left, right, then two lanes at rest
        hp.load (0, transientFilters[0]);
        hp.load (1, transientFilters[1]);
        FollowerLanes followers; // fast left, fast right, slow left, slow right
        followers.load (0, fastEnv[0]);
        followers.load (1, fastEnv[1]);
        followers.load (2, slowEnv[0]);
        followers.load (3, slowEnv[1]);
        const auto transientStep = [&hp, &followers, &lanes] (Lane4 damped, int i) noexcept
        {
            lanes.wet[0][i] = damped[2];
            lanes.wet[1][i] = damped[3];
            const Lane4 x { damped[2], damped[3], 0.0f, 0.0f };
            const auto s = hp.step (x);
            const Lane4 h = x - hp.k * s.band - s.low;
            const Lane4 level = followers.step (Lane4 { h[0], h[1], h[0], h[1] });
            lanes.band[0][i] = h[0];
            lanes.band[1][i] = h[1];
            lanes.level[0][i] = level[0];
            lanes.level[1][i] = level[1];
            lanes.slowLevel[0][i] = level[2];
            lanes.slowLevel[1][i] = level[3];
        };

        runOneApart (n, toneStep, transientStep);

        for (size_t p = 0; p < 2; ++p)
        {
            hp.store (p, transientFilters[p]);
            followers.store (p, fastEnv[p]);
            followers.store (p + 2, slowEnv[p]);
        }
        // The gain, then the DC blockers, in groups of samples: the gain of the next group is worked out before
        // the blockers take this one, so its long chain (a division, a polynomial) runs beside their recursion.
        constexpr int group = 16;
        const auto gainGroup = [&lanes, &c, n] (int start) noexcept
        {
            const auto count = juce::jmin (group, n - start);
            for (size_t p = 0; p < 2; ++p)
                applyTransientGain (lanes.wet[p] + start, lanes.band[p] + start, lanes.level[p] + start,
                                    lanes.slowLevel[p] + start, count, c.tBoost, c.tCut);
        };
        DCBlocker dc[2] { dcBlockers[0], dcBlockers[1] };
        gainGroup (0);
        for (int start = 0; start < n; start += group)
        {
            if (start + group < n)
                gainGroup (start + group);
            const auto end = juce::jmin (start + group, n);
            for (int i = start; i < end; ++i)
                for (size_t p = 0; p < 2; ++p)
                    lanes.wet[p][i] = dc[p].process (lanes.wet[p][i] + 0.0f);
        }
        dcBlockers = { dc[0], dc[1] };
    }
    else
    {
        DCBlocker dc[2] { dcBlockers[0], dcBlockers[1] };
        const auto dcStep = [&dc, &lanes] (Lane4 damped, int i) noexcept
        {
            lanes.wet[0][i] = dc[0].process (damped[2] + 0.0f);
            lanes.wet[1][i] = dc[1].process (damped[3] + 0.0f);
        };
        runOneApart (n, toneStep, dcStep);
        dcBlockers = { dc[0], dc[1] };
    }

    tone.store (0, crunchFilters[0]);
    tone.store (1, crunchFilters[1]);
    tone.store (2, dampFilters[0]);
    tone.store (3, dampFilters[1]);
    return true;
#else
    juce::ignoreUnused (lanes, numPaths, n, c);
    return false;
#endif
}

void DrumBuss::boomAndDcStages (Lanes& lanes, int numPaths, int n) noexcept
{
    lanes.filterIntoBand (boomFilters, numPaths, n);
    for (size_t p = 0; p < static_cast<size_t> (numPaths); ++p)
    {
        auto* y = lanes.wet[p];
        const auto* b = lanes.band[p];
        if (boomAudition)
            std::copy (b, b + n, y);
        else
            for (int i = 0; i < n; ++i)
                y[i] = y[i] + 4.0f * boom * b[i];
    }

    for (int i = 0; i < n; ++i)
        for (size_t p = 0; p < static_cast<size_t> (numPaths); ++p)
            lanes.wet[p][i] = dcBlockers[p].process (lanes.wet[p][i]);
}

void DrumBuss::process (juce::AudioBuffer<float>& buffer)
{
    pullBlock();

    // The oversampler holds at most maxBlockSize samples.
    processInSlices (buffer, maxBlockSize, [this] (juce::dsp::AudioBlock<float> slice) { processSlice (slice); });
}

void DrumBuss::processSlice (juce::dsp::AudioBlock<float> block) noexcept
{
    const BlockConstants c { driveGainFor (drive, distortionMode), 1.0f + 3.0f * crunch, 12.0f * transients,
                             8.0f * std::abs (transients), std::abs (transients) > 0.0001f };

    auto work = block;
    juce::dsp::AudioBlock<float> osChannels;
    if (oversampler != nullptr)
    {
        // Only the two paths go through the oversampler; further channels are left as they came.
        osChannels = block.getSubsetChannelBlock (
            0, static_cast<size_t> (juce::jmin (static_cast<int> (block.getNumChannels()), oversamplerChannels, 2)));
        work = oversampler->processSamplesUp (osChannels);
    }

    auto* left = work.getChannelPointer (0);
    auto* right = block.getNumChannels() >= 2 && work.getNumChannels() >= 2 ? work.getChannelPointer (1) : nullptr;
    const auto numPaths = right != nullptr ? 2 : 1;
    const auto n = static_cast<int> (work.getNumSamples());

    Lanes lanes;
    for (int start = 0; start < n; start += kChunk)
    {
        const auto count = juce::jmin (kChunk, n - start);
        std::copy (left + start, left + start + count, lanes.dry[0]);
        const auto* secondInput = right != nullptr ? right + start : left + start;
        std::copy (secondInput, secondInput + count, lanes.dry[1]);

        driveStage (lanes, count, c);
        toneStages (lanes, numPaths, count, c);

        const auto dryShare = 1.0f - dryWet;
        for (size_t p = 0; p < static_cast<size_t> (numPaths); ++p)
        {
            auto* out = p == 0 ? left + start : right + start;
            for (int i = 0; i < count; ++i)
                out[i] = lanes.dry[p][i] * dryShare + lanes.wet[p][i] * outputGain * dryWet;
        }
    }

    if (oversampler != nullptr)
        oversampler->processSamplesDown (osChannels);
}
} // namespace cvn::dsp
