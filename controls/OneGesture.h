// A parameter written by a single click: the gesture opened, the one value
// sent, the gesture closed, so the host records one whole edit (one undo
// step, no value outside a gesture).
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace trob
{
inline void setInOneGesture (juce::AudioProcessorParameter& param, float normalised)
{
    param.beginChangeGesture();
    param.setValueNotifyingHost (normalised);
    param.endChangeGesture();
}

// A switch flipped by a click: on turns off, off turns on.
inline void toggleInOneGesture (juce::AudioProcessorParameter& param)
{
    setInOneGesture (param, param.getValue() > 0.5f ? 0.0f : 1.0f);
}
} // namespace trob
