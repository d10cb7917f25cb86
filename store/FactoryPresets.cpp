// The designed values of the six factory presets, one row per preset.
#include "store/FactoryPresets.h"

#include "store/ParamIds.h"

namespace trob
{
namespace
{
// Macros on their 0..127 scale ("shift" 64 is no shift), frequencies in Hz, dry_wet in %.
constexpr std::array<FactoryPreset, kNumFactoryPresets> kFactoryPresets { {
    { "Default",
      { { { ids::trob, 44.0f }, { ids::wdWide, 22.0f }, { ids::buzz, 25.0f }, { ids::disp, 0.0f },
          { ids::dispFreq, 1500.0f }, { ids::shift, 64.0f }, { ids::shiftFreq, 250.0f }, { ids::dryWet, 3.9f } } } },
    { "Tectonic Thump",
      { { { ids::trob, 127.0f }, { ids::wdWide, 64.0f }, { ids::buzz, 0.0f }, { ids::disp, 127.0f },
          { ids::dispFreq, 900.0f }, { ids::shift, 64.0f }, { ids::shiftFreq, 250.0f }, { ids::dryWet, 20.0f } } } },
    { "Stick of Dynamite",
      { { { ids::trob, 110.0f }, { ids::wdWide, 32.0f }, { ids::buzz, 0.0f }, { ids::disp, 127.0f },
          { ids::dispFreq, 4500.0f }, { ids::shift, 64.0f }, { ids::shiftFreq, 250.0f }, { ids::dryWet, 3.9f } } } },
    { "Plasma Cannon",
      { { { ids::trob, 100.0f }, { ids::wdWide, 127.0f }, { ids::buzz, 40.0f }, { ids::disp, 90.0f },
          { ids::dispFreq, 1500.0f }, { ids::shift, 67.7f }, { ids::shiftFreq, 400.0f }, { ids::dryWet, 3.9f } } } },
    { "Crispy Lungs",
      { { { ids::trob, 90.0f }, { ids::wdWide, 0.0f }, { ids::buzz, 110.0f }, { ids::disp, 0.0f },
          { ids::dispFreq, 1500.0f }, { ids::shift, 64.0f }, { ids::shiftFreq, 250.0f }, { ids::dryWet, 10.0f } } } },
    { "Kaboom Casserole",
      { { { ids::trob, 50.0f }, { ids::wdWide, 16.0f }, { ids::buzz, 0.0f }, { ids::disp, 60.0f },
          { ids::dispFreq, 700.0f }, { ids::shift, 61.4f }, { ids::shiftFreq, 180.0f }, { ids::dryWet, 3.9f } } } },
} };
} // namespace

// The index doubles as the sort key through PresetManager::factoryOrderOf: "Default" gives 0 and
// "Kaboom Casserole" 5, while user presets get 1000 and follow. The match is by exact name, so
// after a row is renamed, a file saved under the old name counts as a user preset. Editing a value
// here changes no preset file already on disk: seeding skips names it finds there and stops once
// the whole set is present.
const std::array<FactoryPreset, kNumFactoryPresets>& factoryPresets()
{
    // The table has static storage, so the reference and the name and ID pointers inside it stay
    // valid for the program's whole run.
    return kFactoryPresets;
}
} // namespace trob
