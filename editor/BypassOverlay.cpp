// The bypass overlay (placeholder bodies).
#include "editor/PluginEditor.h"

void GainAudioProcessorEditor::paintOverChildren (juce::Graphics&) {}
juce::Rectangle<float> GainAudioProcessorEditor::bypassCaptionArea() const { return {}; }
