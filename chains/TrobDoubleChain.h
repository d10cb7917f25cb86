// The TROB rack: fifteen modules in series whose wet shares, amounts and EQ
// gains follow the TROB macro, crossfaded against its own input delayed by
// the rack latency, so the rack fades out at macro zero without a phase jump.
#pragma once

#include "chains/TrobRackDefaults.h"
#include "dsp/ChorusEnsemble.h"
#include "dsp/DelayLine.h"
#include "dsp/DrumBuss.h"
#include "dsp/EQEight.h"
#include "dsp/MacroChangeGate.h"
#include "dsp/MultibandDynamics.h"
#include "dsp/Overdrive.h"
#include "dsp/Saturator.h"
#include "dsp/Utility.h"
#include "dsp/WholeSampleDelay.h"

#include <atomic>
#include <vector>

namespace trobdouble
{

// The latency a multiband-dynamics instance adds at the host rate, to a
// fraction of a sample: its look-ahead is counted at the internal rate, so a
// 2x instance adds it halved plus the oversampler's own delay; a bypassed one
// adds nothing.
double hostLatencyOf (const cvn::dsp::MultibandDynamics& mbd) noexcept;

// The dry path's alignment delay: a power-of-two ring with a linear read.
using RackDelayLine = cvn::dsp::LinearDelayLine;

class TrobDoubleChain
{
public:
    static void addParams (juce::AudioProcessorValueTreeState::ParameterLayout& layout);
    static void applyPresetDefaults (juce::AudioProcessorValueTreeState& tree) { rack::applyPresetDefaults (tree); }
    static void applyTrobMacro (juce::AudioProcessorValueTreeState& tree, float trobValue) { rack::applyTrobMacro (tree, trobValue); }

    // Binds every module and resolves the macro's targets once.
    void bind (juce::AudioProcessorValueTreeState& tree);
    void prepare (const cvn::ProcessSpec& spec);

    // Clears every module's state and the dry path's delay, keeping the sizes; real-time safe.
    void reset() noexcept;

    // Runs the rack on a block at the given TROB value (0..127). Blocks longer
    // than prepared are processed in slices.
    void process (juce::AudioBuffer<float>& buffer, float trobValue) noexcept;

    // Forces the next block to map the macro again (after defaults were rewritten).
    // From any thread, after the defaults were written: publishes them to that block.
    void invalidateMacro() noexcept { macroGate.markStale(); }

    int latencySamples() const noexcept { return rackLatency; }

    cvn::dsp::Utility util;
    cvn::dsp::EQEight r1Eq0;
    cvn::dsp::Saturator r1Sat0;
    cvn::dsp::Overdrive r1Od0;
    cvn::dsp::DrumBuss r1Drum0;
    cvn::dsp::MultibandDynamics r1Mbd1;
    cvn::dsp::MultibandDynamics r1Mbd2;
    cvn::dsp::Saturator r1Sat1;
    cvn::dsp::DrumBuss r1Drum1;
    cvn::dsp::EQEight r2Eq0;
    cvn::dsp::ChorusEnsemble r2Chr0;
    cvn::dsp::Saturator r2Sat0;
    cvn::dsp::DrumBuss r2Drum0;
    cvn::dsp::MultibandDynamics r2Mbd0;
    cvn::dsp::Saturator r2Sat1;

    cvn::dsp::MacroChangeGate macroGate { 0.5f };
    cvn::dsp::LinearRamp wetRamp;
    juce::AudioBuffer<float> dryCopy, dryAligned;
    std::vector<RackDelayLine> dryDelay; // one per prepared channel
    // Tops the wet path's delay, which the oversamplers leave with a fraction, up to rackLatency.
    cvn::dsp::WholeSampleDelay wetTopUp;
    juce::int32 rackLatency = 0;

private:
    void processSlice (juce::AudioBuffer<float>& buffer) noexcept;
    void updateLatency() noexcept;

    rack::TrobMacroMap macroMap;
    int preparedBlockSize = 0;
};

} // namespace trobdouble
