// The live spectrum's real-input FFT against a plain DFT in double precision
// and against JUCE's transform: sines on and between bins, noise, the
// full-scale edge cases (DC, Nyquist, a square wave) and silence, at every
// size from 4 to 4096 samples.
#include "ui/RealFft.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace
{
// |X[k]| for k = 0 .. n/2 by the definition, in double.
std::vector<double> plainDftMagnitudes (const std::vector<float>& x)
{
    const int n = (int) x.size();
    std::vector<double> c ((size_t) n), s ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        c[(size_t) i] = std::cos (2.0 * juce::MathConstants<double>::pi * i / n);
        s[(size_t) i] = std::sin (2.0 * juce::MathConstants<double>::pi * i / n);
    }
    std::vector<double> mag ((size_t) (n / 2 + 1));
    for (int k = 0; k <= n / 2; ++k)
    {
        double re = 0.0, im = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const auto p = (size_t) (((long long) k * i) % n);
            re += (double) x[(size_t) i] * c[p];
            im -= (double) x[(size_t) i] * s[p];
        }
        mag[(size_t) k] = std::hypot (re, im);
    }
    return mag;
}

std::vector<float> ours (const std::vector<float>& x)
{
    RealFft fft ((int) std::log2 ((double) x.size()));
    std::vector<float> data (x);
    fft.performFrequencyOnlyForwardTransform (data.data());
    data.resize (x.size() / 2 + 1);
    return data;
}

// The largest difference over all bins, as a share of the frame's largest bin.
double errorOfPeak (const std::vector<float>& got, const std::vector<double>& want)
{
    double peak = 0.0, err = 0.0;
    for (size_t k = 0; k < want.size(); ++k)
    {
        peak = std::max (peak, want[k]);
        err = std::max (err, std::abs ((double) got[k] - want[k]));
    }
    return peak > 0.0 ? err / peak : err;
}

struct Signal
{
    const char* name;
    std::function<float (int i, int n, std::mt19937&)> sample;
};

const Signal kSignals[] = {
    { "sine on bin 37", [] (int i, int n, std::mt19937&) { return (float) std::sin (2.0 * juce::MathConstants<double>::pi * 37.0 * i / n); } },
    { "sine between bins", [] (int i, int n, std::mt19937&) { return 0.5f * (float) std::cos (2.0 * juce::MathConstants<double>::pi * 101.37 * i / n + 0.3); } },
    { "noise", [] (int, int, std::mt19937& r) { return std::uniform_real_distribution<float> (-1.0f, 1.0f) (r); } },
    { "full-scale DC", [] (int, int, std::mt19937&) { return 1.0f; } },
    { "full-scale Nyquist", [] (int i, int, std::mt19937&) { return (i & 1) ? -1.0f : 1.0f; } },
    { "full-scale square", [] (int i, int n, std::mt19937&) { return (i * 16 / n) % 2 == 0 ? 1.0f : -1.0f; } },
};

std::vector<float> make (const Signal& s, int n)
{
    std::mt19937 random (7);
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = s.sample (i, n, random);
    return x;
}
} // namespace

TEST (RealFft, MatchesThePlainDftAtEverySize)
{
    for (int order = 2; order <= 12; ++order)
        for (const auto& s : kSignals)
        {
            const auto x = make (s, 1 << order);
            // Float rounding: at most 1.9e-7 of the peak bin was seen up to 4096 points.
            EXPECT_LT (errorOfPeak (ours (x), plainDftMagnitudes (x)), 1.0e-6) << s.name << ", order " << order;
        }
}

TEST (RealFft, SilenceGivesZerosAndTheInputNeedsNoSpareRoom)
{
    RealFft fft (12);
    EXPECT_EQ (fft.getSize(), 4096);
    // Exactly getSize() values: the transform reads and writes nothing past them (ASan checks).
    std::vector<float> data (4096, 0.0f);
    fft.performFrequencyOnlyForwardTransform (data.data());
    for (int k = 0; k <= 2048; ++k)
        ASSERT_EQ (data[(size_t) k], 0.0f) << k;
}

TEST (RealFft, AgreesWithJucesTransformOnWindowedFrames)
{
    RealFft fft (12);
    juce::dsp::FFT reference (12);
    for (const auto& s : kSignals)
    {
        auto x = make (s, 4096);
        for (int i = 0; i < 4096; ++i)
            x[(size_t) i] *= 0.5f - 0.5f * std::cos (juce::MathConstants<float>::twoPi * (float) i / 4095.0f);
        std::vector<float> theirs (8192, 0.0f);
        std::copy (x.begin(), x.end(), theirs.begin());
        reference.performFrequencyOnlyForwardTransform (theirs.data(), true);
        const auto mine = ours (x);
        std::vector<double> want (theirs.begin(), theirs.begin() + 2049);
        EXPECT_LT (errorOfPeak (mine, want), 1.0e-6) << s.name;
    }
}
