// Chorus-ensemble cost per stereo sample at 48 kHz: each mode, with and
// without the 2x oversampler, with high-pass and warmth on; and without
// feedback, as the WIDE chain runs it, on its staged chunk path.
#include "BenchUtil.h"
#include "dsp/ChorusEnsemble.h"

namespace
{
void BM_ChorusEnsemble (benchmark::State& state)
{
    std::atomic<float> mode { static_cast<float> (state.range (0)) };
    std::atomic<float> on { 1.0f }, warmth { 30.0f }, feedback { 40.0f };
    cvn::dsp::ChorusEnsemble chorus;
    chorus.handles[cvn::dsp::ChorusEnsemble::modeParam] = &mode;
    chorus.handles[cvn::dsp::ChorusEnsemble::hpEnableParam] = &on;
    chorus.handles[cvn::dsp::ChorusEnsemble::warmthParam] = &warmth;
    chorus.handles[cvn::dsp::ChorusEnsemble::feedbackParam] = &feedback;
    chorus.oversample2x = state.range (1) != 0;
    chorus.prepare (trob::bench::stereoSpec());
    trob::bench::runBlocks (state, [&] (juce::AudioBuffer<float>& buffer) { chorus.process (buffer); });
}
BENCHMARK (BM_ChorusEnsemble)->ArgNames ({ "mode", "os2x" })->ArgsProduct ({ { 0, 1, 2 }, { 0, 1 } });

// range(0): mode (0 Chorus, 1 Ensemble).
void BM_ChorusEnsembleOpen (benchmark::State& state)
{
    std::atomic<float> mode { static_cast<float> (state.range (0)) }, on { 1.0f };
    cvn::dsp::ChorusEnsemble chorus;
    chorus.handles[cvn::dsp::ChorusEnsemble::modeParam] = &mode;
    chorus.handles[cvn::dsp::ChorusEnsemble::hpEnableParam] = &on;
    chorus.oversample2x = false;
    chorus.prepare (trob::bench::stereoSpec());
    trob::bench::runBlocks (state, [&] (juce::AudioBuffer<float>& buffer) { chorus.process (buffer); });
}
BENCHMARK (BM_ChorusEnsembleOpen)->ArgName ("mode")->Arg (0)->Arg (1);
} // namespace
