// Flanger and chorus cost without feedback, as the WIDE chain runs them: the
// lines hear only the input, so the staged chunk paths are taken.
#include "BenchUtil.h"
#include "dsp/ChorusEnsemble.h"
#include "dsp/PhaserFlanger.h"

#include <atomic>

namespace
{
void BM_PhaserFlangerFlangerOpen (benchmark::State& state)
{
    std::atomic<float> amount { 5.6f }, modFreq { 1.14f }, flangerTime { 4.5f }, dryWet { 45.0f };
    cvn::dsp::PhaserFlanger flanger;
    flanger.amountParam = &amount;
    flanger.modFreqParam = &modFreq;
    flanger.flangerTimeParam = &flangerTime;
    flanger.dryWetParam = &dryWet;
    flanger.prepare (trob::bench::stereoSpec());
    trob::bench::runBlocks (state, [&] (juce::AudioBuffer<float>& buffer) { flanger.process (buffer); });
}
BENCHMARK (BM_PhaserFlangerFlangerOpen);

// range(0): mode (0 Chorus, 1 Ensemble).
void BM_ChorusEnsembleOpen (benchmark::State& state)
{
    std::atomic<float> mode { static_cast<float> (state.range (0)) }, on { 1.0f };
    cvn::dsp::ChorusEnsemble chorus;
    chorus.modeParam = &mode;
    chorus.hpEnableParam = &on;
    chorus.oversample2x = false;
    chorus.prepare (trob::bench::stereoSpec());
    trob::bench::runBlocks (state, [&] (juce::AudioBuffer<float>& buffer) { chorus.process (buffer); });
}
BENCHMARK (BM_ChorusEnsembleOpen)->ArgName ("mode")->Arg (0)->Arg (1);
} // namespace
