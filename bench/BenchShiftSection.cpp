// SHIFT stage cost in free and synced mode (phase locked every block) per
// stereo sample at 48 kHz, gate open.
#include "BenchUtil.h"
#include "engine/ShiftSection.h"

namespace
{
void BM_ShiftSection (benchmark::State& state)
{
    cvn::dsp::FreqShift shifter;
    shifter.prepare (trob::bench::stereoSpec());
    trob::GateFade gate;
    gate.prepare (trob::bench::kRate, trob::bench::kBlock, 2, 0, trob::kShiftGateFadeMs);

    const bool sync = state.range (0) != 0;
    const trob::ShiftControls controls { 100.0f, 250.0f, true, sync };
    const trob::HostTempo tempo { 128.0, sync, 3.75 };
    trob::bench::runBlocks (state, [&] (juce::AudioBuffer<float>& buffer)
                            { trob::runShiftSection (buffer, shifter, gate, controls, tempo); });
}
BENCHMARK (BM_ShiftSection)->Arg (0)->Arg (1)->ArgName ("sync");
} // namespace
