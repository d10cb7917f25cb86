// Feed-forward soft-knee gain cell working in decibels, with polynomial
// log2/exp2 approximations that keep library calls off its per-sample path.
#pragma once

#include "dsp/EnvelopeFollower.h"

#include <cstdint>
#include <cstring>

namespace cvn::dsp
{
struct SoftKneeVCA
{
    enum class Mode : juce::int32
    {
        DownwardAbove = 0, // compression above the threshold
        DownwardBelow,     // expansion below it
        UpwardBelow,       // upward compression below it
        UpwardAbove        // upward expansion above it
    };

    EnvelopeFollower follower;
    double sampleRate = 44100.0;
    Mode mode = Mode::DownwardAbove;
    EnvelopeFollower::Detector detectorKind = EnvelopeFollower::Detector::Peak;
    float thresholdDb = -12.0f;
    float ratio = 4.0f; // kept beside slope for reference; the cell reads slope
    float slope = 0.75f;
    float kneeDb = 6.0f;
    float attackMs = 5.0f, releaseMs = 50.0f;
    float makeupDb = 0.0f;
    float gainDb = 0.0f;
    bool aboveThreshold = true;
    float edgeGain = 0.0f;
    float makeupGain = 1.0f;

    // The cell hands its follower its times scaled by 1 / ln 10.
    static constexpr float kTimeScale = 0.4343f;

    void prepare (double rate)
    {
        sampleRate = rateOr (rate, 44100.0);
        follower.setup (sampleRate, juce::jmax (0.0f, kTimeScale * attackMs), juce::jmax (0.0f, kTimeScale * releaseMs),
                        detectorKind);
        gainDb = 0.0f;
        aboveThreshold = mode == Mode::DownwardAbove || mode == Mode::UpwardAbove;
        const auto edgeDb = aboveThreshold ? thresholdDb - 0.5f * kneeDb : thresholdDb + 0.5f * kneeDb;
        edgeGain = std::pow (10.0f, 0.05f * edgeDb);
        makeupGain = std::pow (10.0f, 0.05f * makeupDb);
    }

    void reset() noexcept
    {
        follower.reset();
        gainDb = 0.0f;
    }

    float processSample (float x, float sidechain) noexcept
    {
        auto level = follower.process (sidechain);
        if (slope == 0.0f)
        {
            gainDb = 0.0f;
            return x * makeupGain;
        }

        level = juce::jmax (level, 1.0e-9f);
        if (aboveThreshold ? level <= edgeGain : level >= edgeGain)
        {
            gainDb = 0.0f;
            return x * makeupGain;
        }

        // 6.0206 dB per octave of level.
        auto over = 6.0206f * log2Approx (level) - thresholdDb;
        if (! aboveThreshold)
            over = -over;

        const auto halfKnee = 0.5f * kneeDb;
        auto g = 0.0f;
        if (over >= halfKnee)
        {
            g = slope * over;
        }
        else if (kneeDb > 0.0f && over > -halfKnee)
        {
            // Rises as t^1.5 and meets the straight line at over = halfKnee.
            const auto t = over + halfKnee;
            g = slope * 0.5f * t * std::sqrt (t / kneeDb);
        }

        if (mode == Mode::DownwardAbove || mode == Mode::DownwardBelow)
            g = -g;
        gainDb = g;

        // dB to a power of two: 1 / 6.0206.
        return x * exp2Approx (juce::jlimit (-126.0f, 126.0f, (g + makeupDb) * 0.166096404f));
    }

    // log2 for v > 0: exponent plus a sixth-order polynomial of the mantissa in [1, 2).
    static float log2Approx (float v) noexcept
    {
        std::uint32_t bits;
        std::memcpy (&bits, &v, sizeof (bits));
        const auto e = static_cast<float> (static_cast<int> ((bits >> 23) & 0xffu) - 127);
        bits = (bits & 0x807fffffu) | (127u << 23);
        float m;
        std::memcpy (&m, &bits, sizeof (m));
        return e + ((((((-0.0258414671f * m + 0.276846737f) * m - 1.27451694f) * m + 3.30397916f) * m - 5.36382627f) * m
                     + 6.12714291f) * m - 3.04378414f);
    }

    // 2^y for y in [-126, 126]: a power-of-two float times a polynomial of the fraction.
    static float exp2Approx (float y) noexcept
    {
        const auto whole = std::floor (y);
        const auto f = y - whole;
        const auto bits = static_cast<std::uint32_t> (static_cast<int> (whole) + 127) << 23;
        float scale;
        std::memcpy (&scale, &bits, sizeof (scale));
        return scale * ((((((0.00021892284f * f + 0.00123883237f) * f + 0.00968384463f) * f + 0.0554812774f) * f
                          + 0.240230128f) * f + 0.693147004f) * f + 1.0f);
    }
};
} // namespace cvn::dsp
