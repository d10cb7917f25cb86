// The processor's frame: buses and layout rule, host flags, programs, bypass,
// editor creation, the saved state and the teardown order.
#include "engine/PluginProcessor.h"

#include "ui/BuiltinSchemes.h"
#include "ui/ColorScheme.h"
#include "ui/SchemeResolution.h"

namespace
{
constexpr double kTailSeconds = 0.5;
const juce::Identifier kStateType ("TrobState");

// Switches such as "bypass" count as on from 0.5 up.
bool switchIsOn (const std::atomic<float>* handle)
{
    return handle == nullptr || handle->load (std::memory_order_relaxed) >= 0.5f;
}

// Clears a flag on every way out of a scope, exceptions included.
struct ClearOnExit
{
    std::atomic<bool>& flag;
    ~ClearOnExit() { flag = false; }
};
} // namespace

GainAudioProcessor::GainAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "Parameters", createParameterLayout())
{
    trob::registerBuiltInThemes();
    activeSchemeIndex = trob::resolveScheme ({}, 0);

    bypassHandle = apvts.getRawParameterValue ("bypass");
    shiftSyncHandle = apvts.getRawParameterValue ("shift_sync");
    bypassParam = dynamic_cast<juce::AudioParameterBool*> (apvts.getParameter ("bypass"));

    shiftSyncMode = shiftSyncHandle != nullptr && shiftSyncHandle->load() > 0.5f;
    apvts.addParameterListener ("shift_sync", this);
}

GainAudioProcessor::~GainAudioProcessor()
{
    // Neither a parameter callback nor a deferred update may reach members
    // that are already going away.
    apvts.removeParameterListener ("shift_sync", this);
    cancelPendingUpdate();
}

//==============================================================================
const juce::String GainAudioProcessor::getName() const { return "TROB"; }

void GainAudioProcessor::prepareToPlay (double, int)
{
    setLatencySamples (0);
}

void GainAudioProcessor::releaseResources() {}

void GainAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;

    for (int ch = getTotalNumInputChannels(); ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());

    // With "bypass" on the output is the input delayed by the reported latency;
    // with no latency that is the block as it came in, and so is the wet path
    // until the processing stages are in place.
    if (switchIsOn (bypassHandle))
        return;
}

double GainAudioProcessor::getTailLengthSeconds() const { return kTailSeconds; }
bool GainAudioProcessor::acceptsMidi() const { return false; }
bool GainAudioProcessor::producesMidi() const { return false; }
bool GainAudioProcessor::isMidiEffect() const { return false; }
juce::AudioProcessorParameter* GainAudioProcessor::getBypassParameter() const { return bypassParam; }

juce::AudioProcessorEditor* GainAudioProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

bool GainAudioProcessor::hasEditor() const { return true; }

// Presets are not host programs: the host sees one unnamed program.
int GainAudioProcessor::getNumPrograms() { return 1; }
int GainAudioProcessor::getCurrentProgram() { return 0; }
void GainAudioProcessor::setCurrentProgram (int) {}
const juce::String GainAudioProcessor::getProgramName (int) { return {}; }
void GainAudioProcessor::changeProgramName (int, const juce::String&) {}

bool GainAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo()
        && layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo();
}

//==============================================================================
void GainAudioProcessor::parameterChanged (const juce::String& parameterID, float)
{
    // Only "shift_sync" is listened to; SHIFT's per-mode value swap hooks in here.
    if (parameterID != "shift_sync" || loadingFlag)
        return;
}

void GainAudioProcessor::handleAsyncUpdate() {}

//==============================================================================
void GainAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::ValueTree state (kStateType);

    for (const auto& id : userMacroIds())
        if (auto* raw = apvts.getRawParameterValue (id))
            state.setProperty (id, static_cast<double> (raw->load()), nullptr);

    const bool schemeExists = activeSchemeIndex < cvn::getNumSchemes();
    state.setProperty ("activeSchemeName", schemeExists ? cvn::getScheme (activeSchemeIndex)->name : juce::String(),
                       nullptr);
    state.setProperty ("vfxEnabled", vfxEnabled, nullptr);
    state.setProperty ("vfxFrameHz", vfxFrameHz, nullptr);
    state.setProperty ("osOrder", osOrder, nullptr);
    state.setProperty ("shiftStashFree", static_cast<double> (shiftStashFree), nullptr);
    state.setProperty ("shiftStashSync", static_cast<double> (shiftStashSync), nullptr);
    state.setProperty ("shiftStashFreeSeen", shiftStashFreeSeen, nullptr);
    state.setProperty ("shiftStashSyncSeen", shiftStashSyncSeen, nullptr);

    destData.reset();
    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void GainAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Set before anything else, so that restoring "shift_sync" swaps nothing.
    loadingFlag = true;
    const ClearOnExit clearLoading { loadingFlag };

    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml != nullptr && xml->getTagName().equalsIgnoreCase (kStateType.toString()))
    {
        const auto state = juce::ValueTree::fromXml (*xml);

        auto setPlain = [] (juce::RangedAudioParameter& param, float plain)
        {
            param.setValueNotifyingHost (param.getNormalisableRange().convertTo0to1 (plain));
        };

        // A parameter missing from the state returns to its default.
        for (const auto& id : userMacroIds())
        {
            if (auto* param = apvts.getParameter (id))
            {
                const double plain = state.hasProperty (id)
                                         ? static_cast<double> (state[id])
                                         : static_cast<double> (param->convertFrom0to1 (param->getDefaultValue()));
                setPlain (*param, static_cast<float> (plain));
            }
        }

        // States from before the edge shelves existed sounded as shelves of -6 dB.
        if (! state.hasProperty ("in_hp_shelf"))
        {
            constexpr float kOlderShelfDb = -6.0f;
            for (const auto* id : { "in_hp_shelf", "in_lp_shelf", "out_hp_shelf", "out_lp_shelf" })
                if (auto* param = apvts.getParameter (id))
                    setPlain (*param, kOlderShelfDb);
        }

        if (state.hasProperty ("activeSchemeName") || state.hasProperty ("activeScheme"))
            activeSchemeIndex = trob::resolveScheme (state.getProperty ("activeSchemeName", juce::String()).toString(),
                                                     static_cast<int> (state.getProperty ("activeScheme", 0)));

        if (state.hasProperty ("vfxEnabled"))
            vfxEnabled = static_cast<bool> (state["vfxEnabled"]);

        if (state.hasProperty ("vfxFrameHz"))
        {
            const int hz = static_cast<int> (state["vfxFrameHz"]);
            vfxFrameHz = hz <= 0 ? 0 : juce::jlimit (5, 60, hz);
        }

        if (state.hasProperty ("osOrder"))
        {
            const int order = juce::jlimit (0, 4, static_cast<int> (state["osOrder"]));
            if (order != osOrder)
            {
                osOrder = order;
                if (getSampleRate() > 0.0 && getBlockSize() > 0)
                {
                    suspendProcessing (true);
                    prepareToPlay (getSampleRate(), getBlockSize());
                    suspendProcessing (false);
                }
            }
        }

        if (state.hasProperty ("shiftStashFree"))
            shiftStashFree = static_cast<float> (static_cast<double> (state["shiftStashFree"]));
        if (state.hasProperty ("shiftStashSync"))
            shiftStashSync = static_cast<float> (static_cast<double> (state["shiftStashSync"]));
        if (state.hasProperty ("shiftStashFreeSeen"))
            shiftStashFreeSeen = static_cast<bool> (state["shiftStashFreeSeen"]);
        if (state.hasProperty ("shiftStashSyncSeen"))
            shiftStashSyncSeen = static_cast<bool> (state["shiftStashSyncSeen"]);
    }

    // The restored mode is the reference for the next swap, and a swap queued
    // before the restore must not run after it.
    shiftSyncMode = shiftSyncHandle != nullptr && shiftSyncHandle->load() > 0.5f;
    cancelPendingUpdate();
}
