// Drum buss cost per stereo sample at 48 kHz, at 1x and at 2x (argument:
// oversample), with the compressor and transient stage running.
#include "BenchUtil.h"
#include "dsp/DrumBuss.h"
#include "engine/ChainParamHost.h"

namespace
{
juce::AudioProcessorValueTreeState::ParameterLayout drumLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    cvn::dsp::DrumBuss::addParams (layout, "d_");
    return layout;
}

void setParam (juce::AudioProcessorValueTreeState& tree, const char* id, float value)
{
    if (auto* p = tree.getParameter (id))
        p->setValueNotifyingHost (p->convertTo0to1 (value));
}

void BM_DrumBuss (benchmark::State& state)
{
    ChainParamHost owner;
    juce::AudioProcessorValueTreeState tree (owner, nullptr, "B", drumLayout());
    setParam (tree, "d_comp", 1.0f);
    setParam (tree, "d_transients", 50.0f);
    setParam (tree, "d_boom", 50.0f);
    cvn::dsp::DrumBuss buss;
    buss.bind (tree, "d_");
    buss.oversample = state.range (0) != 0;
    buss.prepare (trob::bench::stereoSpec());
    trob::bench::runBlocks (state, [&] (juce::AudioBuffer<float>& buffer) { buss.process (buffer); });
}
BENCHMARK (BM_DrumBuss)->Arg (0)->Arg (1);
} // namespace
