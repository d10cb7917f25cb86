// What the processor's tests share: a parameter set in its own units as a host
// would, the latency the processor reports at each oversampling order, and a
// host's count of the changes it hears of outside the parameters.
#pragma once

#include "engine/PluginProcessor.h"

#include <gtest/gtest.h>

#include <array>

namespace trob::test
{
inline void setPlain (GainAudioProcessor& p, const char* id, float plain)
{
    auto* param = p.apvts.getParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

// Each order's figure from a fresh instance of its own.
inline std::array<int, 5> latencyAtEachOrder (double rate, int block)
{
    std::array<int, 5> latency {};
    for (int order = 0; order < 5; ++order)
    {
        GainAudioProcessor reference;
        reference.osOrder = order;
        reference.prepareToPlay (rate, block);
        latency[static_cast<size_t> (order)] = reference.getLatencySamples();
    }
    return latency;
}

// Counts what a host would take as a change of its session that no parameter
// edit made (the wrappers pass it on as VST3's dirty flag or LV2's
// state:StateChanged), for as long as it listens.
class StateEditSpy : private juce::AudioProcessorListener
{
public:
    explicit StateEditSpy (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~StateEditSpy() override { processor.removeListener (this); }

    int count = 0;

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.nonParameterStateChanged)
            ++count;
    }

    juce::AudioProcessor& processor;
};
} // namespace trob::test
