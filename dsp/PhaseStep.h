// Whether a phase recursion p += increment provably adds one fixed step each
// sample over a run, so the run's phases can be written in closed form (a loop
// without a dependence between samples) and still be the recursion's bit for bit.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace cvn::dsp
{
// While every phase of the run and every sum p + increment lie in one binade
// [lo, 2 lo) inside (0, 1), the phases are multiples of its ulp, so each sum
// rounds to the phase plus the increment's nearest multiple of the ulp (unless
// the increment sits exactly halfway between two, when the rounding would hang
// on the phase's last bit). That step is what the first sum gives; then
// p + k * step is exact, as is the recursion, and no phase of the run wraps or
// is zero. T is float or double; false, step untouched, where this cannot be shown.
template <typename T>
bool steadyPhaseStep (T p, T increment, int n, T& step) noexcept
{
    using Bits = std::conditional_t<sizeof (T) == 4, std::uint32_t, std::uint64_t>;
    static_assert (sizeof (Bits) == sizeof (T) && std::numeric_limits<T>::is_iec559);
    constexpr int fractionBits = std::numeric_limits<T>::digits - 1;
    constexpr Bits exponentMask = ((Bits (1) << (8 * sizeof (T) - 1 - fractionBits)) - 1) << fractionBits;

    if (! (p > static_cast<T> (0x1.0p-60) && p < T (1)))
        return false;
    if (increment == T (0)) // p + 0 is p
    {
        step = T (0);
        return true;
    }

    Bits bits;
    std::memcpy (&bits, &p, sizeof (bits));
    bits &= exponentMask; // the binade's floor, a power of two
    T lo;
    std::memcpy (&lo, &bits, sizeof (lo));
    const T ulp = lo * static_cast<T> (1.0 / static_cast<double> (Bits (1) << fractionBits));

    const T absIncrement = std::abs (increment);
    if (! (absIncrement >= T (2) * ulp))
        return false;
    // Both exact wherever the range check below passes (p + increment then
    // lies in the binade; s is within a quarter of increment).
    const T s = (p + increment) - p;
    if (std::abs (increment - s) == T (0.5) * ulp)
        return false;

    // Every phase of the run, plus or minus twice the increment, inside the
    // binade; in double, which holds a float run's sums exactly, and whose
    // rounding of a double run's last phase the margin covers.
    const double first = p, last = first + static_cast<double> (n) * static_cast<double> (s);
    const double margin = 2.0 * static_cast<double> (absIncrement);
    if (! (std::min (first, last) - margin >= static_cast<double> (lo)
           && std::max (first, last) + margin < 2.0 * static_cast<double> (lo)))
        return false;
    step = s;
    return true;
}
} // namespace cvn::dsp
