// WIDE chain cost per stereo sample at 48 kHz with WIDE at 127 (every branch
// runs and the output is the processed signal alone once the ramp has risen)
// and at the default preset's WIDE, as the processor runs it there.
#include "BenchUtil.h"
#include "chains/WideChain.h"
#include "engine/ChainParamHost.h"

namespace
{
juce::AudioProcessorValueTreeState::ParameterLayout wideLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    trobdouble::WideChain::addParamsToLayout (layout);
    return layout;
}

void runWideChain (benchmark::State& state, float wide)
{
    ChainParamHost host;
    juce::AudioProcessorValueTreeState tree { host, nullptr, "ChainParams", wideLayout() };
    trobdouble::WideChain::applyPresetDefaults (tree);

    auto chain = std::make_unique<trobdouble::WideChain>();
    chain->bind (tree);
    chain->prepare (trob::bench::stereoSpec());
    const auto settings = trobdouble::WideChain::settingsForWide (wide);
    trob::bench::runBlocks (state, [&] (juce::AudioBuffer<float>& buffer) { chain->processBlock (buffer, settings); });
}
void BM_WideChain (benchmark::State& state) { runWideChain (state, 127.0f); }
void BM_WideChainAtDefaultPreset (benchmark::State& state) { runWideChain (state, 22.0f); }
BENCHMARK (BM_WideChain);
BENCHMARK (BM_WideChainAtDefaultPreset);
} // namespace
