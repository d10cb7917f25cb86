// DISP stage cost at full depth (40 low sections, 72 high) per stereo sample
// at 48 kHz, gate open.
#include "BenchUtil.h"
#include "engine/ChainParamHost.h"
#include "engine/DispSection.h"

namespace
{
// Collects the parameters of the chain and of its disperser in one layout, the disperser's under
// the chain's own prefix, so that one tree can serve bind().
juce::AudioProcessorValueTreeState::ParameterLayout dispLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    trobdouble::DisperserChain::addControlParams (layout);
    cvn::dsp::Disperser::addParams (layout, trobdouble::DisperserChain::kDisperserPrefix);
    return layout;
}

void BM_DispSection127 (benchmark::State& state)
{
    // Declared before the tree, which keeps a reference to it, so it is destroyed after the tree.
    ChainParamHost host;
    juce::AudioProcessorValueTreeState tree { host, nullptr, "ChainParams", dispLayout() };
    auto chain = std::make_unique<trobdouble::DisperserChain>();
    chain->bind (tree);
    chain->prepare (trob::bench::stereoSpec());
    trob::GateFade gate;
    gate.prepare (trob::bench::kRate, trob::bench::kBlock, 2, 0, trob::kDispGateFadeMs);

    const trob::DispControls controls { 127.0f, 1500.0f, true };
    // The chain and gate are captured by reference, so their state carries over from block to
    // block.
    trob::bench::runBlocks (state, [&] (juce::AudioBuffer<float>& buffer)
                            { trob::runDispSection (buffer, *chain, gate, controls); });
}
BENCHMARK (BM_DispSection127);
} // namespace
