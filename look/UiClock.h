// The one millisecond clock every animation of the editor reads. It runs on
// the steady clock; tests swap in a source of their own to step time by hand.
#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace trob
{

// Milliseconds of the monotonic clock (steady_clock nanoseconds / 1e6,
// truncated), or the value of the test source while one is set.
juce::int64 nowMs();

// Replaces the clock for tests; an empty function restores the steady clock.
// Message thread only, like every reader of the clock.
void setNowMsSourceForTesting (std::function<juce::int64()> source);

} // namespace trob
