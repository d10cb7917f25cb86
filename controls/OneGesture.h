// A parameter written by a single click: the gesture opened, the one value
// sent, the gesture closed, so the host records one whole edit (one undo
// step, no value outside a gesture). A drag's gestures open with its first
// write that moves each parameter.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <array>
#include <cmath>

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

// The gestures of one drag over one parameter or a few at once: each parameter's
// gesture opens with the drag's first write that moves it, and every open one
// closes when the drag ends. A press, or a drag that moves nothing, tells the
// host of no edit, and the drag of a point that moves two of its three
// parameters is an edit of those two.
class DragGestures
{
public:
    DragGestures() = default;
    ~DragGestures() { endAll(); }

    // Writes the value (normalised, held to 0..1; not finite: nothing).
    void write (juce::AudioProcessorParameter* param, float normalised)
    {
        if (param == nullptr || ! std::isfinite (normalised))
            return;
        normalised = juce::jlimit (0.0f, 1.0f, normalised);
        if (leavesUnchanged (*param, normalised))
            return;
        const auto end = open.begin() + count;
        if (std::find (open.begin(), end, param) == end)
        {
            jassert (count < open.size());
            if (count == open.size())
                return;
            param->beginChangeGesture();
            open[count++] = param;
        }
        param->setValueNotifyingHost (normalised);
    }

    void endAll()
    {
        for (size_t i = 0; i < count; ++i)
            open[i]->endChangeGesture();
        count = 0;
    }

    DragGestures (const DragGestures&) = delete;
    DragGestures& operator= (const DragGestures&) = delete;

private:
    std::array<juce::AudioProcessorParameter*, 6> open {};
    size_t count = 0;
};
} // namespace trob
