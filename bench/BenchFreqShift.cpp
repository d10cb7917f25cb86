// Frequency shifter cost per stereo sample at 48 kHz with a running shift.
#include "BenchUtil.h"
#include "dsp/FreqShift.h"

namespace
{
void BM_FreqShift (benchmark::State& state)
{
    cvn::dsp::FreqShift shifter;
    shifter.prepare (trob::bench::stereoSpec());
    shifter.shiftOverride = 90.0f;
    shifter.useShiftHzOverride = true;
    shifter.shiftHzOverride = 120.0f;
    shifter.xfreqOverride = 250.0f;
    trob::bench::runBlocks (state, [&] (juce::AudioBuffer<float>& buffer) { shifter.process (buffer); });
}
BENCHMARK (BM_FreqShift);
} // namespace
