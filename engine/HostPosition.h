// How the host's transport position moves on between the moments the host
// tells it. One rule for every place that needs a position the host did not
// give itself: the slices of a block longer than announced, and the blocks of
// an LV2 host that sends its position only when the transport changes. The
// patched format wrappers include this header, so it stays header-only and
// needs nothing but juce_audio_basics.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdint>

namespace trob
{
namespace hostposition
{
// The int64 nearest to a count of samples or bars, or nothing when the value
// is not finite or lies outside what an int64 holds (a host's damaged position).
inline juce::Optional<int64_t> nearestInt64 (double value) noexcept
{
    constexpr double kLimit = 9.0e18; // below 2^63
    if (! std::isfinite (value) || std::abs (value) >= kLimit)
        return {};
    return static_cast<int64_t> (std::llround (value));
}
} // namespace hostposition

// The position `samples` after `position`, the transport running at `speed`
// times its normal pace (1 for a rolling transport; an LV2 host tells its own
// speed, which may be slower, faster or backwards):
// - its time in samples and in seconds;
// - its beat, at the position's own tempo;
// - its bar (the count and the last bar's start) once the beat passes the bar's
//   end, a bar being 4 x numerator / denominator beats.
// A stopped transport (not playing, or at speed 0) stays where it is. A loop's
// jump back is the host's to tell with its next position: the position moves
// on in a straight line. A count the move would take past what an int64 holds
// (the time in samples, the bar count) stays as it was, and so does the bar
// when the beat is not finite. The beat and the seconds are moved as told, so
// a tempo that is infinite or no number gives a beat that is not finite either,
// which the position's readers reject (SHIFT's phase lock skips it).
inline juce::AudioPlayHead::PositionInfo movedOn (juce::AudioPlayHead::PositionInfo position, int64_t samples,
                                                  double sampleRate, double speed = 1.0) noexcept
{
    if (! position.getIsPlaying() || samples == 0 || speed == 0.0 || ! std::isfinite (speed) || ! (sampleRate > 0.0))
        return position;

    const double moved = speed * static_cast<double> (samples);

    if (const auto time = position.getTimeInSamples())
    {
        int64_t frames = 0;
        const auto step = hostposition::nearestInt64 (moved);
        if (step.hasValue() && ! __builtin_add_overflow (*time, *step, &frames))
        {
            position.setTimeInSamples (frames);
            position.setTimeInSeconds (static_cast<double> (frames) / sampleRate);
        }
    }
    else if (const auto seconds = position.getTimeInSeconds())
    {
        position.setTimeInSeconds (*seconds + moved / sampleRate);
    }

    const auto bpm = position.getBpm();
    const auto ppq = position.getPpqPosition();
    if (! bpm.hasValue() || ! ppq.hasValue())
        return position;

    const double beat = *ppq + moved / sampleRate * (*bpm / 60.0);
    position.setPpqPosition (beat);

    const auto signature = position.getTimeSignature();
    const auto barStart = position.getPpqPositionOfLastBarStart();
    if (! signature.hasValue() || signature->numerator <= 0 || signature->denominator <= 0 || ! barStart.hasValue())
        return position;

    const double barLength = 4.0 * signature->numerator / signature->denominator;
    const auto bars = hostposition::nearestInt64 (std::floor ((beat - *barStart) / barLength));
    if (! bars.hasValue() || *bars == 0)
        return position;

    position.setPpqPositionOfLastBarStart (*barStart + static_cast<double> (*bars) * barLength);
    if (const auto count = position.getBarCount())
    {
        int64_t counted = 0;
        if (! __builtin_add_overflow (*count, *bars, &counted))
            position.setBarCount (counted);
    }
    return position;
}
} // namespace trob
