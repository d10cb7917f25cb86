// Disperser cost per stereo sample at 48 kHz: the default four sections and
// the full cascade of 72 (ranged layout with an upper group), envelope on.
#include "BenchUtil.h"
#include "dsp/Disperser.h"

namespace
{
void BM_Disperser_4Sections (benchmark::State& state)
{
    cvn::dsp::Disperser disperser;
    disperser.dryWetOverride = 70.0f;
    disperser.prepare (trob::bench::stereoSpec());
    disperser.reset();
    trob::bench::runBlocks (state, [&] (juce::AudioBuffer<float>& buffer) { disperser.process (buffer); });
}
BENCHMARK (BM_Disperser_4Sections);

void BM_Disperser_72Sections (benchmark::State& state)
{
    cvn::dsp::Disperser disperser;
    disperser.notchesOverride = 42.0f;
    disperser.centerOverride = 4000.0f;
    disperser.rangeLowHz = 60.0f;
    disperser.rangeQ = 1.2f;
    disperser.rangePeakQ = 5.0f;
    disperser.rangeMidHz = 1500.0f;
    disperser.upperCount = 30.0f;
    disperser.envDepthOct = 1.0f;
    disperser.prepare (trob::bench::stereoSpec());
    disperser.reset();
    trob::bench::runBlocks (state, [&] (juce::AudioBuffer<float>& buffer) { disperser.process (buffer); });
    if (disperser.activeSections != 72)
        state.SkipWithError ("layout did not reach 72 sections");
}
BENCHMARK (BM_Disperser_72Sections);
} // namespace
