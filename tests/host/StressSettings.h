// What the stress runs (scripts/stress.sh) tell a process through its
// environment: how much to do, and the seed its random choices follow.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <iostream>

namespace trob::host
{
// A whole number from the environment, or the fallback where it is unset or empty.
inline int environmentInt (const char* name, int fallback)
{
    const char* text = std::getenv (name);
    return text != nullptr && *text != 0 ? juce::String (text).getIntValue() : fallback;
}

// One seed per process (TROB_STRESS_SEED, else a new one), printed where the
// run's output shows it.
inline juce::int64 stressSeed()
{
    static const juce::int64 seed = []
    {
        const int fromEnvironment = environmentInt ("TROB_STRESS_SEED", 0);
        const juce::int64 chosen = fromEnvironment != 0 ? fromEnvironment : 1 + juce::Random().nextInt (999999);
        std::cout << "stress seed " << chosen << " (TROB_STRESS_SEED=" << chosen << " repeats it)" << std::endl;
        return chosen;
    }();
    return seed;
}
} // namespace trob::host
