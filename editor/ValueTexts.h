// The value texts the editor hands to knobs in place of their own: decibels
// for IN and OUT, percent for SPEED, and the SHIFT text with its parser,
// which read as a frequency or as a tempo division by the sync switch.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace trob
{
juce::String formatDecibels (double v);  // "-6.0 dB"
juce::String formatPercent (double v);   // "45.3 %", "100 %"

// SHIFT runs 0..127 with 64 as no shift; 64 +- 63 are the ends of the scale.
juce::String formatShift (double v, bool syncMode);
double parseShift (const juce::String& text, bool syncMode);

// The two SHIFT values just outside the OFF zone, as the parameter stores them.
inline constexpr float kShiftJustAbove = 64.0315f;
inline constexpr float kShiftJustBelow = 63.9685f;
bool isShiftOff (float v);

// Sync mode: "shift_sync" exists and its raw value is above 0.5.
bool isShiftSynced (const juce::AudioProcessorValueTreeState& state);
} // namespace trob
