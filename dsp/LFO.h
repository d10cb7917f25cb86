// Per-sample modulation source: six waveforms over a phase in [0, 1), two of
// them random. The built-in xorshift generator restarts on reset, so every
// instance produces the same random sequence after a reset.
#pragma once

#include "dsp/FastMath.h"
#include "dsp/PhaseStep.h"
#include "dsp/Processor.h"

#include <algorithm>

namespace cvn::dsp
{

struct LFO
{
    enum class Shape : juce::int32 { Sine = 0, Triangle, Ramp, Square, SampleHold, Wander };

    static constexpr juce::uint32 kSeed = 0xCAFEBABEu;

    double sampleRate = 44100.0;
    double phase = 0.0;
    double phaseIncrement = 0.0;
    float frequencyHz = 1.0f;
    Shape shape = Shape::Sine;
    float heldValue = 0.0f;
    float wanderValue = 0.0f;
    float wanderTarget = 0.0f;
    float wanderCoeff = 0.0f;
    juce::uint32 rngState = kSeed;

    void prepare (double fs)
    {
        sampleRate = fs;
        setRate (frequencyHz);
    }

    // Owners pass hz >= 0. The wander smoother follows one cycle, never faster than 10 ms.
    void setRate (float hz)
    {
        frequencyHz = hz;
        phaseIncrement = static_cast<double> (hz) / sampleRate;
        const double timeConstant = std::max (sampleRate / std::max (static_cast<double> (hz), 0.0001), 0.01 * sampleRate);
        wanderCoeff = static_cast<float> (std::exp (-1.0 / timeConstant));
    }

    void setShape (Shape newShape) noexcept { shape = newShape; }

    void reset() noexcept
    {
        phase = 0.0;
        heldValue = wanderValue = wanderTarget = 0.0f;
        rngState = kSeed;
    }

    float tick() noexcept
    {
        const float p = static_cast<float> (phase);
        float out = 0.0f;
        switch (shape)
        {
            case Shape::Sine:       out = std::sin (p * 6.28318548f); break;
            case Shape::Triangle:   out = p < 0.5f ? 4.0f * p - 1.0f : 3.0f - 4.0f * p; break;
            case Shape::Ramp:       out = 2.0f * p - 1.0f; break;
            case Shape::Square:     out = p < 0.5f ? 1.0f : -1.0f; break;
            case Shape::SampleHold: out = heldValue; break;
            case Shape::Wander:
                wanderValue = wanderCoeff * wanderValue + (1.0f - wanderCoeff) * wanderTarget;
                out = wanderValue;
                break;
            default: break;
        }

        advance();
        return out;
    }

    // n samples of tick() into out, the shape chosen once: the same values, and the same state after.
    void fill (float* out, int n) noexcept
    {
        fill (out, n, [] (float v) { return v; });
    }

    // As fill, each value passed through map on its way out (an owner's scaling), in the same loop.
    template <typename Map>
    void fill (float* out, int n, Map&& map) noexcept
    {
        // A copy of the owner's scaling: the stores to out cannot reach its captures, so the waveform loop
        // keeps them in registers and vectorises.
        const auto mapOut = map;
        const bool done = withWave ([&] (auto wave) { run (out, n, [mapOut, wave] (float p) { return mapOut (wave (p)); }); });
        if (done)
            return;
        if (shape == Shape::SampleHold)
        {
            // The held value moves at the draws, so each sample's value is taken before its step.
            for (int i = 0; i < n; ++i)
            {
                out[i] = map (heldValue);
                advance();
            }
        }
        else if (shape == Shape::Wander)
        {
            float value = wanderValue;
            if (wanderRun (value, out, n, mapOut))
            {
                wanderValue = value;
                return;
            }
            double p = phase;
            for (int i = 0; i < n; ++i)
                out[i] = mapOut (wanderStep (value, p));
            wanderValue = value;
            phase = p;
        }
        else
        {
            for (int i = 0; i < n; ++i)
                out[i] = map (tick());
        }
    }

    // fill on two oscillators of one shape, their steps interleaved so the two phase recursions overlap.
    template <typename Map>
    static void fill (LFO& a, LFO& b, float* outA, float* outB, int n, Map&& map) noexcept
    {
        const auto mapOut = map; // as in fill above
        const bool done = a.shape == b.shape && a.withWave ([&] (auto wave)
        {
            float phaseA[kRun], phaseB[kRun];
            for (int start = 0; start < n; start += kRun)
            {
                const int length = std::min (kRun, n - start);
                tracePhases (a, b, phaseA, phaseB, length);
                for (int i = 0; i < length; ++i)
                    outA[start + i] = mapOut (wave (phaseA[i]));
                for (int i = 0; i < length; ++i)
                    outB[start + i] = mapOut (wave (phaseB[i]));
            }
        });
        if (done)
            return;
        if (a.shape == Shape::Wander && b.shape == Shape::Wander)
        {
            float valueA = a.wanderValue, valueB = b.wanderValue;
            double stepA, stepB;
            if (steadyStep (a.phase, a.phaseIncrement, n, stepA) && steadyStep (b.phase, b.phaseIncrement, n, stepB))
            {
                // No draw in the run (see wanderRun): the two smoothers' recursions alone, side by side.
                const float coeffA = a.wanderCoeff, pullA = (1.0f - a.wanderCoeff) * a.wanderTarget;
                const float coeffB = b.wanderCoeff, pullB = (1.0f - b.wanderCoeff) * b.wanderTarget;
                for (int i = 0; i < n; ++i)
                {
                    valueA = coeffA * valueA + pullA;
                    valueB = coeffB * valueB + pullB;
                    outA[i] = mapOut (valueA);
                    outB[i] = mapOut (valueB);
                }
                a.wanderValue = valueA;
                b.wanderValue = valueB;
                a.phase += static_cast<double> (n) * stepA;
                b.phase += static_cast<double> (n) * stepB;
                return;
            }
            double p = a.phase, q = b.phase;
            for (int i = 0; i < n; ++i)
            {
                outA[i] = mapOut (a.wanderStep (valueA, p));
                outB[i] = mapOut (b.wanderStep (valueB, q));
            }
            a.wanderValue = valueA;
            b.wanderValue = valueB;
            a.phase = p;
            b.phase = q;
            return;
        }
        a.fill (outA, n, map);
        b.fill (outB, n, map);
    }

    // n samples of tick() whose values the owner does not use: the phase, the random draws and Wander's
    // smoother move on as tick() moves them, without working out the waveform.
    void skip (int n) noexcept
    {
        if (shape == Shape::Wander)
        {
            for (int i = 0; i < n; ++i)
                tick();
            return;
        }
        double s;
        if (steadyStep (phase, phaseIncrement, n, s))
        {
            phase += static_cast<double> (n) * s;
            return;
        }
        double p = phase;
        for (int i = 0; i < n; ++i)
            step (p);
        phase = p;
    }

    // skip (n) on two oscillators, their steps interleaved so the two phase recursions overlap.
    static void skip (LFO& a, LFO& b, int n) noexcept
    {
        if (a.shape == Shape::Wander || b.shape == Shape::Wander)
        {
            a.skip (n);
            b.skip (n);
            return;
        }
        double unused;
        if (steadyStep (a.phase, a.phaseIncrement, n, unused) || steadyStep (b.phase, b.phaseIncrement, n, unused))
        {
            a.skip (n);
            b.skip (n);
            return;
        }
        double p = a.phase, q = b.phase;
        for (int i = 0; i < n; ++i)
        {
            a.step (p);
            b.step (q);
        }
        a.phase = p;
        b.phase = q;
    }

    // One sample's step of the phase and the random draws without the
    // waveform (nor Wander's smoother), for an owner that mutes the output.
    void advance() noexcept
    {
        step (phase);
    }

private:
    // Samples per run of the phase recursion ahead of the waveform.
    static constexpr int kRun = 64;

    // advance() on a phase the caller holds (in a register rather than in the object).
    void step (double& p) noexcept
    {
        const bool startingFromZero = p == 0.0 && phaseIncrement > 0.0;
        p += phaseIncrement;
        if (p >= 1.0)
        {
            p -= 1.0;
            drawRandomValues();
        }
        else if (startingFromZero)
        {
            drawRandomValues();
        }
    }

    // Whether n steps from phase p provably add one fixed step each, and which (see steadyPhaseStep): no sample
    // of such a run wraps or starts from zero, so none draws.
    static bool steadyStep (double p, double increment, int n, double& step) noexcept
    {
        return steadyPhaseStep (p, increment, n, step);
    }

    // The phases (as the waveform takes them) of n samples, stepping as advance() does.
    void tracePhases (float* phaseAt, int n) noexcept
    {
        double s;
        if (steadyStep (phase, phaseIncrement, n, s))
        {
            // No dependence between samples: this vectorises.
            const double first = phase;
            for (int i = 0; i < n; ++i)
                phaseAt[i] = static_cast<float> (first + static_cast<double> (i) * s);
            phase = first + static_cast<double> (n) * s;
            return;
        }
        double p = phase;
        for (int i = 0; i < n; ++i)
        {
            phaseAt[i] = static_cast<float> (p);
            step (p);
        }
        phase = p;
    }

    // tracePhases on two oscillators, their phases as the two lanes of one vector: a sample where neither starts
    // from zero nor wraps is one add for both (what step() makes of it), the others take step() itself.
    static void tracePhases (LFO& a, LFO& b, float* phaseA, float* phaseB, int n) noexcept
    {
        double unused;
        if (steadyStep (a.phase, a.phaseIncrement, n, unused) || steadyStep (b.phase, b.phaseIncrement, n, unused))
        {
            // One of them, at least, in closed form: each on its own.
            a.tracePhases (phaseA, n);
            b.tracePhases (phaseB, n);
            return;
        }
        using Pair = double __attribute__ ((vector_size (16)));
        Pair p { a.phase, b.phase };
        const Pair increment { a.phaseIncrement, b.phaseIncrement };
        for (int i = 0; i < n; ++i)
        {
            phaseA[i] = static_cast<float> (p[0]);
            phaseB[i] = static_cast<float> (p[1]);
            const Pair next = p + increment;
            const auto special = (p == 0.0) | (next >= 1.0);
            if (__builtin_expect ((special[0] | special[1]) != 0, 0))
            {
                double first = p[0], second = p[1];
                a.step (first);
                b.step (second);
                p = Pair { first, second };
            }
            else
            {
                p = next;
            }
        }
        a.phase = p[0];
        b.phase = p[1];
    }

    // Calls fn with the waveform of a shape that depends on the phase alone (as tick() has it); false for the
    // others, which keep a state of their own.
    template <typename Fn>
    bool withWave (Fn&& fn) const
    {
        switch (shape)
        {
            case Shape::Sine:     fn ([] (float p) { return std::sin (p * 6.28318548f); }); return true;
            case Shape::Triangle: fn ([] (float p) { return selectBits (p < 0.5f, 4.0f * p - 1.0f, 3.0f - 4.0f * p); }); return true;
            case Shape::Ramp:     fn ([] (float p) { return 2.0f * p - 1.0f; }); return true;
            case Shape::Square:   fn ([] (float p) { return p < 0.5f ? 1.0f : -1.0f; }); return true;
            case Shape::SampleHold:
            case Shape::Wander:
            default:              return false;
        }
    }

    // n samples of tick() in Wander where the phase provably steps without a draw (see steadyStep): the target
    // holds, so its share of each sample is worked out once, and the loop is the smoother's recursion alone.
    // False, touching nothing, where the phase may draw.
    template <typename Map>
    bool wanderRun (float& value, float* out, int n, const Map& map) noexcept
    {
        double s;
        if (! steadyStep (phase, phaseIncrement, n, s))
            return false;
        const float coeff = wanderCoeff, pull = (1.0f - wanderCoeff) * wanderTarget;
        const auto mapOut = map;
        float v = value;
        for (int i = 0; i < n; ++i)
        {
            v = coeff * v + pull;
            out[i] = mapOut (v);
        }
        value = v;
        phase += static_cast<double> (n) * s;
        return true;
    }

    // tick() in Wander on a smoother value and a phase the caller holds (in registers rather than in the object).
    float wanderStep (float& value, double& p) noexcept
    {
        value = wanderCoeff * value + (1.0f - wanderCoeff) * wanderTarget;
        step (p);
        return value;
    }

    // The phases of a run first, in a loop of the recursion alone, then the waveform of each, in a loop
    // without a dependence between samples (it vectorises where the waveform does).
    template <typename Wave>
    void run (float* out, int n, const Wave wave) noexcept
    {
        float phaseAt[kRun];
        for (int start = 0; start < n; start += kRun)
        {
            const int length = std::min (kRun, n - start);
            tracePhases (phaseAt, length);
            for (int i = 0; i < length; ++i)
                out[start + i] = wave (phaseAt[i]);
        }
    }

    static juce::uint32 xorshift (juce::uint32 x) noexcept
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    }

    static float toBipolar (juce::uint32 x) noexcept
    {
        return static_cast<float> (x & 0xFFFFFFu) * 1.1920929e-07f - 1.0f;
    }

    void drawRandomValues() noexcept
    {
        auto x = xorshift (rngState);
        heldValue = toBipolar (x);
        x = xorshift (x);
        rngState = x;
        wanderTarget = toBipolar (x);
    }
};

} // namespace cvn::dsp
