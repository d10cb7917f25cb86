// The editor's 16 ms tick (placeholder: steps the glides only).
#include "editor/PluginEditor.h"

void GainAudioProcessorEditor::timerCallback()
{
    advanceParamGlides();
}
