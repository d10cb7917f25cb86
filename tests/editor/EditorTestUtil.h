// A processor with its own temporary home and preferences, and an editor over
// it, built without a window; plus small helpers the editor tests share.
#pragma once

#include "editor/PluginEditor.h"
#include "engine/PluginProcessor.h"
#include "store/PresetManager.h"
#include "ScopedTestHome.h"
#include "store/TrobPrefs.h"

#include <gtest/gtest.h>

#include <memory>

namespace trob::test
{
// Declared in this order so the preferences live in the test's own home and
// outlive the processor and editor.
struct EditorRig
{
    ScopedTestHome home;
    juce::SharedResourcePointer<TrobPrefs> prefs;
    std::unique_ptr<GainAudioProcessor> processor = std::make_unique<GainAudioProcessor>();
    std::unique_ptr<GainAudioProcessorEditor> editor;

    GainAudioProcessorEditor& open()
    {
        editor = std::make_unique<GainAudioProcessorEditor> (*processor);
        return *editor;
    }
    void close() { editor.reset(); }

    ~EditorRig()
    {
        editor.reset();
        processor.reset();
    }

    float plain (const char* id) const { return processor->apvts.getRawParameterValue (id)->load(); }
    void setPlain (const char* id, float v)
    {
        auto* p = processor->apvts.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (v));
    }

    // A user preset written to the store's folder and listed; its index.
    int addPreset (const juce::String& name, std::initializer_list<std::pair<const char*, float>> values)
    {
        auto& store = *processor->presetManager;
        EXPECT_TRUE (store.writePresetFile (name, store.buildPreset (values)));
        store.rescan();
        for (size_t i = 0; i < store.presets.size(); ++i)
            if (store.presets[i].name == name)
                return static_cast<int> (i);
        ADD_FAILURE() << "preset " << name << " not listed";
        return -1;
    }
};
} // namespace trob::test
