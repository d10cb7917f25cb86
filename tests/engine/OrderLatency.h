// The latency the processor reports at each oversampling order, each from a
// fresh instance of its own, for the tests that check an order change lands
// on the right figure.
#pragma once

#include "engine/PluginProcessor.h"

#include <array>

namespace trob::test
{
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
} // namespace trob::test
