// The whole TROB rack at TROB 127.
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

void BM_TrobRack (benchmark::State& state)
{
    ChainParamHost host;
    juce::AudioProcessorValueTreeState tree (host, nullptr, "ChainParams", rackLayout());
    trobdouble::TrobDoubleChain rack;
    rack.bind (tree);
    trobdouble::TrobDoubleChain::applyPresetDefaults (tree);
    rack.prepare (trob::bench::stereoSpec());
    trob::bench::runBlocks (state, [&] (juce::AudioBuffer<float>& buffer) { rack.process (buffer, 127.0f); });
}
BENCHMARK (BM_TrobRack);
} // namespace
