// The overdrive's parameter table, block read and the chain, run stage by stage
// over short chunks.
#include "dsp/Overdrive.h"

#include "dsp/ModuleTable.h"

#include "dsp/CpuDispatch.h"
#include "dsp/FastMath.h"
#include "dsp/FollowerLanes.h"
#include "dsp/ParamTable.h"

namespace cvn::dsp
{
namespace
{
using Kind = ParamMeta::Kind;
using Skew = ParamMeta::Skew;

// The last column is what an unbound instance uses; it differs from the tree default for drive and dry/wet.
const std::array<ParamRow, Overdrive::numParams> kParams { {
    { "bpFreq", "Bandpass Freq", "Freq", Kind::Continuous, 60.0f, 18000.0f, 0.1f, 0.4f, 1250.0f, "Hz", "Bandpass", Skew::Logarithmic, 1250.0f, nullptr },
    { "bpBw", "Bandpass Width", "Width", Kind::Continuous, 0.5f, 9.0f, 0.01f, 1.0f, 6.5f, "", "Bandpass", Skew::Linear, 6.5f, nullptr },
    { "drive", "Drive", nullptr, Kind::Continuous, 0.0f, 100.0f, 0.1f, 1.0f, 50.0f, "%", "Drive", Skew::Linear, 30.0f, nullptr },
    { "tone", "Tone", nullptr, Kind::Continuous, 0.0f, 100.0f, 0.1f, 1.0f, 50.0f, "%", "Drive", Skew::Linear, 50.0f, nullptr },
    { "dynamics", "Dynamics", nullptr, Kind::Continuous, 0.0f, 100.0f, 0.1f, 1.0f, 50.0f, "%", "Drive", Skew::Linear, 50.0f, nullptr },
    { "dryWet", "Dry/Wet", nullptr, Kind::Continuous, 0.0f, 100.0f, 0.1f, 1.0f, 50.0f, "%", "Output", Skew::Linear, 100.0f, nullptr },
} };

constexpr float kLowShelfHz = 250.0f;
constexpr float kHighShelfHz = 1500.0f;
constexpr float kShelfQ = 0.7071f;
constexpr float kMaxTiltDb = 6.0f;
constexpr float kMaxDriveGain = 13.0f;
constexpr float kAttackMs = 1.0f;
constexpr float kReleaseMs = 50.0f;
constexpr double kRampSeconds = 0.02;
// Samples per stage pass of the chain.
constexpr int kChunk = 64;

// A settled band-pass pair, the two paths in lanes 0 and 1 of one vector: each lane takes the filter's own step,
// plain or doubled (svfdetail::integrateDoubled) as SVF::processBlock2 takes it here, so it gives what that gives.
template <bool Doubled>
struct BandPassLanes : svfdetail::SettledLanes<Lane4>
{
    explicit BandPassLanes (const std::array<SVF, 2>& pair) noexcept
    {
        for (size_t lane = 0; lane < 2; ++lane)
        {
            load (lane, pair[lane], Doubled ? 2.0f : 1.0f);
            if constexpr (Doubled)
                k[lane] = svfdetail::doubledBandWeight<SVF::Mode::BandpassNormalized> (pair[lane].k);
        }
    }

    void storeTo (std::array<SVF, 2>& pair) const noexcept
    {
        for (size_t lane = 0; lane < 2; ++lane)
            store (lane, pair[lane]);
    }

    __attribute__ ((always_inline)) Lane4 step (Lane4 x) noexcept
    {
        constexpr auto mode = SVF::Mode::BandpassNormalized;
        if constexpr (Doubled)
            return svfdetail::outputOfDoubled<mode> (x, svfdetail::integrateDoubled (x, ic1, ic2, a1, a2, a3), k,
                                                     Lane4 {}, Lane4 {}, Lane4 {}, Lane4 {});
        else
            return svfdetail::outputOf<mode> (x, svfdetail::integrate (x, ic1, ic2, a1, a2, a3), k, Lane4 {}, Lane4 {},
                                              Lane4 {}, Lane4 {});
    }
};

// Both paths' band-pass filters settled, so BandPassLanes may step them.
bool settledBandPass (const std::array<SVF, 2>& pair) noexcept
{
    for (const auto& f : pair)
        if (f.isSmoothing() || f.mode != SVF::Mode::BandpassNormalized)
            return false;
    return true;
}

// The band-pass pair on one chunk (in place) and the peak followers on the chunk before it (levels out), in one
// loop over the shorter: the two recursions do not wait on each other, so their latencies overlap. The caller
// follows the rest of the earlier chunk.
template <bool Doubled>
__attribute__ ((always_inline)) inline void
    bandPassBesideFollowers (std::array<SVF, 2>& bandPass, float (&paths)[2][kChunk], int count,
                             std::array<EnvelopeFollower, 2>& envelope, const float (&followed)[2][kChunk],
                             float (&level)[2][kChunk], int followedCount) noexcept
{
    BandPassLanes<Doubled> filter (bandPass);
    FollowerLanes followers;
    for (size_t lane = 0; lane < 2; ++lane)
        followers.load (lane, envelope[lane]);
    const int both = juce::jmin (count, followedCount);
    for (int i = 0; i < both; ++i)
    {
        const Lane4 y = filter.step (Lane4 { paths[0][i], paths[1][i], 0.0f, 0.0f });
        paths[0][i] = y[0];
        paths[1][i] = y[1];
        const Lane4 e = followers.step (Lane4 { followed[0][i], followed[1][i], 0.0f, 0.0f });
        level[0][i] = e[0];
        level[1][i] = e[1];
    }
    for (int i = both; i < count; ++i)
    {
        const Lane4 y = filter.step (Lane4 { paths[0][i], paths[1][i], 0.0f, 0.0f });
        paths[0][i] = y[0];
        paths[1][i] = y[1];
    }
    filter.storeTo (bandPass);
    for (size_t lane = 0; lane < 2; ++lane)
        followers.store (lane, envelope[lane]);
}
} // namespace

Overdrive::~Overdrive() = default;

template <>
struct ModuleTable<Overdrive>
{
    static constexpr const auto& rows = kParams;
    static constexpr EffectTag tag { 7, "Overdrive", "overdrive" };
};
template struct TableModule<Overdrive>;

void Overdrive::pullBlock()
{
    const auto raw = [this] (Param p) { return readParam (handles[p], kParams[p].unboundValue); };

    // Each retune and power below runs only when its controls moved: on the values it last took, a retune
    // leaves the filters as they are and a power gives the value already held.
    const auto freqRaw = raw (bpFreq), bandwidthRaw = raw (bpBw);
    if (bandInputs.changed ({ freqRaw, bandwidthRaw }))
    {
        // Q of a band N octaves wide.
        const auto freq = juce::jmin (freqRaw, topCutoffHz (internalRate));
        const auto octaves = juce::jlimit (0.1f, 9.0f, bandwidthRaw);
        const auto span = std::pow (2.0f, octaves);
        const auto q = std::sqrt (span) / juce::jmax (span - 1.0f, 0.001f);
        for (auto& f : bandPass)
            f.setCutoffAndQ (freq, q);
    }

    const auto driveRaw = raw (driveParam), dynamicsRaw = raw (dynamics);
    if (driveInputs.changed ({ driveRaw, dynamicsRaw }))
    {
        driveAmount = juce::jlimit (0.0f, 1.0f, 0.01f * driveRaw);
        dynamicsAmount = juce::jlimit (0.0f, 1.0f, 0.01f * dynamicsRaw);
        driveGain = std::pow (kMaxDriveGain, driveAmount);

        // The compressor tightens as the drive rises and loosens as "dynamics" rises.
        const auto v = driveAmount * (1.0f - dynamicsAmount);
        ratio = 1.0f + 4.0f * v;
        threshold = std::pow (10.0f, (-6.0f - 12.0f * v) / 20.0f);
        makeupGain = std::pow (10.0f, 5.0f * v / 20.0f);
    }

    const auto toneRaw = raw (tone);
    if (toneInputs.changed ({ toneRaw }))
    {
        const auto t = 0.01f * toneRaw;
        const auto tiltDb = t >= 0.0f ? (juce::jmin (t, 1.0f) - 0.5f) * 2.0f * kMaxTiltDb : -kMaxTiltDb;
        for (auto& stage : toneStage)
        {
            stage.lowShelf.setCutoffAndQ (kLowShelfHz, kShelfQ);
            stage.highShelf.setCutoffAndQ (kHighShelfHz, kShelfQ);
        }
        for (auto& stage : toneStage)
        {
            stage.lowShelf.setGainDb (-tiltDb);
            stage.highShelf.setGainDb (tiltDb);
        }
    }

    setRampTarget (makeupRamp, makeupGain);
    setRampTarget (mixRamp, juce::jlimit (0.0f, 1.0f, 0.01f * raw (dryWet)));
}

void Overdrive::prepare (const ProcessSpec& spec)
{
    sampleRate = rateOr (spec.sampleRate, 44100.0);
    maxBlockSize = blockSizeOr1024 (spec.maximumBlockSize);

    oversamplerChannels = prepareOversampler (oversampler, oversample2x ? 1 : 0, spec.numChannels, maxBlockSize);

    internalRate = oversampler != nullptr ? 2.0 * sampleRate : sampleRate;
    bandInputs.forget();
    driveInputs.forget();
    toneInputs.forget();

    for (size_t ch = 0; ch < 2; ++ch)
    {
        bandPass[ch].prepare (internalRate);
        toneStage[ch].lowShelf.prepare (internalRate);
        toneStage[ch].highShelf.prepare (internalRate);
    }
    for (size_t ch = 0; ch < 2; ++ch)
    {
        bandPass[ch].setMode (SVF::Mode::BandpassNormalized);
        toneStage[ch].lowShelf.setMode (SVF::Mode::LowShelf);
        toneStage[ch].highShelf.setMode (SVF::Mode::HighShelf);
    }

    for (auto& env : envelope)
        env.setup (internalRate, kAttackMs, kReleaseMs, EnvelopeFollower::Detector::Peak);

    prepareRamp (mixRamp, internalRate, kRampSeconds);
    prepareRamp (makeupRamp, internalRate, kRampSeconds);

    reset();
}

void Overdrive::reset()
{
    for (size_t ch = 0; ch < 2; ++ch)
    {
        bandPass[ch].reset();
        toneStage[ch].lowShelf.reset();
        toneStage[ch].highShelf.reset();
        envelope[ch].reset();
    }
    if (oversampler != nullptr)
        oversampler->reset();
}

void Overdrive::process (juce::AudioBuffer<float>& buffer)
{
    pullBlock();

    // The oversampler holds at most maxBlockSize samples.
    processInSlices (buffer, maxBlockSize, [this] (juce::dsp::AudioBlock<float> slice) { processSlice (slice); });
}

TROB_V4_AVX2_CLONES void Overdrive::processSlice (juce::dsp::AudioBlock<float> block) noexcept
{
    auto work = block;
    juce::dsp::AudioBlock<float> osChannels;
    if (oversampler != nullptr)
    {
        // Only the two paths go through the oversampler; further channels are left as they came.
        osChannels = block.getSubsetChannelBlock (
            0, static_cast<size_t> (juce::jmin (static_cast<int> (block.getNumChannels()), oversamplerChannels, 2)));
        work = oversampler->processSamplesUp (osChannels);
    }

    const auto numPaths = block.getNumChannels() >= 2 && work.getNumChannels() >= 2 ? 2 : 1;
    float* data[2] = { work.getChannelPointer (0), numPaths == 2 ? work.getChannelPointer (1) : nullptr };
    const auto n = static_cast<int> (work.getNumSamples());
    const auto gain = driveGain;
    const auto thresh = threshold;
    const auto exponent = 1.0f - 1.0f / ratio;
    SVF* lowShelves[2] { &toneStage[0].lowShelf, &toneStage[1].lowShelf };
    SVF* highShelves[2] { &toneStage[0].highShelf, &toneStage[1].highShelf };

    // Stage by stage over short chunks: the filters run as whole-chunk loops (settled ones fused, both paths
    // together), the drive curve between them needs no earlier sample and vectorises, the followers of both
    // paths run as lanes of one vector, and only the compressor's power stays per sample, on the samples it
    // acts on. The followers and the output of a chunk run one chunk late: a settled stereo band-pass then
    // filters the next chunk in the same loop as they follow this one, and the two recursions overlap.
    const bool peakFollowers = envelope[0].detector == EnvelopeFollower::Detector::Peak
                            && envelope[1].detector == EnvelopeFollower::Detector::Peak;
    const bool doubledStep = svfdetail::pairsRunDoubled();
    float wet[2][2][kChunk], level[2][kChunk], divisor[2][kChunk], mix[2][kChunk], makeup[2][kChunk];

    // The followers of one chunk's paths, from sample `from` on.
    const auto follow = [&] (int slot, int from, int count)
    {
        if (peakFollowers)
        {
            // The paths as lanes 0 and 1; a mono stream's second lane follows a copy and is not kept.
            FollowerLanes followers;
            for (size_t ch = 0; ch < static_cast<size_t> (numPaths); ++ch)
                followers.load (ch, envelope[ch]);
            const float* right = wet[slot][numPaths - 1];
            for (int i = from; i < count; ++i)
            {
                const Lane4 e = followers.step (Lane4 { wet[slot][0][i], right[i], 0.0f, 0.0f });
                level[0][i] = e[0];
                level[1][i] = e[1];
            }
            for (size_t ch = 0; ch < static_cast<size_t> (numPaths); ++ch)
                followers.store (ch, envelope[ch]);
        }
        else
        {
            for (size_t ch = 0; ch < static_cast<size_t> (numPaths); ++ch)
                for (int i = from; i < count; ++i)
                    level[ch][i] = envelope[ch].process (wet[slot][ch][i]);
        }
    };

    // The compressor and the mix of one chunk whose followers have run.
    const auto finish = [&] (int slot, int start, int count)
    {
        // Under the threshold a sample is divided by 1, which leaves it exactly as it is.
        for (size_t ch = 0; ch < static_cast<size_t> (numPaths); ++ch)
            for (int i = 0; i < count; ++i)
            {
                const auto e = level[ch][i];
                divisor[ch][i] = e > thresh ? juce::jmax (1.0f, std::pow (e / thresh, exponent)) : 1.0f;
            }

        for (size_t ch = 0; ch < static_cast<size_t> (numPaths); ++ch)
        {
            auto* out = data[ch] + start;
            const auto* m = mix[slot];
            const auto* up = makeup[slot];
            for (int i = 0; i < count; ++i)
                out[i] = out[i] * (1.0f - m[i]) + m[i] * (up[i] * (wet[slot][ch][i] / divisor[ch][i]));
        }
    };

    // The chunk whose followers and output are still to run.
    int late = -1, lateStart = 0, lateCount = 0;
    for (int start = 0, slot = 0; start < n; start += kChunk, slot ^= 1)
    {
        const auto count = juce::jmin (kChunk, n - start);
        for (size_t ch = 0; ch < static_cast<size_t> (numPaths); ++ch)
            std::copy (data[ch] + start, data[ch] + start + count, wet[slot][ch]);

        if (late >= 0 && numPaths == 2 && peakFollowers && settledBandPass (bandPass))
        {
            if (doubledStep)
                bandPassBesideFollowers<true> (bandPass, wet[slot], count, envelope, wet[late], level, lateCount);
            else
                bandPassBesideFollowers<false> (bandPass, wet[slot], count, envelope, wet[late], level, lateCount);
            follow (late, juce::jmin (count, lateCount), lateCount);
        }
        else
        {
            if (late >= 0)
                follow (late, 0, lateCount);
            if (numPaths == 2)
                SVF::processBlock2 (bandPass[0], bandPass[1], wet[slot][0], wet[slot][1], count);
            else
                bandPass[0].processBlock (wet[slot][0], count);
        }
        if (late >= 0)
            finish (late, lateStart, lateCount);

        for (size_t ch = 0; ch < static_cast<size_t> (numPaths); ++ch)
            for (int i = 0; i < count; ++i)
                wet[slot][ch][i] = fastTanh (gain * wet[slot][ch][i]);

        if (numPaths == 2)
        {
            SVF* sections[2][2] { { lowShelves[0], highShelves[0] }, { lowShelves[1], highShelves[1] } };
            SVF::processSeries2 (sections[0], sections[1], 2, wet[slot][0], wet[slot][1], count);
        }
        else
        {
            SVF* sections[2] { lowShelves[0], highShelves[0] };
            SVF::processSeries (sections, 2, wet[slot][0], count);
        }

        fillFromRamp (mixRamp, mix[slot], count);
        fillFromRamp (makeupRamp, makeup[slot], count);
        late = slot;
        lateStart = start;
        lateCount = count;
    }

    if (late >= 0)
    {
        follow (late, 0, lateCount);
        finish (late, lateStart, lateCount);
    }

    if (oversampler != nullptr)
        oversampler->processSamplesDown (osChannels);
}
} // namespace cvn::dsp
