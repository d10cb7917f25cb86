// The chain behind the FUZZ macro: three parallel distortion paths (a noise
// vocoder with EQ and utility; bit and rate reduction, erosion, a bass lift
// and a saturator; a tube with an erosion driven by its own level), summed,
// muted after lasting input silence, optionally narrowed by the FUZZ TONE
// band and added on top of the dry signal by the square of the macro.
#pragma once

#include "chains/BuzzChainDefaults.h"
#include "chains/ChainDetectors.h"
#include "chains/SimpleVocoder.h"
#include "dsp/DelayLine.h"
#include "dsp/DynamicTube.h"
#include "dsp/EQEight.h"
#include "dsp/MacroChangeGate.h"
#include "dsp/Redux.h"
#include "dsp/SVF.h"
#include "dsp/Saturator.h"
#include "dsp/Utility.h"
#include "dsp/Vovezoz.h"

#include <vector>

namespace trobdouble
{
class BuzzChain
{
public:
    // What the block routine hands the chain each block: the FUZZ value
    // (0..127) and the three FUZZ TONE controls.
    struct BlockInputs
    {
        float fuzz = 0.0f;
        bool toneOn = false;
        float toneFreq = 4000.0f;
        float toneWidth = 1.0f;
    };

    static void addParamsToLayout (juce::AudioProcessorValueTreeState::ParameterLayout& layout);
    static void applyPresetDefaults (juce::AudioProcessorValueTreeState& chainParams);

    // Keeps the chain's handles, the vocoder's and every module's, and the
    // real-time target of the macro-driven erosion amount.
    void bind (juce::AudioProcessorValueTreeState& chainParams);

    // Sizes every buffer for blocks up to the prepared size; osOrder (0..4) sets the saturator's oversampling.
    void prepare (const cvn::ProcessSpec& spec, int osOrder = 0);

    // Clears the running state (not the ramps, gates or the inner erosion's copy).
    void reset();

    // The FUZZ stage on one block, in place: the macro mapping, then the chain run.
    void process (juce::AudioBuffer<float>& block, const BlockInputs& in) noexcept;

    // Makes the next block rewrite the macro-driven erosion amount (after a preset load or state restore);
    // from any thread, after the defaults were written: publishes them to that block.
    void markMacroStale() noexcept { macroGate.markStale(); }

    // The delay of path c2's oversampled saturator: the other paths and the dry
    // signal wait for it, also while the chain sleeps, so FUZZ never moves the
    // output in time.
    int latencySamples() const noexcept { return alignDelay; }

    // The FUZZ TONE band's mix share and Q for a width; a share of 0 means no band.
    struct ToneShape
    {
        float mix, q;
    };
    static ToneShape toneShape (float width) noexcept;

    //==============================================================================
    SimpleVocoder c0Vocoder;          // bz_c0_voc_
    cvn::dsp::EQEight c0Eq;           // bz_c0_eq_
    cvn::dsp::Utility c0Util;         // bz_c0_util_
    cvn::dsp::Redux c2Redux;          // bz_c2_redux_
    DcBlocker c2DcBlockers[2];        // channel 0; channels 1 and up
    cvn::dsp::Vovezoz c2Erosion;      // bz_c2_eros_
    cvn::dsp::Saturator c2Sat;        // bz_c2_sat_
    cvn::dsp::Utility c2Util;         // bz_c2_util_
    cvn::dsp::EQEight c2Eq;           // bz_c2_eq_
    cvn::dsp::DynamicTube c3Tube;     // bz_c3_tube_
    cvn::dsp::EQEight c3Eq0;          // bz_c3_eq0_
    cvn::dsp::Vovezoz c3InnerErosion; // bz_c3_ineros_
    cvn::dsp::EQEight c3Eq1;          // bz_c3_eq1_

    // Working state of the FUZZ stage.
    EnvelopeFollower c3Detectors[2];
    DcBlocker c3DcBlockers[2];
    cvn::dsp::LinearRamp wetMix { 0.0f };
    bool needsReset = false;
    cvn::dsp::LinearRamp silenceFade { 1.0f };
    juce::int32 quietSamples = 0;
    cvn::dsp::MacroChangeGate macroGate { 0.5f };
    cvn::dsp::SVF toneFilters[2];
    bool toneOn = false;
    float toneFreq = 4000.0f, toneWidth = 1.0f;
    bool toneActive = false;
    juce::AudioBuffer<float> dryCopy, c0Bus, c2Bus, c3Bus, innerErosionBus;
    std::vector<float> erosionEnvelope;
    double sampleRate = 44100.0;
    int maxBlockSize = 1024;
    int numChannels = 2;
    int silenceHoldSamples = 6615; // 150 ms at the prepared rate

    cvn::dsp::ParamHandle bypassVoc = nullptr, bypassRedux = nullptr, bypassErosion = nullptr, bypassSat = nullptr,
                          bypassTube = nullptr, bypassInnerErosion = nullptr, inputTrim = nullptr, presatSub = nullptr;

    cvn::dsp::SVF presatShelves[2];
    float presatLastDb = -1.0e9f;

    chainwrite::RealtimeParam erosionAmount;

    juce::int32 alignDelay = 0;
    std::vector<cvn::dsp::LinearDelayLine> alignLines; // one per prepared channel, never reset while running

private:
    void applyMacro (const BlockInputs& in) noexcept;
    void runChain (juce::AudioBuffer<float>& block) noexcept;
    void runPathC2 (juce::AudioBuffer<float>& bus, bool erode) noexcept;
    void runPathC3 (juce::AudioBuffer<float>& bus, juce::AudioBuffer<float>& innerBus, bool erode) noexcept;
    void applyToneBand (juce::AudioBuffer<float>& block, juce::AudioBuffer<float>& scratch) noexcept;
    void delayByLatency (juce::AudioBuffer<float>& block) noexcept;
};
} // namespace trobdouble
