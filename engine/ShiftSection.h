// The SHIFT step of the block routine: the frequency shifter driven from the
// SHIFT controls, free (a linear rate of up to 1000 Hz) or synced to the host
// tempo with its oscillator locked to the host position, behind a 10 ms gate.
#pragma once

#include "dsp/FreqShift.h"
#include "engine/GateFade.h"
#include "engine/ShiftDivisions.h"

#include <atomic>

namespace trob
{
// The SHIFT gate's fade time.
inline constexpr float kShiftGateFadeMs = 10.0f;

struct ShiftControls
{
    float shift = 64.0f;         // "shift", 0..127, 64 = no shift
    float crossoverHz = 250.0f;  // "shift_freq"
    bool on = true;              // "shift_on"
    bool sync = false;           // "shift_sync"

    // One read of each raw value; a missing handle gives the value above.
    static ShiftControls read (const std::atomic<float>* shift, const std::atomic<float>* crossover,
                               const std::atomic<float>* on, const std::atomic<float>* sync) noexcept;
};

// What the host says about time this block.
struct HostTempo
{
    double bpm = 120.0;
    bool hasPlayingPpq = false; // a quarter-note position, given only while the host plays
    double ppq = 0.0;

    // Asks the play head once; without one, or without a position, 120 BPM and no position.
    static HostTempo query (juce::AudioPlayHead* playHead);

    // The same tempo with the position moved on by a number of samples at the tempo, as the
    // host's own position moves on (engine/HostPosition.h).
    HostTempo advancedBy (int numSamples, double sampleRate) const noexcept;
};

// Everything the stage decides for one block.
struct ShiftBlockSettings
{
    bool wantOn = false;
    float shiftOverride = 64.5f; // kept outside the shifter's own no-shift band
    float shiftHz = 0.0f;        // signed
    bool applyPhase = false;
    double phase = 0.0;          // radians
    int divisionIndex = 0;       // sync mode only
};

ShiftBlockSettings shiftSettingsFor (const ShiftControls& controls, const HostTempo& tempo) noexcept;

// Runs the SHIFT stage on the block in place; returns whether it ran. The gate is
// the processor's (prepared with kShiftGateFadeMs and no delay); the shifter is
// bound to nothing. Blocks longer than the gate's capacity go through in slices.
bool runShiftSection (juce::AudioBuffer<float>& buffer, cvn::dsp::FreqShift& shifter, GateFade& gate,
                      const ShiftControls& controls, const HostTempo& tempo) noexcept;

// As above; the play head is asked for tempo and position only in sync mode.
bool runShiftSection (juce::AudioBuffer<float>& buffer, cvn::dsp::FreqShift& shifter, GateFade& gate,
                      const ShiftControls& controls, juce::AudioPlayHead* playHead) noexcept;
} // namespace trob
