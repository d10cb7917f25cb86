// The string IDs of the host-visible parameters, written once for every folder
// that addresses them. They are permanent: hosts derive parameter numbers from
// them, and projects, presets and saved states address parameters by them.
#pragma once

namespace trob::ids
{
// The global parameters, in the host's order.
inline constexpr const char* wdWide = "wd_wide";
inline constexpr const char* buzz = "buzz";
inline constexpr const char* disp = "disp";
inline constexpr const char* dispFreq = "disp_freq";
// PresetManager leaves this one out when it decides whether a preset is modified, though presets
// still store and set it. Loading "Tectonic Thump" sets it to 127; turning it down to 60
// afterwards does not mark the preset as changed.
inline constexpr const char* trob = "trob";
inline constexpr const char* dryWet = "dry_wet";
// Neutral is 64, not 0: the factory presets go to either side of it, with 67.7 in "Plasma Cannon"
// and 61.4 in "Kaboom Casserole".
inline constexpr const char* shift = "shift";
inline constexpr const char* shiftFreq = "shift_freq";
// The capital C is part of the ID. Presets are matched on the exact text, so respelling it as
// "soft_clip" to suit its neighbours would leave the value in saved files unread.
inline constexpr const char* softClip = "softClip";
inline constexpr const char* tsAmount = "ts_amount";
inline constexpr const char* tsSpeed = "ts_speed";
inline constexpr const char* inGain = "in_gain";
inline constexpr const char* outGain = "out_gain";
inline constexpr const char* mix = "mix";
inline constexpr const char* dryGain = "dry_gain";
inline constexpr const char* tight = "tight";
inline constexpr const char* tightOn = "tight_on";
inline constexpr const char* bypass = "bypass";
inline constexpr const char* shiftSync = "shift_sync";
inline constexpr const char* fuzzToneOn = "fuzz_tone_on";
inline constexpr const char* fuzzToneFreq = "fuzz_tone_freq";
inline constexpr const char* fuzzToneWidth = "fuzz_tone_width";
// Kept apart from disp, and likewise shiftOn and tsOn from their namesakes, because the list
// follows the host's order; regrouping by topic would break that.
inline constexpr const char* dispOn = "disp_on";
inline constexpr const char* shiftOn = "shift_on";
inline constexpr const char* tsOn = "ts_on";

// The input, output and dry-path filter stages share one pattern: a stage's
// IDs are its prefix followed by one suffix per control.
namespace stage
{
// A prefix carries no underscore because the suffix brings it: "in" + "_hp" gives "in_hp", the
// same text as inHp below.
inline constexpr const char* in = "in";
inline constexpr const char* out = "out";
inline constexpr const char* dry = "dry";

inline constexpr const char* hp = "_hp";
inline constexpr const char* lp = "_lp";
// Begins with the whole of hp, as hpRes and hpShelf do, so stage IDs have to be compared whole: a
// test for text starting with "in_hp" would also take in_hp_slope, in_hp_res and in_hp_shelf.
inline constexpr const char* hpSlope = "_hp_slope";
inline constexpr const char* lpSlope = "_lp_slope";
inline constexpr const char* eq1Freq = "_eq1_freq";
inline constexpr const char* eq1Gain = "_eq1_gain";
inline constexpr const char* eq1Q = "_eq1_q";
inline constexpr const char* eq2Freq = "_eq2_freq";
inline constexpr const char* eq2Gain = "_eq2_gain";
inline constexpr const char* eq2Q = "_eq2_q";
inline constexpr const char* eqOn = "_eq_on";
inline constexpr const char* hpRes = "_hp_res";
inline constexpr const char* lpRes = "_lp_res";
inline constexpr const char* hpShelf = "_hp_shelf";
inline constexpr const char* lpShelf = "_lp_shelf";
} // namespace stage

// The stage IDs whole, for tables and lists that name them one by one.
inline constexpr const char* inHp = "in_hp";
inline constexpr const char* inLp = "in_lp";
inline constexpr const char* inHpSlope = "in_hp_slope";
inline constexpr const char* inLpSlope = "in_lp_slope";
inline constexpr const char* inEq1Freq = "in_eq1_freq";
inline constexpr const char* inEq1Gain = "in_eq1_gain";
inline constexpr const char* inEq1Q = "in_eq1_q";
inline constexpr const char* inEq2Freq = "in_eq2_freq";
inline constexpr const char* inEq2Gain = "in_eq2_gain";
inline constexpr const char* inEq2Q = "in_eq2_q";
inline constexpr const char* inEqOn = "in_eq_on";
inline constexpr const char* inHpRes = "in_hp_res";
inline constexpr const char* inLpRes = "in_lp_res";
inline constexpr const char* inHpShelf = "in_hp_shelf";
inline constexpr const char* inLpShelf = "in_lp_shelf";

// The same fifteen suffixes in the same order as the input stage. Each text must equal prefix plus
// suffix exactly, as "out" + "_eq1_freq" equals "out_eq1_freq", or the two ways of naming a
// control would address different parameters. A new control therefore needs one suffix and three
// whole IDs.
inline constexpr const char* outHp = "out_hp";
inline constexpr const char* outLp = "out_lp";
inline constexpr const char* outHpSlope = "out_hp_slope";
inline constexpr const char* outLpSlope = "out_lp_slope";
inline constexpr const char* outEq1Freq = "out_eq1_freq";
inline constexpr const char* outEq1Gain = "out_eq1_gain";
inline constexpr const char* outEq1Q = "out_eq1_q";
inline constexpr const char* outEq2Freq = "out_eq2_freq";
inline constexpr const char* outEq2Gain = "out_eq2_gain";
inline constexpr const char* outEq2Q = "out_eq2_q";
inline constexpr const char* outEqOn = "out_eq_on";
inline constexpr const char* outHpRes = "out_hp_res";
inline constexpr const char* outLpRes = "out_lp_res";
inline constexpr const char* outHpShelf = "out_hp_shelf";
inline constexpr const char* outLpShelf = "out_lp_shelf";

// dry_wet and dry_gain share this stage's prefix but are global parameters, so picking IDs by
// "dry_" alone would give seventeen instead of the stage's fifteen.
inline constexpr const char* dryHp = "dry_hp";
inline constexpr const char* dryLp = "dry_lp";
inline constexpr const char* dryHpSlope = "dry_hp_slope";
inline constexpr const char* dryLpSlope = "dry_lp_slope";
inline constexpr const char* dryEq1Freq = "dry_eq1_freq";
inline constexpr const char* dryEq1Gain = "dry_eq1_gain";
inline constexpr const char* dryEq1Q = "dry_eq1_q";
inline constexpr const char* dryEq2Freq = "dry_eq2_freq";
inline constexpr const char* dryEq2Gain = "dry_eq2_gain";
inline constexpr const char* dryEq2Q = "dry_eq2_q";
inline constexpr const char* dryEqOn = "dry_eq_on";
inline constexpr const char* dryHpRes = "dry_hp_res";
inline constexpr const char* dryLpRes = "dry_lp_res";
inline constexpr const char* dryHpShelf = "dry_hp_shelf";
inline constexpr const char* dryLpShelf = "dry_lp_shelf";
} // namespace trob::ids
