// What the knob and text slider tests share: a real processor for its
// "Parameters" tree, a gesture counter on one parameter and a message pump.
#pragma once

#include "engine/PluginProcessor.h"
#include "UiTestUtil.h"
#include "PostedMessages.h"

#include <gtest/gtest.h>

#include <memory>

namespace trob::test
{
// Counts the host gestures of one parameter.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    explicit GestureCounter (juce::AudioProcessorParameter* p) : param (p) { param->addListener (this); }
    ~GestureCounter() override { param->removeListener (this); }

    void parameterValueChanged (int, float) override
    {
        ++changes;
        if (begins == ends)
            ++changesOutsideGesture;
    }
    void parameterGestureChanged (int, bool starting) override
    {
        ++(starting ? begins : ends);
        if (begins - ends > 1 || ends > begins)
            ++unbalanced; // a gesture opened inside another, or closed twice
    }

    juce::AudioProcessorParameter* param;
    int begins = 0, ends = 0, changes = 0, changesOutsideGesture = 0, unbalanced = 0;
};

// Runs every job posted so far, and those they post in turn.
inline void pumpMessages()
{
    trob::test::runPostedMessages();
}

class ProcessorFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        home = std::make_unique<ScopedTestHome>();
        processor = std::make_unique<GainAudioProcessor>();
    }

    void TearDown() override
    {
        pumpMessages();
        processor.reset();
        home.reset();
    }

    juce::AudioProcessorValueTreeState& tree() { return processor->apvts; }
    juce::RangedAudioParameter* parameter (const juce::String& id) { return tree().getParameter (id); }

    void set (const juce::String& id, float plain)
    {
        auto* p = parameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }

    float get (const juce::String& id) { return parameter (id)->convertFrom0to1 (parameter (id)->getValue()); }

    std::unique_ptr<ScopedTestHome> home;
    std::unique_ptr<GainAudioProcessor> processor;
};
} // namespace trob::test
