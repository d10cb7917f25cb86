// Transient shaper cost per stereo sample at 48 kHz, as the engine drives it.
#include "BenchUtil.h"
#include "dsp/TransientShaper.h"

namespace
{
void BM_TransientShaper (benchmark::State& state)
{
    cvn::dsp::TransientShaper shaper;
    shaper.unboundAmountPct = 60.0f;
    shaper.boostDepthDb = 30.0f;
    shaper.prepare (trob::bench::stereoSpec());
    trob::bench::runBlocks (state, [&] (juce::AudioBuffer<float>& buffer) { shaper.process (buffer); });
}
BENCHMARK (BM_TransientShaper);
} // namespace
