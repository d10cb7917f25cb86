// Every host control the block routine uses, read once at the start of each
// slice into one plain snapshot: all stages of the slice decide with the same
// values, whatever the host or the editor changes while the slice runs.
#pragma once

#include "engine/DispSection.h"
#include "engine/FilterStages.h"
#include "engine/ShiftSection.h"

namespace trob
{
struct BlockControls
{
    bool bypassed = false;     // "bypass"
    float inGainDb = 0.0f;     // "in_gain"
    float outGainDb = 0.0f;    // "out_gain"
    FilterStageSettings inStage, outStage, dryStage; // "in_…", "out_…", "dry_…"
    bool transientShaperOn = true; // "ts_on"

    float wide = 0.0f;   // "wd_wide", 0..127
    float fuzz = 0.0f;   // "buzz", 0..127
    float trob = 127.0f; // "trob", 0..127
    bool fuzzToneOn = false;      // "fuzz_tone_on"
    float fuzzToneFreq = 4000.0f; // "fuzz_tone_freq"
    float fuzzToneWidth = 1.0f;   // "fuzz_tone_width"
    DispControls disp;
    ShiftControls shift;

    float dryWet = 0.0f;    // "dry_wet", the TROB rack's own mix
    float mix = 100.0f;     // "mix", percent wet
    float dryGainDb = 0.0f; // "dry_gain"
    int solo = 0;           // the editor's listening choice: 0 the mix, 1 dry path only, 2 wet path only
    float tight = 0.0f;     // "tight", percent
    bool tightOn = true;    // "tight_on"
    bool softClip = true;   // "softClip"

    // The decisions more than one stage takes from these values.
    bool dynamicsWanted() const noexcept { return trob > 0.5f; } // the engine dynamics and the outer EQ
    bool tightWanted() const noexcept { return tight > 0.5f && tightOn; }
};
} // namespace trob
