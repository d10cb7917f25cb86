// Arithmetic stays in single precision; a value only becomes a double where a
// text is made or parsed, so the texts match what the parameter stores.
#include "engine/ValueTexts.h"
#include "store/NumberText.h"

#include "engine/ShiftLaw.h"

#include <cmath>

namespace trob
{
namespace
{
// The framework's general number form: up to six significant digits, no
// trailing zeros (250, 70.5, 123.457).
juce::String generalNumber (float value)
{
    return juce::String (static_cast<double> (value), 0);
}

juce::String fixed (float value, int decimals)
{
    return juce::String (static_cast<double> (value), decimals);
}

// Clamping comes after snapping: the smaller of v and end, then start when
// v lies below it.
float clampToRange (float v, float start, float end)
{
    v = std::min (v, end);
    return v < start ? start : v;
}

float snapTo (float v, float scale, float start, float end)
{
    return clampToRange (std::round (v * scale) / scale, start, end);
}
} // namespace

juce::String hzText (float value, int)
{
    if (value >= 1000.0f)
        return fixed (value / 1000.0f, 2) + " kHz";
    return generalNumber (value) + " Hz";
}

juce::String shiftText (float value, int)
{
    // Inside the dead band (about 0.0315 steps either side of the centre) the shifter is off.
    if (std::isnan (value) || ! shiftlaw::isAudible (value))
        return "OFF";

    const float magnitude = std::abs (shiftlaw::freeHz (value));
    const juce::String sign = value > shiftlaw::kCentre ? "+" : "-";
    if (magnitude >= 1000.0f)
        return sign + fixed (magnitude / 1000.0f, 2) + " kHz";
    return sign + fixed (magnitude, magnitude < 10.0f ? 2 : 1) + " Hz";
}

juce::String percentText (float value, int)
{
    return fixed (value, 1) + " %";
}

juce::String speedPercentText (float value, int)
{
    return (value < 100.0f ? fixed (value, 1) : generalNumber (value)) + " %";
}

juce::String wholePercentText (float value, int)
{
    return juce::String (juce::roundToInt (value)) + " %";
}

juce::String dbText (float value, int)
{
    return fixed (value, 1) + " dB";
}

juce::String signedDbText (float value, int)
{
    if (std::abs (value) < 0.05f)
        value = 0.0f;
    return (value > 0.0f ? "+" : "") + fixed (value, 1) + " dB";
}

juce::String macroPercentText (float value, float fullScale)
{
    return juce::String (juce::roundToInt (value * 100.0f / fullScale)) + " %";
}

float macroValueFromText (const juce::String& text, float fullScale)
{
    const double leading = trob::text::readDouble (text);
    return static_cast<float> (static_cast<double> (fullScale) * leading / 100.0);
}

juce::AudioParameterFloatAttributes macroAttributes (float maxValue)
{
    return juce::AudioParameterFloatAttributes()
        .withLabel ("%")
        .withStringFromValueFunction ([maxValue] (float v, int) { return macroPercentText (v, maxValue); })
        .withValueFromStringFunction ([maxValue] (const juce::String& t) { return macroValueFromText (t, maxValue); });
}

juce::AudioParameterFloatAttributes gainAttributes()
{
    return juce::AudioParameterFloatAttributes().withLabel ("dB").withStringFromValueFunction (dbText);
}

juce::AudioParameterFloatAttributes cutoffAttributes()
{
    return juce::AudioParameterFloatAttributes().withLabel ("Hz").withStringFromValueFunction (hzText);
}

juce::NormalisableRange<float> splitLogRange (float start, float end, float centre)
{
    auto fromNormalised = [centre] (float s, float e, float t)
    {
        const float v = t < 0.5f ? s * std::pow (centre / s, 2.0f * t)
                                 : centre * std::pow (e / centre, 2.0f * (t - 0.5f));
        return snapTo (v, 10.0f, s, e);
    };
    auto toNormalised = [centre] (float s, float e, float v)
    {
        v = clampToRange (v, s, e);
        if (v < centre)
            return 0.5f * std::log (v / s) / std::log (centre / s);
        return 0.5f * std::log (v / centre) / std::log (e / centre) + 0.5f;
    };
    auto snap = [] (float s, float e, float v) { return snapTo (v, 10.0f, s, e); };
    return { start, end, fromNormalised, toNormalised, snap };
}

juce::NormalisableRange<float> logRange (float start, float end)
{
    auto fromNormalised = [] (float s, float e, float t) { return snapTo (s * std::pow (e / s, t), 100.0f, s, e); };
    auto toNormalised = [] (float s, float e, float v)
    {
        return std::log (clampToRange (v, s, e) / s) / std::log (e / s);
    };
    auto snap = [] (float s, float e, float v) { return snapTo (v, 100.0f, s, e); };
    return { start, end, fromNormalised, toNormalised, snap };
}

} // namespace trob
