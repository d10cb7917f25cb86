// The built-in palettes as one table of ARGB values in the field order of
// cvn::ColorScheme, and the one-time registration that walks it.
#include "look/BuiltinSchemes.h"

#include "look/ColorScheme.h"

#include <cstdint>

namespace trob
{
namespace
{
// Palettes are kept as plain integers so that the table can be constexpr; toScheme turns a row
// into a cvn::ColorScheme, and registerBuiltInThemes passes the rows to the shared registry in
// table order. The registry only appends, so a row's position becomes its index only when nothing
// was registered before the first call.
struct SchemeColours
{
    const char* name;
    std::uint32_t bg, bgAccent, panel, panelAccent, primary, secondary, text, dim, stripe, fxAccent,
                  knobHiTop, knobHiMid, knobHiDeep;
};

// Row order is registry order: RELAY answers for index 0. Add new rows at the end, since one put
// in between shifts the index of each scheme after it. Accent.cpp matches its fixed colours
// against these names exactly, so renaming a row there or here drops them.
constexpr SchemeColours kBuiltInSchemes[] = {
    { "RELAY",   0xFF000200, 0xFF07140C, 0xFF06120A, 0xFF0F2216, 0xFF9EEA61, 0xFF4EDADA, 0xFFD7FFDF,
                 0xFF638E72, 0xFF054841, 0xFFC0FFB0, 0xFF4A5872, 0xFF26334E, 0xFF0B1220 },
    { "VOID",    0xFF15081F, 0xFF3A1247, 0xFF26103A, 0xFF471858, 0xFFD658E5, 0xFF4DE5B0, 0xFFF5E9FA,
                 0xFF8A5598, 0xFF4DE5B0, 0xFFD0FFE0, 0xFF583A72, 0xFF33204E, 0xFF120B20 },
    { "HEAT",    0xFF2E1412, 0xFF52201B, 0xFF421815, 0xFF602622, 0xFFFFC34C, 0xFFE85B2E, 0xFFFFF3DC,
                 0xFF8C5940, 0xFFFFC34C, 0xFFFFE5B0, 0xFF724A38, 0xFF4E2E22, 0xFF20100B },
    { "GLACIER", 0xFF05100F, 0xFF0D2321, 0xFF091A18, 0xFF16322E, 0xFF7FD3E4, 0xFFC9D4EE, 0xFFE9F4F7,
                 0xFF5E7C7E, 0xFF0F3B3A, 0xFFDCF4FA, 0xFF3E5C66, 0xFF223A44, 0xFF0A1418 },
    { "TARN",    0xFF0B0B0A, 0xFF1A1A1A, 0xFF121211, 0xFF201F1B, 0xFFF7D32A, 0xFF5BAE3A, 0xFFFBF9F0,
                 0xFF7C7663, 0xFFE5B91A, 0xFFFFE970, 0xFF4A4432, 0xFF2A2718, 0xFF12110A },
    { "PRISM",   0xFFFBF9FC, 0xFFF2ECF6, 0xFFF6F1F9, 0xFFE7DFEE, 0xFFC03A8E, 0xFF3B55D9, 0xFF1A1222,
                 0xFF8B7F95, 0xFFE8365B, 0xFFD95CA8, 0xFFC9BDD6, 0xFFA899B8, 0xFF7A6B8C },
};

cvn::ColorScheme toScheme (const SchemeColours& c)
{
    using juce::Colour;
    // Filled by position: the thirteen colours share one type, so two swapped entries still
    // compile and show up only as wrong colours.
    return { c.name,
             Colour (c.bg), Colour (c.bgAccent), Colour (c.panel), Colour (c.panelAccent),
             Colour (c.primary), Colour (c.secondary), Colour (c.text), Colour (c.dim),
             Colour (c.stripe), Colour (c.fxAccent),
             Colour (c.knobHiTop), Colour (c.knobHiMid), Colour (c.knobHiDeep) };
}
} // namespace

void registerBuiltInThemes()
{
    // A local static's initialisation runs exactly once per process, even if
    // two instances are constructed on different threads.
    static const bool registered = []
    {
        // Each registerScheme call takes the lock for itself, so another thread can see part of
        // the table while the loop runs.
        for (const auto& colours : kBuiltInSchemes)
            cvn::registerScheme (toScheme (colours));
        return true;
    }();
    juce::ignoreUnused (registered);
}

} // namespace trob
