// Name lookup over the registry: built-ins come first, so a user theme that
// shares a built-in's name is never the one a name resolves to.
#include "look/SchemeResolution.h"

#include "look/ColorScheme.h"

namespace trob
{
namespace
{
int findSchemeNamed (const juce::String& name)
{
    const int count = cvn::getNumSchemes();
    for (int i = 0; i < count; ++i)
        if (cvn::getScheme (i)->name.equalsIgnoreCase (name))
            return i;
    return -1;
}
} // namespace

juce::String legacySchemeName (int legacyIndex)
{
    // The scheme order before the palettes were reordered.
    static const char* const kPreReorder[] = { "RELAY", "NAUTICA", "HEAT", "VOID" };
    if (legacyIndex < 0 || legacyIndex >= static_cast<int> (std::size (kPreReorder)))
        return {};
    return kPreReorder[legacyIndex];
}

int resolveScheme (const juce::String& name, int legacyIndex)
{
    if (name.isNotEmpty())
        if (const int byName = findSchemeNamed (name); byName >= 0)
            return byName;

    if (const auto legacy = legacySchemeName (legacyIndex); legacy.isNotEmpty())
        if (const int byLegacy = findSchemeNamed (legacy); byLegacy >= 0)
            return byLegacy;

    return 0;
}

} // namespace trob
