// The fuzz chain at full FUZZ (all three paths, the silence gate and the dry
// add) and at the default preset's FUZZ, as the processor runs it there.
#include "bench/BenchUtil.h"
#include "chains/BuzzChain.h"
#include "engine/ChainParamHost.h"

namespace
{
void runBuzzChain (benchmark::State& state, float fuzz)
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    trobdouble::BuzzChain::addParamsToLayout (layout);
    ChainParamHost owner;
    juce::AudioProcessorValueTreeState tree { owner, nullptr, "ChainParams", std::move (layout) };
    auto chain = std::make_unique<trobdouble::BuzzChain>();
    chain->bind (tree);
    trobdouble::BuzzChain::applyPresetDefaults (tree);
    chain->prepare (trob::bench::stereoSpec());

    const trobdouble::BuzzChain::BlockInputs in { fuzz, true, 4000.0f, 1.0f };
    trob::bench::runBlocks (state, [&] (juce::AudioBuffer<float>& buffer) { chain->process (buffer, in); });
}
void BM_BuzzChainFuzz127 (benchmark::State& state) { runBuzzChain (state, 127.0f); }
void BM_BuzzChainAtDefaultPreset (benchmark::State& state) { runBuzzChain (state, 25.0f); }
BENCHMARK (BM_BuzzChainFuzz127);
BENCHMARK (BM_BuzzChainAtDefaultPreset);
} // namespace
