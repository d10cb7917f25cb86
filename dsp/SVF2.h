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
    SVF::Mode mode = SVF::Mode::Lowpass;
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
        svfdetail::settleGlides (*this, static_cast<int> (std::floor (smoothingSeconds * fs)),
                                 prewarp (cutoffHz, sampleRate),
                                 [this] (float g, float kNow, float a) { updateCoefficients (g, kNow, a); });
    }

    void recomputeTargets()
    {
        svfdetail::retargetGlides (*this, prewarp (cutoffHz, sampleRate),
                                   [this] (float g, float kNow, float a) { updateCoefficients (g, kNow, a); });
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

    // processSample for a filter that stays in all-pass mode: the same
    // output and state, without the mode switch and without the shelf and
    // bell weights, which that mode never reads, on each gliding step.
    Frame processAllpassSample (Frame in) noexcept
    {
        if (isSmoothing())
        {
            const float g = gRamp.getNextValue();
            const float kNow = kRamp.getNextValue();
            gainRamp.getNextValue();
            setWeights (g, kNow);
        }
        const auto l = svfdetail::integrate (in.left, states[0], states[2], a1, a2, a3);
        const auto r = svfdetail::integrate (in.right, states[1], states[3], a1, a2, a3);
        return { in.left - 2.0f * k * l.band, in.right - 2.0f * k * r.band };
    }

    void clear() noexcept { states[0] = states[1] = states[2] = states[3] = 0.0f; }

private:
    void setWeights (float g, float kNow) noexcept
    {
        const auto w = svfdetail::weightsFor (g, kNow);
        a1 = w.a1;
        a2 = w.a2;
        a3 = w.a3;
        k = kNow;
    }

    void updateCoefficients (float g, float kNow, float a) noexcept
    {
        setWeights (g, kNow);
        const auto low = svfdetail::lowShelfMixFor (kNow, a);
        const auto high = svfdetail::highShelfMixFor (kNow, a);
        lowShelfMix[0] = low.m0;
        lowShelfMix[1] = low.m1;
        lowShelfMix[2] = low.m2;
        highShelfMix[0] = high.m0;
        highShelfMix[1] = high.m1;
        highShelfMix[2] = high.m2;
        bellMix = svfdetail::bellMixFor (kNow, a);
    }

    float step (float x, float& ic1, float& ic2) const noexcept
    {
        const auto [band, low] = svfdetail::integrate (x, ic1, ic2, a1, a2, a3);
        switch (mode)
        {
            case SVF::Mode::Highpass: return x - k * band - low;
            case SVF::Mode::Bandpass: return band;
            case SVF::Mode::BandpassNormalized: return k * band;
            case SVF::Mode::Notch: return x - k * band;
            case SVF::Mode::Peak: return k * band + 2.0f * low - x;
            case SVF::Mode::Allpass: return x - 2.0f * k * band;
            case SVF::Mode::LowShelf: return lowShelfMix[0] * x + lowShelfMix[1] * band + lowShelfMix[2] * low;
            case SVF::Mode::HighShelf: return highShelfMix[0] * x + highShelfMix[1] * band + highShelfMix[2] * low;
            case SVF::Mode::Bell: return x + bellMix * band;
            case SVF::Mode::Lowpass:
            default: return low;
        }
    }
};

} // namespace cvn::dsp
