// A module bound to a parameter tree of its own, with knob setting in the
// parameter's units and helpers that stream a signal through it in blocks.
#pragma once

#include <gtest/gtest.h>

#include "ParamTree.h"
#include "TestSignals.h"

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <utility>

namespace trob::test
{
template <typename Module>
juce::AudioProcessorValueTreeState::ParameterLayout moduleLayout (const juce::String& prefix)
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    Module::addParams (layout, prefix);
    return layout;
}

template <typename Module>
struct BoundModule
{
    static constexpr const char* prefix = "m_";

    BoundModule() { module.bind (tree, prefix); }

    void set (const char* suffix, float value)
    {
        auto* p = tree.getParameter (juce::String (prefix) + suffix);
        if (p == nullptr)
            ADD_FAILURE() << "no parameter " << suffix;
        else
            p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    // Sets several knobs, each in its parameter's units.
    void set (std::initializer_list<std::pair<const char*, float>> values)
    {
        for (const auto& [suffix, value] : values)
            set (suffix, value);
    }

    // Writes the raw value the module reads at its next block, off the parameter's step.
    void setRaw (const char* suffix, float value)
    {
        if (auto* raw = tree.getRawParameterValue (juce::String (prefix) + suffix))
            raw->store (value);
        else
            ADD_FAILURE() << "no parameter " << suffix;
    }

    void prepare (double rate, int block = 512, int channels = 2) { module.prepare ({ rate, block, channels }); }

    // Streams a mono signal (fed to every channel) through the module in blocks and returns channel 0.
    std::vector<float> run (const std::function<float (int)>& input, int length, int block = 512, int channels = 2)
    {
        std::vector<float> out (static_cast<size_t> (length));
        juce::AudioBuffer<float> buffer (channels, block);
        for (int start = 0; start < length; start += block)
        {
            const auto n = std::min (block, length - start);
            buffer.setSize (channels, n, false, false, true);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (ch, i, input (start + i));
            module.process (buffer);
            for (int i = 0; i < n; ++i)
                out[static_cast<size_t> (start + i)] = buffer.getSample (0, i);
        }
        return out;
    }

    // Runs the whole buffer through the module in place, in blocks of the given size.
    void run (juce::AudioBuffer<float>& buffer, int block = 512)
    {
        for (int start = 0; start < buffer.getNumSamples(); start += block)
        {
            const int n = std::min (block, buffer.getNumSamples() - start);
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
            module.process (view);
        }
    }

    // Steady-state gain in dB of a sine through the module, measured after it settles.
    double sineGainDb (double frequency, double rate, float amplitude, int settle, int measure)
    {
        const auto out = run ([&] (int i) { return sine (frequency, rate, i, amplitude); }, settle + measure);
        const auto in = makeSine (frequency, rate, measure, amplitude);
        return toDb (rms (out.data() + settle, measure) / rms (in.data(), measure));
    }

    ChainParamHost owner;
    juce::AudioProcessorValueTreeState tree { owner, nullptr, "T", moduleLayout<Module> (prefix) };
    Module module;
};

inline float maxAbs (const std::vector<float>& v)
{
    float m = 0.0f;
    for (auto x : v)
        m = std::max (m, std::abs (x));
    return m;
}

inline bool allFinite (const std::vector<float>& v)
{
    return std::all_of (v.begin(), v.end(), [] (float x) { return std::isfinite (x); });
}

constexpr double kTestRates[] = { 22050.0, 32000.0, 44100.0, 48000.0, 96000.0 };
} // namespace trob::test
