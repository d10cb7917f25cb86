// The fuzz chain at full FUZZ: all three paths, the silence gate and the dry add.
#include "bench/BenchUtil.h"
#include "chains/BuzzChain.h"
#include "engine/ChainParamHost.h"

namespace
{
void BM_BuzzChainFuzz127 (benchmark::State& state)
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    trobdouble::BuzzChain::addParamsToLayout (layout);
    ChainParamHost owner;
    juce::AudioProcessorValueTreeState tree { owner, nullptr, "ChainParams", std::move (layout) };
    auto chain = std::make_unique<trobdouble::BuzzChain>();
    chain->bind (tree);
    trobdouble::BuzzChain::applyPresetDefaults (tree);
    chain->prepare (trob::bench::stereoSpec());

    const trobdouble::BuzzChain::BlockInputs in { 127.0f, true, 4000.0f, 1.0f };
    trob::bench::runBlocks (state, [&] (juce::AudioBuffer<float>& buffer) { chain->process (buffer, in); });
}
BENCHMARK (BM_BuzzChainFuzz127);
} // namespace
