// Linear on/off crossfade around a switchable stage, with an optional delay
// of the dry copy so that a stage with latency keeps it while switched off.
#include "engine/GateFade.h"

#include "dsp/BufferSlices.h"

#include <algorithm>

namespace trob
{

// The buffers release their storage with the gate (delay line first, then the dry copy).
GateFade::~GateFade() = default;

void GateFade::prepare (double sampleRate, int blockSize, int numChannels, int newDelaySamples, float fadeMs)
{
    const int channels = std::max (1, numChannels);
    const int length = std::max (1, blockSize);

    scratch.setSize (channels, length, false, true, true);
    scratch.clear();

    delaySamples = std::max (0, newDelaySamples);
    delayLine.prepare (channels, delaySamples, length);

    const auto fadeSamples = static_cast<float> (sampleRate * (static_cast<double> (fadeMs) * 0.001));
    step = 1.0f / std::max (1.0f, fadeSamples);

    gain = 0.0f;
    target = 0.0f;
    fading = false;
    first = true;
}

void GateFade::reset() noexcept
{
    scratch.clear();
    delayLine.clear();
    gain = 0.0f;
    target = 0.0f;
    fading = false;
    first = true;
}

bool GateFade::begin (juce::AudioBuffer<float>& buffer, bool wantOn)
{
    const int numSamples = buffer.getNumSamples();

    target = wantOn ? 1.0f : 0.0f;
    if (first)
    {
        gain = target;
        first = false;
    }

    // The dry copy is sized for the prepared block. A longer block (which the owner
    // should have sliced) finishes any fade at once instead of allocating here.
    const bool oversized = numSamples > scratch.getNumSamples();
    const int numChannels = std::min (scratch.getNumChannels(), buffer.getNumChannels());

    fading = (gain != target);
    if (fading && oversized)
    {
        gain = target;
        fading = false;
    }

    const bool run = wantOn || gain > 0.0f;
    if (run)
    {
        justEnabled = ! running;
        running = true;
    }
    else
    {
        running = false;
        justEnabled = false;
    }

    if (delaySamples <= 0)
    {
        if (! run)
        {
            fading = false;
            return false;
        }

        if (fading && numChannels >= 1 && numSamples >= 1)
            for (int ch = 0; ch < numChannels; ++ch)
                scratch.copyFrom (ch, 0, buffer, ch, 0, numSamples);

        return true;
    }

    if (numChannels < 1 || numSamples < 1 || delayLine.isEmpty())
    {
        delayLine.skip (numSamples);
        if (! run)
            fading = false;
        return run;
    }

    if (! oversized)
    {
        // A stage that runs without a fade blends nothing in: its line only moves on, and no dry copy is read.
        runDelay (buffer, numChannels, numSamples, run && ! fading ? DelayOutput::none : DelayOutput::scratch);
        if (run)
            return true;

        // The stage's place carries the delayed input, so the latency does not change with the switch.
        for (int ch = 0; ch < numChannels; ++ch)
            buffer.copyFrom (ch, 0, scratch, ch, 0, numSamples);
        fading = false;
        return false;
    }

    // Oversized block: no fade is running (see above); keep the delay line continuous.
    runDelay (buffer, numChannels, numSamples, run ? DelayOutput::none : DelayOutput::inPlace);
    return run;
}

// Writes the block into the delay line and reads it back delayed by delaySamples: into
// scratch, or, for an oversized block, in place when the stage is off (and not at all
// when it runs, since no fade needs the dry copy then). An oversized block goes through
// the ring in pieces of the block it was prepared for.
void GateFade::runDelay (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, DelayOutput output)
{
    if (output == DelayOutput::scratch)
    {
        delayLine.write (buffer, numChannels, numSamples);
        delayLine.readInto (scratch, numChannels, numSamples);
        return;
    }

    cvn::dsp::forEachSlice (buffer, numChannels, delayLine.getBlockCapacity(),
                            [&] (juce::AudioBuffer<float>& piece)
                            {
                                delayLine.write (piece, numChannels, piece.getNumSamples());
                                if (output == DelayOutput::inPlace)
                                    delayLine.readInto (piece, numChannels, piece.getNumSamples());
                            });
}

void GateFade::crossfade (juce::AudioBuffer<float>& buffer)
{
    if (! fading)
        return;

    const int numSamples = std::min (buffer.getNumSamples(), scratch.getNumSamples());
    const int numChannels = std::min (scratch.getNumChannels(), buffer.getNumChannels());
    jassert (numSamples == buffer.getNumSamples());

    const float start = gain;
    float g = start;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float* dry = scratch.getReadPointer (ch);
        float* wet = buffer.getWritePointer (ch);
        g = start;

        if (target > start)
        {
            for (int i = 0; i < numSamples; ++i)
            {
                g = std::min (g + step, target);
                wet[i] = dry[i] + (wet[i] - dry[i]) * g;
            }
        }
        else
        {
            for (int i = 0; i < numSamples; ++i)
            {
                g = std::max (g - step, target);
                wet[i] = dry[i] + (wet[i] - dry[i]) * g;
            }
        }
    }

    if (numChannels == 0)
    {
        const auto travel = step * static_cast<float> (numSamples);
        g = target > start ? std::min (start + travel, target) : std::max (start - travel, target);
    }

    gain = g;
}

} // namespace trob
