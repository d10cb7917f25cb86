// The six presets that ship with the plug-in: each is a name and the eight
// host parameters it sets; every other parameter keeps its layout default.
#pragma once

#include <array>

namespace trob
{
struct FactoryPresetValue
{
    const char* id;
    float value; // plain value, in the parameter's own units
};

struct FactoryPreset
{
    const char* name;
    std::array<FactoryPresetValue, 8> values;
};

inline constexpr int kNumFactoryPresets = 6;

// In factory order: the order presets list in and the order they are written.
const std::array<FactoryPreset, kNumFactoryPresets>& factoryPresets();
} // namespace trob
