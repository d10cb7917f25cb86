// Cost of the DynamicTube module on stereo noise at 48 kHz in blocks of 512.
#include "BenchUtil.h"
#include "dsp/DynamicTube.h"

namespace
{
void BM_DynamicTube (benchmark::State& state)
{
    cvn::dsp::DynamicTube tube;
    tube.prepare (trob::bench::stereoSpec());
    // Unbound: model A, drive 0, no tone, fully wet.
    trob::bench::runBlocks (state, [&] (juce::AudioBuffer<float>& buffer) { tube.process (buffer); });
}
BENCHMARK (BM_DynamicTube);
} // namespace
