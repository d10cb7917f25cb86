// Eight-band equaliser: parameters, per-block band setup and the series
// filtering of the enabled bands on one channel or a stereo pair.
#include "dsp/EQEight.h"

#include "dsp/ModuleTable.h"

#include "dsp/ParamTable.h"

namespace cvn::dsp
{
namespace
{
using Kind = ParamMeta::Kind;
using Skew = ParamMeta::Skew;
using Band = ParamBand<EQEight::numBandParams>;

// The last column is what an unbound instance uses; it differs from the tree default for adaptive Q and for
// the bands' type, frequency and Q.
const std::array<ParamRow, EQEight::numParams> kParams { {
    { "mode", "Mode", nullptr, Kind::Choice, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "", "Global", Skew::Linear, 0.0f, "Stereo|M/S" },
    { "outGain", "Output Gain", "Output", Kind::Continuous, -24.0f, 24.0f, 0.01f, 1.0f, 0.0f, "dB", "Global", Skew::Bipolar, 0.0f, nullptr },
    { "adaptiveQ", "Adaptive Q", nullptr, Kind::Toggle, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", "Global", Skew::Linear, 0.0f, nullptr },
} };

// Every band's fields; the defaults are the band's own (below), the groups the band's name.
const std::array<ParamRow, EQEight::numBandParams> kBandFields { {
    { "on", "On", nullptr, Kind::Toggle, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "", nullptr, Skew::Linear, 0.0f, nullptr },
    { "type", "Type", nullptr, Kind::Choice, 0.0f, 7.0f, 1.0f, 1.0f, 0.0f, "", nullptr, Skew::Linear,
      static_cast<float> (EQEight::BandType::Peak), "LC 12|LC 48|Low Shelf|Peak|Notch|High Shelf|HC 12|HC 48" },
    { "freq", "Freq", nullptr, Kind::Continuous, 20.0f, 20000.0f, 0.01f, 0.3f, 0.0f, "Hz", nullptr, Skew::Logarithmic, 1000.0f, nullptr },
    { "gain", "Gain", nullptr, Kind::Continuous, -15.0f, 15.0f, 0.01f, 1.0f, 0.0f, "dB", nullptr, Skew::Bipolar, 0.0f, nullptr },
    { "q", "Q", nullptr, Kind::Continuous, 0.1f, 18.0f, 0.001f, 0.4f, 0.0f, "", nullptr, Skew::Logarithmic, 0.7071f, nullptr },
} };

// Band defaults are stored as floats like other parameters, so a type becomes its enum position:
// LowCut12 is 0.0, Peak 3.0, HighCut12 6.0. Reordering BandType would change these defaults and
// break the match with the "type" field's choice list.
constexpr float typeIndex (EQEight::BandType type) { return static_cast<float> (type); }

// Band defaults (on, type, freq, gain, q): every band off, so a fresh instance only applies its output gain.
constexpr std::array<Band, EQEight::numBands> kBands { {
    { "band1_", "Band 1", "Band 1", false, { 0.0f, typeIndex (EQEight::BandType::LowCut12), 80.0f, 0.0f, 0.7071f } },
    { "band2_", "Band 2", "Band 2", false, { 0.0f, typeIndex (EQEight::BandType::LowShelf), 160.0f, 0.0f, 0.7071f } },
    { "band3_", "Band 3", "Band 3", false, { 0.0f, typeIndex (EQEight::BandType::Peak), 300.0f, 0.0f, 1.0f } },
    { "band4_", "Band 4", "Band 4", false, { 0.0f, typeIndex (EQEight::BandType::Peak), 600.0f, 0.0f, 1.0f } },
    { "band5_", "Band 5", "Band 5", false, { 0.0f, typeIndex (EQEight::BandType::Peak), 1500.0f, 0.0f, 1.0f } },
    { "band6_", "Band 6", "Band 6", false, { 0.0f, typeIndex (EQEight::BandType::Peak), 3500.0f, 0.0f, 1.0f } },
    { "band7_", "Band 7", "Band 7", false, { 0.0f, typeIndex (EQEight::BandType::HighShelf), 8000.0f, 0.0f, 0.7071f } },
    { "band8_", "Band 8", "Band 8", false, { 0.0f, typeIndex (EQEight::BandType::HighCut12), 16000.0f, 0.0f, 0.7071f } },
} };

// Pole-pair Qs of an eighth-order Butterworth, 1/(2 sin((2k-1) pi/16)) for k = 4..1, lowest first.
constexpr std::array<float, EQEight::sectionsPerBand> kButterworth8Q { 0.509795606f, 0.601344883f, 0.899976194f,
                                                                        2.56291556f };

// Floor that tuneBand puts under a band's frequency. The "freq" field starts at 20 Hz, so only a
// value from outside that range meets it.
constexpr float kMinCutoffHz = 10.0f;
constexpr float kMaxGainDb = 15.0f;      // the adaptive-Q law reaches sqrt 2 at full boost or cut
// Ramp time of the output gain; at 44100 Hz it spans 882 samples.
constexpr double kOutGainSeconds = 0.02;

// Tells which types respond to the gain control. It takes the raw int because settingsFrom asks
// before the value is cast to BandType, and a number outside the enum simply gives false. Both the
// adaptive-Q law and tuneBand's setGainDb call depend on it.
bool usesGain (int type) noexcept
{
    return type == (int) EQEight::BandType::LowShelf || type == (int) EQEight::BandType::Peak
        || type == (int) EQEight::BandType::HighShelf;
}

// Maps a type that needs one section to that section's filter mode.
SVF::Mode singleSectionMode (EQEight::BandType type) noexcept
{
    switch (type)
    {
        case EQEight::BandType::LowCut12:  return SVF::Mode::Highpass;
        case EQEight::BandType::LowShelf:  return SVF::Mode::LowShelf;
        case EQEight::BandType::Peak:      return SVF::Mode::Bell;
        case EQEight::BandType::Notch:     return SVF::Mode::Notch;
        case EQEight::BandType::HighShelf: return SVF::Mode::HighShelf;
        // Only HighCut12 reaches this result in practice: tuneBand sends the 48 dB types down its
        // cascade branch, where the mode is chosen separately. They are listed here to keep the
        // switch complete.
        case EQEight::BandType::HighCut12:
        case EQEight::BandType::LowCut48:
        case EQEight::BandType::HighCut48:
        default:                           return SVF::Mode::Lowpass;
    }
}
} // namespace

//==============================================================================
template <>
struct ModuleTable<EQEight>
{
    // References to the tables above rather than copies, so a row edited there is the row used
    // here.
    static constexpr const auto& rows = kParams;
    static constexpr const auto& bands = kBands;
    static constexpr const auto& fields = kBandFields;
    static constexpr EffectTag tag { 2, "EQ Eight", "eqeight" };
};
// Instantiates the base class's members in this translation unit. It has to come after the
// ModuleTable specialisation, which must be declared before anything instantiates it.
template struct TableModule<EQEight>;

//==============================================================================
void EQEight::prepare (const ProcessSpec& spec)
{
    // Set first, because tuneBand derives its upper cutoff limit from this rate.
    sampleRate = rateOr (spec.sampleRate, 44100.0);
    pairPlan.forget();

    // A 0 dB peak band whose section stands at 0 dB takes its tuning here rather than glide to it in the first
    // block: at 0 dB the glide gives out its input unchanged, sample by sample, and the settled band is skipped.
    BlockSettings settings;
    settingsFrom (readBandInputs(), settings);
    for (auto& state : channelStates)
    {
        for (int b = 0; b < numBands; ++b)
        {
            const auto& s = settings[(size_t) b];
            // The section's gain is linear, so 1.0 is the 0 dB that the control's s.gain of 0.0
            // stands for. Both must be flat: if either one is not, the change is audible and is
            // left to the normal retune in the first block.
            if (s.enabled && s.type == (int) BandType::Peak && s.gain == 0.0f && state.section (b, 0).gain == 1.0f)
            {
                juce::int32 sectionCount = 0;
                // Calls tuneBand directly, without applyBand's record of applied settings, since
                // those records are cleared just below. The section count is not needed here.
                tuneBand (state, b, BandType::Peak, s.freq, s.gain, s.q, sectionCount);
            }
        }
        for (auto& section : state.sections)
            section.prepare (sampleRate);
        // The records must go even when no control has moved: they hold the requested frequency,
        // not the clamped one, so after a rate change the same request could need a different
        // tuning.
        state.applied.fill ({});
    }
    prepareRamp (outGainRamp, sampleRate, kOutGainSeconds);
    outGainInput.forget();
    pairInputs.forget();
    reset();
}

// Clears the sections' signal state but keeps their tuning, so the applied records and pairInputs
// remain valid. The plan is dropped because it holds only while the sections stay settled.
void EQEight::reset()
{
    pairPlan.forget();
    for (auto& state : channelStates)
        for (auto& section : state.sections)
            section.reset();
}

// Runs both halves back to back, with an empty second pair since no other filter shares the work
// here.
void EQEight::process (juce::AudioBuffer<float>& buffer)
{
    SVF::HeldPair held, none;
    beginBlock (buffer, held);
    SVF::processHeldPairs (held, none);
    endBlock (buffer);
}

void EQEight::beginBlock (juce::AudioBuffer<float>& buffer, SVF::HeldPair& held) noexcept
{
    // Cleared before the early return, so an empty block cannot leave the caller a pair from the
    // block before.
    held = {};
    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();
    if (numSamples == 0 || numChannels == 0)
        return;

    const auto raw = [this] (Param p) { return readParam (handles[p], kParams[p].unboundValue); };
    // The output gain's power is taken again only when its control moved.
    const float outGainDb = raw (outGainParam);
    // The target is kept in a member because it must survive the blocks where the control stands
    // still and the conversion is skipped.
    if (outGainInput.changed ({ outGainDb }))
        outGainTarget = dbToGain (outGainDb);
    setRampTarget (outGainRamp, outGainTarget);
    blockMidSide = static_cast<int> (raw (modeParam)) == 1;

    float* first = buffer.getWritePointer (0);
    if (numChannels < 2)
    {
        processChannel (channelStates[0], first, numSamples);
        return;
    }

    float* second = buffer.getWritePointer (1);
    // The halving belongs in this direction only, so that endBlock's plain sum and difference
    // restore the level. For l = 0.8 and r = 0.2 this gives mid 0.5 and side 0.3, which decode to
    // 0.8 and 0.2.
    if (blockMidSide)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const float l = first[i], r = second[i];
            first[i] = (l + r) * 0.5f;
            second[i] = (l - r) * 0.5f;
        }
    }
    processChannelPair (first, second, numSamples, held);
}

// Must follow beginBlock on the same buffer, and any held pair must have been run by then:
// decoding mixes the two channels, so a section run afterwards would filter left and right instead
// of mid and side.
void EQEight::endBlock (juce::AudioBuffer<float>& buffer) noexcept
{
    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();
    if (numSamples == 0 || numChannels == 0)
        return;

    float* first = buffer.getWritePointer (0);
    float* second = numChannels >= 2 ? buffer.getWritePointer (1) : nullptr;
    // Uses the mode stored by beginBlock rather than the parameter, which may have moved in
    // between; encoding and decoding must agree within a block.
    if (second != nullptr && blockMidSide)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const float m = first[i], s = second[i];
            first[i] = m + s;
            second[i] = m - s;
        }
    }

    if (! outGainRamp.isSmoothing())
    {
        // Settled: one constant factor for the block, skipped entirely at unity.
        const float gain = outGainRamp.getTargetValue();
        if (gain != 1.0f)
        {
            juce::FloatVectorOperations::multiply (first, gain, numSamples);
            if (second != nullptr)
                juce::FloatVectorOperations::multiply (second, gain, numSamples);
        }
        return;
    }

    // The ramp advances once per sample, not once per channel, so both channels get the same gain
    // and the ramp keeps its length in stereo.
    for (int i = 0; i < numSamples; ++i)
    {
        const float gain = outGainRamp.getNextValue();
        first[i] *= gain;
        if (second != nullptr)
            second[i] *= gain;
    }
}

//==============================================================================
EQEight::BandInputs EQEight::readBandInputs() const noexcept
{
    // Starts from zeros, so a band that is off contributes the same values wherever its other
    // knobs stand. Moving them then does not count as a change and triggers no retune.
    BandInputs inputs {};
    inputs[0] = readParam (handles[adaptiveQParam], kParams[adaptiveQParam].unboundValue);
    for (size_t b = 0; b < (size_t) numBands; ++b)
    {
        const auto raw = [&h = bandHandles[b]] (BandParam p) { return readParam (h[p], kBandFields[p].unboundValue); };
        // Slot 0 holds adaptive Q and each band takes five slots after it, so band 3 (b = 2)
        // starts at slot 11. settingsFrom relies on the same layout.
        float* band = inputs.data() + 1 + b * numBandParams;
        band[bandOnParam] = raw (bandOnParam);
        if (! (band[bandOnParam] > 0.5f))
            continue;
        for (auto p : { bandTypeParam, bandFreqParam, bandGainParam, bandQParam })
            band[p] = raw (p);
    }
    return inputs;
}

// Turns the flat inputs into per-band settings. For a disabled band only the enabled flag is
// written, so its other fields must not be taken as the controls' values.
void EQEight::settingsFrom (const BandInputs& inputs, BlockSettings& settings) noexcept
{
    const bool adaptiveQ = inputs[0] > 0.5f;
    for (size_t b = 0; b < (size_t) numBands; ++b)
    {
        const float* band = inputs.data() + 1 + b * numBandParams;
        auto& s = settings[b];
        s.enabled = band[bandOnParam] > 0.5f;
        if (! s.enabled)
            continue;
        s.type = static_cast<int> (band[bandTypeParam]);
        s.freq = band[bandFreqParam];
        s.gain = band[bandGainParam];
        s.q = band[bandQParam];
        // Larger boosts and cuts act on narrower bands.
        if (adaptiveQ && usesGain (s.type))
            s.q *= std::sqrt (std::abs (s.gain) / kMaxGainDb + 1.0f);
    }
}

// Caches tuneBand per channel and band. The comparisons are exact, so even the smallest control
// change retunes.
void EQEight::applyBand (ChannelState& state, int band, BandType type, float freqHz, float gainDb, float q,
                         juce::int32& sectionCount) noexcept
{
    auto& applied = state.applied[(size_t) band];
    if (applied.valid && applied.type == (juce::int32) type && applied.freq == freqHz && applied.gain == gainDb
        && applied.q == q)
    {
        // Callers start their counts at 0, so the stored count must be handed back on a hit;
        // otherwise collectSections would leave the band out.
        sectionCount = applied.sectionCount;
        return;
    }
    tuneBand (state, band, type, freqHz, gainDb, q, sectionCount);
    applied = { true, (juce::int32) type, sectionCount, freqHz, gainDb, q };
}

// Writes the band's tuning into its sections and reports how many of them take part. With an
// unknown type sectionCount stays as the caller set it.
void EQEight::tuneBand (ChannelState& state, int band, BandType type, float freqHz, float gainDb, float q,
                        juce::int32& sectionCount) noexcept
{
    const float fc = freqHz < kMinCutoffHz
                         ? kMinCutoffHz
                         : juce::jmin (freqHz, topCutoffHz (sampleRate));

    switch (type)
    {
        case BandType::LowCut12:
        case BandType::LowShelf:
        case BandType::Peak:
        case BandType::Notch:
        case BandType::HighShelf:
        case BandType::HighCut12:
        {
            auto& section = state.section (band, 0);
            if (usesGain ((int) type))
                section.setGainDb (gainDb);
            section.setMode (singleSectionMode (type));
            section.setCutoffAndQ (fc, q);
            sectionCount = 1;
            break;
        }
        case BandType::LowCut48:
        case BandType::HighCut48:
        {
            // The band's Q plays no part here: the four second-order sections share one cutoff and
            // take their Qs from the Butterworth table, which together give the 48 dB per octave
            // slope.
            const auto mode = type == BandType::LowCut48 ? SVF::Mode::Highpass : SVF::Mode::Lowpass;
            for (int i = 0; i < sectionsPerBand; ++i)
            {
                auto& section = state.section (band, i);
                section.setMode (mode);
                section.setCutoffAndQ (fc, kButterworth8Q[(size_t) i]);
            }
            sectionCount = sectionsPerBand;
            break;
        }
        default:
            break; // not a band type: the band filters nothing this block
    }
}

// Path for a single-channel buffer. It relies on applyBand's records alone to avoid needless
// retunes and builds its section list afresh each block.
void EQEight::processChannel (ChannelState& state, float* data, int numSamples) noexcept
{
    // This retunes the first channel alone: the pair's sections no longer stand as the pair's inputs left them.
    pairInputs.forget();
    pairPlan.forget();
    BlockSettings settings;
    settingsFrom (readBandInputs(), settings);

    SectionCounts counts {};
    for (int b = 0; b < numBands; ++b)
    {
        const auto& s = settings[(size_t) b];
        if (s.enabled)
            applyBand (state, b, static_cast<BandType> (s.type), s.freq, s.gain, s.q, counts[(size_t) b]);
    }

    SectionList list;
    const int count = collectSections (settings, counts, state, list);
    SVF::processSeries (list.data(), count, data, numSamples);
}

void EQEight::processChannelPair (float* first, float* second, int numSamples, SVF::HeldPair& held) noexcept
{
    // On the band controls the last block had, every band already holds their tuning and the sections to run
    // are the ones listed then: the settings, the retunes and the lists are worked out only when a control moved,
    // and once the sections settle, how the lists run is laid out once.
    const auto inputs = readBandInputs();
    if (pairInputs.changed (inputs))
    {
        pairPlan.forget();
        BlockSettings settings;
        settingsFrom (inputs, settings);

        auto& stateA = channelStates[0];
        auto& stateB = channelStates[1];
        SectionCounts counts {};
        for (int b = 0; b < numBands; ++b)
        {
            const auto& s = settings[(size_t) b];
            if (! s.enabled)
                continue;
            const auto type = static_cast<BandType> (s.type);
            applyBand (stateA, b, type, s.freq, s.gain, s.q, counts[(size_t) b]);
            // Both channels get identical settings, so the first channel's counts serve both
            // lists; this copy only satisfies the reference parameter.
            juce::int32 ignoredCount = counts[(size_t) b];
            applyBand (stateB, b, type, s.freq, s.gain, s.q, ignoredCount);
        }

        // The lists point into channelStates and stay in use over later blocks. Only the first
        // pairCount entries are current; those beyond may be left from a longer list.
        pairCount = collectSections (settings, counts, stateA, pairSections[0]);
        collectSections (settings, counts, stateB, pairSections[1]);
    }
    SVF::processSeries2Planned (pairSections[0].data(), pairSections[1].data(), pairCount, first, second, numSamples,
                                held, pairPlan);
}

// Flattens the enabled bands into the order they run: by band, then by section within the band.
// With band 1 a 48 dB cut and band 3 a peak, the list holds five entries. It can never overflow,
// as it has room for every section.
int EQEight::collectSections (const BlockSettings& settings, const SectionCounts& counts, ChannelState& state,
                              SectionList& list) noexcept
{
    int count = 0;
    for (int b = 0; b < numBands; ++b)
        if (settings[(size_t) b].enabled)
            for (int i = 0; i < counts[(size_t) b]; ++i)
                list[(size_t) count++] = &state.section (b, i);
    return count;
}
} // namespace cvn::dsp
