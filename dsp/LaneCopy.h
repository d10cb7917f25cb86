// The copy every set of filters run side by side makes, one filter per lane
// of a vector: each filter's values into its lane before the run, its states
// back out of the lane after it.
#pragma once

#include <cstddef>

namespace cvn::dsp
{
// lanes[lane] = value for each (lanes, value) pair in turn.
template <typename V, typename... Rest>
inline void loadLane (size_t lane, V& lanes, float value, Rest&&... rest) noexcept
{
    lanes[lane] = value;
    if constexpr (sizeof...(rest) > 0)
        loadLane (lane, static_cast<Rest&&> (rest)...);
}

// value = lanes[lane] for each (lanes, value) pair in turn.
template <typename V, typename... Rest>
inline void storeLane (size_t lane, const V& lanes, float& value, Rest&&... rest) noexcept
{
    value = lanes[lane];
    if constexpr (sizeof...(rest) > 0)
        storeLane (lane, static_cast<Rest&&> (rest)...);
}
} // namespace cvn::dsp
