// Loading the built bundles the way a host does, shared by the host tests:
// one process-wide format object per kind and lookup of parameters by name.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>

namespace trob::host
{
enum class Format { Vst3, Lv2 };

inline std::string formatName (Format format) { return format == Format::Vst3 ? "VST3" : "LV2"; }

// Lets GoogleTest show a format (alone or inside a tuple) by its name.
inline void PrintTo (Format format, std::ostream* os) { *os << formatName (format); }

// The LV2 format loads its world once, so each kind is made once per process.
inline juce::AudioPluginFormat& formatFor (Format format)
{
    static juce::VST3PluginFormat vst3;
    static juce::LV2PluginFormat lv2;
    if (format == Format::Vst3)
        return vst3;
    return lv2;
}

// What a host's scan finds in the built bundle; empty when it finds nothing.
// Message thread only (a scan loads the module).
inline std::unique_ptr<juce::PluginDescription> describePlugin (Format format)
{
    auto& pluginFormat = formatFor (format);
    juce::OwnedArray<juce::PluginDescription> types;

    if (format == Format::Vst3)
    {
        pluginFormat.findAllTypesForFile (types, TROB_VST3_BUNDLE);
    }
    else
    {
        const juce::File bundle (TROB_LV2_BUNDLE);
        const juce::FileSearchPath folder (bundle.getParentDirectory().getFullPathName());
        for (const auto& uri : pluginFormat.searchPathsForPlugins (folder, false, false))
            if (uri.contains ("corvane"))
                pluginFormat.findAllTypesForFile (types, uri);
    }

    if (types.isEmpty())
        return nullptr;
    return std::make_unique<juce::PluginDescription> (*types[0]);
}

inline std::unique_ptr<juce::AudioPluginInstance> loadPlugin (Format format, double rate = 48000.0, int block = 512)
{
    const auto description = describePlugin (format);
    if (description == nullptr)
        return nullptr;

    juce::String error;
    return formatFor (format).createInstanceFromDescription (*description, rate, block, error);
}

// Loaded and prepared, as a host readies an instance for its first block; null
// if it did not load.
inline std::unique_ptr<juce::AudioPluginInstance> loadPreparedPlugin (Format format, double rate, int block)
{
    auto plugin = loadPlugin (format, rate, block);
    if (plugin != nullptr)
    {
        plugin->setRateAndBufferSizeDetails (rate, block);
        plugin->prepareToPlay (rate, block);
    }
    return plugin;
}

inline juce::AudioProcessorParameter* findByName (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* param : plugin.getParameters())
        if (param->getName (1024) == name)
            return param;
    return nullptr;
}

// The latency the host is told, waited for on the message thread, which the
// VST3 wrapper hands a change on through (an LV2 host reads it from a port after
// a block); the figure it shows when the expected one does not come. The wait
// is bounded by turns of the loop, so a starved process still gets them all.
inline int latencyOnceReported (juce::AudioPluginInstance& plugin, int expected)
{
    for (int turn = 0; turn < 500 && plugin.getLatencySamples() != expected; ++turn)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    return plugin.getLatencySamples();
}
} // namespace trob::host
