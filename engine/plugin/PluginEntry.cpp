// The framework's plug-in factory hook: each wrapper (VST3, LV2, AU,
// Standalone) creates one processor per instance through it.
#include "engine/PluginProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new GainAudioProcessor();
}
