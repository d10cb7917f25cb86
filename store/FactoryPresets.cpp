// The designed values of the six factory presets, one row per preset.
#include "store/FactoryPresets.h"

namespace trob
{
namespace
{
// Macros on their 0..127 scale ("shift" 64 is no shift), frequencies in Hz, dry_wet in %.
constexpr std::array<FactoryPreset, kNumFactoryPresets> kFactoryPresets { {
    { "Default",
      { { { "trob", 44.0f }, { "wd_wide", 22.0f }, { "buzz", 25.0f }, { "disp", 0.0f }, { "disp_freq", 1500.0f },
          { "shift", 64.0f }, { "shift_freq", 250.0f }, { "dry_wet", 3.9f } } } },
    { "Tectonic Thump",
      { { { "trob", 127.0f }, { "wd_wide", 64.0f }, { "buzz", 0.0f }, { "disp", 127.0f }, { "disp_freq", 900.0f },
          { "shift", 64.0f }, { "shift_freq", 250.0f }, { "dry_wet", 20.0f } } } },
    { "Stick of Dynamite",
      { { { "trob", 110.0f }, { "wd_wide", 32.0f }, { "buzz", 0.0f }, { "disp", 127.0f }, { "disp_freq", 4500.0f },
          { "shift", 64.0f }, { "shift_freq", 250.0f }, { "dry_wet", 3.9f } } } },
    { "Plasma Cannon",
      { { { "trob", 100.0f }, { "wd_wide", 127.0f }, { "buzz", 40.0f }, { "disp", 90.0f }, { "disp_freq", 1500.0f },
          { "shift", 67.7f }, { "shift_freq", 400.0f }, { "dry_wet", 3.9f } } } },
    { "Crispy Lungs",
      { { { "trob", 90.0f }, { "wd_wide", 0.0f }, { "buzz", 110.0f }, { "disp", 0.0f }, { "disp_freq", 1500.0f },
          { "shift", 64.0f }, { "shift_freq", 250.0f }, { "dry_wet", 10.0f } } } },
    { "Kaboom Casserole",
      { { { "trob", 50.0f }, { "wd_wide", 16.0f }, { "buzz", 0.0f }, { "disp", 60.0f }, { "disp_freq", 700.0f },
          { "shift", 61.4f }, { "shift_freq", 180.0f }, { "dry_wet", 3.9f } } } },
} };
} // namespace

const std::array<FactoryPreset, kNumFactoryPresets>& factoryPresets()
{
    return kFactoryPresets;
}
} // namespace trob
