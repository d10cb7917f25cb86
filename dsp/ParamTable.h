// One row per module parameter, and the walkers that register, describe and
// bind a module's parameters from its table, so the three always agree.
#pragma once

#include "dsp/Processor.h"

#include <array>
#include <cmath>
#include <limits>

namespace cvn::dsp
{
struct ParamRow
{
    const char* suffix;
    const char* name;          // name in the parameter tree
    const char* describedName; // name in the description list; nullptr: the same
    ParamMeta::Kind kind;
    float minValue, maxValue, interval, skewFactor, defaultValue;
    const char* unit;
    const char* group;
    ParamMeta::Skew describedSkew;
    float unboundValue;        // raw value a module uses while the parameter is not bound
    const char* choices;       // choice texts separated by '|'; nullptr for other kinds

    // The few rows whose description is not a plain copy of the tree set these
    // through the modifiers below; every other row keeps the defaults.
    float centreValue = 0.0f;
    float describedMin = std::numeric_limits<float>::quiet_NaN(); // NaN: the tree's range
    float describedMax = std::numeric_limits<float>::quiet_NaN();
    const char* describedChoices = nullptr; // set: described as a choice with these texts
    bool integer = false;                   // registered as an integer, described as continuous
    juce::String (*valueText) (float value, int maxLength) = nullptr; // set: the tree shows unit and this text
    juce::NormalisableRange<float> (*range)() = nullptr; // set: the tree's range, in place of the four numbers

    constexpr ParamRow centred (float centre) const
    {
        auto row = *this;
        row.centreValue = centre;
        return row;
    }

    constexpr ParamRow describedRange (float lo, float hi) const
    {
        auto row = *this;
        row.describedMin = lo;
        row.describedMax = hi;
        return row;
    }

    constexpr ParamRow describedAsChoice (const char* texts) const
    {
        auto row = *this;
        row.describedChoices = texts;
        return row;
    }

    constexpr ParamRow asInteger() const
    {
        auto row = *this;
        row.integer = true;
        return row;
    }

    constexpr ParamRow shownWith (juce::String (*text) (float, int)) const
    {
        auto row = *this;
        row.valueText = text;
        return row;
    }

    constexpr ParamRow rangedBy (juce::NormalisableRange<float> (*makeRange)()) const
    {
        auto row = *this;
        row.range = makeRange;
        return row;
    }
};

// One band of a multi-band module: every field row of the module's band table
// is registered once per band, under the band's part of the ID and name, with
// the band's own defaults.
template <size_t F>
struct ParamBand
{
    const char* idPart;      // between the prefix and the field's suffix: "band3_", "low_"
    const char* name;        // leads every field's tree name: "Band 3", "Low"
    const char* group;       // the group of every field in the description list
    bool namedInList;        // the description list's names lead with the band's name too
    std::array<float, F> defaults;
};

inline juce::StringArray choiceTexts (const char* texts)
{
    return juce::StringArray::fromTokens (utf8 (texts), "|", "");
}

inline juce::StringArray choiceTexts (const ParamRow& row) { return choiceTexts (row.choices); }

// A row's parameter under an ID and a tree name of the caller's making.
inline void addParamRow (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const juce::String& id,
                         const juce::String& name, const ParamRow& row, float defaultValue)
{
    const juce::ParameterID paramID { id, 1 };
    if (row.integer)
    {
        layout.add (std::make_unique<juce::AudioParameterInt> (paramID, name, static_cast<int> (row.minValue),
                                                               static_cast<int> (row.maxValue),
                                                               static_cast<int> (defaultValue)));
        return;
    }
    switch (row.kind)
    {
        case ParamMeta::Kind::Toggle:
            layout.add (std::make_unique<juce::AudioParameterBool> (paramID, name, defaultValue > 0.5f));
            break;
        case ParamMeta::Kind::Choice:
            layout.add (std::make_unique<juce::AudioParameterChoice> (paramID, name, choiceTexts (row),
                                                                      static_cast<int> (defaultValue)));
            break;
        case ParamMeta::Kind::Continuous:
        default:
        {
            const auto range = row.range != nullptr
                                 ? row.range()
                                 : juce::NormalisableRange<float> { row.minValue, row.maxValue, row.interval,
                                                                    row.skewFactor };
            auto attributes = juce::AudioParameterFloatAttributes();
            if (row.valueText != nullptr)
                attributes = attributes.withLabel (utf8 (row.unit)).withStringFromValueFunction (row.valueText);
            layout.add (std::make_unique<juce::AudioParameterFloat> (paramID, name, range, defaultValue, attributes));
            break;
        }
    }
}

// A row's description entry under an ID suffix, name and group of the caller's making.
inline void describeParamRow (ParamListBuilder& builder, const char* suffix, const char* name, const char* group,
                              const ParamRow& row, float defaultValue)
{
    if (row.describedChoices != nullptr)
    {
        builder.choice (suffix, name, group, choiceTexts (row.describedChoices), defaultValue);
        return;
    }
    switch (row.kind)
    {
        case ParamMeta::Kind::Toggle:
            builder.add (suffix, name, "", group, ParamMeta::Kind::Toggle, 0.0f, 1.0f, defaultValue > 0.5f ? 1.0f : 0.0f);
            break;
        case ParamMeta::Kind::Choice:
            builder.choice (suffix, name, group, choiceTexts (row), defaultValue);
            break;
        case ParamMeta::Kind::Continuous:
        default:
            builder.add (suffix, name, row.unit, group, ParamMeta::Kind::Continuous,
                         std::isnan (row.describedMin) ? row.minValue : row.describedMin,
                         std::isnan (row.describedMax) ? row.maxValue : row.describedMax, defaultValue,
                         row.describedSkew, row.centreValue);
            break;
    }
}

inline const char* describedName (const ParamRow& row)
{
    return row.describedName != nullptr ? row.describedName : row.name;
}

template <size_t N>
void addParamRows (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const juce::String& prefix,
                   const std::array<ParamRow, N>& rows)
{
    for (const auto& row : rows)
        addParamRow (layout, prefix + row.suffix, utf8 (row.name), row, row.defaultValue);
}

template <size_t N>
std::vector<ParamMeta> describeParamRows (const juce::String& prefix, const std::array<ParamRow, N>& rows)
{
    ParamListBuilder builder (prefix);
    for (const auto& row : rows)
        describeParamRow (builder, row.suffix, describedName (row), row.group, row, row.defaultValue);
    return builder.build();
}

// For a module whose description lists its rows in another order, or leaves some out.
template <size_t N, size_t M>
std::vector<ParamMeta> describeParamRows (const juce::String& prefix, const std::array<ParamRow, N>& rows,
                                          const std::array<size_t, M>& described)
{
    ParamListBuilder builder (prefix);
    for (const auto index : described)
    {
        const auto& row = rows[index];
        describeParamRow (builder, row.suffix, describedName (row), row.group, row, row.defaultValue);
    }
    return builder.build();
}

template <size_t N>
void bindParamRows (juce::AudioProcessorValueTreeState& state, const juce::String& prefix,
                    const std::array<ParamRow, N>& rows, std::array<ParamHandle, N>& handles)
{
    for (size_t i = 0; i < N; ++i)
        handles[i] = bindParam (state, prefix, rows[i].suffix);
}

//==============================================================================
// Multi-band modules: the module's own rows first, then every band's field rows, band by band.

template <size_t N, size_t F, size_t B>
void addParamRows (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const juce::String& prefix,
                   const std::array<ParamRow, N>& rows, const std::array<ParamBand<F>, B>& bands,
                   const std::array<ParamRow, F>& fields)
{
    addParamRows (layout, prefix, rows);
    for (const auto& band : bands)
        for (size_t i = 0; i < F; ++i)
            addParamRow (layout, prefix + band.idPart + fields[i].suffix, utf8 (band.name) + " " + utf8 (fields[i].name),
                         fields[i], band.defaults[i]);
}

template <size_t N, size_t F, size_t B>
std::vector<ParamMeta> describeParamRows (const juce::String& prefix, const std::array<ParamRow, N>& rows,
                                          const std::array<ParamBand<F>, B>& bands,
                                          const std::array<ParamRow, F>& fields)
{
    ParamListBuilder builder (prefix);
    for (const auto& row : rows)
        describeParamRow (builder, row.suffix, describedName (row), row.group, row, row.defaultValue);
    for (const auto& band : bands)
    {
        for (size_t i = 0; i < F; ++i)
        {
            const auto& field = fields[i];
            const auto suffix = juce::String (band.idPart) + field.suffix;
            const auto name = band.namedInList ? utf8 (band.name) + " " + utf8 (describedName (field))
                                               : utf8 (describedName (field));
            describeParamRow (builder, suffix.toRawUTF8(), name.toRawUTF8(), band.group, field, band.defaults[i]);
        }
    }
    return builder.build();
}

template <size_t N, size_t F, size_t B>
void bindParamRows (juce::AudioProcessorValueTreeState& state, const juce::String& prefix,
                    const std::array<ParamRow, N>& rows, std::array<ParamHandle, N>& handles,
                    const std::array<ParamBand<F>, B>& bands, const std::array<ParamRow, F>& fields,
                    std::array<std::array<ParamHandle, F>, B>& bandHandles)
{
    bindParamRows (state, prefix, rows, handles);
    for (size_t b = 0; b < B; ++b)
        bindParamRows (state, prefix + bands[b].idPart, fields, bandHandles[b]);
}
} // namespace cvn::dsp
