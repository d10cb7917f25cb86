// The module contract's table walks, written once for every module: a module
// derives from TableModule<Module> (dsp/Processor.h), and its source names its
// rows, bands and registry place in a ModuleTable<Module> and instantiates
// TableModule<Module> there, after the tables.
#pragma once

#include "dsp/ParamTable.h"

#include <type_traits>

namespace cvn::dsp
{
// Specialised in each module's source: `rows` (the module's own table), `tag` (its registry place) and, where
// the module has them, `described` (the order its description lists the rows in) or `bands` and `fields` (a
// multi-band module's band table and the rows each band repeats).
template <typename Module>
struct ModuleTable;

namespace tabledetail
{
template <typename T, typename = void>
struct HasBands : std::false_type
{
};
template <typename T>
struct HasBands<T, std::void_t<decltype (T::bands)>> : std::true_type
{
};

template <typename T, typename = void>
struct HasDescribedOrder : std::false_type
{
};
template <typename T>
struct HasDescribedOrder<T, std::void_t<decltype (T::described)>> : std::true_type
{
};
} // namespace tabledetail

template <typename Module>
void TableModule<Module>::addParams (juce::AudioProcessorValueTreeState::ParameterLayout& layout, juce::String prefix)
{
    using Table = ModuleTable<Module>;
    if constexpr (tabledetail::HasBands<Table>::value)
        addParamRows (layout, prefix, Table::rows, Table::bands, Table::fields);
    else
        addParamRows (layout, prefix, Table::rows);
}

template <typename Module>
std::vector<ParamMeta> TableModule<Module>::describeParams (juce::String prefix)
{
    using Table = ModuleTable<Module>;
    if constexpr (tabledetail::HasBands<Table>::value)
        return describeParamRows (prefix, Table::rows, Table::bands, Table::fields);
    else if constexpr (tabledetail::HasDescribedOrder<Table>::value)
        return describeParamRows (prefix, Table::rows, Table::described);
    else
        return describeParamRows (prefix, Table::rows);
}

template <typename Module>
EffectInfo TableModule<Module>::info()
{
    constexpr EffectTag tag = ModuleTable<Module>::tag;
    return makeEffectInfo<Module> (tag.type, tag.displayName, tag.key, tag.className);
}

template <typename Module>
void TableModule<Module>::bind (juce::AudioProcessorValueTreeState& state, juce::String prefix)
{
    using Table = ModuleTable<Module>;
    auto& module = static_cast<Module&> (*this);
    if constexpr (tabledetail::HasBands<Table>::value)
        bindParamRows (state, prefix, Table::rows, module.handles, Table::bands, Table::fields, module.bandHandles);
    else
        bindParamRows (state, prefix, Table::rows, module.handles);
}
} // namespace cvn::dsp
