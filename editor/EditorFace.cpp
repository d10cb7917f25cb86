// The editor face painting (placeholder bodies).
#include "editor/PluginEditor.h"

void GainAudioProcessorEditor::paint (juce::Graphics& g)
{
    const auto& s = scheme != nullptr ? *scheme : *cvn::getScheme (0);
    g.fillAll (s.bg);
}

void GainAudioProcessorEditor::paintBackground (juce::Graphics&, const cvn::ColorScheme&, float) {}
void GainAudioProcessorEditor::paintModules (juce::Graphics&, const cvn::ColorScheme&) {}
void GainAudioProcessorEditor::paintLeftModule (juce::Graphics&, const cvn::ColorScheme&) {}
