// The chain behind the WIDE macro: five parallel branches (a filtered dry copy,
// four pitch-shifter voices, an ensemble chorus, a short delay and two flangers)
// mixed back, two trailing utilities, a side-signal shelf stage and a crossfade
// against the untouched input by the smoothed WIDE amount.
#pragma once

#include "chains/ChainWrite.h"
#include "dsp/ChorusEnsemble.h"
#include "dsp/Delay.h"
#include "dsp/EQEight.h"
#include "dsp/PhaserFlanger.h"
#include "dsp/SVF.h"
#include "dsp/Shifter.h"
#include "dsp/Utility.h"

#include <array>

namespace trobdouble
{
// How silence travels through the chain's buffers: a buffer marked clear is
// neither copied from, scaled nor added, so a silent branch costs nothing.
namespace branchbuffers
{
// Per channel as juce::AudioBuffer::copyFrom: a clear source zeroes the target
// (unless it is marked clear already) without marking it clear.
inline void copyChannels (juce::AudioBuffer<float>& target, const juce::AudioBuffer<float>& source, int numChannels,
                          int numSamples) noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
        target.copyFrom (ch, 0, source, ch, 0, numSamples);
}

// Adds source with gain 1; a source still marked clear adds nothing, and into a
// target marked clear the source is copied.
inline void addChannels (juce::AudioBuffer<float>& target, const juce::AudioBuffer<float>& source, int numChannels,
                         int numSamples) noexcept
{
    if (source.hasBeenCleared())
        return;
    for (int ch = 0; ch < numChannels; ++ch)
        target.addFrom (ch, 0, source, ch, 0, numSamples, 1.0f);
}

inline void scaleUnlessClear (juce::AudioBuffer<float>& buffer, float gain) noexcept
{
    if (! buffer.hasBeenCleared())
        buffer.applyGain (gain);
}
} // namespace branchbuffers

class WideChain
{
public:
    // What the block routine derives from the WIDE value each block.
    struct BlockSettings
    {
        float wetTarget = 0.0f;  // target of the WIDE ramp, 0..1
        float dryLevel = 1.0f;   // gain of the dry branch in the mix
        float wetLevel = 0.25f;  // gain of the summed wet branches in the mix
        float sideFreqHz = 1000.0f;
        std::array<float, 3> sideGainDb {}; // moving low shelf pair, 110 Hz low shelf, 1200 Hz high shelf
        float trimGainDb = 1.0f;            // written into the first trailing utility's gain
        float trimWidthPercent = 100.0f;    // and its width
    };

    // The WIDE value (0..127) as the block's settings.
    static BlockSettings settingsForWide (float wideValue) noexcept;

    // Every module's parameters under its prefix, in member order.
    static void addParamsToLayout (juce::AudioProcessorValueTreeState::ParameterLayout& layout);

    // The designed settings of all 21 modules (needs no chain instance).
    static void applyPresetDefaults (juce::AudioProcessorValueTreeState& chainParams);

    // Binds every module to its prefix and resolves the two parameters the
    // block entry writes from the audio thread.
    void bind (juce::AudioProcessorValueTreeState& chainParams);

    // Sizes every buffer, tunes the side shelves, prepares the modules and resets.
    void prepare (const cvn::ProcessSpec& spec, bool chorusOversample2x = false);

    // The block routine's entry: writes the trailing utility's gain and width,
    // takes the block's settings, then sleeps while the WIDE ramp rests at 0
    // (the buffer passes untouched) or runs, from a reset state after a sleep.
    void processBlock (juce::AudioBuffer<float>& buffer, const BlockSettings& settings) noexcept;

    // Takes the levels and side settings and hands the ramp its new target.
    void applySettings (const BlockSettings& settings) noexcept;

    // One run of the chain in place, whatever the ramp does; blocks longer than
    // the prepared size go through in slices.
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    // Clears the modules' running state, the side shelves and every buffer;
    // leaves the ramp, the resume flag, the levels and the side settings alone.
    void reset() noexcept;

    bool isSleeping() const noexcept { return needsReset; }

    //==============================================================================
    // Modules, in the order their parameters are registered and bound.
    cvn::dsp::EQEight dryEq;                       // wd_dry_eq_
    std::array<cvn::dsp::Shifter, 4> shifters;     // wd_sh0_ .. wd_sh3_
    cvn::dsp::EQEight shifterEq;                   // wd_sh_eq_
    cvn::dsp::Utility shifterUtil;                 // wd_sh_util_
    cvn::dsp::ChorusEnsemble ensemble;             // wd_ens_cho_
    cvn::dsp::EQEight ensembleEq;                  // wd_ens_eq_
    cvn::dsp::Utility ensembleUtil;                // wd_ens_util_
    cvn::dsp::Utility delayUtilIn;                 // wd_del_util0_
    cvn::dsp::Delay delay;                         // wd_del_dly_
    cvn::dsp::EQEight delayEq;                     // wd_del_eq_
    cvn::dsp::Utility delayUtil1;                  // wd_del_util1_
    cvn::dsp::Utility delayUtil2;                  // wd_del_util2_
    std::array<cvn::dsp::PhaserFlanger, 2> flangers; // wd_pf0_, wd_pf1_
    cvn::dsp::EQEight flangerEq;                   // wd_pf_eq_
    cvn::dsp::Utility flangerUtil;                 // wd_pf_util_
    cvn::dsp::Utility trailUtil0;                  // wd_tr_util0_ (gain and width follow WIDE)
    cvn::dsp::Utility trailUtil1;                  // wd_tr_util1_

    //==============================================================================
    // Working state.
    std::array<cvn::dsp::SVF, 4> sideFilters; // shelf pair at the side frequency, 110 Hz low shelf, 1200 Hz high shelf
    juce::AudioBuffer<float> sideBuffer;
    int chunkLength = 1024;
    bool sidePrimed = false;
    float sideFreqHz = 1000.0f;
    std::array<float, 3> sideGainDb {};

    cvn::dsp::LinearRamp wetRamp; // the smoothed WIDE amount, weight of the processed signal
    bool needsReset = false;
    float dryLevel = 1.0f;
    float wetLevel = 0.25f;

    // mixBus: the dry branch, then the mix of all branches, unless the block itself takes it (see processSlice).
    juce::AudioBuffer<float> mixBus, shifterBus, ensembleBus, delayBus, flangerBus;
    juce::AudioBuffer<float> shifterScratch, flangerScratch;
    bool inputsAllClear = true; // every input since the reset came marked clear (the crossfade adds none of it)

    double sampleRate = 44100.0;
    int maxBlockSize = 1024;
    int maxChannels = 2;

    // Side gains within this distance of 0 dB leave the side shelves out.
    static constexpr float kSideGainThresholdDb = 0.005f;

private:
    template <typename Chain, typename Visit>
    static void visitModules (Chain* chain, Visit&& visit);

    void processSlice (juce::AudioBuffer<float>& buffer) noexcept;
    void runShifterVoice (cvn::dsp::Shifter& shifter, const juce::AudioBuffer<float>& block, int numChannels,
                          int numSamples) noexcept;
    void mixBranches (juce::AudioBuffer<float>& mix, int numChannels, int numSamples) noexcept;
    void processSideShelves (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
    void crossfade (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;

    std::vector<float> rampValues; // one crossfade weight per sample of a slice
    chainwrite::RealtimeParam trimGainParam, trimWidthParam;
};
} // namespace trobdouble
