// Tops a path whose delay has a fraction of a sample (the oversamplers'
// half-band filters give one) up to a whole number of samples, so that the
// latency a host is told and the dry paths held back by it match the path
// exactly. The top-up is a first-order Thiran all-pass: flat in level, its
// delay exact at low frequencies; it is kept between 0.5 and 1.5 samples,
// where the all-pass is best behaved.
#pragma once

#include "dsp/Processor.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace cvn::dsp
{

class WholeSampleDelay
{
public:
    // States for numChannels channels, cleared; the only call that allocates.
    void prepare (int numChannels)
    {
        states.assign (static_cast<size_t> (juce::jmax (1, numChannels)), 0.0f);
        active = false;
    }

    // The whole delay the path has with the top-up; a path already whole is
    // left as it is. Real-time safe; the states are kept when nothing changed.
    int setPathDelay (double pathDelay) noexcept
    {
        constexpr double kWholeTolerance = 1.0e-4;
        const double nearest = std::round (pathDelay);
        if (std::abs (pathDelay - nearest) < kWholeTolerance)
        {
            active = false;
            return static_cast<int> (nearest);
        }
        const double whole = std::floor (pathDelay + 1.5);
        const auto a = static_cast<float> ((1.0 - (whole - pathDelay)) / (1.0 + (whole - pathDelay)));
        if (! active || a != coeff)
            reset();
        coeff = a;
        active = true;
        return static_cast<int> (whole);
    }

    void reset() noexcept { std::fill (states.begin(), states.end(), 0.0f); }

    // The first channels of the block, in place.
    void process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
    {
        const int channels = juce::jmin (numChannels, buffer.getNumChannels());
        for (int ch = 0; ch < channels; ++ch)
            processChannel (ch, buffer.getWritePointer (ch), numSamples);
    }

    void processChannel (int channel, float* samples, int numSamples) noexcept
    {
        if (! active || channel >= static_cast<int> (states.size()))
            return;
        float s = states[static_cast<size_t> (channel)];
        for (int i = 0; i < numSamples; ++i)
        {
            const float y = coeff * samples[i] + s;
            s = samples[i] - coeff * y;
            samples[i] = y;
        }
        juce::dsp::util::snapToZero (s);
        states[static_cast<size_t> (channel)] = s;
    }

    // Channels 0 and 1 in one loop, so the two recursions overlap: the same samples as processChannel on each.
    void processPair (float* left, float* right, int numSamples) noexcept
    {
        if (! active || states.size() < 2)
        {
            processChannel (0, left, numSamples);
            processChannel (1, right, numSamples);
            return;
        }
        float sL = states[0], sR = states[1];
        for (int i = 0; i < numSamples; ++i)
        {
            const float yL = coeff * left[i] + sL;
            const float yR = coeff * right[i] + sR;
            sL = left[i] - coeff * yL;
            sR = right[i] - coeff * yR;
            left[i] = yL;
            right[i] = yR;
        }
        juce::dsp::util::snapToZero (sL);
        juce::dsp::util::snapToZero (sR);
        states[0] = sL;
        states[1] = sR;
    }

    bool isActive() const noexcept { return active; }

private:
    std::vector<float> states;
    float coeff = 0.0f;
    bool active = false;
};

} // namespace cvn::dsp
