// The saved state: what the host stores with its project, and its restore
// from untrusted bytes.
#include "engine/PluginProcessor.h"

#include "look/ColorScheme.h"
#include "look/SchemeResolution.h"
#include "store/NumberText.h"
#include "store/ParamIds.h"
#include "store/PresetManager.h"
#include "store/SafeXml.h"

#include <cmath>

namespace
{
const juce::Identifier kStateType ("TrobState");
// The current preset's name; states from before it was kept lack it.
const juce::Identifier kPresetNameAttribute ("presetName");

// Clears a flag on every way out of a scope, exceptions included.
struct ClearOnExit
{
    std::atomic<bool>& flag;
    ~ClearOnExit() { flag = false; }
};
} // namespace

//==============================================================================
void GainAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // A host's own call, on a thread that never overlaps teardown: a SHIFT
    // value a block landed reaches the parameter, and so the state, first.
    shiftSwap.deliverLanded();
    juce::ValueTree state (kStateType);

    for (const auto& id : userMacroIds())
        if (auto* raw = apvts.getRawParameterValue (id))
            state.setProperty (id, static_cast<double> (raw->load()), nullptr);

    const bool schemeExists = activeSchemeIndex < cvn::getNumSchemes();
    state.setProperty ("activeSchemeName", schemeExists ? cvn::getScheme (activeSchemeIndex)->name : juce::String(),
                       nullptr);
    state.setProperty ("vfxEnabled", vfxEnabled.load(), nullptr);
    state.setProperty ("vfxFrameHz", vfxFrameHz.load(), nullptr);
    state.setProperty ("osOrder", osOrder.load(), nullptr);
    const auto stash = shiftSwap.readStash();
    state.setProperty ("shiftStashFree", static_cast<double> (stash.free), nullptr);
    state.setProperty ("shiftStashSync", static_cast<double> (stash.sync), nullptr);
    state.setProperty ("shiftStashFreeSeen", stash.freeSeen, nullptr);
    state.setProperty ("shiftStashSyncSeen", stash.syncSeen, nullptr);
    if (presetManager != nullptr)
        if (const auto presetName = presetManager->nameForState(); presetName.isNotEmpty())
            state.setProperty (kPresetNameAttribute, presetName, nullptr);

    destData.reset();
    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void GainAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Set before anything else, so that restoring "shift_sync" swaps nothing.
    loadingFlag = true;
    const ClearOnExit clearLoading { loadingFlag };

    const auto xml = trob::xml::parseBoundedBinary (data, sizeInBytes);
    if (xml.has_value() && xml->name.equalsIgnoreCase (kStateType.toString()))
    {
        // Each name is looked up in the element as parsed: the state's other
        // names become nothing of the framework's (see trob::xml::attributeOf).
        const auto stored = [&xml] (juce::StringRef name) { return trob::xml::attributeOf (*xml, name); };
        const auto has = [&stored] (juce::StringRef name) { return stored (name) != nullptr; };

        auto setPlain = [] (juce::RangedAudioParameter& param, float plain)
        {
            param.setValueNotifyingHost (param.getNormalisableRange().convertTo0to1 (plain));
        };

        // A parameter missing from the state, or stored as no finite number, returns to its default.
        for (const auto& id : userMacroIds())
        {
            if (auto* param = apvts.getParameter (id))
            {
                const auto* text = stored (id);
                const auto value = text != nullptr ? trob::text::readFiniteDouble (*text) : std::nullopt;
                const double plain =
                    value.value_or (static_cast<double> (param->convertFrom0to1 (param->getDefaultValue())));
                setPlain (*param, static_cast<float> (plain));
            }
        }

        // States from before the edge shelves existed sounded as shelves of -6 dB.
        if (! has (trob::ids::inHpShelf))
        {
            constexpr float kOlderShelfDb = -6.0f;
            for (const auto* id :
                 { trob::ids::inHpShelf, trob::ids::inLpShelf, trob::ids::outHpShelf, trob::ids::outLpShelf })
                if (auto* param = apvts.getParameter (id))
                    setPlain (*param, kOlderShelfDb);
        }

        // Once every value is in place: the preset is current again, marked
        // modified unless the values are its own.
        if (presetManager != nullptr && has (kPresetNameAttribute))
            presetManager->restoreCurrentPreset (*stored (kPresetNameAttribute));

        if (has ("activeSchemeName") || has ("activeScheme"))
        {
            const auto* name = stored ("activeSchemeName");
            const auto* number = stored ("activeScheme");
            activeSchemeIndex = trob::resolveScheme (name != nullptr ? *name : juce::String(),
                                                     number != nullptr ? trob::text::readInt (*number) : 0);
        }

        if (has ("vfxEnabled"))
            vfxEnabled = trob::text::readBool (*stored ("vfxEnabled"));

        if (has ("vfxFrameHz"))
        {
            const int hz = trob::text::readInt (*stored ("vfxFrameHz"));
            vfxFrameHz = hz <= 0 ? 0 : juce::jlimit (5, 60, hz);
        }

        if (has ("osOrder"))
            changeOversamplingOrder (trob::text::readInt (*stored ("osOrder")));

        shiftSwap.editStash ([&] (trob::ShiftModeSwap::Stash& stash) {
            // A stashed value that is no finite number leaves its member as it is.
            const auto readFinite = [&] (const char* key, float& member)
            {
                const auto* text = stored (key);
                const auto value = text != nullptr ? trob::text::readFiniteDouble (*text) : std::nullopt;
                if (value.has_value() && std::isfinite (static_cast<float> (*value)))
                    member = static_cast<float> (*value);
            };
            readFinite ("shiftStashFree", stash.free);
            readFinite ("shiftStashSync", stash.sync);
            if (has ("shiftStashFreeSeen"))
                stash.freeSeen = trob::text::readBool (*stored ("shiftStashFreeSeen"));
            if (has ("shiftStashSyncSeen"))
                stash.syncSeen = trob::text::readBool (*stored ("shiftStashSyncSeen"));
        });
    }

    // The restored mode is the reference for the next swap, and a swap queued
    // before the restore must not run after it.
    shiftSwap.recordModeAndCancel();
    rewriteDefaultsAfterLoad();
}
