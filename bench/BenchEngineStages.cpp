// The processor's small per-block stages on their own: the input silence
// gate open and closed, and the TIGHT expander at full amount.
#include "BenchUtil.h"
#include "engine/EngineStages.h"

namespace
{
// Open on loud input the gate only measures the block's peak; closed (on a
// silent input) it rides its gain down sample by sample.
void BM_SilenceGate (benchmark::State& state)
{
    const bool closed = state.range (0) != 0;
    state.SetLabel (closed ? "closed" : "open");
    trob::SilenceGate gate;
    gate.prepare (trob::bench::kRate);
    trob::bench::runBlocks (state,
                            [&] (juce::AudioBuffer<float>& buffer)
                            {
                                if (closed)
                                    buffer.clear();
                                gate.process (buffer, 2, buffer.getNumSamples());
                            });
}
BENCHMARK (BM_SilenceGate)->DenseRange (0, 1)->ArgName ("closed");

// The expander with its detector fed the block itself, as the processor feeds
// it the gained input.
void BM_TightExpander (benchmark::State& state)
{
    trob::TightFollower fast, slow;
    trob::TightState tight;
    trob::TightExpander::prepare (fast, slow, tight, trob::bench::kRate);
    juce::AudioBuffer<float> detector (2, trob::bench::kBlock);
    trob::bench::runBlocks (state,
                            [&] (juce::AudioBuffer<float>& buffer)
                            {
                                const int n = buffer.getNumSamples();
                                for (int ch = 0; ch < 2; ++ch)
                                    detector.copyFrom (ch, 0, buffer, ch, 0, n);
                                trob::TightExpander::process (fast, slow, tight, 1.0f, detector, 2, buffer, 2, n);
                            });
}
BENCHMARK (BM_TightExpander);
} // namespace
