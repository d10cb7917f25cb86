// The host-visible parameter layout and the user parameter list. The string
// IDs are permanent: hosts derive parameter numbers from them, and projects,
// presets and saved states address parameters by them.
#include "engine/PluginProcessor.h"
#include "store/NumberText.h"
#include "engine/ValueTexts.h"
#include "store/ParamIds.h"

#include <cmath>
#include <memory>

namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;
using Attributes = juce::AudioParameterFloatAttributes;
using Range = juce::NormalisableRange<float>;
namespace ids = trob::ids;

// Every parameter carries version hint 1, so hosts list them in layout order.
constexpr int kVersionHint = 1;

// Frequencies get a skew that gives the low end more travel.
constexpr float kFrequencySkew = 0.3f;
// At half travel a Q range of 0.3 to 8 gives 0.3 + 7.7 * 0.5^(1 / 0.5), about 2.2, so the lower Q
// values get more of the travel.
constexpr float kQSkew = 0.5f;

// The id is put in front of each of the stage's parameter IDs and the name in front of each title
// the host shows. Changing an id therefore renames permanent parameter IDs, while changing a name
// alters only what is displayed.
struct StagePrefix
{
    const char* id;
    const char* name;
};

// The input, output and dry-path filter stages share one parameter pattern.
constexpr StagePrefix kStagePrefixes[] = {
    { ids::stage::in, "eq wet in" },
    { ids::stage::out, "eq wet out" },
    { ids::stage::dry, "eq dry" },
};

// A choice parameter's value is the index into this list, so the order is part of every stored
// setting. The host's normalised value is the index divided by the last index (Shelf is 2 / 3), so
// even appending an entry moves the existing choices for host automation.
const juce::StringArray kSlopeChoices { "12 dB/oct", "24 dB/oct", "Shelf", "48 dB/oct" };
// Must stay the position of "Shelf" in the list above; nothing checks that the two agree.
constexpr int kShelfSlopeIndex = 2;

// A typed "nan" or "inf" reads as a number to the framework's parsers; a text
// whose number is not finite as a float gives the parameter's default instead,
// so no typed value turns the sound non-finite. Finite values out of range
// clamp as before.
Attributes withFiniteParse (Attributes attributes, float defaultValue)
{
    // Empty when the attributes bring no parser of their own. The framework would then supply its
    // default, but only if none is set, and the wrapper below always sets one; without this
    // fallback the wrapper would call an empty function.
    auto parse = attributes.getValueFromStringFunction();
    if (parse == nullptr)
        parse = [] (const juce::String& text) { return static_cast<float> (trob::text::readDouble (text)); };
    // Both captures are copies, because the parameter keeps this function long after
    // withFiniteParse has returned.
    return attributes.withValueFromStringFunction ([parse, defaultValue] (const juce::String& text)
    {
        // The test comes after the conversion to float: 1e39 is finite as a double but becomes
        // infinite here, and so gives the default.
        const float value = parse (text);
        return std::isfinite (value) ? value : defaultValue;
    });
}

// The float parameters of this layout are all added through here, which is what gives each of them
// the finite check on typed text. The layout takes ownership of the parameter.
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

// The choices are fixed to the slope list, so defaultIndex must lie in 0..3; a parameter with
// other choices needs a helper of its own.
void addChoice (Layout& layout, const juce::String& id, const juce::String& name, int defaultIndex)
{
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, kVersionHint }, name,
                                                              kSlopeChoices, defaultIndex));
}

// Sets only the unit label and the display text. Typed text is still read as a plain number, by
// the fallback parser that addFloat puts in.
Attributes withText (const char* label, juce::String (*text) (float, int))
{
    return Attributes().withLabel (label).withStringFromValueFunction (text);
}

// The order of these calls is the order in the host's list, so a parameter inserted in the middle
// moves all those after it.
void addGlobals (Layout& layout)
{
    // The interval of 1 snaps these macros to 128 whole positions; the range below has no
    // interval, so DISP also takes fractional values.
    const Range macroSteps { 0.0f, 127.0f, 1.0f };
    const Range macroContinuous { 0.0f, 127.0f };

    addFloat (layout, ids::wdWide, "WIDE", macroSteps, 22.0f, trob::macroAttributes (127.0f));
    addFloat (layout, ids::buzz, "FUZZ", macroSteps, 25.0f, trob::macroAttributes (127.0f));
    addFloat (layout, ids::disp, "DISP", macroContinuous, 0.0f, trob::macroAttributes (127.0f));
    addFloat (layout, ids::dispFreq, "DISP FREQ", trob::splitLogRange (70.0f, 18500.0f, 4000.0f), 1500.0f,
              withText ("Hz", trob::hzText));
    addFloat (layout, ids::trob, "TROB", macroSteps, 44.0f, trob::macroAttributes (127.0f));
    // Kept for older presets and states; nothing audible reads it.
    addFloat (layout, ids::dryWet, "dry macro (unused)", { 0.0f, 100.0f, 0.1f }, 3.9f,
              trob::macroAttributes (100.0f).withAutomatable (false));
    addFloat (layout, ids::shift, "SHIFT", { 0.0f, 127.0f, 0.01f }, 64.0f,
              Attributes().withStringFromValueFunction (trob::shiftText));
    addFloat (layout, ids::shiftFreq, "SHIFT X-FREQ", trob::splitLogRange (50.0f, 5000.0f, 1400.0f), 250.0f,
              withText ("Hz", trob::hzText));
    addBool (layout, ids::softClip, "soft clip", true);
    addFloat (layout, ids::tsAmount, "TRANSIENT AMOUNT", { -100.0f, 100.0f, 0.1f }, 0.0f,
              withText ("%", trob::percentText));
    addFloat (layout, ids::tsSpeed, "TRANSIENT SPEED", trob::logRange (20.0f, 500.0f), 100.0f,
              withText ("%", trob::speedPercentText));
    addFloat (layout, ids::inGain, "INPUT", { -24.0f, 24.0f, 0.1f }, 0.0f, trob::gainAttributes());
    addFloat (layout, ids::outGain, "OUTPUT", { -24.0f, 24.0f, 0.1f }, 0.0f, trob::gainAttributes());
    addFloat (layout, ids::mix, "MIX", { 0.0f, 100.0f, 0.1f }, 100.0f, withText ("%", trob::percentText));
    addFloat (layout, ids::dryGain, "DRY", { -18.0f, 18.0f, 0.1f }, 0.0f, withText ("dB", trob::signedDbText));
    addFloat (layout, ids::tight, "TIGHT", { 0.0f, 100.0f, 1.0f }, 0.0f, withText ("%", trob::wholePercentText));
    addBool (layout, ids::tightOn, "TIGHT ON", true);
    addBool (layout, ids::bypass, "bypass", false);
    addBool (layout, ids::shiftSync, "shift sync", false);
    addBool (layout, ids::fuzzToneOn, "fuzz tone", false);
    // With the skew, half travel lies at 200 + 17800 * 0.5^(1 / 0.3), about 1970 Hz, where a
    // linear range would give 9100 Hz.
    addFloat (layout, ids::fuzzToneFreq, "fuzz tone - freq", { 200.0f, 18000.0f, 0.1f, kFrequencySkew }, 4000.0f,
              withText ("Hz", trob::hzText));
    addFloat (layout, ids::fuzzToneWidth, "fuzz tone - width", { 0.1f, 3.0f, 0.001f }, 1.0f);
    addBool (layout, ids::dispOn, "disperser on", true);
    addBool (layout, ids::shiftOn, "freq shift on", true);
    addBool (layout, ids::tsOn, "transient on", true);
}

// Adds the same 15 parameters for whichever stage it is given, differing only in prefix. A
// parameter added here therefore appears in all three stages, and also needs its ID in
// buildUserMacroIds if it is to join the user parameter list.
void addStage (Layout& layout, const StagePrefix& stage)
{
    // Made into strings first, since two plain character pointers cannot be joined with +.
    const juce::String id (stage.id), name (stage.name);
    const Range frequency { 20.0f, 20000.0f, 0.1f, kFrequencySkew };
    const Range gain { -18.0f, 18.0f, 0.1f };
    const Range q { 0.3f, 8.0f, 0.01f, kQSkew };
    // About 0.707, the Q at which a second-order low-pass or high-pass is maximally flat, without
    // a resonant peak. It is the default of both resonance controls.
    const float butterworthQ = juce::MathConstants<float>::sqrt2 / 2.0f;

    const auto hpName = name + " - highpass";
    const auto lpName = name + " - lowpass";

    addFloat (layout, id + ids::stage::hp, hpName, frequency, 80.0f, trob::cutoffAttributes());
    addFloat (layout, id + ids::stage::lp, lpName, frequency, 5000.0f, trob::cutoffAttributes());
    addChoice (layout, id + ids::stage::hpSlope, hpName + " slope", kShelfSlopeIndex);
    addChoice (layout, id + ids::stage::lpSlope, lpName + " slope", kShelfSlopeIndex);

    // One row per bell: the ID suffixes of its three controls and its starting frequency. Gain and
    // Q start the same for both bells.
    struct Bell
    {
        const char* freqId;
        const char* gainId;
        const char* qId;
        float defaultFrequency;
    };
    constexpr Bell bells[] = {
        { ids::stage::eq1Freq, ids::stage::eq1Gain, ids::stage::eq1Q, 320.0f },
        { ids::stage::eq2Freq, ids::stage::eq2Gain, ids::stage::eq2Q, 1250.0f },
    };
    // Counts from 1 because the number appears in the visible name: bell 1 reads bells[0] and
    // gives "eq wet in - bell 1 freq" for the input stage. The upper bound must match the number
    // of rows.
    for (int bell = 1; bell <= 2; ++bell)
    {
        const Bell& row = bells[bell - 1];
        const auto bellName = name + " - bell " + juce::String (bell);
        addFloat (layout, id + row.freqId, bellName + " freq", frequency, row.defaultFrequency,
                  withText ("Hz", trob::hzText));
        addFloat (layout, id + row.gainId, bellName + " gain", gain, 0.0f, withText ("dB", trob::dbText));
        addFloat (layout, id + row.qId, bellName + " q", q, 0.9f);
    }

    addBool (layout, id + ids::stage::eqOn, name + " - on", true);
    addFloat (layout, id + ids::stage::hpRes, hpName + " res", q, butterworthQ);
    addFloat (layout, id + ids::stage::lpRes, lpName + " res", q, butterworthQ);
    addFloat (layout, id + ids::stage::hpShelf, hpName + " shelf", gain, 0.0f, withText ("dB", trob::dbText));
    addFloat (layout, id + ids::stage::lpShelf, lpName + " shelf", gain, 0.0f, withText ("dB", trob::dbText));
}

// The list is written by hand and not derived from the layout, so a new parameter is absent until
// its ID is added here. The preset manager is constructed with the result.
juce::StringArray buildUserMacroIds()
{
    juce::StringArray list { ids::wdWide, ids::buzz, ids::disp, ids::dispFreq, ids::shift, ids::shiftFreq, ids::trob,
                             ids::dryWet, ids::tsAmount, ids::tsSpeed, ids::inGain, ids::outGain, ids::inHp,
                             ids::inLp, ids::outHp, ids::outLp, ids::bypass, ids::softClip, ids::inHpSlope,
                             ids::inLpSlope, ids::outHpSlope, ids::outLpSlope, ids::mix, ids::dryGain,
                             ids::shiftSync, ids::inEq1Freq, ids::inEq1Gain, ids::inEq1Q, ids::inEq2Freq,
                             ids::inEq2Gain, ids::inEq2Q, ids::outEq1Freq, ids::outEq1Gain, ids::outEq1Q,
                             ids::outEq2Freq, ids::outEq2Gain, ids::outEq2Q, ids::inEqOn, ids::outEqOn,
                             ids::fuzzToneOn, ids::fuzzToneFreq, ids::fuzzToneWidth, ids::inHpRes, ids::inLpRes,
                             ids::outHpRes, ids::outLpRes, ids::inHpShelf, ids::inLpShelf, ids::outHpShelf,
                             ids::outLpShelf, ids::dispOn, ids::shiftOn, ids::tsOn, ids::tight, ids::tightOn };

    // The dry path mirrors every input-stage control. "in_gain" gives
    // "dry_gain" a second time; the repeat stays, readers set it twice.
    const int fixedCount = list.size();
    // Replaces the leading "in" and keeps the rest from the underscore on, so an input-stage ID
    // yields the dry ID with the same suffix. This relies on both stages sharing their suffixes.
    // The count was taken before the loop, so the entries it appends are not visited.
    for (int i = 0; i < fixedCount; ++i)
        if (list[i].startsWith ("in_"))
            list.add ("dry" + list[i].substring (2));
    return list;
}
} // namespace

// Called from the processor's initialiser list to build the main parameter tree. The globals come
// first, then the stages in table order: input, output, dry.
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
    // Built once, on the first call, and then shared by every processor instance in the process;
    // the returned reference stays valid until the program's statics are destroyed. The local name
    // hides the namespace alias ids inside this function.
    static const juce::StringArray ids = buildUserMacroIds();
    return ids;
}
