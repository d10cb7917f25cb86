// Signal helpers shared by the tests: test tones, level measurement in dB, a
// steady-state magnitude probe for anything that filters a sample, and the
// low-passed click response and cross-correlation lag that time a latency.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstring>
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

// Uniform noise in -amplitude..amplitude drawn from random, channel by channel.
inline void fillNoise (juce::AudioBuffer<float>& buffer, juce::Random& random, float amplitude = 0.5f)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
}

// Uniform noise at a different level in each channel of a stereo buffer, so
// that a path mixing up its channels shows.
inline void fillStereoNoise (juce::AudioBuffer<float>& buffer, juce::Random& random, float leftAmplitude,
                             float rightAmplitude)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, (ch == 0 ? leftAmplitude : rightAmplitude) * (2.0f * random.nextFloat() - 1.0f));
}

inline void fillNoise (juce::AudioBuffer<float>& buffer, float amplitude = 0.5f, juce::int64 seed = 42)
{
    juce::Random random (seed);
    fillNoise (buffer, random, amplitude);
}

// How many samples of two renders differ bit for bit, and the first that does (-1 where none).
struct BitDifference
{
    int count = 0;
    int first = -1;
};

inline BitDifference bitDifference (const float* expected, const float* actual, int length)
{
    BitDifference d;
    for (int i = 0; i < length; ++i)
        if (std::memcmp (expected + i, actual + i, sizeof (float)) != 0 && d.count++ == 0)
            d.first = i;
    return d;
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

// What a click caused: the output with the click minus the output without it,
// from the click's sample to length, low-passed twice (1 kHz at 48 kHz, in
// proportion elsewhere) so that a comparison follows the low frequencies, where
// a reported latency is counted, not the oversamplers' band edges.
inline std::vector<float> lowPassedDifference (const float* withClick, const float* without, int clickAt, int length)
{
    const float k = static_cast<float> (1.0 - std::exp (-juce::MathConstants<double>::twoPi / 48.0));
    std::vector<float> response;
    float s1 = 0.0f, s2 = 0.0f;
    for (int i = clickAt; i < length; ++i)
    {
        s1 += k * ((withClick[i] - without[i]) - s1);
        s2 += k * (s1 - s2);
        response.push_back (s2);
    }
    return response;
}

// How many samples later the second response arrives than the first: the lag
// of their largest cross-correlation, within 96 samples either way.
inline int lagBetween (const std::vector<float>& first, const std::vector<float>& second)
{
    constexpr int kMaxLag = 96;
    int best = 0;
    double bestSum = -1.0e30;
    for (int lag = -kMaxLag; lag <= kMaxLag; ++lag)
    {
        double sum = 0.0;
        for (size_t i = 0; i < first.size(); ++i)
        {
            const auto j = static_cast<long> (i) + lag;
            if (j >= 0 && j < static_cast<long> (second.size()))
                sum += static_cast<double> (first[i]) * second[static_cast<size_t> (j)];
        }
        if (sum > bestSum)
        {
            bestSum = sum;
            best = lag;
        }
    }
    return best;
}
} // namespace trob::test
