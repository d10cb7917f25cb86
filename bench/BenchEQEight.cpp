// Eight-band EQ cost per stereo sample at 48 kHz with every band on (two
// 48 dB cuts among them), as left/right and as mid/side.
#include "BenchUtil.h"
#include "dsp/EQEight.h"
#include "engine/ChainParamHost.h"

namespace
{
void runEQEight (benchmark::State& state, bool midSide)
{
    ChainParamHost owner;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    cvn::dsp::EQEight::addParams (layout, "e_");
    juce::AudioProcessorValueTreeState tree (owner, nullptr, "T", std::move (layout));
    auto set = [&] (const juce::String& id, float value)
    {
        auto* p = tree.getParameter ("e_" + id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    };
    constexpr int types[] { 1, 2, 3, 3, 4, 3, 5, 7 }; // LC 48, shelves, bells, notch, HC 48
    for (int band = 1; band <= 8; ++band)
    {
        const auto b = "band" + juce::String (band) + "_";
        set (b + "on", 1.0f);
        set (b + "type", (float) types[band - 1]);
        set (b + "gain", 4.0f);
    }
    set ("mode", midSide ? 1.0f : 0.0f);

    cvn::dsp::EQEight eq;
    eq.bind (tree, "e_");
    eq.prepare (trob::bench::stereoSpec());
    trob::bench::runBlocks (state, [&] (juce::AudioBuffer<float>& buffer) { eq.process (buffer); });
}

void BM_EQEight (benchmark::State& state) { runEQEight (state, false); }
void BM_EQEightMidSide (benchmark::State& state) { runEQEight (state, true); }
BENCHMARK (BM_EQEight);
BENCHMARK (BM_EQEightMidSide);
} // namespace
