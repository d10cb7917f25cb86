// Accent colours: the override table and the derivation from primary.
#include "look/Accent.h"

#include <cstdint>

namespace trob
{
namespace
{
struct AccentOverride
{
    const char* schemeName;
    int slot;
    std::uint32_t argb;
};

constexpr AccentOverride kAccentOverrides[] = {
    { "HEAT", 0, 0xFFD2AE7A },    { "HEAT", 1, 0xFFE85B2E },    { "HEAT", 3, 0xFFE85B2E },
    { "VOID", 0, 0xFF93DCC4 },
    { "GLACIER", 1, 0xFFE9F4F7 }, { "GLACIER", 3, 0xFFDCF4FA },
    { "PRISM", 0, 0xFFE8365B },   { "PRISM", 3, 0xFFE8365B },
    { "TARN", 0, 0xFF5BAE3A },    { "TARN", 1, 0xFFE5B91A },    { "TARN", 2, 0xFFFBF9F0 },
};
} // namespace

juce::Colour accentFrom (const cvn::ColorScheme& scheme, int slot, float hueShift,
                         float saturationScale, float brightnessScale)
{
    for (const auto& row : kAccentOverrides)
        if (row.slot == slot && scheme.name == row.schemeName)
            return juce::Colour (row.argb);

    float hue = 0.0f, saturation = 0.0f, brightness = 0.0f;
    scheme.primary.getHSB (hue, saturation, brightness);
    // The HSB constructor keeps only the hue's fractional part, so shifts wrap.
    return juce::Colour (hue + hueShift, juce::jlimit (0.0f, 1.0f, saturation * saturationScale),
                         juce::jlimit (0.0f, 1.0f, brightness * brightnessScale), 1.0f);
}

} // namespace trob
