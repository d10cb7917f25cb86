// High-pass/low-pass edges built as Butterworth cascades of state-variable
// sections (or one shelf section), the two bells of a stage, and the
// once-per-block parameter read of a stage.
#include "engine/FilterStages.h"

#include "store/ParamIds.h"

#include <algorithm>
#include <cmath>

namespace trob
{
namespace
{
using SVFMode = cvn::dsp::SVF::Mode;
using EdgeMode = BandPassStage::EdgeMode;

constexpr float kButterworthQ = 0.70710677f;
// Shelf gains and bell gains this close to 0 dB count as "off".
constexpr float kOffGainDb = 0.0001f;
// The host frequency range ends here; an edge sitting on its end is off.
constexpr float kHighPassOffHz = 20.0f;
constexpr float kLowPassOffHz = 20000.0f;

// Section Qs of the 2nd-, 4th- and 8th-order Butterworth cascades, indexed by EdgeMode.
// The edge's resonance scales the last (most resonant) section relative to Butterworth.
struct SlopeDesign
{
    int numSections;
    float q[BandPassStage::numSections];
};

// The row order must match the numeric values of EdgeMode, since tuneEdge indexes the table with
// the cast mode. The shelf row keeps the numbering whole; tuneEdge returns before reading it.
constexpr SlopeDesign kSlopeDesigns[] = {
    { 1, { kButterworthQ } },                                     // 12 dB/oct: Q is the resonance itself
    { 2, { 0.5411961f, 1.3065629f } },                           // 24 dB/oct
    { 1, { kButterworthQ } },                                     // Shelf: one shelf section, no resonance
    { 4, { 0.5097956f, 0.6013449f, 0.8999762f, 2.5629156f } },   // 48 dB/oct
};

// A shelf at 0 dB would leave the signal as it is, so its edge counts as off even when its
// frequency is in range.
bool isEdgeActive (bool inRange, EdgeMode mode, float shelfGain) noexcept
{
    const bool flatShelf = mode == EdgeMode::Shelf && shelfGain > -kOffGainDb && shelfGain < kOffGainDb;
    return inRange && ! flatShelf;
}

float limitCutoff (float hz, float maxHz) noexcept
{
    // The upper limit is applied last, so it wins if a very low sample rate puts it under the
    // minimum cutoff.
    return std::min (std::max (hz, kMinCutoffHz), maxHz);
}

float maxCutoffFor (double sampleRate) noexcept
{
    // The ceiling follows the sample rate, so a frequency the host allows but a low rate cannot
    // carry is pulled down.
    return static_cast<float> (kMaxCutoffShareOfRate * sampleRate);
}

void clearSection (cvn::dsp::SVF& section) noexcept
{
    // These two values are the section's whole memory of past samples here; mode and coefficients
    // are not touched.
    section.ic1eq = 0.0f;
    section.ic2eq = 0.0f;
}

template <size_t N>
void prepareAll (std::array<cvn::dsp::SVF, N>& sections, double rate, SVFMode mode)
{
    for (auto& section : sections)
    {
        section.prepare (rate);
        // A section may come back from an earlier run as a shelf or a notch, so its mode is put
        // back to the base type.
        if (section.mode != mode)
            section.setMode (mode);
        clearSection (section);
    }
}

// Runs a pair of per-channel sections over the block: both channels in one loop when stereo.
void runPair (cvn::dsp::SVF& first, cvn::dsp::SVF& second, float* left, float* right, int numSamples) noexcept
{
    if (right != nullptr)
        cvn::dsp::SVF::processBlock2 (first, second, left, right, numSamples);
    else
        first.processBlock (left, numSamples);
}
} // namespace

//==============================================================================
void BandPassStage::prepare (double sampleRate)
{
    const double rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    prepareAll (hp, rate, SVFMode::Highpass);
    prepareAll (lp, rate, SVFMode::Lowpass);
    prevHpMode = EdgeMode::Slope12;
    prevLpMode = EdgeMode::Slope12;
}

void BandPassStage::clear() noexcept
{
    for (auto& section : hp)
        clearSection (section);
    for (auto& section : lp)
        clearSection (section);
    // With all memory at zero, any recorded slope would do. Section modes may still differ from
    // it, which is harmless because tuneEdge checks the mode itself before each run.
    prevHpMode = EdgeMode::Slope12;
    prevLpMode = EdgeMode::Slope12;
}

BandPassStage::EdgeMode BandPassStage::edgeModeFromRaw (float raw) noexcept
{
    // The negated range test also sends NaN to Slope12, before the cast could turn it into an
    // invalid mode. 2.0 selects the shelf, 3.7 falls back to Slope12.
    if (! (raw > 0.5f && raw < 3.5f))
        return EdgeMode::Slope12;
    return static_cast<EdgeMode> (juce::roundToInt (raw));
}

// A new slope uses the cascade differently, so the sections it re-purposes start clean.
// Section 0 keeps its memory unless it switches between a slope and the shelf.
void BandPassStage::trackSlope (Sections& sections, EdgeMode& previous, EdgeMode mode) noexcept
{
    if (mode == previous)
        return;

    // Sections lie in channel order within each cascade step, at s * numChannels + channel.
    // Starting at numChannels therefore skips the first step's sections for all channels.
    for (int i = numChannels; i < numSections * numChannels; ++i)
        clearSection (sections[(size_t) i]);

    // True when exactly one of the two modes is the shelf. Between two slopes the first section
    // stays the same kind of filter, so its memory still fits the signal.
    if ((mode == EdgeMode::Shelf) != (previous == EdgeMode::Shelf))
        for (int c = 0; c < numChannels; ++c)
            clearSection (sections[(size_t) c]);

    previous = mode;
}

int BandPassStage::tuneEdge (Sections& sections, int channel, EdgeMode mode, float freq, Edge edge,
                             SVFMode slopeMode, SVFMode shelfMode)
{
    auto& first = sections[(size_t) channel];

    if (mode == EdgeMode::Shelf)
    {
        if (first.mode != shelfMode)
            first.setMode (shelfMode);
        // Dividing by 40 instead of 20 gives the square root of the linear gain, the form the
        // shelf takes: 12 dB becomes about 2.0, not 3.98.
        first.gain = std::pow (10.0f, edge.shelfGain / 40.0f);
        first.setCutoffAndQ (freq, kButterworthQ);
        return 1;
    }

    if (first.mode != slopeMode)
        first.setMode (slopeMode);

    const auto& design = kSlopeDesigns[static_cast<int> (mode)];
    const int last = design.numSections - 1;
    for (int s = 0; s < design.numSections; ++s)
    {
        float q = design.q[s];
        // For the steeper slopes a resonance of 0.7071 leaves the Butterworth Q unchanged. At 24
        // dB/oct, doubling it to 1.4142 raises the last section from 1.3066 to 2.6131 while the
        // first stays at 0.5412.
        if (s == last)
            q = mode == EdgeMode::Slope12 ? edge.resonance : edge.resonance / kButterworthQ * design.q[s];
        sections[(size_t) (s * numChannels + channel)].setCutoffAndQ (freq, q);
    }
    // The count depends on the mode alone, so it is the same for both channels and process() may
    // keep the one from the last channel.
    return design.numSections;
}

void BandPassStage::runEdge (Sections& sections, int numUsed, float* left, float* right, int numSamples) noexcept
{
    // The sections work in place, one after another, so each filters what the one before it left;
    // this is how the slopes add up.
    for (int s = 0; s < numUsed; ++s)
        runPair (sections[(size_t) (s * numChannels)], sections[(size_t) (s * numChannels + 1)], left, right,
                 numSamples);
}

void BandPassStage::process (juce::AudioBuffer<float>& buffer, float hpFreq, float lpFreq, EdgeMode hpMode,
                             EdgeMode lpMode, Edge hpEdge, Edge lpEdge)
{
    const bool hpActive = isEdgeActive (hpFreq > kHighPassOffHz, hpMode, hpEdge.shelfGain);
    const bool lpActive = isEdgeActive (lpFreq < kLowPassOffHz, lpMode, lpEdge.shelfGain);
    // Returns before the slopes are recorded, so a slope changed while both edges are off is still
    // noticed on the next active block.
    if (! hpActive && ! lpActive)
        return;

    // Has to come before tuning and running, so that a section taking on a new role starts without
    // old memory. Both edges are tracked even if just one is active.
    trackSlope (hp, prevHpMode, hpMode);
    trackSlope (lp, prevLpMode, lpMode);

    const int channels = std::min (numChannels, buffer.getNumChannels());
    if (channels <= 0)
        return;

    // Any section could supply the rate, since prepare() gives all of them the same one.
    const float maxHz = maxCutoffFor (hp[0].sampleRate);
    // An edge that is off keeps a count of 0, which makes its runEdge call do nothing.
    int hpUsed = 0, lpUsed = 0;
    for (int c = 0; c < channels; ++c)
    {
        if (hpActive)
            hpUsed = tuneEdge (hp, c, hpMode, limitCutoff (hpFreq, maxHz), hpEdge, SVFMode::Highpass, SVFMode::LowShelf);
        if (lpActive)
            lpUsed = tuneEdge (lp, c, lpMode, limitCutoff (lpFreq, maxHz), lpEdge, SVFMode::Lowpass, SVFMode::HighShelf);
    }

    const int numSamples = buffer.getNumSamples();
    float* left = buffer.getWritePointer (0);
    float* right = channels > 1 ? buffer.getWritePointer (1) : nullptr;
    runEdge (hp, hpUsed, left, right, numSamples);
    runEdge (lp, lpUsed, left, right, numSamples);
}

//==============================================================================
void EqStage::prepare (double sampleRate)
{
    const double rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    prepareAll (bells, rate, SVFMode::Bell);
    // Marking the bells inactive makes process() clear their memory again when they first come in.
    wasActive[0] = wasActive[1] = false;
}

void EqStage::clear() noexcept
{
    for (auto& section : bells)
        clearSection (section);
    wasActive[0] = wasActive[1] = false;
}

void EqStage::process (juce::AudioBuffer<float>& buffer, const Bell (&settings)[numBells])
{
    const int channels = std::min (numChannels, buffer.getNumChannels());
    const int numSamples = buffer.getNumSamples();
    const float maxHz = maxCutoffFor (bells[0].sampleRate);

    for (int b = 0; b < numBells; ++b)
    {
        const Bell& bell = settings[b];
        // Written as a negation so that a NaN gain also counts as off; a plain "less than or
        // equal" test would let it through to the coefficients.
        if (! (std::abs (bell.gain) > kOffGainDb))
        {
            wasActive[b] = false;
            continue;
        }

        auto* sections = &bells[(size_t) (b * numChannels)];
        // A bell coming back in must not replay what it held when it went quiet.
        if (! wasActive[b])
        {
            // Clears the sections of all channels, not just those in this block, so a later switch
            // from mono to stereo finds no old memory on the right.
            for (int c = 0; c < numChannels; ++c)
                clearSection (sections[c]);
            wasActive[b] = true;
        }

        if (channels <= 0)
            continue;

        // A gain at or below the limit switches to a true notch, which removes the centre
        // frequency instead of lowering it by a set amount.
        const SVFMode mode = bell.gain <= kNotchGainDb ? SVFMode::Notch : SVFMode::Bell;
        const float freq = limitCutoff (bell.freq, maxHz);
        // 0.025 is 1/40, so this is again the square root of the linear gain: -12 dB gives about
        // 0.5.
        const float amplitude = std::pow (10.0f, bell.gain * 0.025f);
        for (int c = 0; c < channels; ++c)
        {
            auto& section = sections[c];
            if (section.mode != mode)
                section.setMode (mode);
            section.gain = amplitude;
            section.setCutoffAndQ (freq, bell.q);
        }

        runPair (sections[0], sections[1], buffer.getWritePointer (0),
                 channels > 1 ? buffer.getWritePointer (1) : nullptr, numSamples);
    }
}

//==============================================================================
void FilterStageHandles::lookUp (juce::AudioProcessorValueTreeState& state, const juce::String& stagePrefix)
{
    // Building the IDs and searching for them happens here, so read() has just atomic values to
    // load. JUCE returns null for an unknown ID, and the state must outlive the pointers it hands
    // out.
    const auto find = [&] (const char* suffix) { return state.getRawParameterValue (stagePrefix + suffix); };

    hp = find (ids::stage::hp);
    lp = find (ids::stage::lp);
    hpSlope = find (ids::stage::hpSlope);
    lpSlope = find (ids::stage::lpSlope);
    hpRes = find (ids::stage::hpRes);
    lpRes = find (ids::stage::lpRes);
    hpShelf = find (ids::stage::hpShelf);
    lpShelf = find (ids::stage::lpShelf);
    eq1Freq = find (ids::stage::eq1Freq);
    eq1Gain = find (ids::stage::eq1Gain);
    eq1Q = find (ids::stage::eq1Q);
    eq2Freq = find (ids::stage::eq2Freq);
    eq2Gain = find (ids::stage::eq2Gain);
    eq2Q = find (ids::stage::eq2Q);
    eqOn = find (ids::stage::eqOn);
}

FilterStageSettings FilterStageHandles::read() const noexcept
{
    // A default-built settings object supplies the value for each missing handle, which keeps the
    // defaults in one place.
    const FilterStageSettings fallback;
    const auto slope = [] (Handle handle)
    { return BandPassStage::edgeModeFromRaw (cvn::dsp::readParam (handle, 0.0f)); }; // a missing one: 12 dB/oct

    FilterStageSettings s;
    s.hpFreq = cvn::dsp::readParam (hp, fallback.hpFreq);
    s.lpFreq = cvn::dsp::readParam (lp, fallback.lpFreq);
    s.hpMode = slope (hpSlope);
    s.lpMode = slope (lpSlope);
    s.hpEdge = { cvn::dsp::readParam (hpRes, fallback.hpEdge.resonance), cvn::dsp::readParam (hpShelf, fallback.hpEdge.shelfGain) };
    s.lpEdge = { cvn::dsp::readParam (lpRes, fallback.lpEdge.resonance), cvn::dsp::readParam (lpShelf, fallback.lpEdge.shelfGain) };
    s.bells[0] = { cvn::dsp::readParam (eq1Freq, fallback.bells[0].freq), cvn::dsp::readParam (eq1Gain, fallback.bells[0].gain),
                   cvn::dsp::readParam (eq1Q, fallback.bells[0].q) };
    s.bells[1] = { cvn::dsp::readParam (eq2Freq, fallback.bells[1].freq), cvn::dsp::readParam (eq2Gain, fallback.bells[1].gain),
                   cvn::dsp::readParam (eq2Q, fallback.bells[1].q) };
    s.on = cvn::dsp::readSwitch (eqOn, true);
    return s;
}

//==============================================================================
void runFilterStage (juce::AudioBuffer<float>& buffer, const FilterStageSettings& settings, BandPassStage& bandPass,
                     EqStage& eq, GateFade& gate)
{
    // The gate receives the work as two callbacks: the first empties both filters when the stage
    // comes back on, so no old tail is heard, and the second filters the block in place, edges
    // before bells.
    gate.run (
        buffer, settings.on,
        [&]
        {
            bandPass.clear();
            eq.clear();
        },
        [&]
        {
            bandPass.process (buffer, settings.hpFreq, settings.lpFreq, settings.hpMode, settings.lpMode,
                              settings.hpEdge, settings.lpEdge);
            eq.process (buffer, settings.bells);
        });
}

void FilterStage::prepare (double sampleRate, int blockSize, int numChannels)
{
    bandPass.prepare (sampleRate);
    eq.prepare (sampleRate);
    // The 0 is the delay of the gate's dry copy. These filters add no latency, so the dry and
    // filtered signals already line up in the crossfade.
    gate.prepare (sampleRate, blockSize, numChannels, 0, fadeMs);
}

void FilterStage::clear() noexcept
{
    bandPass.clear();
    eq.clear();
    // The gate is reset together with the filters, so a fade begun before the clear does not carry
    // on over emptied memory.
    gate.reset();
}

} // namespace trob
