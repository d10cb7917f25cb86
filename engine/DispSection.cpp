// The DISP step: gate, reset on reopening, the chain's controls and its run.
#include "engine/DispSection.h"

#include <algorithm>

namespace trob
{
namespace
{
float load (const std::atomic<float>* handle, float fallback) noexcept
{
    return handle != nullptr ? handle->load (std::memory_order_relaxed) : fallback;
}

bool runSlice (juce::AudioBuffer<float>& buffer, trobdouble::DisperserChain& chain, GateFade& gate,
               const DispControls& controls) noexcept
{
    if (! gate.begin (buffer, controls.wantsStage()))
        return false;

    // Nothing rings on from before the stage was last switched off.
    if (gate.justEnabled)
        chain.reset();

    chain.applyControls (controls.disp, controls.freqHz);
    chain.process (buffer);

    if (gate.fading)
        gate.crossfade (buffer);
    return true;
}
} // namespace

DispControls DispControls::read (const std::atomic<float>* disp, const std::atomic<float>* freq,
                                 const std::atomic<float>* on) noexcept
{
    const DispControls fallback;
    return { load (disp, fallback.disp), load (freq, fallback.freqHz), load (on, 1.0f) > 0.5f };
}

bool runDispSection (juce::AudioBuffer<float>& buffer, trobdouble::DisperserChain& chain, GateFade& gate,
                     const DispControls& controls) noexcept
{
    const int numSamples = buffer.getNumSamples();
    const int sliceLength = std::max (1, std::min (gate.getCapacity(), chain.getCapacity()));
    if (numSamples <= sliceLength)
        return runSlice (buffer, chain, gate, controls);

    // The gate's dry copy holds one prepared block, so a longer one fades slice by slice.
    bool ran = false;
    for (int start = 0; start < numSamples; start += sliceLength)
    {
        juce::AudioBuffer<float> slice (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start,
                                        std::min (sliceLength, numSamples - start));
        ran = runSlice (slice, chain, gate, controls) || ran;
    }
    return ran;
}
} // namespace trob
