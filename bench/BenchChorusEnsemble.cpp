// Chorus-ensemble cost per stereo sample at 48 kHz: each mode, with and
// without the 2x oversampler, with high-pass and warmth on.
#include "BenchUtil.h"
#include "dsp/ChorusEnsemble.h"

namespace
{
void BM_ChorusEnsemble (benchmark::State& state)
{
    std::atomic<float> mode { static_cast<float> (state.range (0)) };
    std::atomic<float> on { 1.0f }, warmth { 30.0f }, feedback { 40.0f };
    cvn::dsp::ChorusEnsemble chorus;
    chorus.modeParam = &mode;
    chorus.hpEnableParam = &on;
    chorus.warmthParam = &warmth;
    chorus.feedbackParam = &feedback;
    chorus.oversample2x = state.range (1) != 0;
    chorus.prepare (trob::bench::stereoSpec());
    trob::bench::runBlocks (state, [&] (juce::AudioBuffer<float>& buffer) { chorus.process (buffer); });
}
BENCHMARK (BM_ChorusEnsemble)->ArgNames ({ "mode", "os2x" })->ArgsProduct ({ { 0, 1, 2 }, { 0, 1 } });
} // namespace
