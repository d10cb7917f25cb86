// Drum buss cost per stereo sample at 48 kHz, at 1x and at 2x (argument:
// oversample), with the compressor and transient stage running; and at the
// TROB rack's own settings.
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

// At the settings the TROB rack runs its busses with: no oversampling, soft-clip drive, no crunch, no boom;
// range(0) is the transient amount (the rack has -100 and 0).
void BM_DrumBussRack (benchmark::State& state)
{
    ChainParamHost owner;
    juce::AudioProcessorValueTreeState tree (owner, nullptr, "B", drumLayout());
    setParam (tree, "d_drive", 39.7f);
    setParam (tree, "d_distType", 1.0f);
    setParam (tree, "d_distortionMode", 1.0f);
    setParam (tree, "d_transients", static_cast<float> (state.range (0)));
    setParam (tree, "d_freq", 50.0f);
    setParam (tree, "d_output", 6.0f);
    setParam (tree, "d_dryWet", 39.4f);
    cvn::dsp::DrumBuss buss;
    buss.bind (tree, "d_");
    buss.oversample = false;
    buss.prepare (trob::bench::stereoSpec());
    trob::bench::runBlocks (state, [&] (juce::AudioBuffer<float>& buffer) { buss.process (buffer); });
}
BENCHMARK (BM_DrumBussRack)->ArgName ("transients")->Arg (-100)->Arg (0);
} // namespace
