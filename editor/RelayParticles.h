// The relay effect around the drive knob: electric charges that stream toward
// the knob (or away from it while WIDE is up) and short lightning arcs, held in
// the editor's ParticleOverlay, stepped by the editor's tick and drawn behind
// the knob body by the face painting. Message thread only.
#pragma once

#include "editor/Glow.h"
#include "look/ColorScheme.h"
#include "controls/ParticleOverlay.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace trob::relay
{
constexpr float kChargeFloorRadius = 50.0f; // inward charges die inside this, outward ones start here
constexpr float kArcLifeSeconds = 0.15f;
constexpr float kMinHeat = 0.05f;            // below this heat nothing lives
constexpr float kArcHeat = 0.3f;             // arcs only above this heat

// One tick of the effect: spawns, moves and ages the overlay's particles by dt
// seconds at the given heat (0..1); while not live (effects off or bypassed)
// both lists are emptied and the intensity is 0.
void step (ParticleOverlay& overlay, float dt, float heat, bool live);

// Draws the charges and arcs with their glows in the scheme's colours; the
// context is in design units. Nothing below an intensity of kMinHeat. The
// glows' working pictures come from scratch (kept by the caller between
// paints), or are made for this paint alone.
void paintRelayBehindKnob (juce::Graphics& g, const ParticleOverlay& overlay, const cvn::ColorScheme& s, BloomScratch& scratch);
void paintRelayBehindKnob (juce::Graphics& g, const ParticleOverlay& overlay, const cvn::ColorScheme& s);
} // namespace trob::relay
