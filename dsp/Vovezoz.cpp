// Erosion: per-sample carrier and noise modulation of a 0.16 ms delay, the
// per-block (or owner-supplied per-sample) amount curve and the stereo
// spread of the right channel's modulation.
#include "dsp/Vovezoz.h"

#include "dsp/ModuleTable.h"

#include "dsp/CpuDispatch.h"
#include "dsp/FastMath.h"
#include "dsp/ParamTable.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace cvn::dsp
{
namespace
{
using Kind = ParamMeta::Kind;
using Skew = ParamMeta::Skew;

const std::array<ParamRow, Vovezoz::numParams> kParams { {
    { "freq", "Frequency", "Freq", Kind::Continuous, 1.0f, 20000.0f, 0.1f, 0.3f, 500.0f, "Hz", "Carrier", Skew::Logarithmic, 1000.0f, nullptr },
    ParamRow { "amount", "Amount", nullptr, Kind::Continuous, 0.0f, 200.0f, 0.1f, 1.0f, 20.0f, "%", "Carrier", Skew::Linear, 0.0f, nullptr }
        .describedRange (0.0f, 100.0f),
    ParamRow { "filterWidth", "Filter Width", "Width", Kind::Continuous, 0.0f, 2.5f, 0.001f, 1.0f, 1.0f, "", "Display", Skew::Linear, 1.0f, nullptr }
        .describedRange (0.0f, 2.0f),
    { "noiseBlend", "Noise Blend", nullptr, Kind::Continuous, 0.0f, 100.0f, 0.1f, 1.0f, 50.0f, "%", "Carrier", Skew::Linear, 0.0f, nullptr },
    { "stereoWidth", "Stereo Width", "Stereo", Kind::Continuous, 0.0f, 100.0f, 0.1f, 1.0f, 25.0f, "%", "Display", Skew::Linear, 100.0f, nullptr },
    { "amDepth", "AM Depth", nullptr, Kind::Continuous, 0.0f, 100.0f, 0.1f, 1.0f, 0.0f, "%", "Carrier", Skew::Linear, 0.0f, nullptr },
} };

// The description lists the carrier before the display and leaves the AM depth out.
constexpr std::array<size_t, 5> kDescribed { Vovezoz::freqParam, Vovezoz::noiseBlendParam, Vovezoz::amountParam,
                                             Vovezoz::filterWidthParam, Vovezoz::stereoWidthParam };

constexpr double kNominalDelaySeconds = 0.00016;
constexpr double kRingSeconds = 0.00032;      // twice the nominal delay, room for the sweep
constexpr float kMaxDepth = 2.0f;
constexpr float kMaxAmount = 200.0f;
constexpr float kNoiseGainKneeHz = 500.0f;    // noise gain is 1 up to here, then falls as 1/sqrt(F)
constexpr float kNoiseGainFloorHz = 50.0f;
constexpr float kNoiseBandQ = 1.252f;
constexpr float kNoiseBandQExponent = 0.645f;
constexpr float kMinFilterWidth = 0.05f;
constexpr float kSaturatedWidth = 1.95f;      // filter widths from here up saturate the noise
constexpr float kNoiseLift = 10.82f;
constexpr float kNoiseScale = 0.09242144f;    // kNoiseLift * kNoiseScale is 1
constexpr float kSaturationDrive = 3.0f;
constexpr double kMaxNoiseBandFraction = 0.49; // of the sample rate, keeps the band-pass below Nyquist
constexpr double kRightCarrierPhase = 0.5;    // antiphase
constexpr int kPassLength = 64;               // samples per pass
constexpr int kDrawRun = 32;                  // samples of noise drawn beside each run of the muted carriers' steps

float maxNoiseBandHz (double sampleRate) noexcept
{
    return static_cast<float> (kMaxNoiseBandFraction * sampleRate);
}

// An integer hash with full avalanche (the "lowbias32" mixer): consecutive
// counters give unrelated words.
inline __attribute__ ((always_inline)) juce::uint32 hashWord (juce::uint32 x) noexcept
{
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

// Natural log of a positive normal float: exponent and mantissa split by
// their bits, the mantissa brought into [sqrt(1/2), sqrt(2)) and its log by
// the atanh series to the 11th power. Within 2e-6 absolute; branch-free.
inline __attribute__ ((always_inline)) float logPositive (float u) noexcept
{
    juce::int32 bits;
    std::memcpy (&bits, &u, sizeof (bits));
    juce::int32 exponent = (bits >> 23) - 127;
    juce::int32 mantissaBits = (bits & 0x007FFFFF) | 0x3F800000; // the mantissa as a float in [1, 2)
    const juce::int32 aboveRootTwo = mantissaBits > 0x3FB504F3 ? 1 : 0;
    mantissaBits -= aboveRootTwo << 23; // halved
    exponent += aboveRootTwo;
    float m;
    std::memcpy (&m, &mantissaBits, sizeof (m));

    const float s = (m - 1.0f) / (m + 1.0f);
    const float s2 = s * s;
    float series = 1.0f / 11.0f;
    series = series * s2 + 1.0f / 9.0f;
    series = series * s2 + 1.0f / 7.0f;
    series = series * s2 + 1.0f / 5.0f;
    series = series * s2 + 1.0f / 3.0f;
    series = series * s2 + 1.0f;
    return static_cast<float> (exponent) * 0.693147181f + 2.0f * s * series;
}

constexpr float kTwoToMinus24 = 5.96046448e-08f;
constexpr float kHalfPi = 1.57079633f;

// The depth and its mix gains for each sample of a pass: the block's own, or
// an owner's curve, whose power is taken again only where its value moves
// (a pinned envelope, a steady owner keep theirs, from block to block too:
// `held` is the curve's last value and its depth, kept by the unit).
struct Depths
{
    Depths (float blockDepth, float blend, Vovezoz::HeldDepth& heldToUse) noexcept : noiseBlend (blend), held (heldToUse)
    {
        set (blockDepth);
    }

    void set (float newDepth) noexcept
    {
        wet = juce::jmin (newDepth, 1.0f);
        dry = 1.0f - wet;
        carrierDepth = newDepth * (1.0f - noiseBlend);
        noiseDepth = newDepth * noiseBlend;
    }

    void fill (const float* amounts, float* wetAt, float* dryAt, float* carrierDepthAt, float* noiseDepthAt,
               int n) noexcept
    {
        if (amounts == nullptr)
        {
            std::fill (wetAt, wetAt + n, wet);
            std::fill (dryAt, dryAt + n, dry);
            std::fill (carrierDepthAt, carrierDepthAt + n, carrierDepth);
            std::fill (noiseDepthAt, noiseDepthAt + n, noiseDepth);
            return;
        }
        if (! curveTaken && n > 0 && amounts[0] == held.amount)
            set (held.depth);
        curveTaken = true;
        for (int i = 0; i < n; ++i)
        {
            if (! (amounts[i] == held.amount))
            {
                held.amount = amounts[i];
                held.depth = Vovezoz::amountToDepth (juce::jlimit (0.0f, kMaxAmount, amounts[i]));
                set (held.depth);
            }
            wetAt[i] = wet;
            dryAt[i] = dry;
            carrierDepthAt[i] = carrierDepth;
            noiseDepthAt[i] = noiseDepth;
        }
    }

    float noiseBlend, wet = 0.0f, dry = 1.0f, carrierDepth = 0.0f, noiseDepth = 0.0f;
    Vovezoz::HeldDepth& held;
    bool curveTaken = false; // whether the gains follow the curve yet in this block
};

// One channel's line over a pass of n samples: each sample written, then
// read at its delay, as LinearDelayLine::write and read do it one sample at a
// time. The ring's samples, oldest first, and then the pass go into one row,
// so the whole pass is written before any read and no read waits on the
// write before it. Each read's position is still taken from the ring's own
// write index (its rounding depends on it); its two points come from the row.
TROB_AVX2_CLONES void readPass (LinearDelayLine& line, float* row, const float* x, const float* delays, float* out,
                                int n) noexcept
{
    const juce::int32 mask = line.mask, size = mask + 1, firstWrite = line.writeIndex;
    float* ring = line.buffer.data();
    std::copy (ring + firstWrite, ring + size, row);
    std::copy (ring, ring + firstWrite, row + (size - firstWrite));
    std::copy (x, x + n, row + size);

    juce::int32 at[kPassLength], atNext[kPassLength];
    float frac[kPassLength];
    const float maxDelay = line.maxDelay;
    for (int i = 0; i < n; ++i)
    {
        const float d = juce::jlimit (0.0f, maxDelay, delays[i]);
        const juce::int32 newest = ((firstWrite + i + 1) & mask) - 1; // the slot just written, as read() sees it
        const float p = static_cast<float> (newest) - d;
        // floor() as a truncation stepped down below zero: exact here, and vectorisable.
        const auto truncated = static_cast<juce::int32> (p);
        const juce::int32 slot = truncated - (static_cast<float> (truncated) > p ? 1 : 0);
        frac[i] = p - static_cast<float> (slot);
        // A slot holds the sample written (newest - slot) & mask samples before this one.
        at[i] = size + i - ((newest - slot) & mask);
        atNext[i] = size + i - ((newest - slot - 1) & mask);
    }
    for (int i = 0; i < n; ++i)
        out[i] = (1.0f - frac[i]) * row[at[i]] + frac[i] * row[atNext[i]];

    // The ring keeps the newest samples, each in its slot.
    const juce::int32 oldest = (firstWrite + n) & mask;
    std::copy (row + n, row + n + (size - oldest), ring + oldest);
    std::copy (row + n + (size - oldest), row + n + size, ring);
    line.writeIndex = oldest;
}
// n steps of up to four carriers' phases as advance() takes them, the lanes of one vector: the wrap as a
// select (both sides are worked out, so the recursion is an add, a subtract and a blend, without a branch
// that fails at every wrap). The carriers are sines, whose waveform reads the phase alone: the random draws
// advance() makes at a wrap feed only the held and wandering shapes, so a muted run leaves them out.
TROB_AVX2_CLONES void stepPhases (double (&phases)[4], const double (&increments)[4], int n) noexcept
{
    using Lanes = double __attribute__ ((vector_size (32)));
    Lanes p { phases[0], phases[1], phases[2], phases[3] };
    const Lanes increment { increments[0], increments[1], increments[2], increments[3] };
    for (int i = 0; i < n; ++i)
    {
        const Lanes next = p + increment;
        p = next >= 1.0 ? next - 1.0 : next;
    }
    for (int lane = 0; lane < 4; ++lane)
        phases[lane] = p[lane];
}

// n Box-Muller pairs from the counter start on: the loop of GaussianPairSource::fill, each draw on its own.
inline __attribute__ ((always_inline)) void drawPairs (juce::uint32 start, float deviation, float* first,
                                                       float* second, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        const juce::uint32 pair = 2u * (start + static_cast<juce::uint32> (i)) + GaussianPairSource::kSeed;
        const juce::uint32 radiusWord = hashWord (pair), angleWord = hashWord (pair + 1u);

        // The radius from a uniform in (0, 1): 24 bits plus half a step, never 0.
        const float u = (static_cast<float> (static_cast<juce::int32> (radiusWord >> 8)) + 0.5f) * kTwoToMinus24;
        const float radius = deviation * std::sqrt (-2.0f * logPositive (u));

        // The angle: the top two bits pick the quadrant, 24 more the angle x within it.
        const float x = static_cast<float> (static_cast<juce::int32> ((angleWord >> 6) & 0x00FFFFFFu))
                      * (kTwoToMinus24 * kHalfPi);
        const float x2 = x * x;
        float c = -2.75573192e-07f; // cos x and sin x by their Taylor series, within 5e-7 on [0, pi/2]
        c = c * x2 + 2.48015873e-05f;
        c = c * x2 - 1.38888889e-03f;
        c = c * x2 + 4.16666667e-02f;
        c = c * x2 - 0.5f;
        c = c * x2 + 1.0f;
        float s = -2.50521084e-08f;
        s = s * x2 + 2.75573192e-06f;
        s = s * x2 - 1.98412698e-04f;
        s = s * x2 + 8.33333333e-03f;
        s = s * x2 - 1.66666667e-01f;
        s = (s * x2 + 1.0f) * x;

        const juce::uint32 quadrant = angleWord >> 30;
        const float cosine = quadrant == 0 ? c : (quadrant == 1 ? -s : (quadrant == 2 ? -c : s));
        const float sine = quadrant == 0 ? s : (quadrant == 1 ? c : (quadrant == 2 ? -s : -c));
        first[i] = radius * cosine;
        second[i] = radius * sine;
    }
}

TROB_AVX2_CLONES void drawPairsNarrow (juce::uint32 start, float deviation, float* first, float* second,
                                       int numSamples) noexcept
{
    drawPairs (start, deviation, first, second, numSamples);
}

// Its square roots and divisions bound the loop: sixteen lanes take them at the rate of eight.
#if TROB_HAS_V4_WIDE
TROB_V4_WIDE void drawPairsWide (juce::uint32 start, float deviation, float* first, float* second,
                                 int numSamples) noexcept
{
    drawPairs (start, deviation, first, second, numSamples);
}
#endif

const bool cpuHasWideDraws = cpuRunsV4Wide();
} // namespace

void GaussianPairSource::fill (float* first, float* second, int numSamples) noexcept
{
    fillWith (cpuHasWideDraws, first, second, numSamples);
}

void GaussianPairSource::fillWith (bool wide, float* first, float* second, int numSamples) noexcept
{
#if TROB_HAS_V4_WIDE
    if (wide && cpuHasWideDraws)
        drawPairsWide (counter, deviation, first, second, numSamples);
    else
        drawPairsNarrow (counter, deviation, first, second, numSamples);
#else
    juce::ignoreUnused (wide);
    drawPairsNarrow (counter, deviation, first, second, numSamples);
#endif
    counter += static_cast<juce::uint32> (numSamples);
}

float Vovezoz::amountToDepth (float amount) noexcept
{
    return juce::jmin (kMaxDepth, std::pow (amount, 0.6803f) * 10.9724f * 0.01f);
}

float Vovezoz::noiseGainFor (float freqHz) noexcept
{
    const float ratio = kNoiseGainKneeHz / juce::jmax (freqHz, kNoiseGainFloorHz);
    return ratio < 0.0025f ? 0.05f : std::sqrt (juce::jmin (1.0f, ratio));
}

//==============================================================================
template <>
struct ModuleTable<Vovezoz>
{
    static constexpr const auto& rows = kParams;
    static constexpr const auto& described = kDescribed;
    static constexpr EffectTag tag { 10, "Vovezoz", "erosion" };
};
template struct TableModule<Vovezoz>;

//==============================================================================
void Vovezoz::prepare (const ProcessSpec& spec)
{
    const double rate = rateOr (spec.sampleRate, 44100.0);

    const auto longest = static_cast<int> (std::ceil (static_cast<float> (kRingSeconds * rate)));
    for (auto* line : { &delayL, &delayR })
    {
        line->sampleRate = rate;
        line->setSize (longest + 2);
    }
    passRow.assign (delayL.buffer.size() + static_cast<size_t> (kPassLength), 0.0f);
    noiseCapacity = juce::jmax (static_cast<int> (spec.maximumBlockSize), kPassLength);
    noiseRows.assign (2 * static_cast<size_t> (noiseCapacity), 0.0f);
    drawnAhead = 0;

    for (auto* lfo : { &lfoL, &lfoR })
    {
        lfo->prepare (rate);
        lfo->setShape (LFO::Shape::Sine);
    }

    for (auto* filter : { &noiseFilterL, &noiseFilterR })
    {
        // A centre tuned at a higher rate must not land above Nyquist at this one.
        filter->cutoffHz = juce::jmin (filter->cutoffHz, maxNoiseBandHz (rate));
        filter->prepare (rate);
        filter->setMode (SVF::Mode::BandpassNormalized);
    }
    amountInputs.forget();
    bandInputs.forget();

    reset();
}

void Vovezoz::reset()
{
    delayL.clear();
    delayR.clear();
    lfoL.reset();
    lfoR.reset();
    lfoR.phase = kRightCarrierPhase;
    carriersAhead = false; // the next process() steps from these phases
    noiseFilterL.reset();
    noiseFilterR.reset();
}

void Vovezoz::pullBlock()
{
    const auto raw = [this] (Param p) { return readParam (handles[p], kParams[p].unboundValue); };

    freqHz = raw (freqParam);
    noiseBlend = 0.01f * raw (noiseBlendParam);
    stereoWidth = 0.01f * raw (stereoWidthParam);

    // The depth, the noise band and the carriers' rate are worked out again only when their controls moved:
    // on the values they last took, each gives what it already holds.
    const float amount = raw (amountParam);
    if (amountInputs.changed ({ amount }))
        amountScaled = amountToDepth (juce::jmax (0.0f, amount));

    float width = raw (filterWidthParam);
    if (bandInputs.changed ({ freqHz, width }))
    {
        if (! (width > kMinFilterWidth))
            width = kMinFilterWidth;
        const float bandQ = kNoiseBandQ / std::pow (width, kNoiseBandQExponent);
        const float bandHz = juce::jmin (freqHz, maxNoiseBandHz (delayL.sampleRate));
        noiseFilterL.setCutoffAndQ (bandHz, bandQ);
        noiseFilterR.setCutoffAndQ (bandHz, bandQ);

        const float carrierHz = juce::jmax (0.0f, freqHz);
        lfoL.setRate (carrierHz);
        lfoR.setRate (carrierHz);
    }
}

void Vovezoz::drawNoise (int n) noexcept
{
    noise.fill (noiseLeft(), noiseRight(), n);
    SVF::processBlock2 (noiseFilterL, noiseFilterR, noiseLeft(), noiseRight(), n);
}

void Vovezoz::drawNoiseTogether (Vovezoz& first, Vovezoz& second, int numSamples) noexcept
{
    if (numSamples <= 0 || numSamples > first.noiseCapacity || numSamples > second.noiseCapacity)
        return; // each unit draws its own
    for (auto* unit : { &first, &second })
    {
        unit->pullBlock();
        unit->drawnAhead = numSamples;
    }

    // Muted carriers do not depend on the audio either: both units' four phases step in one loop, a run at a
    // time beside the two units' draws of that run, so the phases' recursion overlaps the draws' arithmetic.
    const bool stepCarriers = first.carriersMuted() && second.carriersMuted();
    first.carriersAhead = second.carriersAhead = stepCarriers;
    double phases[4] { first.lfoL.phase, first.lfoR.phase, second.lfoL.phase, second.lfoR.phase };
    const double increments[4] { first.lfoL.phaseIncrement, first.lfoR.phaseIncrement, second.lfoL.phaseIncrement,
                                 second.lfoR.phaseIncrement };
    for (int start = 0; start < numSamples; start += kDrawRun)
    {
        const int n = juce::jmin (kDrawRun, numSamples - start);
        for (auto* unit : { &first, &second })
            unit->noise.fill (unit->noiseLeft() + start, unit->noiseRight() + start, n);
        if (stepCarriers)
            stepPhases (phases, increments, n);
    }
    first.carrierPhasesAhead[0] = phases[0];
    first.carrierPhasesAhead[1] = phases[1];
    second.carrierPhasesAhead[0] = phases[2];
    second.carrierPhasesAhead[1] = phases[3];

    SVF* filters[4] { &first.noiseFilterL, &first.noiseFilterR, &second.noiseFilterL, &second.noiseFilterR };
    float* rows[4] { first.noiseLeft(), first.noiseRight(), second.noiseLeft(), second.noiseRight() };
    SVF::processBlock4 (filters, rows, numSamples);
}

void Vovezoz::process (juce::AudioBuffer<float>& buffer)
{
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    const bool drawn = drawnAhead > 0 && drawnAhead == numSamples;
    const bool carriersStepped = drawn && carriersAhead;
    drawnAhead = 0;
    carriersAhead = false;
    if (! drawn)
        pullBlock();

    const float* curve = amountBuffer;
    amountBuffer = nullptr; // the owner hands a curve over for one block only

    if (numChannels <= 0 || numSamples <= 0 || noiseCapacity <= 0)
        return;

    float* left = buffer.getWritePointer (0);
    float* right = numChannels >= 2 ? buffer.getWritePointer (1) : nullptr;

    const float nominalDelay = static_cast<float> (delayL.sampleRate * kNominalDelaySeconds);
    const auto raw = [this] (Param p) { return readParam (handles[p], kParams[p].unboundValue); };
    const float amDepth = 0.01f * raw (amDepthParam);
    const bool saturated = raw (filterWidthParam) >= kSaturatedWidth;

    const float noiseLevel = kNoiseLift * noiseGainFor (freqHz);

    const BlockSettings settings { nominalDelay, amDepth, noiseLevel, saturated, carriersMuted(), carriersStepped };
    // A block longer than the noise rows goes through in slices, each drawing its own noise.
    for (int start = 0; start < numSamples; start += noiseCapacity)
    {
        const int n = juce::jmin (noiseCapacity, numSamples - start);
        if (! drawn)
            drawNoise (n);
        runPasses (left + start, right != nullptr ? right + start : nullptr, n, curve != nullptr ? curve + start : nullptr,
                   settings);
    }
    if (carriersStepped)
    {
        lfoL.phase = carrierPhasesAhead[0];
        lfoR.phase = carrierPhasesAhead[1];
    }
}

// In passes: the carriers and the block's band-passed noise (drawn ahead,
// see drawNoise) shaped for the pass first, each sample's depth, then each
// channel's modulated delay as a pass of its own.
TROB_AVX2_CLONES void Vovezoz::runPasses (float* left, float* right, int numSamples, const float* curve,
                                          const BlockSettings& block) noexcept
{
    const float nominalDelay = block.nominalDelay, amDepth = block.amDepth, noiseLevel = block.noiseLevel;
    const bool saturated = block.saturated, carrierMuted = block.carrierMuted;
    const float width = stereoWidth;
    if (carrierMuted && ! block.carriersStepped)
    {
        double phases[4] { lfoL.phase, lfoR.phase, 0.0, 0.0 };
        const double increments[4] { lfoL.phaseIncrement, lfoR.phaseIncrement, 0.0, 0.0 };
        stepPhases (phases, increments, numSamples);
        lfoL.phase = phases[0];
        lfoR.phase = phases[1];
    }

    float carrierL[kPassLength], carrierR[kPassLength], noiseL[kPassLength], noiseR[kPassLength];
    float wet[kPassLength], dry[kPassLength], carrierDepth[kPassLength], noiseDepth[kPassLength];
    float delays[kPassLength], delayed[kPassLength];

    Depths depths (amountScaled, noiseBlend, heldDepth);
    for (int start = 0; start < numSamples; start += kPassLength)
    {
        const int n = juce::jmin (kPassLength, numSamples - start);

        // The carriers keep running even when muted, so their phase stays
        // continuous (muted, they stepped for the whole run above); stepped
        // as locals, their state stays in registers.
        if (carrierMuted)
        {
            std::fill (carrierL, carrierL + n, 0.0f);
            std::fill (carrierR, carrierR + n, 0.0f);
        }
        else
        {
            LFO carrierLfoL = lfoL, carrierLfoR = lfoR;
            for (int i = 0; i < n; ++i)
            {
                carrierL[i] = carrierLfoL.tick();
                carrierR[i] = carrierLfoR.tick();
            }
            lfoL = carrierLfoL;
            lfoR = carrierLfoR;
        }

        // Both noise draws and filter steps ran for every sample, so the noise
        // sequence does not depend on the settings or the channel count.
        const float* bandL = noiseLeft() + start;
        const float* bandR = noiseRight() + start;
        if (saturated)
        {
            for (int i = 0; i < n; ++i)
            {
                noiseL[i] = fastTanh (kSaturationDrive * (kNoiseScale * (bandL[i] * noiseLevel)));
                noiseR[i] = fastTanh (kSaturationDrive * (kNoiseScale * (bandR[i] * noiseLevel)));
            }
        }
        else
        {
            for (int i = 0; i < n; ++i)
            {
                const float p = bandL[i] * noiseLevel;
                const float q = bandR[i] * noiseLevel;
                noiseL[i] = kNoiseScale * p;
                noiseR[i] = kNoiseScale * (width * q + (1.0f - width) * p);
            }
        }

        depths.fill (curve != nullptr ? curve + start : nullptr, wet, dry, carrierDepth, noiseDepth, n);

        float* l = left + start;
        for (int i = 0; i < n; ++i)
            delays[i] = juce::jmax (0.0f, nominalDelay * (1.0f + carrierDepth[i] * carrierL[i] + noiseDepth[i] * noiseL[i]));
        readPass (delayL, passRow.data(), l, delays, delayed, n);
        for (int i = 0; i < n; ++i)
            l[i] = l[i] * dry[i] + wet[i] * ((1.0f + amDepth * noiseDepth[i] * noiseL[i]) * delayed[i]);

        if (right != nullptr)
        {
            float* r = right + start;
            for (int i = 0; i < n; ++i)
            {
                const float carrier = width * carrierR[i] + (1.0f - width) * carrierL[i];
                delays[i] = juce::jmax (0.0f, nominalDelay * (1.0f + carrierDepth[i] * carrier + noiseDepth[i] * noiseR[i]));
            }
            readPass (delayR, passRow.data(), r, delays, delayed, n);
            for (int i = 0; i < n; ++i)
                r[i] = r[i] * dry[i] + wet[i] * ((1.0f + amDepth * noiseDepth[i] * noiseR[i]) * delayed[i]);
        }
    }
}
} // namespace cvn::dsp
