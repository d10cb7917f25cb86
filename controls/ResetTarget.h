// Where a control's double-click reset takes its parameter: the value its
// owner's resetValue gives for the default (the current preset's value, say),
// the default itself when there is no such callback or it answers no finite
// number, always inside the parameter's range.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <functional>

namespace trob
{
inline double resetTarget (const juce::RangedAudioParameter& param, const juce::String& parameterId,
                           const std::function<double (const juce::String&, double)>& resetValue)
{
    const auto& range = param.getNormalisableRange();
    const double d = range.convertFrom0to1 (param.getDefaultValue());
    double target = resetValue ? resetValue (parameterId, d) : d;
    if (! std::isfinite (target))
        target = d;
    return juce::jlimit ((double) range.start, (double) range.end, target);
}
} // namespace trob
