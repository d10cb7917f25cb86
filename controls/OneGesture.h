// A parameter written by a single click: the gesture opened, the one value
// sent, the gesture closed, so the host records one whole edit (one undo
// step, no value outside a gesture).
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace trob
{
// A write that leaves the parameter's value as it is makes no edit: it opens
// no gesture and sends nothing, so a host never sees a change that is none.
inline bool leavesUnchanged (const juce::AudioProcessorParameter& param, float normalised)
{
    // A ranged parameter keeps the legal value nearest to what is written.
    if (const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (&param))
        normalised = ranged->convertTo0to1 (ranged->convertFrom0to1 (normalised));
    return normalised == param.getValue();
}

inline bool leavesPlainUnchanged (const juce::RangedAudioParameter& param, double plain)
{
    return leavesUnchanged (param, param.convertTo0to1 ((float) plain));
}

inline void setInOneGesture (juce::AudioProcessorParameter& param, float normalised)
{
    if (leavesUnchanged (param, normalised))
        return;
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
