// The animation clock and its test hook.
#include "look/UiClock.h"

#include <chrono>

namespace trob
{
namespace
{
std::function<juce::int64()>& testSource()
{
    // Built on the first call, so code that runs during static initialisation elsewhere already
    // finds a usable, empty source.
    static std::function<juce::int64()> source;
    return source;
}
} // namespace

juce::int64 nowMs()
{
    if (const auto& source = testSource())
        return source();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds> (
        std::chrono::steady_clock::now().time_since_epoch());
    // Integer division drops the remainder: 1,999,999 ns reads as 1 ms.
    return static_cast<juce::int64> (ns.count() / 1000000);
}

void setNowMsSourceForTesting (std::function<juce::int64()> source)
{
    testSource() = std::move (source);
}

} // namespace trob
