// The names of the folders under the user's application data that hold what
// TROB keeps between runs.
#pragma once

namespace trob::folders
{
inline constexpr const char* kProduct = "TROB";

// Presets live under one maker's name, themes and the preferences under
// another. The split is intended: the files people already have are found
// there, so neither name may change.
inline constexpr const char* kPresetMaker = "Brenvik";
inline constexpr const char* kSettingsMaker = "Corvane";
} // namespace trob::folders
