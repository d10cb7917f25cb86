// Loading the built bundles the way a host does, shared by the host tests:
// one process-wide format object per kind and lookup of parameters by name.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "TestSignals.h"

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

inline juce::AudioProcessorParameter* findByName (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* param : plugin.getParameters())
        if (param->getName (1024) == name)
            return param;
    return nullptr;
}

using trob::test::kRunawayPeak;

// What one rendered block shows against the bounds every host test holds
// the output to: finite, below the runaway peak, and not all zeros.
struct BlockBounds
{
    bool finite = true;
    bool allZero = true;
    float peak = 0.0f; // of the finite samples

    bool withinPeak() const noexcept { return peak < kRunawayPeak; }
};

inline BlockBounds boundsOf (const juce::AudioBuffer<float>& block, int numSamples)
{
    BlockBounds bounds;
    for (int ch = 0; ch < block.getNumChannels(); ++ch)
        for (int i = 0; i < numSamples; ++i)
        {
            const float x = block.getSample (ch, i);
            if (! std::isfinite (x))
            {
                bounds.finite = false;
                continue;
            }
            bounds.allZero = bounds.allZero && x == 0.0f;
            bounds.peak = std::max (bounds.peak, std::abs (x));
        }
    return bounds;
}
} // namespace trob::host
