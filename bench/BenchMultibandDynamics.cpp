// Multiband dynamics cost per stereo sample at 48 kHz, on its registered
// defaults, at the host rate and oversampled 2x; part dry as the TROB rack's
// third one runs (amount 39.37 %); and in short host blocks.
#include "BenchUtil.h"
#include "dsp/MultibandDynamics.h"
#include "engine/ChainParamHost.h"

namespace
{
void runMultibandDynamics (benchmark::State& state, bool oversample, float amount = 100.0f,
                           int block = trob::bench::kBlock)
{
    ChainParamHost owner;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    cvn::dsp::MultibandDynamics::addParams (layout, "m_");
    juce::AudioProcessorValueTreeState tree (owner, nullptr, "T", std::move (layout));
    if (auto* p = tree.getParameter ("m_amount"))
        p->setValueNotifyingHost (p->convertTo0to1 (amount));

    cvn::dsp::MultibandDynamics mbd;
    mbd.bind (tree, "m_");
    mbd.oversample2x = oversample;
    mbd.prepare (trob::bench::stereoSpec (trob::bench::kRate, block));
    trob::bench::runBlocks (
        state, [&] (juce::AudioBuffer<float>& buffer) { mbd.process (buffer); }, trob::bench::kRate, block);
}

void BM_MultibandDynamics (benchmark::State& state) { runMultibandDynamics (state, false); }
void BM_MultibandDynamics2x (benchmark::State& state) { runMultibandDynamics (state, true); }
void BM_MultibandDynamicsPartDry (benchmark::State& state) { runMultibandDynamics (state, false, 39.37f); }
void BM_MultibandDynamicsBlock64 (benchmark::State& state) { runMultibandDynamics (state, false, 100.0f, 64); }
BENCHMARK (BM_MultibandDynamics);
BENCHMARK (BM_MultibandDynamics2x);
BENCHMARK (BM_MultibandDynamicsPartDry);
BENCHMARK (BM_MultibandDynamicsBlock64);
} // namespace
