// The SHIFT arithmetic runs in single precision, as the parameter stores it.
#include "editor/ValueTexts.h"
#include "store/NumberText.h"

#include "dsp/Processor.h"
#include "engine/ShiftDivisions.h"
#include "engine/ShiftLaw.h"
#include "engine/ValueTexts.h"
#include "controls/TrobKnob.h"
#include "store/ParamIds.h"

#include <cmath>

namespace trob
{
namespace
{
using shiftlaw::kCentre;
using shiftlaw::kFullScaleHz;
using shiftlaw::kHalfSpan;

// Turns parameter values into the texts shown and, for SHIFT, typed text back into a value.
// formatShift and parseShift mirror each other around kCentre: the side gives the sign, the
// distance gives a frequency or, in sync mode, a division. A text must be parsed in the mode it
// was written in, since the same position reads differently in each. This helper strips spaces and
// case from both sides when division names are compared.
juce::String squeezed (const juce::String& s) { return s.removeCharacters (" ").toUpperCase(); }
} // namespace

juce::String formatDecibels (double v) { return dbText (static_cast<float> (v), 0); }

juce::String formatPercent (double v)
{
    // One decimal below 100, halves rounded away from zero (45.25 -> 45.3);
    // from 100 on the plain number.
    if (v < 100.0)
        return juce::String (std::round (v * 10.0) / 10.0, 1) + " %";
    return juce::String (v, 0) + " %";
}

bool isShiftOff (float v)
{
    return ! shiftlaw::isAudible (v);
}

bool isShiftSynced (const juce::AudioProcessorValueTreeState& state)
{
    const auto* raw = state.getRawParameterValue (ids::shiftSync);
    return cvn::dsp::readSwitch (raw);
}

juce::String formatShift (double value, bool syncMode)
{
    const float v = static_cast<float> (value);
    // NaN is caught first, so it never reaches the division lookup or the frequency law.
    if (std::isnan (v) || isShiftOff (v))
        return "OFF";

    const juce::String sign = v > kCentre ? "+" : "-";
    if (syncMode)
        return sign + kShiftDivisions[(size_t) shiftDivisionIndex (v)].name;

    const float magnitude = std::abs (shiftlaw::freeHz (v));
    return sign + TrobKnob::formatHz (static_cast<double> (magnitude));
}

double parseShift (const juce::String& text, bool syncMode)
{
    const auto t = text.trim();
    if (t.isEmpty() || t.equalsIgnoreCase ("off"))
        return kCentre;

    const auto first = t[0];
    if (syncMode)
    {
        // A leading sign is not part of the name. Only a minus as the very first character selects
        // the lower side; no sign counts as plus.
        const auto key = squeezed (t.trimCharactersAtStart ("+-"));
        constexpr float count = static_cast<float> (kShiftDivisions.size());
        for (size_t i = 0; i < kShiftDivisions.size(); ++i)
            if (key == squeezed (kShiftDivisions[i].name))
            {
                // Aims at the middle of the division's slot, not at a border where rounding could
                // tip it into a neighbour: with 10 divisions, entry 2 gives 2.5 / 10 = 0.25 of the
                // half span.
                float f = (static_cast<float> (i) + 0.5f) / count;
                if (first == '-')
                    f = -f;
                return static_cast<double> (kCentre + kHalfSpan * f);
            }
        // An unknown division name gives the same value as typing off.
        return kCentre;
    }

    auto s = t.toLowerCase();
    // Either spelling scales by 1000 once: "1.5 kHz" loses its unit here and "1.5k" its last
    // letter below, and both give 1500 Hz.
    const bool kilo = s.contains ("khz");
    s = s.replace ("khz", "").replace ("hz", "").trim();
    float multiplier = kilo ? 1000.0f : 1.0f;
    if (s.endsWithChar ('k'))
    {
        s = s.dropLastCharacters (1);
        multiplier = 1000.0f;
    }

    const double leading = trob::text::readDouble (s);
    if (std::isnan (leading))
        return kCentre;
    // Anything beyond the scale's end reads as the end; the limit keeps the
    // conversion to float defined for huge numbers.
    const float hz = static_cast<float> (juce::jlimit (-1.0e9, 1.0e9, leading)) * multiplier;

    const float f = hz / kFullScaleHz;
    // The inner limit holds the fraction to the scale's two ends, the outer one the position to
    // 0..127.
    float position = juce::jlimit (0.0f, 127.0f, kCentre + kHalfSpan * juce::jlimit (-1.0f, 1.0f, f));
    // A typed frequency other than zero never reads back as OFF.
    if (hz != 0.0f && isShiftOff (position))
        position = hz > 0.0f ? kShiftJustAbove : kShiftJustBelow;
    return static_cast<double> (position);
}
} // namespace trob
