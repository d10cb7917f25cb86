// Magnitude spectrum of a block of real samples: a radix-2 complex transform
// of half the length on the samples taken in pairs, then the split step that
// turns it into the real block's bins 0 .. N/2. Tables and workspace are
// built once; a transform allocates nothing.
#pragma once

#include <vector>

class RealFft
{
public:
    explicit RealFft (int order); // size 2^order, order 2 .. 20

    int getSize() const noexcept { return size; }

    // Reads getSize() samples from data and writes the magnitudes of bins
    // 0 .. getSize() / 2 over its first getSize() / 2 + 1 values (unscaled:
    // a bin's magnitude is the modulus of the sum of sample times phasor).
    void performFrequencyOnlyForwardTransform (float* data) noexcept;

private:
    int size = 0, half = 0;
    std::vector<int> bitReversed;           // half entries
    std::vector<float> twiddleRe, twiddleIm; // exp (-2 pi i k / half), k < half / 2
    std::vector<float> splitRe, splitIm;     // exp (-2 pi i k / size), k <= half / 2
    std::vector<float> re, im;               // half values each
};
