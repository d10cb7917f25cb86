// Overdrive cost per stereo sample at 48 kHz, at 1x and at 2x (argument:
// oversample2x), unbound so its drive compresses.
#include "BenchUtil.h"
#include "dsp/Overdrive.h"

namespace
{
void BM_Overdrive (benchmark::State& state)
{
    cvn::dsp::Overdrive overdrive;
    overdrive.oversample2x = state.range (0) != 0;
    overdrive.prepare (trob::bench::stereoSpec());
    trob::bench::runBlocks (state, [&] (juce::AudioBuffer<float>& buffer) { overdrive.process (buffer); });
}
BENCHMARK (BM_Overdrive)->Arg (0)->Arg (1);
} // namespace
