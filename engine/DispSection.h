// The DISP step of the block routine: reads the DISP controls, asks the stage's
// gate whether to run, resets the disperser chain when the gate reopens, runs it
// and crossfades while the gate fades.
#pragma once

#include "chains/DisperserChain.h"
#include "engine/GateFade.h"

#include <atomic>

namespace trob
{
// The DISP gate's fade time.
inline constexpr float kDispGateFadeMs = 60.0f;

struct DispControls
{
    float disp = 127.0f;     // "disp", 0..127
    float freqHz = 1500.0f;  // "disp_freq"
    bool on = true;          // "disp_on"

    // One read of each raw value; a missing handle gives the value above.
    static DispControls read (const std::atomic<float>* disp, const std::atomic<float>* freq,
                              const std::atomic<float>* on) noexcept;

    // The stage runs while DISP is above 0.5 and the switch is on.
    bool wantsStage() const noexcept { return disp > 0.5f && on; }
};

// Runs the DISP stage on the block in place; returns whether it ran. The gate is
// the processor's (prepared with kDispGateFadeMs and no delay). Blocks longer
// than the gate's or the chain's capacity go through in slices.
bool runDispSection (juce::AudioBuffer<float>& buffer, trobdouble::DisperserChain& chain, GateFade& gate,
                     const DispControls& controls) noexcept;
} // namespace trob
