// Multiband dynamics cost per stereo sample at 48 kHz, on its registered
// defaults, at the host rate and oversampled 2x.
#include "BenchUtil.h"
#include "dsp/MultibandDynamics.h"
#include "engine/ChainParamHost.h"

namespace
{
void runMultibandDynamics (benchmark::State& state, bool oversample)
{
    ChainParamHost owner;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    cvn::dsp::MultibandDynamics::addParams (layout, "m_");
    juce::AudioProcessorValueTreeState tree (owner, nullptr, "T", std::move (layout));

    cvn::dsp::MultibandDynamics mbd;
    mbd.bind (tree, "m_");
    mbd.oversample2x = oversample;
    mbd.prepare (trob::bench::stereoSpec());
    trob::bench::runBlocks (state, [&] (juce::AudioBuffer<float>& buffer) { mbd.process (buffer); });
}

void BM_MultibandDynamics (benchmark::State& state) { runMultibandDynamics (state, false); }
void BM_MultibandDynamics2x (benchmark::State& state) { runMultibandDynamics (state, true); }
BENCHMARK (BM_MultibandDynamics);
BENCHMARK (BM_MultibandDynamics2x);
} // namespace
