// The host-visible parameter layout and the user parameter list. The string
// IDs are permanent: hosts derive parameter numbers from them, and projects,
// presets and saved states address parameters by them.
#include "engine/PluginProcessor.h"
#include "engine/ValueTexts.h"

#include <cmath>
#include <memory>

namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;
using Attributes = juce::AudioParameterFloatAttributes;
using Range = juce::NormalisableRange<float>;

// Every parameter carries version hint 1, so hosts list them in layout order.
constexpr int kVersionHint = 1;

// Frequencies get a skew that gives the low end more travel.
constexpr float kFrequencySkew = 0.3f;
constexpr float kQSkew = 0.5f;

struct StagePrefix
{
    const char* id;
    const char* name;
};

// The input, output and dry-path filter stages share one parameter pattern.
constexpr StagePrefix kStagePrefixes[] = {
    { "in", "eq wet in" },
    { "out", "eq wet out" },
    { "dry", "eq dry" },
};

const juce::StringArray kSlopeChoices { "12 dB/oct", "24 dB/oct", "Shelf", "48 dB/oct" };
constexpr int kShelfSlopeIndex = 2;

// A typed "nan" or "inf" reads as a number to the framework's parsers; a text
// whose number is not finite as a float gives the parameter's default instead,
// so no typed value turns the sound non-finite. Finite values out of range
// clamp as before.
Attributes withFiniteParse (Attributes attributes, float defaultValue)
{
    auto parse = attributes.getValueFromStringFunction();
    if (parse == nullptr)
        parse = [] (const juce::String& text) { return text.getFloatValue(); };
    return attributes.withValueFromStringFunction ([parse, defaultValue] (const juce::String& text)
    {
        const float value = parse (text);
        return std::isfinite (value) ? value : defaultValue;
    });
}

void addFloat (Layout& layout, const juce::String& id, const juce::String& name, Range range, float defaultValue,
               Attributes attributes = {})
{
    attributes = withFiniteParse (std::move (attributes), defaultValue);
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, kVersionHint }, name, range,
                                                             defaultValue, attributes));
}

void addBool (Layout& layout, const juce::String& id, const juce::String& name, bool defaultValue)
{
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, kVersionHint }, name,
                                                            defaultValue));
}

void addChoice (Layout& layout, const juce::String& id, const juce::String& name, int defaultIndex)
{
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, kVersionHint }, name,
                                                              kSlopeChoices, defaultIndex));
}

Attributes withText (const char* label, juce::String (*text) (float, int))
{
    return Attributes().withLabel (label).withStringFromValueFunction (text);
}

void addGlobals (Layout& layout)
{
    const Range macroSteps { 0.0f, 127.0f, 1.0f };
    const Range macroContinuous { 0.0f, 127.0f };

    addFloat (layout, "wd_wide", "WIDE", macroSteps, 22.0f, trob::macroAttributes (127.0f));
    addFloat (layout, "buzz", "FUZZ", macroSteps, 25.0f, trob::macroAttributes (127.0f));
    addFloat (layout, "disp", "DISP", macroContinuous, 0.0f, trob::macroAttributes (127.0f));
    addFloat (layout, "disp_freq", "DISP FREQ", trob::splitLogRange (70.0f, 18500.0f, 4000.0f), 1500.0f,
              withText ("Hz", trob::hzText));
    addFloat (layout, "trob", "TROB", macroSteps, 44.0f, trob::macroAttributes (127.0f));
    // Kept for older presets and states; nothing audible reads it.
    addFloat (layout, "dry_wet", "dry macro (unused)", { 0.0f, 100.0f, 0.1f }, 3.9f,
              trob::macroAttributes (100.0f).withAutomatable (false));
    addFloat (layout, "shift", "SHIFT", { 0.0f, 127.0f, 0.01f }, 64.0f,
              Attributes().withStringFromValueFunction (trob::shiftText));
    addFloat (layout, "shift_freq", "SHIFT X-FREQ", trob::splitLogRange (50.0f, 5000.0f, 1400.0f), 250.0f,
              withText ("Hz", trob::hzText));
    addBool (layout, "softClip", "soft clip", true);
    addFloat (layout, "ts_amount", "TRANSIENT AMOUNT", { -100.0f, 100.0f, 0.1f }, 0.0f,
              withText ("%", trob::percentText));
    addFloat (layout, "ts_speed", "TRANSIENT SPEED", trob::logRange (20.0f, 500.0f), 100.0f,
              withText ("%", trob::speedPercentText));
    addFloat (layout, "in_gain", "INPUT", { -24.0f, 24.0f, 0.1f }, 0.0f, trob::gainAttributes());
    addFloat (layout, "out_gain", "OUTPUT", { -24.0f, 24.0f, 0.1f }, 0.0f, trob::gainAttributes());
    addFloat (layout, "mix", "MIX", { 0.0f, 100.0f, 0.1f }, 100.0f, withText ("%", trob::percentText));
    addFloat (layout, "dry_gain", "DRY", { -18.0f, 18.0f, 0.1f }, 0.0f, withText ("dB", trob::signedDbText));
    addFloat (layout, "tight", "TIGHT", { 0.0f, 100.0f, 1.0f }, 0.0f, withText ("%", trob::wholePercentText));
    addBool (layout, "tight_on", "TIGHT ON", true);
    addBool (layout, "bypass", "bypass", false);
    addBool (layout, "shift_sync", "shift sync", false);
    addBool (layout, "fuzz_tone_on", "fuzz tone", false);
    addFloat (layout, "fuzz_tone_freq", "fuzz tone - freq", { 200.0f, 18000.0f, 0.1f, kFrequencySkew }, 4000.0f,
              withText ("Hz", trob::hzText));
    addFloat (layout, "fuzz_tone_width", "fuzz tone - width", { 0.1f, 3.0f, 0.001f }, 1.0f);
    addBool (layout, "disp_on", "disperser on", true);
    addBool (layout, "shift_on", "freq shift on", true);
    addBool (layout, "ts_on", "transient on", true);
}

void addStage (Layout& layout, const StagePrefix& stage)
{
    const juce::String id (stage.id), name (stage.name);
    const Range frequency { 20.0f, 20000.0f, 0.1f, kFrequencySkew };
    const Range gain { -18.0f, 18.0f, 0.1f };
    const Range q { 0.3f, 8.0f, 0.01f, kQSkew };
    const float butterworthQ = juce::MathConstants<float>::sqrt2 / 2.0f;

    const auto hpId = id + "_hp", hpName = name + " - highpass";
    const auto lpId = id + "_lp", lpName = name + " - lowpass";

    addFloat (layout, hpId, hpName, frequency, 80.0f, trob::cutoffAttributes());
    addFloat (layout, lpId, lpName, frequency, 5000.0f, trob::cutoffAttributes());
    addChoice (layout, hpId + "_slope", hpName + " slope", kShelfSlopeIndex);
    addChoice (layout, lpId + "_slope", lpName + " slope", kShelfSlopeIndex);

    const float bellFrequencies[] = { 320.0f, 1250.0f };
    for (int bell = 1; bell <= 2; ++bell)
    {
        const auto bellId = id + "_eq" + juce::String (bell);
        const auto bellName = name + " - bell " + juce::String (bell);
        addFloat (layout, bellId + "_freq", bellName + " freq", frequency, bellFrequencies[bell - 1],
                  withText ("Hz", trob::hzText));
        addFloat (layout, bellId + "_gain", bellName + " gain", gain, 0.0f, withText ("dB", trob::dbText));
        addFloat (layout, bellId + "_q", bellName + " q", q, 0.9f);
    }

    addBool (layout, id + "_eq_on", name + " - on", true);
    addFloat (layout, hpId + "_res", hpName + " res", q, butterworthQ);
    addFloat (layout, lpId + "_res", lpName + " res", q, butterworthQ);
    addFloat (layout, hpId + "_shelf", hpName + " shelf", gain, 0.0f, withText ("dB", trob::dbText));
    addFloat (layout, lpId + "_shelf", lpName + " shelf", gain, 0.0f, withText ("dB", trob::dbText));
}

juce::StringArray buildUserMacroIds()
{
    juce::StringArray ids { "wd_wide", "buzz", "disp", "disp_freq", "shift", "shift_freq", "trob", "dry_wet",
                            "ts_amount", "ts_speed", "in_gain", "out_gain", "in_hp", "in_lp", "out_hp", "out_lp",
                            "bypass", "softClip", "in_hp_slope", "in_lp_slope", "out_hp_slope", "out_lp_slope",
                            "mix", "dry_gain", "shift_sync", "in_eq1_freq", "in_eq1_gain", "in_eq1_q",
                            "in_eq2_freq", "in_eq2_gain", "in_eq2_q", "out_eq1_freq", "out_eq1_gain", "out_eq1_q",
                            "out_eq2_freq", "out_eq2_gain", "out_eq2_q", "in_eq_on", "out_eq_on", "fuzz_tone_on",
                            "fuzz_tone_freq", "fuzz_tone_width", "in_hp_res", "in_lp_res", "out_hp_res",
                            "out_lp_res", "in_hp_shelf", "in_lp_shelf", "out_hp_shelf", "out_lp_shelf", "disp_on",
                            "shift_on", "ts_on", "tight", "tight_on" };

    // The dry path mirrors every input-stage control. "in_gain" gives
    // "dry_gain" a second time; the repeat stays, readers set it twice.
    const int fixedCount = ids.size();
    for (int i = 0; i < fixedCount; ++i)
        if (ids[i].startsWith ("in_"))
            ids.add ("dry" + ids[i].substring (2));
    return ids;
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout GainAudioProcessor::createParameterLayout()
{
    Layout layout;
    addGlobals (layout);
    for (const auto& stage : kStagePrefixes)
        addStage (layout, stage);
    return layout;
}

const juce::StringArray& GainAudioProcessor::userMacroIds()
{
    static const juce::StringArray ids = buildUserMacroIds();
    return ids;
}
