// First-order DC-blocking high-pass: y = (x - x1) + R y1.
#pragma once

#include "dsp/Processor.h"

namespace cvn::dsp
{

// Strips a constant offset from one signal, sample by sample; setup() moves the pole but keeps the
// history, which only reset() clears.
struct DCBlocker
{
    double sampleRate = 44100.0;
    float cutoffHz = 5.0f;
    float coeff = 0.99935f;
    float x1 = 0.0f, y1 = 0.0f;

    void setup (double rate, float newCutoffHz)
    {
        sampleRate = rate;
        cutoffHz = newCutoffHz;
        const double pole = 1.0 - juce::MathConstants<double>::twoPi * static_cast<double> (cutoffHz) / sampleRate;
        // 5 Hz at 48 kHz gives about 0.99935; the cap below 1 keeps old output decaying even at
        // zero cutoff.
        coeff = static_cast<float> (juce::jlimit (0.0, 0.999999, pole));
    }

    float process (float s) noexcept
    {
        const float out = (s - x1) + coeff * y1;
        x1 = s;
        y1 = out;
        return out;
    }

    void reset() noexcept { x1 = y1 = 0.0f; }
};

} // namespace cvn::dsp
