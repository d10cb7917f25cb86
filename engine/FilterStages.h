// The engine's filter stages: a high-pass/low-pass edge pair with selectable
// slopes, two bells, the parameter handles one stage reads per block and the
// complete stage with its own gate.
#pragma once

#include "dsp/SVF.h"
#include "engine/GateFade.h"

#include <array>

namespace trob
{

// Stage sections never tune above this share of the rate: the host range reaches
// 20 kHz, which is past Nyquist at the lower rates and would make the filters blow up.
constexpr double kMaxCutoffShareOfRate = 0.49;
// Lower guard for cutoffs handed in by code rather than by the host range (20 Hz and up).
constexpr float kMinCutoffHz = 1.0f;

class BandPassStage
{
public:
    // The slope choice of an edge, in the order of the host parameter's choices.
    enum class EdgeMode : juce::int32
    {
        Slope12 = 0,
        Slope24 = 1,
        Shelf = 2,
        Slope48 = 3
    };

    struct Edge
    {
        float resonance; // Q of a 12 dB/oct edge; scales the last section of the steeper slopes
        float shelfGain; // dB, Shelf slope only
    };

    static constexpr int numSections = 4;
    static constexpr int numChannels = 2;

    BandPassStage() = default;

    void prepare (double sampleRate);

    // Filters the first two channels of the buffer in place; further channels pass untouched.
    void process (juce::AudioBuffer<float>& buffer, float hpFreq, float lpFreq, EdgeMode hpMode, EdgeMode lpMode,
                  Edge hpEdge, Edge lpEdge);

    // Clears the filter memory before the stage comes back in; settings stay as they are.
    void clear() noexcept;

    // The slope choice from the parameter's raw value: rounded, anything but 1..3 is 12 dB/oct.
    static EdgeMode edgeModeFromRaw (float raw) noexcept;

    // Section-major: section s of channel c sits at s * numChannels + c.
    std::array<cvn::dsp::SVF, numSections * numChannels> hp;
    std::array<cvn::dsp::SVF, numSections * numChannels> lp;
    EdgeMode prevHpMode = EdgeMode::Slope12;
    EdgeMode prevLpMode = EdgeMode::Slope12;

private:
    using Sections = std::array<cvn::dsp::SVF, numSections * numChannels>;

    static void trackSlope (Sections& sections, EdgeMode& previous, EdgeMode mode) noexcept;
    static int tuneEdge (Sections& sections, int channel, EdgeMode mode, float freq, Edge edge,
                         cvn::dsp::SVF::Mode slopeMode, cvn::dsp::SVF::Mode shelfMode);
    static void runEdge (Sections& sections, int numUsed, float* left, float* right, int numSamples) noexcept;
};

class EqStage
{
public:
    struct Bell
    {
        float freq; // Hz
        float gain; // dB; at kNotchGainDb or below the bell becomes a notch
        float q;
    };

    static constexpr int numBells = 2;
    static constexpr int numChannels = 2;
    // The host gain range ends at -18 dB; its lowest step turns the bell into a full notch.
    static constexpr float kNotchGainDb = -17.95f;

    EqStage() = default;

    void prepare (double sampleRate);
    void process (juce::AudioBuffer<float>& buffer, const Bell (&settings)[numBells]);
    void clear() noexcept;

    // Bell b of channel c sits at b * numChannels + c.
    std::array<cvn::dsp::SVF, numBells * numChannels> bells;
    bool wasActive[numBells] { false, false };
};

// Everything one stage takes from the host parameters in a block.
struct FilterStageSettings
{
    float hpFreq = 20.0f;
    float lpFreq = 20000.0f;
    BandPassStage::EdgeMode hpMode = BandPassStage::EdgeMode::Slope12;
    BandPassStage::EdgeMode lpMode = BandPassStage::EdgeMode::Slope12;
    BandPassStage::Edge hpEdge { 0.70710677f, -6.0f };
    BandPassStage::Edge lpEdge { 0.70710677f, -6.0f };
    EqStage::Bell bells[EqStage::numBells] { { 1000.0f, 0.0f, 0.9f }, { 1000.0f, 0.0f, 0.9f } };
    bool on = true;
};

// Raw-value handles of one stage's fifteen host parameters ("in", "out" or "dry"
// followed by "_hp", "_lp_slope", "_eq2_gain", ...); a missing one reads as the default
// of FilterStageSettings.
struct FilterStageHandles
{
    using Handle = std::atomic<float>*;

    Handle hp = nullptr, lp = nullptr, hpSlope = nullptr, lpSlope = nullptr;
    Handle hpRes = nullptr, lpRes = nullptr, hpShelf = nullptr, lpShelf = nullptr;
    Handle eq1Freq = nullptr, eq1Gain = nullptr, eq1Q = nullptr;
    Handle eq2Freq = nullptr, eq2Gain = nullptr, eq2Q = nullptr;
    Handle eqOn = nullptr;

    void lookUp (juce::AudioProcessorValueTreeState& state, const juce::String& stagePrefix);
    FilterStageSettings read() const noexcept;
};

// One gated filter stage for a block: the gate decides, a stage coming back in starts
// from cleared filters, then edges, bells and the crossfade.
void runFilterStage (juce::AudioBuffer<float>& buffer, const FilterStageSettings& settings, BandPassStage& bandPass,
                     EqStage& eq, GateFade& gate);

// One of the engine's three filter stages (the input's, the output's, the dry path's):
// the handles of its host parameters, its edges, its bells and its gate.
struct FilterStage
{
    // Switching the filters in or out fades over this time.
    static constexpr float fadeMs = 10.0f;

    // stagePrefix: "in", "out" or "dry".
    void bind (juce::AudioProcessorValueTreeState& state, const juce::String& stagePrefix)
    {
        handles.lookUp (state, stagePrefix);
    }
    void prepare (double sampleRate, int blockSize, int numChannels);
    void process (juce::AudioBuffer<float>& buffer, const FilterStageSettings& settings)
    {
        runFilterStage (buffer, settings, bandPass, eq, gate);
    }
    // Empties the filters and the gate, keeping the sizes; real-time safe.
    void clear() noexcept;

    FilterStageHandles handles;
    BandPassStage bandPass;
    EqStage eq;
    GateFade gate;
};

} // namespace trob
