// Registered colour schemes looked up by name, for the tests that pick one.
#pragma once

#include "look/ColorScheme.h"

namespace trob::test
{
// The registry index of the scheme of that name, -1 when none is registered.
inline int schemeIndexNamed (const juce::String& name)
{
    for (int i = 0; i < cvn::getNumSchemes(); ++i)
        if (cvn::getScheme (i)->name == name)
            return i;
    return -1;
}

// The registered scheme of that name, null when none is.
inline const cvn::ColorScheme* schemeNamed (const juce::String& name)
{
    const int index = schemeIndexNamed (name);
    return index >= 0 ? cvn::getScheme (index) : nullptr;
}
} // namespace trob::test
