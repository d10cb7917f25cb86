// Cost of the Redux module on stereo noise at 48 kHz in blocks of 512.
#include "BenchUtil.h"
#include "dsp/Redux.h"

namespace
{
void BM_Redux (benchmark::State& state)
{
    cvn::dsp::Redux redux;
    redux.prepare (trob::bench::stereoSpec());
    // Unbound: hold at 22050 Hz through the post filter, 16 bits, fully wet.
    trob::bench::runBlocks (state, [&] (juce::AudioBuffer<float>& buffer) { redux.process (buffer); });
}
BENCHMARK (BM_Redux);
} // namespace
