// The texts hosts show for the host-visible parameters, the macro text
// parser, and the custom value mappings of the frequency and speed controls.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace trob
{

// Every text function takes (value, maximum length) as the framework hands it
// and ignores the length.
juce::String hzText (float value, int maximumLength);
juce::String shiftText (float value, int maximumLength);
juce::String percentText (float value, int maximumLength);
juce::String speedPercentText (float value, int maximumLength);
juce::String wholePercentText (float value, int maximumLength);
juce::String dbText (float value, int maximumLength);
juce::String signedDbText (float value, int maximumLength);

// A macro's share of its full scale, shown as a whole percentage.
juce::String macroPercentText (float value, float fullScale);
// fullScale x (leading number of the text) / 100, unclamped: the framework
// clamps into the parameter's range.
float macroValueFromText (const juce::String& text, float fullScale);

juce::AudioParameterFloatAttributes macroAttributes (float maxValue);
juce::AudioParameterFloatAttributes gainAttributes();
juce::AudioParameterFloatAttributes cutoffAttributes();

// Two logarithmic halves meeting at `centre`, which sits at position 0.5;
// values snap to 0.1.
juce::NormalisableRange<float> splitLogRange (float start, float end, float centre);
// One logarithmic span; values snap to 0.01.
juce::NormalisableRange<float> logRange (float start, float end);

} // namespace trob
