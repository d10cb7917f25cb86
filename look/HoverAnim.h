// The animation record every hover, press, switch and open/close animation
// uses: a progress from 0 to 1 stepped by elapsed clock time, read through an
// easing curve chosen separately for the rise and the fall.
#pragma once

#include "look/UiClock.h"

#include <juce_core/juce_core.h>

#include <algorithm>

namespace trob
{

template <typename ValueType>
struct HoverAnim
{
    enum EasingFunction : juce::int32
    {
        linear = 0,
        easeInSine = 1,
        easeOutSine = 2,
        easeInOutSine = 3,
        easeOutCubic = 4,
        easeOutQuart = 5,
        easeOutBack = 6,
        easeInBack = 7
    };

    ValueType from {};             // resting value
    ValueType to {};               // active value
    juce::int32 durationMs = 0;    // a full run from 0 to 1; 0 or less jumps at the next step
    juce::int64 stampMs = 0;       // clock time of the last step or retarget
    EasingFunction riseKind = linear;
    EasingFunction fallKind = linear;
    bool target = false;           // true while running towards `to`
    float progress = 0.0f;         // 0 .. 1

    // A record at rest at `from`, with the given run time and easings.
    static HoverAnim make (ValueType fromValue, ValueType toValue, juce::int32 duration,
                           EasingFunction rise, EasingFunction fall)
    {
        HoverAnim anim;
        anim.from = fromValue;
        anim.to = toValue;
        anim.durationMs = duration;
        anim.riseKind = rise;
        anim.fallKind = fall;
        return anim;
    }

    // from + (to - from) * e(t); t is not clamped, an unknown kind is linear.
    static ValueType ease (const ValueType& a, const ValueType& b, float t, EasingFunction kind)
    {
        return a + (b - a) * static_cast<float> (curve (t, kind));
    }

    // Turns towards a new end; progress carries on from where it stands.
    void retarget (bool newTarget)
    {
        stampMs = nowMs();
        target = newTarget;
    }

    // Jumps to the end of the given direction (progress 1 or 0) without a run.
    void snapTo (bool newTarget)
    {
        stampMs = nowMs();
        target = newTarget;
        progress = newTarget ? 1.0f : 0.0f;
    }

    // Steps progress by the time since the last step; returns the new value.
    ValueType advance()
    {
        const auto now = nowMs();
        const float step = durationMs > 0 ? static_cast<float> (now - stampMs) / static_cast<float> (durationMs)
                                          : 1.0f;
        stampMs = now;
        progress = target ? std::min (1.0f, progress + step) : std::max (0.0f, progress - step);
        return value();
    }

    // The eased value at the current progress; does not step the record.
    ValueType value() const
    {
        if (progress <= 0.0f)
            return from;
        return target ? ease (from, to, progress, riseKind) : ease (to, from, 1.0f - progress, fallKind);
    }

    // True while progress has not yet reached the end it runs towards.
    bool isMoving() const { return target ? progress < 1.0f : progress > 0.0f; }

private:
    // The sine kinds use this polynomial in place of sin (2 pi x), evaluated
    // as given even outside -0.5..0.5 (where it drifts slightly).
    static double sinePoly (double x)
    {
        const double y = x * x;
        return x * (0.25 - y) * (25.13273 + y * (-64.83467 + y * (67.04365 + y * (-38.1212 + y * 12.228473))));
    }

    static double curve (float tf, EasingFunction kind)
    {
        const double t = tf;
        switch (kind)
        {
            case easeInSine:    return 1.0 - sinePoly (0.25 + 0.25 * t);
            case easeOutSine:   return sinePoly (0.5 - 0.25 * t);
            case easeInOutSine: return 0.5 + 0.5 * sinePoly (0.75 - 0.5 * t);
            case easeOutCubic:  return 1.0 - (1.0 - t) * (1.0 - t) * (1.0 - t);
            case easeOutQuart:  { const double u = 1.0 - t; return 1.0 - u * u * u * u; }
            case easeOutBack:   { const double u = t - 1.0; return 1.0 + 2.70158 * u * u * u + 1.70158 * u * u; }
            case easeInBack:    return 2.70158 * t * t * t - 1.70158 * t * t;
            case linear:
            default:            return t;
        }
    }
};

} // namespace trob
