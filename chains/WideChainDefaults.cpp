// The WIDE chain's designed settings: record types and writers for its
// utilities, shifters and flangers, the constant tables of all 21 instances
// and the writer that puts them into the chain parameter tree.
#include "chains/WideChain.h"

namespace trobdouble
{
namespace wide
{
using UtilityParams = UtilitySettings;

// Filled by position in the tables below, so the order of the fields is part of the data:
// kShifter0 sets coarse 0, spread 10.799992, window 2.305464 and dryWet 1. All four are floats, so
// swapping two fields would still compile and quietly change every voice.
struct ShifterParams
{
    float coarse, spread, window;
    float dryWet; // fraction
};

// Also filled by position, and in another order than applyPhaserFlanger writes. The fields amount,
// spread, feedback, warmth and dryWet are fractions that pass through percent; the times, the
// rate, the phase and the centre frequency are written as they stand.
struct PhaserFlangerParams
{
    juce::int32 mode;
    float amount, modFreq, modPhaseDeg;
    juce::int32 notches;
    float flangerTime, doublerTime, centerFreq, spread, feedback;
    bool invertWet;
    float warmth, dryWet;
};
} // namespace wide

namespace
{
using chainwrite::percent;
using chainwrite::write;
using Tree = juce::AudioProcessorValueTreeState;

//==============================================================================
// Writers.

void applyUtility (Tree& tree, const juce::String& p, const wide::UtilityParams& u)
{
    // The last two arguments are the same for all eight utilities, so whatever differs between
    // instances has to come from the record.
    writeUtility (tree, p, u, -100.0f, true); // "Stereo" on every run
}

// The parameter name is appended straight to p, so the prefix must bring its own trailing
// underscore: "wd_sh0_" and "coarse" give "wd_sh0_coarse". Only dryWet is converted from a
// fraction.
void applyShifter (Tree& tree, const juce::String& p, const wide::ShifterParams& s)
{
    write (tree, p + "coarse", s.coarse);
    write (tree, p + "spread", s.spread);
    write (tree, p + "window", s.window);
    write (tree, p + "dryWet", percent (s.dryWet));
}

void applyPhaserFlanger (Tree& tree, const juce::String& p, const wide::PhaserFlangerParams& f)
{
    // Keeps a record from selecting a mode outside 0 to 2; both tables hold 1, which passes
    // unchanged.
    write (tree, p + "mode", juce::jlimit<juce::int32> (0, 2, f.mode));
    write (tree, p + "amount", percent (f.amount));
    write (tree, p + "modFreq", f.modFreq);
    write (tree, p + "modPhaseDeg", f.modPhaseDeg);
    write (tree, p + "centerFreq", f.centerFreq);
    write (tree, p + "spread", percent (f.spread));
    write (tree, p + "notches", f.notches);
    write (tree, p + "flangerTime", f.flangerTime);
    write (tree, p + "doublerTime", f.doublerTime);
    write (tree, p + "feedback", percent (f.feedback));
    write (tree, p + "warmth", percent (f.warmth));
    write (tree, p + "dryWet", percent (f.dryWet));
    write (tree, p + "invertWet", f.invertWet);
}

//==============================================================================
// Tables. The wide records number the low cuts the other way round: 0 is "LC 48", 1 "LC 12".

constexpr float kQ = 0.707107f;
// The position is the stored number: LowShelf is 2, Peak 3, Notch 4, HighShelf 5, HC12 6 and HC48
// 7. A name inserted in the middle would renumber those after it and so change the bands below
// without a compile error.
enum BandType : juce::int32 { LC48 = 0, LC12, LowShelf, Peak, Notch, HighShelf, HC12, HC48 };

// Bands 5 to 7 are the same unused peaks in every instance.
constexpr Eq8Band kBand5 { false, Peak, 100.0f, 0.0f, kQ };
constexpr Eq8Band kBand6 { false, Peak, 10000.0f, 0.0f, kQ };
constexpr Eq8Band kBand7 { false, Peak, 5000.0f, 0.0f, kQ };
// Shared by kEq80 and kEq83; the other three EQs switch on a high cut of their own in this place.
constexpr Eq8Band kBand8Off { false, HC12, 18000.0f, 0.0f, kQ };

// The low cut is off and the peaks at 200 and 1000 Hz have zero gain, so only the high shelf near
// 7260 Hz shapes the dry branch.
const wide::Eq8Params kEq80 { { { { false, LC12, 121.1374f, 0.0f, 0.784609f },
                                 { true, Peak, 200.0f, 0.0f, kQ },
                                 { true, Peak, 999.9998f, 0.0f, kQ },
                                 { true, HighShelf, 7260.485f, 2.381f, 1.341641f },
                                 kBand5, kBand6, kBand7, kBand8Off } },
                              0, 0.0f, 1.0f, true };

// With both cuts on, the shifter branch is held between about 124 and 5503 Hz, the lowest upper
// limit of the four wet EQs.
const wide::Eq8Params kEq81 { { { { true, LC48, 123.7477f, 0.0f, 0.606488f },
                                 { true, Peak, 146.7599f, -8.5537f, 1.28747f },
                                 { true, Peak, 3592.7388f, -7.0661f, 1.28747f },
                                 { true, HighShelf, 16674.713f, -0.3719f, kQ },
                                 kBand5, kBand6, kBand7,
                                 { true, HC12, 5503.025f, 0.0f, 0.268342f } } },
                              0, 0.0f, 1.0f, true };

const wide::Eq8Params kEq82 { { { { true, LC48, 121.1374f, 0.0f, 0.378266f },
                                 { true, Peak, 156.4529f, -4.3388f, 2.389033f },
                                 { true, Peak, 3996.8652f, -9.0496f, kQ },
                                 { true, HighShelf, 18478.258f, -0.3297f, kQ },
                                 kBand5, kBand6, kBand7,
                                 { true, HC12, 16322.987f, 0.0f, 0.104385f } } },
                              0, 0.0f, 1.0f, true };

// The delay branch has no high cut, and its shelf near 5993 Hz raises the top by 4.0909, where the
// other wet EQs lower theirs slightly.
const wide::Eq8Params kEq83 { { { { true, LC48, 149.9223f, 0.0f, 0.660844f },
                                 { true, Peak, 200.0f, 0.0f, kQ },
                                 { true, Peak, 3996.8652f, -2.1074f, kQ },
                                 { true, HighShelf, 5992.8945f, 4.0909f, kQ },
                                 kBand5, kBand6, kBand7, kBand8Off } },
                              0, 0.0f, 1.0f, true };

const wide::Eq8Params kEq84 { { { { true, LC48, 137.6674f, 0.0f, 0.182365f },
                                 { true, Peak, 200.0f, 0.0f, kQ },
                                 { true, Peak, 3094.6685f, -10.0413f, kQ },
                                 { true, HighShelf, 18478.258f, -0.3297f, kQ },
                                 kBand5, kBand6, kBand7,
                                 { true, HC12, 19358.42f, 0.0f, 0.1f } } },
                              0, 0.0f, 1.0f, true };

// The voices differ only in spread and window, and the two run against each other: the widest
// spread, 12, has the smallest window, 2.0, and the narrowest, about 9.11, the largest, about
// 2.70.
const wide::ShifterParams kShifter0 { 0.0f, 10.799992f, 2.305464f, 1.0f };
const wide::ShifterParams kShifter1 { 0.0f, 10.000002f, 2.448242f, 1.0f };
const wide::ShifterParams kShifter2 { 0.0f, 9.111118f, 2.699659f, 1.0f };
const wide::ShifterParams kShifter3 { 0.0f, 12.0f, 2.0f, 1.0f };

// Unity utility: full width, no switches, 0 dB.
constexpr wide::UtilityParams kUnityUtility { 1.0f, false, false, 120.0f, 1.0f, false, false, false, false, 0.0f };

// Numbered in the order applyPresetDefaults uses them, from the shifter branch (0) to the last
// trailing utility (7). Each instance has its own name, so one can be changed without moving the
// others.
const wide::UtilityParams kUtility0 = kUnityUtility;
const wide::UtilityParams kUtility1 = kUnityUtility;
const wide::UtilityParams kUtility2 = kUnityUtility;
// The delay branch reaches the mix with its left channel inverted.
const wide::UtilityParams kUtility3 { 1.0f, false, false, 120.0f, 1.0f, true, false, false, false, 0.0f };
const wide::UtilityParams kUtility4 = kUnityUtility;
const wide::UtilityParams kUtility5 = kUnityUtility;
// Gain and width here are only starting values: WideChain::processBlock writes both parameters of
// this utility from the WIDE settings.
const wide::UtilityParams kUtility6 { 1.0f, false, false, 120.0f, 0.891251f, false, false, false, false, 0.0f }; // -1 dB
const wide::UtilityParams kUtility7 { 1.2f, false, false, 120.0f, 1.0f, false, false, false, false, 0.0f };

// Two flangers differing in depth, rate and time; the second inverts its wet signal.
const wide::PhaserFlangerParams kPhaserFlanger0 { 1, 0.055556f, 1.143721f, 0.0f, 4, 4.506769f, 80.0f, 899.99976f,
                                                  0.45f, 0.0f, false, 0.0f, 1.0f };
const wide::PhaserFlangerParams kPhaserFlanger1 { 1, 0.079365f, 2.068283f, 0.0f, 4, 4.751991f, 80.0f, 899.99976f,
                                                  0.45f, 0.0f, true, 0.0f, 1.0f };

// There is a single chorus, so its values are written directly instead of through a record. They
// are in the parameters' own units, which is why dryWet is 100 here and 1.0 in the shifter and
// flanger tables.
void applyEnsembleChorus (Tree& tree, const juce::String& p)
{
    write (tree, p + "mode", juce::int32 { 1 }); // "Ensemble"
    write (tree, p + "rate", 0.833096f);
    write (tree, p + "amount", 66.6667f);
    write (tree, p + "hpEnable", true);
    write (tree, p + "hpFreq", 187.8048f);
    write (tree, p + "output", 6.0206003f);
    write (tree, p + "warmth", 0.0f);
    write (tree, p + "dryWet", 100.0f);
    write (tree, p + "width", 100.0f);
    write (tree, p + "feedback", 0.0f);
    write (tree, p + "fbInvert", false);
    write (tree, p + "delayAuto", false);
    write (tree, p + "delayMs", 0.0f); // the range's bottom, 1 ms
    write (tree, p + "tapCount", juce::int32 { 0 }); // "1 Tap"
}

// The link is off so that the two sides can hold different times, 15 left and 20 right. The output
// is fully wet because the dry signal reaches the mix through its own branch.
void applyDelay (Tree& tree, const juce::String& p)
{
    write (tree, p + "stereoLink", false);
    write (tree, p + "timeL", 15.0f);
    write (tree, p + "timeR", 20.0f);
    write (tree, p + "feedback", 0.0f);
    write (tree, p + "pingPong", false);
    write (tree, p + "filterOn", false);
    write (tree, p + "filterFreq", 1000.0f);
    write (tree, p + "filterWidth", 9.0f);
    write (tree, p + "smoothing", juce::int32 { 0 }); // "Repitch"
    write (tree, p + "dryWet", 100.0f);
}
} // namespace

// Each prefix must match the one its module is bound to, as listed beside the members in the
// header. The modules share no parameters, so their order here is free, except that the two single
// writes at the end must follow the last applyUtility.
void WideChain::applyPresetDefaults (juce::AudioProcessorValueTreeState& tree)
{
    applyEq8 (tree, "wd_dry_eq_", kEq80);

    applyShifter (tree, "wd_sh0_", kShifter0);
    applyShifter (tree, "wd_sh1_", kShifter1);
    applyShifter (tree, "wd_sh2_", kShifter2);
    applyShifter (tree, "wd_sh3_", kShifter3);

    applyEq8 (tree, "wd_sh_eq_", kEq81);
    applyUtility (tree, "wd_sh_util_", kUtility0);

    applyEnsembleChorus (tree, "wd_ens_cho_");

    applyEq8 (tree, "wd_ens_eq_", kEq82);
    applyUtility (tree, "wd_ens_util_", kUtility1);
    applyUtility (tree, "wd_del_util0_", kUtility2);

    applyDelay (tree, "wd_del_dly_");

    applyEq8 (tree, "wd_del_eq_", kEq83);
    applyUtility (tree, "wd_del_util1_", kUtility3);
    applyUtility (tree, "wd_del_util2_", kUtility4);

    applyPhaserFlanger (tree, "wd_pf0_", kPhaserFlanger0);
    applyPhaserFlanger (tree, "wd_pf1_", kPhaserFlanger1);

    applyEq8 (tree, "wd_pf_eq_", kEq84);
    applyUtility (tree, "wd_pf_util_", kUtility5);
    applyUtility (tree, "wd_tr_util0_", kUtility6);
    applyUtility (tree, "wd_tr_util1_", kUtility7);

    // These repeat parameters of the utility just written, and the later write wins. The width is
    // the 1.2 of kUtility7 as a percentage, so changing it in that record alone has no effect;
    // both places have to change.
    write (tree, "wd_tr_util1_bassMono", false);
    write (tree, "wd_tr_util1_width", 120.0f);
}
} // namespace trobdouble
