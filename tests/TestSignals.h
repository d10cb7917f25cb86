// Signal helpers shared by the DSP tests: test tones, level measurement in
// dB and a steady-state magnitude probe for anything that filters a sample.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <functional>
#include <vector>

namespace trob::test
{
inline float sine (double frequency, double rate, int index, float amplitude = 1.0f)
{
    return amplitude * static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * frequency * index / rate));
}

inline std::vector<float> makeSine (double frequency, double rate, int length, float amplitude = 1.0f)
{
    std::vector<float> s (static_cast<size_t> (length));
    for (int i = 0; i < length; ++i)
        s[static_cast<size_t> (i)] = sine (frequency, rate, i, amplitude);
    return s;
}

inline void fillSine (juce::AudioBuffer<float>& buffer, double frequency, double rate, float amplitude = 1.0f,
                      int startIndex = 0)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, sine (frequency, rate, startIndex + i, amplitude));
}

inline void fillNoise (juce::AudioBuffer<float>& buffer, float amplitude = 0.5f, juce::int64 seed = 42)
{
    juce::Random random (seed);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
}

inline double rms (const float* data, int length)
{
    double sum = 0.0;
    for (int i = 0; i < length; ++i)
        sum += static_cast<double> (data[i]) * data[i];
    return length > 0 ? std::sqrt (sum / length) : 0.0;
}

inline double toDb (double gain) { return 20.0 * std::log10 (std::max (gain, 1.0e-12)); }

inline bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (ch, i)))
                return false;
    return true;
}

// Gain in dB of a sample-by-sample filter at one frequency: a unit sine runs
// until the filter settles, then output and input RMS are compared.
inline double magnitudeDb (const std::function<float (float)>& filter, double frequency, double rate,
                           int settleSamples = 16384, int measureSamples = 16384)
{
    for (int i = 0; i < settleSamples; ++i)
        filter (sine (frequency, rate, i));
    double in = 0.0, out = 0.0;
    for (int i = settleSamples; i < settleSamples + measureSamples; ++i)
    {
        const float x = sine (frequency, rate, i);
        const float y = filter (x);
        in += static_cast<double> (x) * x;
        out += static_cast<double> (y) * y;
    }
    return 10.0 * std::log10 (std::max (out, 1.0e-30) / in);
}
} // namespace trob::test
