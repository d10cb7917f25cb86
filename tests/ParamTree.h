// A silent processor that owns a parameter tree for a test, and a setter
// that turns a knob in its own units as a host would.
#pragma once

#include "engine/ChainParamHost.h"

namespace trob::test
{
using TreeOwner = ChainParamHost;

inline void setParam (juce::AudioProcessorValueTreeState& tree, const juce::String& id, float value)
{
    if (auto* p = tree.getParameter (id))
        p->setValueNotifyingHost (p->convertTo0to1 (value));
}
} // namespace trob::test
