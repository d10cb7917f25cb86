// What the processor's tests share: a parameter set in its own units as a host
// would, and the latency the processor reports at each oversampling order.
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
} // namespace trob::test
