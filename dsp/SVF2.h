// Stereo state-variable filter with per-sample coefficient glides: one set of
// coefficients for a left/right pair, advanced on every sample. Cascades of
// these (the disperser's all-pass sections, the saturator's colour filters)
// pay for coefficient work only while a section glides.
#pragma once

#include "dsp/Processor.h"
#include "dsp/SVF.h"

namespace cvn::dsp
{

struct SVF2
{
    struct Frame
    {
        float left = 0.0f, right = 0.0f;
    };

    double sampleRate = 44100.0;
    double smoothingSeconds = 0.005;
    juce::int32 mode = 0; // numbering of SVF::Mode
    float cutoffHz = 1000.0f;
    float q = 0.70710677f;
    float gain = 1.0f; // linear A = 10^(dB/40)
    float gTarget = 0.0f, kTarget = 1.0f;
    LinearRamp gRamp, kRamp, gainRamp;
    float a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;
    float k = 1.0f;
    float lowShelfMix[3] { 1.0f, 0.0f, 0.0f };
    float highShelfMix[3] { 1.0f, 0.0f, 0.0f };
    float bellMix = 0.0f;
    float states[4] {}; // ic1 left, ic1 right, ic2 left, ic2 right

    // Settles the filter on its settings at the new rate, without a glide; a cutoff
    // set at a faster rate is first held below this one's Nyquist.
    void prepare (double fs)
    {
        sampleRate = fs;
        cutoffHz = juce::jmin (cutoffHz, topCutoffHz (fs));
        const auto steps = static_cast<int> (std::floor (smoothingSeconds * fs));
        gRamp.reset (steps);
        kRamp.reset (steps);
        gainRamp.reset (steps);
        recomputeTargets();
        gRamp.setCurrentAndTargetValue (gTarget);
        kRamp.setCurrentAndTargetValue (kTarget);
        gainRamp.setCurrentAndTargetValue (gain);
        updateCoefficients (gTarget, kTarget, gain);
    }

    void recomputeTargets()
    {
        const float g0 = prewarp (cutoffHz, sampleRate);
        const float kNew = q > 0.0001f ? 1.0f / q : 10000.0f;
        float g = g0;
        if (mode == 8)
            g = g0 * std::sqrt (gain);
        else if (mode == 7)
            g = g0 / std::sqrt (gain);

        gTarget = g;
        kTarget = kNew;
        setRampTarget (gRamp, g);
        setRampTarget (kRamp, kNew);
        setRampTarget (gainRamp, gain);
        if (! isSmoothing())
            updateCoefficients (gRamp.getCurrentValue(), kRamp.getCurrentValue(), gainRamp.getCurrentValue());
    }

    // Stores the shelf/bell gain; the owner calls recomputeTargets() after.
    void setGainDb (float dB) noexcept { gain = std::pow (10.0f, dB / 40.0f); }

    bool isSmoothing() const noexcept { return gRamp.isSmoothing() || kRamp.isSmoothing() || gainRamp.isSmoothing(); }

    void tickSmoothing() noexcept
    {
        if (isSmoothing())
            updateCoefficients (gRamp.getNextValue(), kRamp.getNextValue(), gainRamp.getNextValue());
    }

    Frame processSample (Frame in) noexcept
    {
        tickSmoothing();
        return { step (in.left, states[0], states[2]), step (in.right, states[1], states[3]) };
    }

    // processSample for a filter that stays in all-pass mode (6): the same
    // output and state, without the mode switch and without the shelf and
    // bell weights, which that mode never reads, on each gliding step.
    Frame processAllpassSample (Frame in) noexcept
    {
        if (isSmoothing())
        {
            const float g = gRamp.getNextValue();
            const float kNow = kRamp.getNextValue();
            gainRamp.getNextValue();
            a1 = 1.0f / ((g + kNow) * g + 1.0f);
            a2 = a1 * g;
            a3 = a2 * g;
            k = kNow;
        }
        const auto l = svfdetail::integrate (in.left, states[0], states[2], a1, a2, a3);
        const auto r = svfdetail::integrate (in.right, states[1], states[3], a1, a2, a3);
        return { in.left - 2.0f * k * l.band, in.right - 2.0f * k * r.band };
    }

    void clear() noexcept { states[0] = states[1] = states[2] = states[3] = 0.0f; }

private:
    void updateCoefficients (float g, float kNow, float a) noexcept
    {
        a1 = 1.0f / ((g + kNow) * g + 1.0f);
        a2 = a1 * g;
        a3 = a2 * g;
        k = kNow;
        lowShelfMix[0] = 1.0f;
        lowShelfMix[1] = (a - 1.0f) * kNow;
        lowShelfMix[2] = a * a - 1.0f;
        highShelfMix[0] = a * a;
        highShelfMix[1] = (1.0f - a) * kNow * a;
        highShelfMix[2] = 1.0f - a * a;
        bellMix = (a * a - 1.0f) * kNow;
    }

    float step (float x, float& ic1, float& ic2) const noexcept
    {
        const auto [band, low] = svfdetail::integrate (x, ic1, ic2, a1, a2, a3);
        switch (mode)
        {
            case 1: return x - k * band - low;
            case 2: return band;
            case 3: return k * band;
            case 4: return x - k * band;
            case 5: return k * band + 2.0f * low - x;
            case 6: return x - 2.0f * k * band;
            case 7: return lowShelfMix[0] * x + lowShelfMix[1] * band + lowShelfMix[2] * low;
            case 8: return highShelfMix[0] * x + highShelfMix[1] * band + highShelfMix[2] * low;
            case 9: return x + bellMix * band;
            default: return low;
        }
    }
};

} // namespace cvn::dsp
