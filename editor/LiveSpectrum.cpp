// The live spectrum step of the editor's tick.
#include "editor/LiveSpectrum.h"

#include "engine/LoudnessMatch.h"

#include <cmath>

namespace trob::spectrum
{
namespace
{
constexpr int kPoints = EqCurve::kSpectrumPoints;
constexpr float kFloorDb = EqCurve::kSpectrumFloorDb;
constexpr int kHalfBins = kFrameSamples / 2; // bins 0 .. 2047 are below Nyquist
constexpr double kFallbackRate = 48000.0;

// Half a display step: each point takes the FFT bins within this ratio of its frequency.
const double kHalfStep = std::pow (10.0, 1.5 / (kPoints - 1));

float plainValue (const juce::RangedAudioParameter* p, float missing)
{
    return p != nullptr ? p->convertFrom0to1 (p->getValue()) : missing;
}

// A sample the audio thread handed over that is not a number would spread
// through the transform into every point and stay there; it reads as silence.
float finiteOrFloor (float dB) { return std::isfinite (dB) ? dB : kFloorDb; }
} // namespace

void prepareTable (EqCurve& curve, double sampleRate)
{
    const double rate = sampleRate > 0.0 ? sampleRate : kFallbackRate;
    if (rate == curve.binTableRate)
        return;
    curve.binTableRate = rate;

    for (int i = 0; i < kPoints; ++i)
    {
        auto& point = curve.binTable[(size_t) i];
        const double f = 20.0 * std::pow (10.0, 3.0 * (double) i / (double) (kPoints - 1));
        const double c = f * (double) kFrameSamples / rate;
        point.frequency = f;
        point.tiltDb = (float) (4.5 * std::log2 (f / 1000.0));
        if (c < (double) kHalfBins)
        {
            point.lowestBin = std::max (0, (int) std::ceil (c / kHalfStep));
            point.highestBin = std::min (kHalfBins - 1, (int) std::floor (c * kHalfStep));
            point.centreBin = juce::jlimit (0, kHalfBins - 1, (int) std::floor (c));
            point.centreFraction = (float) juce::jlimit (0.0, 1.0, c - std::floor (c));
        }
        else
        {
            // At or above Nyquist: the point has no bins of its own.
            point.lowestBin = 0;
            point.highestBin = -1;
            point.centreBin = -1;
            point.centreFraction = 0.0f;
        }
    }
}

float dryViewOffsetDb (const EqCurve& curve)
{
    const float mix = plainValue (curve.mixParam, 100.0f);
    const float share = juce::jlimit (0.0f, 1.0f, 1.0f - mix / 100.0f);
    const float dryDb = share > 0.0f ? std::max (20.0f * std::log10 (share), -100.0f) : -100.0f;
    return dryDb
         + trob::LoudnessMatch::wetExcessDb (plainValue (curve.trobParam, 0.0f), plainValue (curve.buzzParam, 0.0f),
                                             plainValue (curve.wideParam, 0.0f), plainValue (curve.dispParam, 0.0f))
         + plainValue (curve.dryGainParam, 0.0f);
}

bool analyseFrame (EqCurve& curve, const float* samples, float dt)
{
    float* data = curve.fftData.data();
    if (samples != data)
        juce::FloatVectorOperations::copy (data, samples, kFrameSamples);

    curve.hasSpectrum = true;
    juce::FloatVectorOperations::multiply (data, curve.window.data(), kFrameSamples);
    juce::FloatVectorOperations::clear (data + kFrameSamples, kFrameSamples);
    curve.fft.performFrequencyOnlyForwardTransform (data, true);
    const float* mag = data; // 2049 magnitudes

    for (int i = 0; i < kPoints; ++i)
    {
        const auto& point = curve.binTable[(size_t) i];
        float m = 0.0f;
        if (point.centreBin >= 0)
        {
            m = mag[point.centreBin] + (mag[point.centreBin + 1] - mag[point.centreBin]) * point.centreFraction;
            for (int b = point.lowestBin; b <= point.highestBin; ++b)
                m = std::max (m, mag[b]);
        }
        // A full-scale sine on a bin gives 1024 (4096 / 2 times the window's mean 0.5).
        const float unit = m / 1024.0f;
        curve.binPower[(size_t) i] = unit * unit;
    }

    const float rise = 1.0f - std::exp (-dt / kRiseSeconds);
    const float decay = kDecayDbPerSecond * juce::jlimit (0.0f, 0.25f, dt);
    bool changed = false;
    for (int i = 0; i < kPoints; ++i)
    {
        const auto& p = curve.binPower;
        const float below = p[(size_t) std::max (0, i - 1)];
        const float above = p[(size_t) std::min (kPoints - 1, i + 1)];
        const float smoothed = 0.25f * (below + 2.0f * p[(size_t) i] + above);
        const float level = curve.spectrumOffsetDb + curve.binTable[(size_t) i].tiltDb
                          + 10.0f * std::log10 (std::max (smoothed, 1.0e-20f));
        const float target = juce::jlimit (kFloorDb, kCeilingDb, finiteOrFloor (level));

        auto& v = curve.bins[(size_t) i];
        const float before = finiteOrFloor (v);
        const float after = before < target ? before + (target - before) * rise : std::max (before - decay, target);
        changed = changed || std::abs (after - before) > kRepaintStepDb;
        v = after;
    }
    return changed;
}

bool decayDisplay (EqCurve& curve, float dt)
{
    const float decay = kDecayDbPerSecond * juce::jlimit (0.0f, 0.25f, dt);
    bool changed = false;
    for (auto& v : curve.bins)
    {
        if (! (v > kFloorDb))
            continue;
        const float after = std::max (v - decay, kFloorDb);
        changed = changed || std::abs (after - v) > kRepaintStepDb;
        v = after;
    }
    return changed;
}

void step (EqCurve& curve, float dt, bool wanted)
{
    auto* tap = curve.tap;
    if (tap == nullptr)
        return;

    if (! wanted)
    {
        if (tap->requestedSource.load (std::memory_order_relaxed) != (juce::int32) SpectrumTap::Source::none)
            tap->requestSource (SpectrumTap::Source::none);
        if (curve.hasSpectrum)
        {
            curve.bins.fill (kFloorDb);
            curve.hasSpectrum = false;
            curve.spectrumDirty = true;
            curve.repaint();
        }
        return;
    }

    SpectrumTap::Source source = SpectrumTap::Source::input;
    float offsetDb = 0.0f;
    if (curve.isShowingDry())
    {
        source = SpectrumTap::Source::dry;
        offsetDb = dryViewOffsetDb (curve);
    }
    else if (curve.isShowingOutput())
    {
        source = SpectrumTap::Source::output;
    }

    bool offsetChanged = false;
    if (offsetDb != curve.spectrumOffsetDb)
    {
        const float delta = offsetDb - curve.spectrumOffsetDb;
        curve.spectrumOffsetDb = offsetDb;
        offsetChanged = true;
        // A drop shows at once; a rise comes in through the smoothing.
        if (delta < 0.0f)
            for (auto& v : curve.bins)
                v = std::max (v + delta, kFloorDb);
    }

    if (tap->requestedSource.load (std::memory_order_relaxed) != (juce::int32) source)
        tap->requestSource (source);

    prepareTable (curve, curve.sampleRate);

    // Until the audio thread feeds the requested point the ring still holds the
    // previous one's samples; and the reader rejects a frame the writer tore (a
    // ring clear or an overtaking write during the copy). Such ticks only decay.
    const bool feeding = tap->lastSource.load (std::memory_order_acquire) == (juce::int32) source;
    const auto before = curve.bins;
    const bool changed = feeding && tap->readLatest (curve.fftData.data(), kFrameSamples)
                             ? analyseFrame (curve, curve.fftData.data(), dt)
                             : decayDisplay (curve, dt);

    // While a rebuild waits for its paint, every move is added to the area
    // being repainted: that paint draws the newest levels.
    if (offsetChanged || changed || (curve.spectrumDirty && curve.bins != before))
        curve.spectrumMoved();
}
} // namespace trob::spectrum
