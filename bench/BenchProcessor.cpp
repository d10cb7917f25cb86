// The whole processor per block: at the default preset and with every chain
// macro at full travel, at oversampling orders 0, 1 and 2.
#include "BenchUtil.h"
#include "engine/FactoryPresets.h"
#include "engine/PluginProcessor.h"

namespace
{
void setPlain (GainAudioProcessor& p, const char* id, float plain)
{
    if (auto* param = p.apvts.getParameter (id))
        param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

void runProcessor (benchmark::State& state, bool allMacrosFull)
{
    GainAudioProcessor p;
    for (const auto& v : trob::factoryPresets()[0].values)
        setPlain (p, v.id, v.value);
    if (allMacrosFull)
        for (const char* id : { "wd_wide", "buzz", "disp", "trob" })
            setPlain (p, id, 127.0f);
    p.osOrder = static_cast<int> (state.range (0));
    p.prepareToPlay (trob::bench::kRate, trob::bench::kBlock);

    juce::MidiBuffer midi;
    trob::bench::runBlocks (state, [&] (juce::AudioBuffer<float>& buffer) { p.processBlock (buffer, midi); });
}

void BM_ProcessorDefaultPreset (benchmark::State& state) { runProcessor (state, false); }
void BM_ProcessorAllMacrosFull (benchmark::State& state) { runProcessor (state, true); }

BENCHMARK (BM_ProcessorDefaultPreset)->DenseRange (0, 2)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ProcessorAllMacrosFull)->DenseRange (0, 2)->Unit (benchmark::kMicrosecond);
} // namespace
