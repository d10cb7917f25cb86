// The DISP step: gate, reset on reopening, the chain's controls and its run.
#include "engine/DispSection.h"

#include "dsp/BufferSlices.h"
#include "dsp/Processor.h"

#include <algorithm>

namespace trob
{
namespace
{
bool runSlice (juce::AudioBuffer<float>& buffer, trobdouble::DisperserChain& chain, GateFade& gate,
               const DispControls& controls) noexcept
{
    return gate.run (
        buffer, controls.wantsStage(), [&] { chain.reset(); },
        [&]
        {
            chain.applyControls (controls.disp, controls.freqHz);
            chain.process (buffer);
        });
}
} // namespace

DispControls DispControls::read (const std::atomic<float>* disp, const std::atomic<float>* freq,
                                 const std::atomic<float>* on) noexcept
{
    const DispControls fallback;
    return { cvn::dsp::readParam (disp, fallback.disp), cvn::dsp::readParam (freq, fallback.freqHz),
             cvn::dsp::readSwitch (on, true) };
}

bool runDispSection (juce::AudioBuffer<float>& buffer, trobdouble::DisperserChain& chain, GateFade& gate,
                     const DispControls& controls) noexcept
{
    // The gate's dry copy holds one prepared block, so a longer one fades slice by slice.
    const int sliceLength = std::max (1, std::min (gate.getCapacity(), chain.getCapacity()));
    bool ran = false;
    cvn::dsp::forEachSlice (buffer, buffer.getNumChannels(), sliceLength, [&] (juce::AudioBuffer<float>& slice)
                            { ran = runSlice (slice, chain, gate, controls) || ran; });
    return ran;
}
} // namespace trob
