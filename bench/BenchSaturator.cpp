// Saturator cost per stereo sample at 48 kHz, at 1x and with the wet path
// oversampled 2x and 4x (argument: osOrder).
#include "BenchUtil.h"
#include "dsp/Saturator.h"

namespace
{
void BM_Saturator (benchmark::State& state)
{
    cvn::dsp::Saturator saturator;
    saturator.osOrder = static_cast<juce::int32> (state.range (0));
    saturator.prepare (trob::bench::stereoSpec());
    trob::bench::runBlocks (state, [&] (juce::AudioBuffer<float>& buffer) { saturator.process (buffer); });
}
BENCHMARK (BM_Saturator)->Arg (0)->Arg (1)->Arg (2);
} // namespace
