// Eight-band EQ cost per stereo sample at 48 kHz with every band on (two
// 48 dB cuts among them), as left/right and as mid/side, and with the three
// bells and a shelf most of the system's instances run.
#include "BenchUtil.h"
#include "dsp/EQEight.h"
#include "engine/ChainParamHost.h"

namespace
{
void runEQEight (benchmark::State& state, bool midSide, int bandsOn = 8)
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
    constexpr int allTypes[] { 1, 2, 3, 3, 4, 3, 5, 7 }; // LC 48, shelves, bells, notch, HC 48
    constexpr int fewTypes[] { 3, 3, 3, 5 };              // three bells and a high shelf
    for (int band = 1; band <= bandsOn; ++band)
    {
        const auto b = "band" + juce::String (band) + "_";
        set (b + "on", 1.0f);
        set (b + "type", (float) (bandsOn == 8 ? allTypes : fewTypes)[band - 1]);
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
void BM_EQEightFourBands (benchmark::State& state) { runEQEight (state, false, 4); }
BENCHMARK (BM_EQEight);
BENCHMARK (BM_EQEightMidSide);
BENCHMARK (BM_EQEightFourBands);
} // namespace
