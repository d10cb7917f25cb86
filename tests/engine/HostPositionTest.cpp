// The rule that moves the host's position on where the host did not tell it:
// time, beat and bar at the host's speed, a stopped transport held, and a
// damaged position left as it is rather than overflowing.
#include <gtest/gtest.h>

#include "engine/HostPosition.h"

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using Position = juce::AudioPlayHead::PositionInfo;

constexpr double kRate = 48000.0;

Position playing (double bpm, double ppq, double lastBarStart, int64_t bar, int numerator, int denominator,
                  int64_t frame)
{
    Position p;
    p.setIsPlaying (true);
    p.setBpm (bpm);
    p.setPpqPosition (ppq);
    p.setPpqPositionOfLastBarStart (lastBarStart);
    p.setBarCount (bar);
    p.setTimeSignature (juce::AudioPlayHead::TimeSignature { numerator, denominator });
    p.setTimeInSamples (frame);
    p.setTimeInSeconds (static_cast<double> (frame) / kRate);
    return p;
}

TEST (HostPosition, MovesTimeBeatAndBarAtTheHostsSpeed)
{
    struct Case
    {
        const char* name;
        Position from;
        int64_t samples;
        double speed;
        int64_t frame;
        double ppq, lastBarStart;
        int64_t bar;
    };
    // At 120 bpm a beat is 24 000 samples at 48 kHz.
    const std::vector<Case> cases {
        { "within the bar", playing (120.0, 1.0, 0.0, 0, 4, 4, 48000), 24000, 1.0, 72000, 2.0, 0.0, 0 },
        { "into the next bar", playing (120.0, 3.5, 0.0, 0, 4, 4, 0), 24000, 1.0, 24000, 4.5, 4.0, 1 },
        { "over two bars of 6/8", playing (120.0, 2.5, 0.0, 7, 6, 8, 0), 96000, 1.0, 96000, 6.5, 6.0, 9 },
        { "at half speed", playing (90.0, 8.0, 8.0, 2, 4, 4, 1000), 64000, 0.5, 33000, 9.0, 8.0, 2 },
        { "backwards into the bar before", playing (120.0, 4.25, 4.0, 1, 4, 4, 30000), 24000, -1.0, 6000, 3.25, 0.0,
          0 },
        { "at speed 0", playing (120.0, 3.5, 0.0, 0, 4, 4, 500), 24000, 0.0, 500, 3.5, 0.0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto moved = trob::movedOn (c.from, c.samples, kRate, c.speed);
        EXPECT_EQ (*moved.getTimeInSamples(), c.frame);
        EXPECT_DOUBLE_EQ (*moved.getTimeInSeconds(), static_cast<double> (c.frame) / kRate);
        EXPECT_DOUBLE_EQ (*moved.getPpqPosition(), c.ppq);
        EXPECT_DOUBLE_EQ (*moved.getPpqPositionOfLastBarStart(), c.lastBarStart);
        EXPECT_EQ (*moved.getBarCount(), c.bar);
        EXPECT_TRUE (moved.getIsPlaying());
        EXPECT_EQ (*moved.getBpm(), *c.from.getBpm());
    }
}

TEST (HostPosition, AStoppedTransportStaysWhereItIs)
{
    auto stopped = playing (120.0, 3.5, 0.0, 0, 4, 4, 500);
    stopped.setIsPlaying (false);
    const auto moved = trob::movedOn (stopped, 96000, kRate);
    EXPECT_EQ (*moved.getTimeInSamples(), 500);
    EXPECT_EQ (*moved.getPpqPosition(), 3.5);
    EXPECT_EQ (*moved.getBarCount(), 0);
}

// A host's position is outside input: a frame at the end of the 64-bit range,
// a speed or tempo that is no number. Nothing overflows; what cannot move stays.
TEST (HostPosition, ADamagedPositionNeverOverflows)
{
    const auto last = std::numeric_limits<int64_t>::max() - 10;
    const auto atTheEnd = trob::movedOn (playing (120.0, 1.0, 0.0, std::numeric_limits<int64_t>::max(), 4, 4, last),
                                         96000, kRate);
    EXPECT_EQ (*atTheEnd.getTimeInSamples(), last);
    EXPECT_EQ (*atTheEnd.getBarCount(), std::numeric_limits<int64_t>::max());
    EXPECT_DOUBLE_EQ (*atTheEnd.getPpqPosition(), 5.0);

    const auto noSpeed = trob::movedOn (playing (120.0, 1.0, 0.0, 0, 4, 4, 0), 96000, kRate,
                                        std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ (*noSpeed.getTimeInSamples(), 0);
    EXPECT_EQ (*noSpeed.getPpqPosition(), 1.0);

    // The time still moves; the beat cannot, and says so rather than keeping
    // a beat the time has left behind; the bar stays.
    for (const double bpm : { std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN() })
    {
        SCOPED_TRACE (bpm);
        const auto noTempo = trob::movedOn (playing (bpm, 1.0, 0.0, 3, 4, 4, 0), 96000, kRate);
        EXPECT_EQ (*noTempo.getTimeInSamples(), 96000);
        EXPECT_FALSE (std::isfinite (*noTempo.getPpqPosition()));
        EXPECT_EQ (*noTempo.getPpqPositionOfLastBarStart(), 0.0);
        EXPECT_EQ (*noTempo.getBarCount(), 3);
    }
}
} // namespace
