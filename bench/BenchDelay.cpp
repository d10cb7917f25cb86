// Delay cost per stereo sample at 48 kHz: plain feedback, the in-loop
// band-pass, and the band-pass swept by the LFO (retuned every sample); and
// the WIDE chain's own settings.
#include "BenchUtil.h"
#include "dsp/Delay.h"

namespace
{
void BM_Delay (benchmark::State& state)
{
    std::atomic<float> filterOn { state.range (0) > 0 ? 1.0f : 0.0f };
    std::atomic<float> filterSweep { state.range (0) > 1 ? 60.0f : 0.0f };
    std::atomic<float> timeSweep { 30.0f }, feedback { 70.0f }, pingPong { 1.0f };
    cvn::dsp::Delay delay;
    delay.handles[cvn::dsp::Delay::filterOnParam] = &filterOn;
    delay.handles[cvn::dsp::Delay::lfoFiltAmtParam] = &filterSweep;
    delay.handles[cvn::dsp::Delay::lfoDelayAmtParam] = &timeSweep;
    delay.handles[cvn::dsp::Delay::feedbackParam] = &feedback;
    delay.handles[cvn::dsp::Delay::pingPongParam] = &pingPong;
    delay.prepare (trob::bench::stereoSpec());
    trob::bench::runBlocks (state, [&] (juce::AudioBuffer<float>& buffer) { delay.process (buffer); });
}
// 0: no filter, 1: fixed band-pass, 2: swept band-pass.
BENCHMARK (BM_Delay)->ArgName ("filter")->DenseRange (0, 2);

// As the WIDE chain runs it: 15 and 20 ms, no feedback, no filter, the LFO on neither, fully wet.
void BM_DelayWide (benchmark::State& state)
{
    std::atomic<float> link { 0.0f }, timeL { 15.0f }, timeR { 20.0f }, feedback { 0.0f }, dryWet { 100.0f };
    cvn::dsp::Delay delay;
    delay.handles[cvn::dsp::Delay::stereoLinkParam] = &link;
    delay.handles[cvn::dsp::Delay::timeLParam] = &timeL;
    delay.handles[cvn::dsp::Delay::timeRParam] = &timeR;
    delay.handles[cvn::dsp::Delay::feedbackParam] = &feedback;
    delay.handles[cvn::dsp::Delay::dryWetParam] = &dryWet;
    delay.prepare (trob::bench::stereoSpec());
    trob::bench::runBlocks (state, [&] (juce::AudioBuffer<float>& buffer) { delay.process (buffer); });
}
BENCHMARK (BM_DelayWide);
} // namespace
