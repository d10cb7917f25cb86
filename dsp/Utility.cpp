// Utility: parameters, the per-sample channel stage with its fixed-setting
// fast path, and the bass-mono split.
#include "dsp/Utility.h"

#include "dsp/ModuleTable.h"

#include "dsp/CpuDispatch.h"
#include "dsp/FastMath.h"
#include "dsp/ParamTable.h"

namespace cvn::dsp
{
namespace
{
using Kind = ParamMeta::Kind;
using Skew = ParamMeta::Skew;

// Rows are looked up by Param value, as in kParams[p] beside handles[p], so their order must match
// the enum in the header. A row added or moved here needs the same change there, or a control
// reads another's default.
const std::array<ParamRow, Utility::numParams> kParams { {
    { "phaseL", "Phase L", nullptr, Kind::Toggle, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "", "Routing", Skew::Linear, 0.0f, nullptr },
    { "phaseR", "Phase R", nullptr, Kind::Toggle, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "", "Routing", Skew::Linear, 0.0f, nullptr },
    { "channelMode", "Channel Mode", nullptr, Kind::Choice, 0.0f, 3.0f, 1.0f, 1.0f, 0.0f, "", "Routing", Skew::Linear, 0.0f,
      "Stereo|Left|Right|Swap" },
    { "width", "Width", nullptr, Kind::Continuous, 0.0f, 400.0f, 0.1f, 1.0f, 100.0f, "%", "Stereo", Skew::Linear, 100.0f, nullptr },
    { "midSideMode", "Mid/Side Mode", "M/S Mode", Kind::Toggle, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "", "Stereo", Skew::Linear, 0.0f, nullptr },
    { "midSide", "Mid/Side", nullptr, Kind::Continuous, -100.0f, 100.0f, 0.1f, 1.0f, 0.0f, "", "Stereo", Skew::Bipolar, 0.0f, nullptr },
    { "mono", "Mono", nullptr, Kind::Toggle, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "", "Stereo", Skew::Linear, 0.0f, nullptr },
    { "bassMono", "Bass Mono", nullptr, Kind::Toggle, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "", "Bass Mono", Skew::Linear, 0.0f, nullptr },
    { "bassMonoFreq", "Bass Mono Freq", "Freq", Kind::Continuous, 50.0f, 500.0f, 0.1f, 0.4f, 120.0f, "Hz", "Bass Mono", Skew::Logarithmic, 120.0f, nullptr },
    { "bassMonoAudition", "Bass Mono Audition", "Audition", Kind::Toggle, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "", "Bass Mono", Skew::Linear, 0.0f, nullptr },
    { "gain", "Gain", nullptr, Kind::Continuous, -100.0f, 35.0f, 0.01f, 1.0f, 0.0f, "dB", "Gain", Skew::Bipolar, 0.0f, nullptr },
    { "balance", "Balance", nullptr, Kind::Continuous, -100.0f, 100.0f, 0.1f, 1.0f, 0.0f, "%", "Gain", Skew::Bipolar, 0.0f, nullptr },
    { "mute", "Mute", nullptr, Kind::Toggle, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "", "Gain", Skew::Linear, 0.0f, nullptr },
    { "dc", "DC", nullptr, Kind::Toggle, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "", "Gain", Skew::Linear, 0.0f, nullptr },
} };

// The description list goes section by section: gain, routing, stereo, bass mono.
constexpr std::array<size_t, Utility::numParams> kDescribed { Utility::gainParam, Utility::balanceParam,
    Utility::muteParam, Utility::dcParam, Utility::channelModeParam, Utility::phaseLParam, Utility::phaseRParam,
    Utility::widthParam, Utility::midSideModeParam, Utility::midSideParam, Utility::monoParam,
    Utility::bassMonoParam, Utility::bassMonoFreqParam, Utility::bassMonoAuditionParam };

constexpr double kDefaultRate = 44100.0;
constexpr float kDefaultCrossoverHz = 120.0f;
// Compared with the cutoff last applied, not with the previous block's frequency, so slow drifts
// add up: from 120 Hz, a move to 120.3 is ignored and a further one to 120.6 retunes the filters.
constexpr float kCrossoverDeadBandHz = 0.5f;

// Balance as a pair of channel factors: positive turns the left down.
inline float leftFactor (float b) noexcept { return b > 0.0f ? 1.0f - b : 1.0f; }
// Takes b in -1 to 1. At -0.25 the right gets 0.75 while leftFactor stays at 1, so balance turns
// one side down and never boosts the other.
inline float rightFactor (float b) noexcept { return b < 0.0f ? 1.0f + b : 1.0f; }
} // namespace

// The specialisation stands ahead of the explicit instantiation of TableModule below, so that the
// table is complete by the time it can be asked for.
template <>
struct ModuleTable<Utility>
{
    static constexpr const auto& rows = kParams;
    static constexpr const auto& described = kDescribed;
    static constexpr EffectTag tag { 1, "Utility", "utility" };
};
template struct TableModule<Utility>;

void Utility::prepare (const ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    // The coefficients need a real rate even when a host hands none over.
    const double rate = rateOr (sampleRate, kDefaultRate);
    // Channel count and block size are held to at least 1. applyBassMono advances by the scratch
    // length, so a length of zero would keep its loop from ever ending.
    const auto channels = static_cast<juce::uint32> (juce::jmax (1, static_cast<int> (spec.numChannels)));
    const auto blockSize = juce::jmax (1, static_cast<int> (spec.maximumBlockSize));

    const juce::dsp::ProcessSpec filterSpec { rate, static_cast<juce::uint32> (blockSize), channels };
    crossoverLow.prepare (filterSpec);
    crossoverHigh.prepare (filterSpec);
    crossoverLow.setType (juce::dsp::LinkwitzRileyFilterType::lowpass);
    crossoverHigh.setType (juce::dsp::LinkwitzRileyFilterType::highpass);
    crossoverLow.setCutoffFrequency (kDefaultCrossoverHz);
    crossoverHigh.setCutoffFrequency (kDefaultCrossoverHz);
    // Must name the cutoff the filters really have, because process() decides from it whether they
    // need retuning.
    appliedCrossoverHz = kDefaultCrossoverHz;

    // Old contents are not kept, and the last argument lets a smaller size reuse the memory
    // already held.
    if (scratch.getNumChannels() != static_cast<int> (channels) || scratch.getNumSamples() != blockSize)
        scratch.setSize (static_cast<int> (channels), blockSize, false, true, true);
    scratch.clear();

    prepareRamp (gainRamp, rate, 0.02);
    prepareRamp (widthRamp, rate, 0.02);
    prepareRamp (midSideRamp, rate, 0.02);
    prepareRamp (balanceRamp, rate, 0.02);
    prepareRamp (bassMonoFreqRamp, rate, 0.05);

    // R = 1 - 10 pi / fs: a corner near 5 Hz.
    dcCoeff = static_cast<float> (-10.0 * juce::MathConstants<double>::pi / rate) + 1.0f;

    // Makes the next pullBlock() work out the gain target afresh instead of trusting the
    // remembered control value.
    gainInput.forget();
    reset();
}

// Clears only the signal history: the crossover filters' state and the DC filter's last inputs and
// outputs. Ramps, cutoff and coefficients stay as they are. The scratch needs no clearing here,
// since each chunk overwrites it before reading.
void Utility::reset()
{
    crossoverLow.reset();
    crossoverHigh.reset();
    std::fill (std::begin (dcState), std::end (dcState), 0.0f);
}

// Hands the controls to the ramps once per block. Percentages become fractions, so a width of 400
// gives 4 and a balance of -100 gives -1, the range leftFactor and rightFactor expect. The
// crossover frequency stays in Hz.
void Utility::pullBlock()
{
    const auto raw = [this] (Param p) { return readParam (handles[p], kParams[p].unboundValue); };
    // The gain's power is taken again only when its control moved.
    const float gainDb = raw (gainParam);
    // When the control has not moved, gainTarget still holds the gain from an earlier block, which
    // is why it is a field and not a local.
    if (gainInput.changed ({ gainDb }))
        gainTarget = dbToGainOrSilence (gainDb);
    setRampTarget (gainRamp, gainTarget);
    setRampTarget (widthRamp, 0.01f * raw (widthParam));
    setRampTarget (midSideRamp, 0.01f * raw (midSideParam));
    setRampTarget (balanceRamp, 0.01f * raw (balanceParam));
    setRampTarget (bassMonoFreqRamp, raw (bassMonoFreqParam));
}

// Works in place: the channel stage runs first, bass mono last. The split therefore sees the
// signal after gain and balance, and lows that balance had moved to one side are averaged back
// into both.
void Utility::process (juce::AudioBuffer<float>& buffer)
{
    pullBlock();

    const auto raw = [this] (Param p) { return readParam (handles[p], kParams[p].unboundValue); };
    const auto on = [&raw] (Param p) { return raw (p) > 0.5f; };
    // Mute clears the block at once, without a ramp. The targets were already updated above, but
    // the ramps and filters do not advance until a block gets past this point.
    if (on (muteParam))
    {
        buffer.clear();
        return;
    }

    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    if (numChannels == 0 || numSamples == 0)
        return;

    // The values fill Switches by position, so they must follow its field order. Bass mono needs
    // two channels in the buffer and in the scratch, because applyBassMonoChunk addresses channels
    // 0 and 1 without checking.
    const Switches sw { on (dcParam),          on (phaseLParam), on (phaseRParam),
                        on (midSideModeParam), on (monoParam),   on (bassMonoAuditionParam),
                        on (bassMonoParam) && numChannels >= 2 && scratch.getNumChannels() >= 2,
                        static_cast<int> (raw (channelModeParam)) };

    // The crossover follows the smoothed frequency even while bass mono is off,
    // so switching it on finds the split already tuned.
    const float crossoverHz = bassMonoFreqRamp.skip (numSamples);
    // Both filters move together, as the two bands only add up properly when they share one
    // cutoff.
    if (std::abs (crossoverHz - appliedCrossoverHz) > kCrossoverDeadBandHz)
    {
        crossoverLow.setCutoffFrequency (crossoverHz);
        crossoverHigh.setCutoffFrequency (crossoverHz);
        appliedCrossoverHz = crossoverHz;
    }

    // A JUCE buffer can be flagged as silent, and copyFrom goes by that flag. It is dropped before
    // the raw writes so that the bass-mono copy takes the real samples.
    buffer.setNotClear();
    float* left = buffer.getWritePointer (0);
    float* right = numChannels >= 2 ? buffer.getWritePointer (1) : nullptr;

    // The crossover frequency's ramp is left out because it does not feed the channel stage. The
    // other four are advanced only by processChannels, so while one is moving that loop has to
    // run.
    const bool rampsRunning = gainRamp.isSmoothing() || widthRamp.isSmoothing() || midSideRamp.isSmoothing()
                           || balanceRamp.isSmoothing();
    // Width, balance and gain may have any value here, since processStereoFast applies them
    // itself.
    const bool plainStereo = sw.channelMode == Stereo && ! sw.phaseL && ! sw.phaseR && ! sw.dc
                          && ! sw.midSideMode && ! sw.mono;

    // The DC filter needs the previous sample's output, and a single channel has no right pointer,
    // so both cases go to processChannels whether or not the ramps rest.
    if (plainStereo && right != nullptr && ! rampsRunning)
        processStereoFast (left, right, numSamples);
    else if (right != nullptr && ! rampsRunning && ! sw.dc)
        processSteadyStereo (left, right, numSamples, sw);
    else
        processChannels (left, right, numSamples, sw);

    if (sw.bassMono)
        applyBassMono (buffer, numSamples, sw.audition);
}

// The general loop, and the reference the two steady loops must agree with. With one channel, r
// starts as a copy of l; if both phase switches agree, side is 0 and width changes nothing.
void Utility::processChannels (float* left, float* right, int numSamples, const Switches& sw) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        float l = left[i];
        float r = right != nullptr ? right[i] : l;

        // Phase acts on the input channels, before routing: with Phase L and Swap on, the inverted
        // left comes out on the right.
        if (sw.phaseL)
            l = -l;
        if (sw.phaseR)
            r = -r;

        if (sw.dc)
        {
            // Each output is the change in input plus most of the last output. A constant input of
            // 1 from rest gives 1, then dcCoeff, then its square, fading to 0; at 48 kHz dcCoeff
            // is about 0.99935.
            const float yl = (l - dcState[0]) + dcCoeff * dcState[2];
            const float yr = (r - dcState[1]) + dcCoeff * dcState[3];
            dcState[0] = l;
            dcState[1] = r;
            dcState[2] = yl;
            dcState[3] = yr;
            l = yl;
            r = yr;
        }

        // Routing follows the DC filter, so each pair of filter states stays with its input
        // channel when the mode changes. Stereo falls to the default and passes both through.
        switch (sw.channelMode)
        {
            case Left:  r = l; break;
            case Right: l = r; break;
            case Swap:  std::swap (l, r); break;
            default: break;
        }

        float mid, side;
        if (sw.midSideMode)
        {
            // Positive values turn the mid down and negative ones the side: 0.4 scales mid by 0.6
            // and leaves side alone, while 1 leaves only the side.
            const float m = midSideRamp.getNextValue();
            // The value is dropped, but the ramp must still step. Otherwise it would stay in
            // motion while this mode is on and keep process() from choosing a steady loop. The
            // other branch does the same for midSideRamp.
            widthRamp.getNextValue();
            mid = (l + r) * 0.5f * (m > 0.0f ? 1.0f - m : 1.0f);
            side = (l - r) * 0.5f * (m < 0.0f ? 1.0f + m : 1.0f);
        }
        else
        {
            // With l = 1, r = 0 and w = 2, mid is 0.5 and side is 1, giving 1.5 and -0.5. A width
            // of 0 leaves mid in both channels.
            const float w = widthRamp.getNextValue();
            midSideRamp.getNextValue();
            mid = (l + r) * 0.5f;
            side = (l - r) * 0.5f * w;
        }
        l = mid + side;
        r = mid - side;

        // Averaging mid + side with mid - side leaves mid alone, so width is not heard in mono,
        // and a Mid/Side of 100 in M/S mode gives silence.
        if (sw.mono)
            l = r = (l + r) * 0.5f;

        // Balance comes after the mono sum, so a mono signal can still be shifted to one side.
        const float b = balanceRamp.getNextValue();
        const float g = gainRamp.getNextValue();
        left[i] = l * leftFactor (b) * g;
        if (right != nullptr)
            right[i] = r * rightFactor (b) * g;
    }
}

// The steady loops are built for AVX2 too: eight samples a step, the same arithmetic.
TROB_AVX2_CLONES void Utility::processStereoFast (float* left, float* right, int numSamples) noexcept
{
    // With the ramps at rest, target and current value are the same, so one read serves the whole
    // block.
    const float w = widthRamp.getTargetValue();
    const float b = balanceRamp.getTargetValue();
    const float g = gainRamp.getTargetValue();
    const float gl = leftFactor (b) * g;
    const float gr = rightFactor (b) * g;
    for (int i = 0; i < numSamples; ++i)
    {
        // Both inputs are read before either output is written, since the loop works in place.
        const float l = left[i], r = right[i];
        const float mid = (l + r) * 0.5f;
        const float side = (l - r) * 0.5f * w;
        left[i] = (mid + side) * gl;
        right[i] = (mid - side) * gr;
    }
}

// processChannels on two channels while the ramps rest and the DC filter is off: the same arithmetic per
// sample, the switches as selects, so the loop has no dependence between samples and vectorises.
TROB_AVX2_CLONES void Utility::processSteadyStereo (float* left, float* right, int numSamples, const Switches& sw) noexcept
{
    const float m = midSideRamp.getTargetValue();
    const float w = widthRamp.getTargetValue();
    const float b = balanceRamp.getTargetValue();
    const float g = gainRamp.getTargetValue();
    const float midScale = m > 0.0f ? 1.0f - m : 1.0f;
    // One factor covers both modes: the Mid/Side cut when that mode is on, the width otherwise.
    const float sideScale = sw.midSideMode ? (m < 0.0f ? 1.0f + m : 1.0f) : w;
    // midScale is worked out from the control even when M/S mode is off, so this flag has to keep
    // it away from the mid.
    const bool midScaled = sw.midSideMode;
    const float lf = leftFactor (b), rf = rightFactor (b);
    const bool phaseL = sw.phaseL, phaseR = sw.phaseR, mono = sw.mono;
    // Left: both take the left; Right: both take the right; Swap: each takes the other.
    const bool leftTakesRight = sw.channelMode == Right || sw.channelMode == Swap;
    const bool rightTakesLeft = sw.channelMode == Left || sw.channelMode == Swap;
    // Every arm is worked out and chosen by its bits: a plain float select keeps the loop from vectorising.
    for (int i = 0; i < numSamples; ++i)
    {
        const float l0 = selectBits (phaseL, -left[i], left[i]);
        const float r0 = selectBits (phaseR, -right[i], right[i]);
        // Both selections read l0 and r0, the values before routing, so Swap needs no temporary.
        const float l1 = selectBits (leftTakesRight, r0, l0);
        const float r1 = selectBits (rightTakesLeft, l0, r0);

        const float sum = (l1 + r1) * 0.5f;
        const float mid = selectBits (midScaled, sum * midScale, sum);
        const float side = (l1 - r1) * 0.5f * sideScale;
        const float l2 = mid + side, r2 = mid - side;
        const float monoSum = (l2 + r2) * 0.5f;
        left[i] = selectBits (mono, monoSum, l2) * lf * g;
        right[i] = selectBits (mono, monoSum, r2) * rf * g;
    }
}

void Utility::applyBassMono (juce::AudioBuffer<float>& buffer, int numSamples, bool audition) noexcept
{
    // The split runs in pieces of the scratch size, so even a block longer than
    // prepared never writes past the scratch buffer.
    const int chunk = scratch.getNumSamples();
    // With a scratch of 512, a block of 1200 runs as 512, 512 and 176. The filters carry their
    // state across the pieces, so the cuts leave no seam.
    for (int start = 0; start < numSamples; start += chunk)
        applyBassMonoChunk (buffer, start, juce::jmin (chunk, numSamples - start), audition);
}

void Utility::applyBassMonoChunk (juce::AudioBuffer<float>& buffer, int start, int numSamples, bool audition) noexcept
{
    constexpr int stereo = 2;
    // The copy has to come first, because the high-pass below overwrites the buffer. Channels
    // beyond the first two are left alone.
    for (int ch = 0; ch < stereo; ++ch)
        scratch.copyFrom (ch, 0, buffer, ch, start, numSamples);

    juce::dsp::AudioBlock<float> lowBlock (scratch.getArrayOfWritePointers(), stereo, static_cast<size_t> (numSamples));
    juce::dsp::AudioBlock<float> highBlock (buffer.getArrayOfWritePointers(), stereo, static_cast<size_t> (start),
                                            static_cast<size_t> (numSamples));
    // The low band is made in the scratch and the high band in the buffer itself. Linkwitz-Riley
    // bands sum to a flat level, with only the phase shifted around the cutoff.
    crossoverLow.process (juce::dsp::ProcessContextReplacing<float> (lowBlock));
    crossoverHigh.process (juce::dsp::ProcessContextReplacing<float> (highBlock));

    const float* lowL = scratch.getReadPointer (0);
    const float* lowR = scratch.getReadPointer (1);
    float* left = buffer.getWritePointer (0, start);
    float* right = buffer.getWritePointer (1, start);
    for (int i = 0; i < numSamples; ++i)
    {
        // Lows of 0.6 and 0.2 become 0.4 in both channels. Identical lows keep their level and
        // opposite ones cancel.
        const float lowMono = (lowL[i] + lowR[i]) * 0.5f;
        // Audition replaces the highs already in the buffer with the mono lows. It is heard only
        // with bass mono on, as process() calls this stage only then.
        if (audition)
        {
            left[i] = right[i] = lowMono;
        }
        else
        {
            left[i] += lowMono;
            right[i] += lowMono;
        }
    }
}

} // namespace cvn::dsp
