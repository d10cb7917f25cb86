// Up to four one-pole recursions side by side, one per lane of a vector: peak
// followers and DC blockers for the two paths of a stereo chain (or two such
// pairs), which then overlap instead of each waiting on its own chain. Each
// lane does what EnvelopeFollower::process on a peak detector and
// DCBlocker::process do, operation for operation, so it rounds as they round.
#pragma once

#include "dsp/DCBlocker.h"
#include "dsp/EnvelopeFollower.h"
#include "dsp/LaneCopy.h"

namespace cvn::dsp
{
typedef float Lane4 __attribute__ ((vector_size (16)));
typedef juce::int32 LaneMask4 __attribute__ ((vector_size (16)));

inline Lane4 selectLanes (LaneMask4 mask, Lane4 yes, Lane4 no) noexcept
{
    return reinterpret_cast<Lane4> ((mask & reinterpret_cast<LaneMask4> (yes)) | (~mask & reinterpret_cast<LaneMask4> (no)));
}

inline Lane4 absLanes (Lane4 x) noexcept
{
    constexpr LaneMask4 magnitude { 0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff };
    return reinterpret_cast<Lane4> (reinterpret_cast<LaneMask4> (x) & magnitude);
}

// Peak followers. Both the rising and the falling step are worked out and a lane select (not the branch noise
// mispredicts) picks one: the comparison then runs beside the products instead of in front of them, and the
// recursion through env waits on a multiply, an add and the select alone.
struct FollowerLanes
{
    Lane4 attackCoeff {}, releaseCoeff {}, attackGain {}, releaseGain {}, env {};

    void load (size_t lane, const EnvelopeFollower& f) noexcept
    {
        loadLane (lane, attackCoeff, f.attackCoeff, releaseCoeff, f.releaseCoeff, attackGain, f.attackGain,
                  releaseGain, f.releaseGain, env, f.peakEnv);
    }

    void store (size_t lane, EnvelopeFollower& f) const noexcept { storeLane (lane, env, f.peakEnv); }

    Lane4 step (Lane4 s) noexcept
    {
        const Lane4 r = absLanes (s);
        const LaneMask4 rising = r > env;
        env = selectLanes (rising, attackCoeff * env + attackGain * r, releaseCoeff * env + releaseGain * r);
        return env;
    }
};

// DC blockers, one per lane of V: Lane4 for the paths of a chain, or a narrower vector (the oversampler runs a
// channel pair's two in one of two lanes).
template <typename V>
struct DCBlockerLanesOf
{
    V coeff {}, x1 {}, y1 {};

    void load (size_t lane, const DCBlocker& b) noexcept { loadLane (lane, coeff, b.coeff, x1, b.x1, y1, b.y1); }

    void store (size_t lane, DCBlocker& b) const noexcept { storeLane (lane, x1, b.x1, y1, b.y1); }

    V step (V s) noexcept
    {
        const V out = (s - x1) + coeff * y1;
        x1 = s;
        y1 = out;
        return out;
    }
};

using DCBlockerLanes = DCBlockerLanesOf<Lane4>;
} // namespace cvn::dsp
