// State of the DISP stage: a fixed band split and one disperser per band,
// both reading the one "dispz_" parameter set, plus the upper band's buffer.
#pragma once

#include "dsp/Disperser.h"

namespace trobdouble
{
struct DisperserChain
{
    static constexpr double kSplitHz = 500.0;

    void bind (juce::AudioProcessorValueTreeState& chainParams)
    {
        lowDisperser.bind (chainParams, "dispz_");
        highDisperser.bind (chainParams, "dispz_");
    }

    void prepare (const cvn::ProcessSpec& spec)
    {
        const int block = juce::jmax (1, static_cast<int> (spec.maximumBlockSize));
        const int channels = juce::jmax (1, static_cast<int> (spec.numChannels));
        crossover.prepare ({ spec.sampleRate, static_cast<juce::uint32> (block), static_cast<juce::uint32> (channels) });
        crossover.setCutoffFrequency (static_cast<float> (crossoverHz));
        lowDisperser.prepare (spec);
        highDisperser.prepare (spec);
        highBand.setSize (channels, block);
        crossover.reset();
        lowDisperser.reset();
        highDisperser.reset();
        highBand.clear();
    }

    juce::dsp::LinkwitzRileyFilter<float> crossover;
    cvn::dsp::Disperser lowDisperser, highDisperser;
    juce::AudioBuffer<float> highBand;
    double crossoverHz = kSplitHz;
};
} // namespace trobdouble
