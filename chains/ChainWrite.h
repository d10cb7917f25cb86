// How the chains write their designed settings into the chain parameter tree:
// every field by its full ID, normalised through the parameter's own range,
// through the notifying setter, a missing ID skipped. Also the shared value
// conversions and the Utility, eight-band EQ and multiband dynamics records
// every chain and the engine use.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace trobdouble
{
namespace chainwrite
{
// Writes one plain value (in the parameter's own units) under id; an ID the
// tree does not hold is skipped. Out-of-range values land on the nearer end.
inline void write (juce::AudioProcessorValueTreeState& tree, const juce::String& id, float plainValue)
{
    if (auto* param = dynamic_cast<juce::RangedAudioParameter*> (tree.getParameter (id)))
        param->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, param->getNormalisableRange().convertTo0to1 (plainValue)));
}

inline void write (juce::AudioProcessorValueTreeState& tree, const juce::String& id, bool on)
{
    write (tree, id, on ? 1.0f : 0.0f);
}

inline void write (juce::AudioProcessorValueTreeState& tree, const juce::String& id, juce::int32 index)
{
    write (tree, id, static_cast<float> (index));
}

// A parameter resolved once, for writes from the audio thread. The framework's
// notifying setter takes the parameter's listener lock, so the real-time write
// sets the value without notification and publishes the plain value to the raw
// handle the modules read, exactly as the tree's own listener would have.
class RealtimeParam
{
public:
    RealtimeParam() = default;
    RealtimeParam (juce::AudioProcessorValueTreeState& tree, const juce::String& id)
        : param (dynamic_cast<juce::RangedAudioParameter*> (tree.getParameter (id))),
          raw (tree.getRawParameterValue (id))
    {
    }

    bool isValid() const noexcept { return param != nullptr && raw != nullptr; }

    void write (float plainValue) const noexcept
    {
        if (! isValid())
            return;
        const float normalised = juce::jlimit (0.0f, 1.0f, param->getNormalisableRange().convertTo0to1 (plainValue));
        param->setValue (normalised);
        raw->store (param->convertFrom0to1 (param->getValue()));
    }

private:
    juce::RangedAudioParameter* param = nullptr;
    std::atomic<float>* raw = nullptr;
};

// Records hold most percentages as fractions.
inline float percent (float fraction) noexcept { return fraction * 100.0f; }

// Records hold some gains as linear factors; floorDb stands in for silence.
inline float linearToDb (float gain, float floorDb) noexcept
{
    return gain > 0.0f ? juce::jmax (floorDb, 20.0f * std::log10 (gain)) : floorDb;
}
} // namespace chainwrite

struct Eq8Band
{
    bool on;
    juce::int32 type;
    float freq;
    float gain; // dB, before the record's gainScale
    float q;
};

// One EQEight instance's settings. The chains each keep their own named type
// (the tag), since the fuzz and wide chains number the two low cuts the other
// way round from the rack.
template <typename ChainTag>
struct Eq8ParamsOf
{
    std::array<Eq8Band, 8> bands;
    juce::int32 mode;
    float outGain;
    float gainScale; // multiplies every band gain when written
    bool adaptiveQ;
};

// One Utility instance's settings.
struct UtilitySettings
{
    float width; // fraction
    bool mono, bassMono;
    float bassMonoFreq; // Hz
    float gain;         // linear
    bool phaseL, phaseR, mute, dc;
    float balance; // -100..100
};

// Writes a Utility's settings, gainFloorDb standing in for a silent gain. Without routing the crossover and the
// channel routing keep what the tree holds (the fuzz chain's records leave them alone); with it the crossover is
// the record's and the routing "Stereo".
void writeUtility (juce::AudioProcessorValueTreeState& tree, const juce::String& prefix, const UtilitySettings& u,
                   float gainFloorDb, bool routing);

// One multiband dynamics instance's settings: the split, the shared controls and each band's curve.
struct CvnMbdBand
{
    float belowThr, belowRatio, aboveThr, aboveRatio, attack, release, inputDb, outputDb;
};

struct CvnMbdConfig
{
    float crossLow, crossHigh, amount, time, output;
    bool detection, softKnee; // detection: RMS when set, peak otherwise
    CvnMbdBand low, mid, high;
};

// Writes a multiband dynamics instance's settings, its side chain off.
void writeMbd (juce::AudioProcessorValueTreeState& tree, const juce::String& prefix, const CvnMbdConfig& m);

namespace detail
{
void writeEq8 (juce::AudioProcessorValueTreeState& tree, const juce::String& prefix, const std::array<Eq8Band, 8>& bands,
               juce::int32 mode, float outGain, float gainScale, bool adaptiveQ, bool swapLowCuts);
}

template <typename ChainTag>
void writeEq8 (juce::AudioProcessorValueTreeState& tree, const juce::String& prefix, const Eq8ParamsOf<ChainTag>& eq,
               bool swapLowCuts)
{
    detail::writeEq8 (tree, prefix, eq.bands, eq.mode, eq.outGain, eq.gainScale, eq.adaptiveQ, swapLowCuts);
}

struct RackChainTag;
struct BuzzChainTag;
struct WideChainTag;

namespace params
{
using Eq8Params = Eq8ParamsOf<RackChainTag>;
}
namespace buzz::params
{
using Eq8Params = Eq8ParamsOf<BuzzChainTag>;
}
namespace wide
{
using Eq8Params = Eq8ParamsOf<WideChainTag>;
}

// The rack's records use the EQ's own band-type numbering.
inline void applyEq8 (juce::AudioProcessorValueTreeState& tree, const juce::String& prefix, const params::Eq8Params& eq)
{
    writeEq8 (tree, prefix, eq, false);
}

// The fuzz and wide records number "LC 48" 0 and "LC 12" 1.
inline void applyEq8 (juce::AudioProcessorValueTreeState& tree, const juce::String& prefix, const buzz::params::Eq8Params& eq)
{
    writeEq8 (tree, prefix, eq, true);
}

inline void applyEq8 (juce::AudioProcessorValueTreeState& tree, const juce::String& prefix, const wide::Eq8Params& eq)
{
    writeEq8 (tree, prefix, eq, true);
}
} // namespace trobdouble
