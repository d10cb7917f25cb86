// The whole TROB rack at TROB 127, and at the default preset's TROB as the
// processor runs it there (its modules at the host rate).
#include "BenchUtil.h"
#include "chains/TrobDoubleChain.h"
#include "engine/ChainParamHost.h"

namespace
{
juce::AudioProcessorValueTreeState::ParameterLayout rackLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    trobdouble::TrobDoubleChain::addParams (layout);
    return layout;
}

// The processor at osOrder 0 runs every rack module at the host rate.
void atHostRate (trobdouble::TrobDoubleChain& rack)
{
    for (auto* mbd : { &rack.r1Mbd1, &rack.r1Mbd2, &rack.r2Mbd0 })
        mbd->oversample2x = false;
    for (auto* sat : { &rack.r1Sat0, &rack.r1Sat1, &rack.r2Sat0, &rack.r2Sat1 })
        sat->osOrder = 0;
    for (auto* drum : { &rack.r1Drum0, &rack.r1Drum1, &rack.r2Drum0 })
        drum->oversample = false;
    rack.r2Chr0.oversample2x = false;
    rack.r1Od0.oversample2x = false;
}

void runTrobRack (benchmark::State& state, float trob, bool hostRate)
{
    ChainParamHost host;
    juce::AudioProcessorValueTreeState tree (host, nullptr, "ChainParams", rackLayout());
    trobdouble::TrobDoubleChain rack;
    rack.bind (tree);
    trobdouble::TrobDoubleChain::applyPresetDefaults (tree);
    if (hostRate)
        atHostRate (rack);
    rack.prepare (trob::bench::stereoSpec());
    trob::bench::runBlocks (state, [&] (juce::AudioBuffer<float>& buffer) { rack.process (buffer, trob); });
}
void BM_TrobRack (benchmark::State& state) { runTrobRack (state, 127.0f, false); }
void BM_TrobRackAtDefaultPreset (benchmark::State& state) { runTrobRack (state, 44.0f, true); }
BENCHMARK (BM_TrobRack);
BENCHMARK (BM_TrobRackAtDefaultPreset);
} // namespace
