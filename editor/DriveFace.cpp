// Drive face interaction and type-in (placeholder bodies).
#include "editor/PluginEditor.h"

void GainAudioProcessorEditor::mouseMove (const juce::MouseEvent&) {}
void GainAudioProcessorEditor::mouseExit (const juce::MouseEvent&) {}
void GainAudioProcessorEditor::mouseDown (const juce::MouseEvent&) {}
void GainAudioProcessorEditor::mouseDrag (const juce::MouseEvent&) {}
void GainAudioProcessorEditor::mouseUp (const juce::MouseEvent&) {}
void GainAudioProcessorEditor::mouseDoubleClick (const juce::MouseEvent&) {}
juce::String GainAudioProcessorEditor::getTooltip() { return {}; }
void GainAudioProcessorEditor::showDriveValueEditor() {}
void GainAudioProcessorEditor::commitDriveValueEditor() {}
