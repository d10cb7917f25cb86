// The bypass an LV2 host sees. JUCE 7.0.5's LV2 wrapper writes the host's
// "enabled" port into the plug-in's bypass parameter on every run call, with
// a notification each time: the host hears "bypass = 0" on every block, and a
// bypass the host sets as a parameter is overwritten before the block runs.
// The wrapper is handed this follower instead of the parameter: it passes a
// value on only when the port has moved, so the port and the parameter are
// one bypass, and whichever changed last decides.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace trob
{
class HostEnableFollower final : public juce::AudioProcessorParameter
{
public:
    explicit HostEnableFollower (juce::AudioProcessorParameter& bypassToFollow) : bypass (bypassToFollow) {}

    // The wrapper's write, once per run call on the audio thread: 1 when the
    // port says disabled. Only a change of the port reaches the bypass.
    void setValue (float newValue) override;

    float getValue() const override { return lastPortValue; }
    float getDefaultValue() const override { return 0.0f; }
    juce::String getName (int maximumLength) const override { return bypass.getName (maximumLength); }
    juce::String getLabel() const override { return {}; }
    float getValueForText (const juce::String& text) const override { return bypass.getValueForText (text); }
    int getNumSteps() const override { return 2; }
    bool isDiscrete() const override { return true; }
    bool isBoolean() const override { return true; }

private:
    juce::AudioProcessorParameter& bypass;
    // The port of a fresh instance counts as enabled, so a restored bypass
    // stays as it was until the host's switch moves.
    float lastPortValue = 0.0f;
};
} // namespace trob
