// One row per module parameter, and the walkers that register, describe and
// bind a module's parameters from its table, so the three always agree.
#pragma once

#include "dsp/Processor.h"

#include <array>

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
};

inline juce::StringArray choiceTexts (const ParamRow& row)
{
    return juce::StringArray::fromTokens (row.choices != nullptr ? row.choices : "", "|", "");
}

template <size_t N>
void addParamRows (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const juce::String& prefix,
                   const std::array<ParamRow, N>& rows)
{
    for (const auto& row : rows)
    {
        switch (row.kind)
        {
            case ParamMeta::Kind::Toggle:
                addBool (layout, prefix, row.suffix, row.name, row.defaultValue > 0.5f);
                break;
            case ParamMeta::Kind::Choice:
                addChoice (layout, prefix, row.suffix, row.name, choiceTexts (row), static_cast<int> (row.defaultValue));
                break;
            case ParamMeta::Kind::Continuous:
            default:
                addFloat (layout, prefix, row.suffix, row.name,
                          { row.minValue, row.maxValue, row.interval, row.skewFactor }, row.defaultValue);
                break;
        }
    }
}

template <size_t N>
std::vector<ParamMeta> describeParamRows (const juce::String& prefix, const std::array<ParamRow, N>& rows)
{
    ParamListBuilder builder (prefix);
    for (const auto& row : rows)
    {
        const auto* name = row.describedName != nullptr ? row.describedName : row.name;
        switch (row.kind)
        {
            case ParamMeta::Kind::Toggle:
                builder.toggle (row.suffix, name, row.group);
                break;
            case ParamMeta::Kind::Choice:
                builder.choice (row.suffix, name, row.group, choiceTexts (row), row.defaultValue);
                break;
            case ParamMeta::Kind::Continuous:
            default:
                builder.add (row.suffix, name, row.unit, row.group, ParamMeta::Kind::Continuous, row.minValue,
                             row.maxValue, row.defaultValue, row.describedSkew);
                break;
        }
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
} // namespace cvn::dsp
