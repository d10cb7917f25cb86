// The whole processor per block at every factory preset and with every macro
// at full travel, at each oversampling order, with the slowest block
// against its real-time budget; and the default preset with the dry/wet mix
// and its level match in use; and the cost per second of audio over the
// host's block size, where a fixed cost per block shows as the block shrinks.
#include "BenchUtil.h"
#include "store/FactoryPresets.h"
#include "engine/PluginProcessor.h"

#include <utility>
#include <vector>

namespace
{
constexpr int kMaxOsOrder = 4;

void setPlain (GainAudioProcessor& p, const char* id, float plain)
{
    if (auto* param = p.apvts.getParameter (id))
        param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

// A fresh processor per run, so the first block after its preparation is timed too.
double runProcessor (benchmark::State& state, const trob::FactoryPreset& preset, int osOrder, bool allMacrosFull,
                   std::initializer_list<std::pair<const char*, float>> overrides = {},
                   int block = trob::bench::kBlock)
{
    GainAudioProcessor p;
    for (const auto& v : preset.values)
        setPlain (p, v.id, v.value);
    if (allMacrosFull)
        for (const char* id : { "wd_wide", "buzz", "disp", "shift", "trob" })
            setPlain (p, id, 127.0f);
    for (const auto& [id, value] : overrides)
        setPlain (p, id, value);
    p.osOrder = osOrder;
    p.setRateAndBufferSizeDetails (trob::bench::kRate, block);
    p.prepareToPlay (trob::bench::kRate, block);

    juce::MidiBuffer midi;
    return trob::bench::runBlocks (
        state, [&] (juce::AudioBuffer<float>& buffer) { p.processBlock (buffer, midi); }, trob::bench::kRate, block);
}

void BM_Processor (benchmark::State& state)
{
    const auto& preset = trob::factoryPresets()[static_cast<size_t> (state.range (0))];
    state.SetLabel (preset.name);
    runProcessor (state, preset, static_cast<int> (state.range (1)), false);
}

// The heaviest setting: the default preset with every macro at full travel
// (SHIFT included, so the frequency shifter runs too).
void BM_ProcessorAllMacrosFull (benchmark::State& state)
{
    state.SetLabel ("every macro at 127");
    runProcessor (state, trob::factoryPresets()[0], static_cast<int> (state.range (0)), true);
}

// The default preset at MIX 50 %: the dry path's delay, the dry stage, the
// level match and the energy-keeping blend run every block. The same preset at
// MIX 100 % (BM_Processor/preset:0/osOrder:0) skips them, so the difference is
// their cost.
void BM_ProcessorHalfMix (benchmark::State& state)
{
    state.SetLabel ("MIX 50 %");
    runProcessor (state, trob::factoryPresets()[0], 0, false, { { "mix", 50.0f } });
}

// The default preset, or every macro at 127, prepared for and fed the host block
// size under test: "ms_per_s" is the cost of a second of audio at that size.
void BM_ProcessorBlockSize (benchmark::State& state)
{
    const int block = static_cast<int> (state.range (0));
    const bool allMacrosFull = state.range (1) != 0;
    state.SetLabel (allMacrosFull ? "every macro at 127" : trob::factoryPresets()[0].name);
    runProcessor (state, trob::factoryPresets()[0], static_cast<int> (state.range (2)), allMacrosFull, {}, block);
}

std::vector<int64_t> upTo (int last)
{
    std::vector<int64_t> values;
    for (int i = 0; i <= last; ++i)
        values.push_back (i);
    return values;
}

BENCHMARK (BM_Processor)
    ->ArgsProduct ({ upTo (trob::kNumFactoryPresets - 1), upTo (kMaxOsOrder) })
    ->ArgNames ({ "preset", "osOrder" })
    ->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ProcessorAllMacrosFull)->DenseRange (0, kMaxOsOrder)->ArgName ("osOrder")->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ProcessorHalfMix)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ProcessorBlockSize)
    ->ArgsProduct ({ { 16, 32, 64, 128, 512, 2048 }, { 0, 1 }, { 0, 2 } })
    ->ArgNames ({ "block", "allMacros", "osOrder" })
    ->Unit (benchmark::kMicrosecond);
} // namespace
