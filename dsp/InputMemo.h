// The inputs a block's derived settings (coefficients, prewarped cutoffs,
// powers and exponentials of the controls) were last worked out from, kept bit
// for bit. A block whose inputs are the same skips working them out again:
// the same float inputs give the same float results, so what the last block
// left in place is exactly what the work would produce.
#pragma once

#include <array>
#include <cmath>
#include <cstring>

namespace cvn::dsp
{
template <size_t N>
class InputMemo
{
public:
    // True (and remembers them) when any input differs in any bit from the last ones, when none are
    // remembered, or when one is a NaN: a NaN is never taken as unchanged, so its block works everything
    // out as it always would.
    bool changed (const std::array<float, N>& inputs) noexcept
    {
        bool nan = false;
        for (const float v : inputs)
            nan = nan || std::isnan (v);
        if (known && ! nan && std::memcmp (inputs.data(), last.data(), sizeof (last)) == 0)
            return false;
        last = inputs;
        known = ! nan;
        return true;
    }

    // After a preparation (or anything else that rewrites what the inputs derive): the next block works it out.
    void forget() noexcept { known = false; }

private:
    std::array<float, N> last {};
    bool known = false;
};
} // namespace cvn::dsp
