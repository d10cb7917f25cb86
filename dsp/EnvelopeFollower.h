// One-pole attack/release level detector, peak or RMS.
#pragma once

#include "dsp/Processor.h"

namespace cvn::dsp
{

// Call setup before use: until then the coefficients are 0 and the gains 1, so the level just
// follows the input.
struct EnvelopeFollower
{
    enum class Detector : juce::int32 { Peak = 0, Rms = 1 };

    double sampleRate = 44100.0;
    Detector detector = Detector::Peak;
    float attackMs = 5.0f, releaseMs = 50.0f;
    float attackCoeff = 0.0f, releaseCoeff = 0.0f;
    float attackGain = 1.0f, releaseGain = 1.0f;
    float peakEnv = 0.0f, rmsEnv = 0.0f;

    // A time of 0 ms or less makes that direction jump to each new value.
    static float coefficientFor (float ms, double rate) noexcept
    {
        // The decay per sample of a one-pole filter with this time constant. 5 ms at 44100 Hz is
        // 220.5 samples, giving about 0.9955; a steady input is then about 63% reached after 5 ms.
        return ms > 0.0f ? static_cast<float> (std::exp (-1.0 / (static_cast<double> (ms) * 0.001 * rate))) : 0.0f;
    }

    // Leaves both envelopes alone, so times can change without a jump in level.
    void setup (double rate, float newAttackMs, float newReleaseMs, Detector newDetector)
    {
        sampleRate = rateOr (rate, 44100.0);
        attackMs = newAttackMs;
        releaseMs = newReleaseMs;
        detector = newDetector;
        attackCoeff = coefficientFor (attackMs, sampleRate);
        releaseCoeff = coefficientFor (releaseMs, sampleRate);
        attackGain = 1.0f - attackCoeff;
        releaseGain = 1.0f - releaseCoeff;
    }

    // Feeds one sample, returns the level.
    float process (float s) noexcept
    {
        // Smooths the squared signal, so the times act on power; the root is taken only for the
        // returned value.
        if (detector == Detector::Rms)
        {
            const float sq = s * s;
            const bool rising = sq > rmsEnv;
            rmsEnv = (rising ? attackCoeff : releaseCoeff) * rmsEnv + (rising ? attackGain : releaseGain) * sq;
            return std::sqrt (std::max (rmsEnv, 0.0f));
        }
        const float r = std::abs (s);
        const bool rising = r > peakEnv;
        // FollowerLanes::step repeats this arithmetic, so change both together.
        peakEnv = (rising ? attackCoeff : releaseCoeff) * peakEnv + (rising ? attackGain : releaseGain) * r;
        return peakEnv;
    }

    void reset() noexcept { peakEnv = rmsEnv = 0.0f; }
};

} // namespace cvn::dsp
