// Signal helpers shared by the tests: test tones, level measurement in dB, a
// steady-state magnitude probe for anything that filters a sample, and the
// low-passed click response and cross-correlation lag that time a latency.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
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

// Above this an output has run away: +120 dBFS, which no setting reaches from an
// input at full scale (the loudest random settings give about +86 dBFS from
// -6 dBFS noise with the soft clip off).
constexpr float kRunawayPeak = 1.0e6f;

// What must never come out of a render, watched block by block: a non-finite
// sample, a sample above kRunawayPeak, and a block the processor's output guard
// had to silence. The guard is a last defence, so each of its trips is a fault
// of its own. In-process its count is handed in (addGuardTrips); through a host
// it is out of reach, and where the settings and the input cannot give silence,
// a block of exact silence for a noise input stands in for it (watchSilence):
// once the latency's silence has passed, nothing else gives one.
class OutputWatch
{
public:
    // Counts blocks of exact silence, at least shortestBlock samples long, that
    // start warmUpSamples or more after the stream (re)started.
    void watchSilence (int warmUpSamples, int shortestBlock = 16)
    {
        silenceWarmUp = warmUpSamples;
        shortestSilenced = shortestBlock;
    }

    // A new stream begins (the processor was prepared again): its latency's silence comes once more.
    void restart() noexcept { streamSamples = 0; }

    // One rendered block; loudInput says that it was made from noise, not silence.
    void add (const juce::AudioBuffer<float>& block, bool loudInput = true)
    {
        add (block, block.getNumChannels(), block.getNumSamples(), loudInput);
    }

    void add (const juce::AudioBuffer<float>& block, int numChannels, int numSamples, bool loudInput = true)
    {
        bool allZero = true;
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < numSamples; ++i)
            {
                const float x = block.getSample (ch, i);
                allZero = allZero && x == 0.0f;
                if (! std::isfinite (x))
                {
                    if (nonFinite++ == 0)
                        firstNonFinite = blocks;
                }
                else if (std::abs (x) > peakSeen)
                {
                    peakSeen = std::abs (x);
                    peakBlock = blocks;
                }
            }
        if (allZero && loudInput && silenceWarmUp >= 0 && streamSamples >= silenceWarmUp
            && numSamples >= shortestSilenced && silenced++ == 0)
            firstSilenced = blocks;
        streamSamples += numSamples;
        ++blocks;
    }

    // Blocks the processor's own guard silenced (its counter, where it can be read).
    void addGuardTrips (int count) noexcept { guardTrips += count; }

    float peak() const noexcept { return peakSeen; }

    // Empty when the render was clean, else every kind of fault seen, with where it first came.
    std::string fault() const
    {
        std::string text;
        const auto note = [&text] (const std::string& s) { text += (text.empty() ? "" : "; ") + s; };
        if (nonFinite > 0)
            note (std::to_string (nonFinite) + " non-finite samples, first in block " + std::to_string (firstNonFinite));
        if (! (peakSeen < kRunawayPeak))
            note ("peak " + std::to_string (juce::Decibels::gainToDecibels (peakSeen)) + " dBFS in block "
                  + std::to_string (peakBlock) + ", above the +120 dBFS runaway bound");
        if (guardTrips > 0)
            note (std::to_string (guardTrips) + " blocks silenced by the output guard");
        if (silenced > 0)
            note (std::to_string (silenced) + " blocks of exact silence from a loud input (the output guard's mark), first "
                  + std::to_string (firstSilenced));
        return text;
    }

private:
    int blocks = 0, nonFinite = 0, firstNonFinite = -1, peakBlock = -1, guardTrips = 0;
    int silenceWarmUp = -1, shortestSilenced = 0, silenced = 0, firstSilenced = -1, streamSamples = 0;
    float peakSeen = 0.0f;
};

// The rates a host may switch between, and an order of preparations that passes
// from every one of them straight to every other exactly once (a walk over every
// ordered pair: up and down, neighbours and far apart), starting and ending at
// the first.
constexpr double kHostRates[] = { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };

inline std::vector<double> everyRateChange()
{
    constexpr size_t n = std::size (kHostRates);
    std::vector<size_t> nextTo (n, 0), trail { 0 }, walk;
    while (! trail.empty())
    {
        const size_t from = trail.back();
        if (nextTo[from] == from)
            ++nextTo[from];
        if (nextTo[from] < n)
        {
            trail.push_back (nextTo[from]++);
            continue;
        }
        walk.push_back (from);
        trail.pop_back();
    }
    std::vector<double> rates;
    for (auto it = walk.rbegin(); it != walk.rend(); ++it)
        rates.push_back (kHostRates[*it]);
    return rates;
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

// How much later `later` arrives than `earlier`, to a fraction of a sample:
// the lag of their largest cross-correlation (0 to maxLag), refined by a
// parabola through the peak and its two neighbours.
inline double fractionalLag (const std::vector<float>& earlier, const std::vector<float>& later, int maxLag)
{
    const auto correlation = [&] (int lag)
    {
        double sum = 0.0;
        for (size_t i = 0; i < earlier.size(); ++i)
        {
            const auto j = static_cast<long> (i) + lag;
            if (j >= 0 && j < static_cast<long> (later.size()))
                sum += static_cast<double> (earlier[i]) * later[static_cast<size_t> (j)];
        }
        return sum;
    };
    int best = 0;
    double bestSum = correlation (0);
    for (int lag = 1; lag <= maxLag; ++lag)
        if (const double sum = correlation (lag); sum > bestSum)
        {
            bestSum = sum;
            best = lag;
        }
    const double before = correlation (best - 1), after = correlation (best + 1);
    const double curvature = before - 2.0 * bestSum + after;
    return best + (curvature < 0.0 ? 0.5 * (before - after) / curvature : 0.0);
}

// A click of the given height alone through the same low-pass: the response of
// a path with no delay, for fractionalLag to time a path's response against.
inline std::vector<float> lowPassedClick (float height, int length)
{
    std::vector<float> click (static_cast<size_t> (std::max (length, 1)), 0.0f), silence (click.size(), 0.0f);
    click[0] = height;
    return lowPassedDifference (click.data(), silence.data(), 0, static_cast<int> (click.size()));
}
} // namespace trob::test
