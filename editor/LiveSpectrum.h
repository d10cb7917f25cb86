// The live spectrum behind the EQ curve: the tick asks the processor's tap for
// the point the curve shows, reads its newest 4096 samples without a lock and
// reduces them to the curve's 192 display levels (Hann window, log-spaced
// points 20 Hz to 20 kHz, +4.5 dB an octave around 1 kHz, rise and decay
// ballistics). Message thread only.
#pragma once

#include "controls/EqCurve.h"

namespace trob::spectrum
{
constexpr int kFrameSamples = EqCurve::kFftSize;   // 4096 samples a frame
constexpr float kRiseSeconds = 0.05f;              // time constant of a rising level
constexpr float kDecayDbPerSecond = 42.0f;
constexpr float kCeilingDb = 6.0f;
constexpr float kRepaintStepDb = 0.25f;            // smaller moves are not redrawn

// Rebuilds the curve's display table when the rate (48000 when not above 0)
// differs from the one it was built for.
void prepareTable (EqCurve& curve, double sampleRate);

// The dry view's level in the mix, in dB: the dry path's share of MIX, the
// loudness match of the four macros and DRY's own gain.
float dryViewOffsetDb (const EqCurve& curve);

// Takes one frame of kFrameSamples samples (oldest first; it may be the
// curve's own fftData) into the display; true when a level moved by more than
// kRepaintStepDb. The table must have been prepared.
bool analyseFrame (EqCurve& curve, const float* samples, float dt);

// No frame this tick: the display decays toward the floor; true when a level
// moved by more than kRepaintStepDb.
bool decayDisplay (EqCurve& curve, float dt);

// The tick's spectrum step: wanted while the advanced section is open or
// animating and the plug-in is not bypassed. Requests the tap's source,
// analyses the newest frame (a frame torn by the writer is dropped) and
// repaints the curve when its display changed. Nothing without a tap.
void step (EqCurve& curve, float dt, bool wanted);
} // namespace trob::spectrum
