// Record types, writers and tables of the TROB rack, and the macro mapping.
#include "chains/TrobRackDefaults.h"

namespace trobdouble
{
namespace params
{
// The tables fill this record by position, so the order of the fields is part of their data:
// moving one would shift values between fields of compatible types without an error. amount,
// feedback, width, warmth and dryWet are shares that applyChorus converts with percent, and output
// is a linear gain.
struct ChorusParams
{
    juce::int32 mode;
    float rate, amount, feedback;
    bool fbInvert;
    float delayMs;
    juce::int32 tapCount;
    bool hpEnable;
    float hpFreq, width, warmth, output, dryWet;
};

// Filled by position like ChorusParams, with distortionMode last although applyDrumBuss writes it
// early. damp is a frequency in Hz that becomes a percentage only on writing, and transients is
// signed: the tables use -1 as well as 0.
struct DrumBussParams
{
    bool comp;
    float drive;
    juce::int32 distType;
    float crunch, damp, transients, freq, boom, decay;
    bool boomAudition;
    float trim, output, dryWet;
    juce::int32 distortionMode;
};

// Here output is already in decibels, unlike the linear output of the chorus and drum buss
// records, so applySaturator only clamps it.
struct SaturatorParams
{
    float drive;
    juce::int32 curve;
    bool colorOn;
    float colorFreq, colorWidth, output, dryWet;
};
} // namespace params

namespace
{
using chainwrite::linearToDb;
using chainwrite::percent;
using chainwrite::write;
using Tree = juce::AudioProcessorValueTreeState;

//==============================================================================
// Writers.

void applyChorus (Tree& tree, const juce::String& p, const params::ChorusParams& c)
{
    write (tree, p + "mode", c.mode);
    write (tree, p + "rate", c.rate);
    write (tree, p + "amount", percent (c.amount));
    write (tree, p + "feedback", percent (c.feedback));
    write (tree, p + "fbInvert", c.fbInvert);
    write (tree, p + "delayMs", c.delayMs);
    // The parameter takes a choice index rather than the count: one tap writes 0, two or more
    // write 1.
    write (tree, p + "tapCount", c.tapCount >= 2 ? 1 : 0);
    write (tree, p + "hpEnable", c.hpEnable);
    write (tree, p + "hpFreq", c.hpFreq);
    write (tree, p + "width", percent (c.width));
    write (tree, p + "warmth", percent (c.warmth));
    write (tree, p + "output", linearToDb (c.output, -36.0f));
    write (tree, p + "dryWet", percent (c.dryWet));
}

// Damping as a percentage on a log scale: 18 kHz and above 0 %, 250 Hz and below 100 %.
float dampingPercent (float hz) noexcept
{
    // Returning here also keeps zero and negative frequencies away from the logarithm. The curve
    // meets this value at 250 Hz, so there is no step.
    if (hz < 250.0f)
        return 100.0f;
    constexpr float ln18000 = 9.798127f;
    constexpr float ln72 = 4.276666f; // ln (18000 / 250)
    // Equal frequency ratios give equal steps: 3000 Hz gives 100 x (9.798 - 8.006) / 4.277, about
    // 41.9 %, and the tables' 20000 Hz is first capped to 18000 and gives 0 %. The outer limit
    // absorbs the rounding of the two constants at the ends.
    return juce::jlimit (0.0f, 100.0f, 100.0f * (ln18000 - std::log (juce::jmin (hz, 18000.0f))) / ln72);
}

void applyDrumBuss (Tree& tree, const juce::String& p, const params::DrumBussParams& d, float driveOffset)
{
    write (tree, p + "trim", linearToDb (d.trim, -36.0f));
    write (tree, p + "comp", d.comp);
    // driveOffset is in the record's 0..1 unit and is added before scaling, so the limit covers
    // the sum: 0.396825 with no offset writes 39.6825.
    write (tree, p + "drive", juce::jlimit (0.0f, 100.0f, (d.drive + driveOffset) * 100.0f));
    write (tree, p + "distType", d.distType);
    write (tree, p + "distortionMode", d.distortionMode);
    write (tree, p + "crunch", percent (d.crunch));
    write (tree, p + "damp", dampingPercent (d.damp));
    write (tree, p + "transients", percent (d.transients));
    write (tree, p + "boom", percent (d.boom));
    write (tree, p + "freq", d.freq);
    write (tree, p + "decay", percent (d.decay));
    write (tree, p + "boomAudition", d.boomAudition);
    write (tree, p + "dryWet", percent (d.dryWet));
    // The 6 dB are added after the conversion, so a table output of 1.0, which is unity gain,
    // writes +6 dB.
    write (tree, p + "output", linearToDb (d.output, -36.0f) + 6.0f);
}

void applySaturator (Tree& tree, const juce::String& p, const params::SaturatorParams& s)
{
    // The records number the curves with the bass shaper third; the module lists it last.
    static constexpr juce::int32 moduleCurve[] { 0, 1, 7, 2, 3, 4, 5, 6 };
    // The general range comes first, then the tighter cap for one instance, which is found by its
    // exact prefix: kSaturator1's 10.039993 is written as 6, while kSaturator2's 10.137146 passes
    // unchanged. Renaming that prefix would drop the cap without an error.
    float drive = juce::jlimit (0.0f, 36.0f, s.drive);
    if (p == "r1_sat1_")
        drive = juce::jmin (drive, 6.0f); // the second saturator of the first rack is held gentle
    write (tree, p + "drive", drive);
    // The limit keeps the table index in range, so a curve of 9 is read as 7 and writes 6. Record
    // curve 2 writes 7, and 3 writes 2.
    write (tree, p + "curve", moduleCurve[juce::jlimit (0, 7, static_cast<int> (s.curve))]);
    write (tree, p + "colorOn", s.colorOn);
    write (tree, p + "colorFreq", s.colorFreq);
    write (tree, p + "colorWidth", s.colorWidth);
    write (tree, p + "output", juce::jlimit (-36.0f, 24.0f, s.output));
    write (tree, p + "dryWet", percent (s.dryWet));
}

//==============================================================================
// Tables.

constexpr float kQ = 0.707107f;
// Scales the EQ band gains on top of the macro factor. It equals 100 / 127 to six places, so even
// at full TROB the third band of kEq80 reaches only -5.3306 x 0.787402, about -4.197 dB.
constexpr float kGainScale = 0.787402f;
// The tables store these as numbers, so a new type inserted in the middle would renumber those
// after it.
enum BandType : juce::int32 { LC12 = 0, LC48, LowShelf, Peak, Notch, HighShelf, HC12, HC48 };

// The macro reads the gain of all eight bands whatever their leading flag says: band 2 is false
// here, yet its -3.3471 is still mapped.
const params::Eq8Params kEq80 { { { { false, LC48, 121.1374f, 0.0f, 0.784609f },
                                   { false, Peak, 296.5838f, -3.3471f, 1.091796f },
                                   { true, Peak, 2609.4194f, -5.3306f, 1.091796f },
                                   { true, HighShelf, 4170.971f, -5.0826f, kQ },
                                   { false, Peak, 100.0f, 0.0f, kQ },
                                   { false, Peak, 10000.0f, 0.0f, kQ },
                                   { false, Peak, 5000.0f, 0.0f, kQ },
                                   { false, HC12, 18000.0f, 0.0f, kQ } } },
                                0, 0.0f, kGainScale, true };

const params::Eq8Params kEq87 { { { { false, LC48, 121.1374f, 0.0f, 0.784609f },
                                   { true, Peak, 302.9745f, -3.3471f, 1.091796f },
                                   { true, Peak, 5742.7373f, -2.8512f, 1.137733f },
                                   { true, HighShelf, 18478.258f, -0.3297f, kQ },
                                   { false, Peak, 100.0f, 0.0f, kQ },
                                   { false, Peak, 10000.0f, 0.0f, kQ },
                                   { false, Peak, 5000.0f, 0.0f, kQ },
                                   { false, HC12, 18000.0f, 0.0f, kQ } } },
                                0, 0.0f, kGainScale, true };

// kChorus0 feeds the unused "r1_chr0_" set and holds the same values.
const params::ChorusParams kChorus1 { 0, 1.661463f, 0.626984f, 0.0f, false, 0.0f, 1, true, 112.44102f, 1.0f, 1.0f, 1.0f, 0.07874f };
// A copy made during initialisation, so it has to stay below kChorus1 in this file.
const params::ChorusParams kChorus0 = kChorus1;

// The 0.393701 wet share in these three records is 50 % x 100 / 127, the value that the drum buss
// rows of kMacroRows give at a TROB value of 100.
const params::DrumBussParams kDrumBuss0 { false, 0.396825f, 1, 0.0f, 20000.0f, -1.0f, 50.0f, 0.0f, 0.0f, false, 1.0f, 1.0f, 0.393701f, 1 };
const params::DrumBussParams kDrumBuss1 { false, 0.253968f, 1, 0.0f, 20000.0f, 0.0f, 50.0f, 0.0f, 0.0f, false, 1.0f, 1.0f, 0.393701f, 1 };
const params::DrumBussParams kDrumBuss2 { false, 0.246032f, 1, 0.0f, 20000.0f, -1.0f, 50.0f, 0.0f, 1.0f, false, 1.0f, 1.0f, 0.393701f, 1 };

const CvnMbdConfig kCfgMbd0 { 385.92f, 2255.0f, 3.94f, 578.0f, 0.0f, false, false,
                              { -23.5f, 0.56f, 0.0f, 1.0f, 2.28f, 52.07f, 0.0f, 0.0f },
                              { -29.04f, 0.25f, 0.0f, 1.0f, 1.07f, 102.39f, 0.0f, 0.0f },
                              { -32.75f, 0.25f, 0.0f, 1.0f, 0.1f, 26.48f, 0.0f, 0.0f } };

// No macro row names "r1_mbd1_", so the mapping leaves these settings as written at any TROB
// value.
const CvnMbdConfig kCfgMbd1 { 200.0f, 2000.0f, 78.7f, 100.0f, -6.857f, true, true,
                              { -80.0f, 1.754386f, -21.75f, 1.0f, 156.0f, 364.0f, 6.0f, 0.0f },
                              { -80.0f, 1.754386f, -23.25f, 1.0f, 102.0f, 282.0f, 6.0f, 0.0f },
                              { -80.0f, 1.754386f, -22.0f, 1.0f, 79.0f, 219.0f, 6.0f, 0.0f } };

// The third value, 39.37, is what the "r1_mbd2_amount" row gives at TROB 100: 50 x 100 / 127.
const CvnMbdConfig kCfgMbd2 { 88.28f, 2500.0f, 39.37f, 100.0f, 0.0f, true, true,
                              { -40.75f, 4.17f, -33.75f, 66.7f, 47.85f, 282.36f, 5.2f, 10.3f },
                              { -41.75f, 4.17f, -30.25f, 66.7f, 22.36f, 282.36f, 5.2f, 5.7f },
                              { -40.75f, 4.17f, -35.5f, 1000.0f, 13.47f, 131.95f, 5.2f, 10.3f } };

// The three bands are copied from kCfgMbd2, which must therefore be defined first. Retuning a band
// there also changes what is written under "r2_mbd0_".
const CvnMbdConfig kCfgMbd3 { 88.28f, 2500.0f, 19.69f, 100.0f, 4.95f, true, true, kCfgMbd2.low, kCfgMbd2.mid, kCfgMbd2.high };

const params::SaturatorParams kSaturator0 { 9.319992f, 1, true, 999.9999f, 0.3f, -9.365715f, 0.787402f };
const params::SaturatorParams kSaturator1 { 10.039993f, 1, true, 999.9999f, 0.3f, -10.0f, 0.787402f };
const params::SaturatorParams kSaturator2 { 10.137146f, 1, true, 999.9999f, 0.3f, -8.285715f, 0.787402f };
const params::SaturatorParams kSaturator3 { 3.0f, 1, true, 999.9999f, 0.3f, -1.428574f, 0.787402f };

// One plain value written as it stands.
struct PlainValue
{
    const char* id;
    float value;
};

// These ids are complete, so writeAll needs no prefix. Only util_gain is also a macro target, and
// its -4.724404 is -6 x 100 / 127.
const PlainValue kUtilityDefaults[] {
    { "util_phaseL", 0.0f },   { "util_phaseR", 0.0f }, { "util_channelMode", 0.0f }, { "util_width", 100.0f },
    { "util_midSideMode", 0.0f }, { "util_midSide", 0.0f }, { "util_mono", 0.0f },     { "util_bassMono", 0.0f },
    { "util_bassMonoFreq", 120.0f }, { "util_gain", -4.724404f }, { "util_balance", 0.0f }, { "util_mute", 0.0f },
    { "util_dc", 0.0f },
};

const PlainValue kOverdriveDefaults[] {
    { "r1_od0_drive", 9.523809f }, { "r1_od0_tone", 50.0f },       { "r1_od0_dynamics", 0.0f },
    { "r1_od0_bpFreq", 1063.0449f }, { "r1_od0_bpBw", 9.0f },     { "r1_od0_dryWet", 7.874016f },
};

// Taking the array by reference lets the compiler deduce its length, so entries can be added to a
// table without a count to update.
template <size_t N>
void writeAll (Tree& tree, const PlainValue (&values)[N])
{
    for (const auto& v : values)
        write (tree, v.id, v.value);
}

//==============================================================================
// The mapping: plain value = scale x f, in write order.

struct MacroRow
{
    const char* id;
    float scale;
};

// Each scale is the plain value reached at factor 1. The wet shares and amounts rise from zero
// while util_gain falls, so at TROB 64 (factor 0.504) a 100 % saturator share is about 50.4 and
// the gain about -3.02 dB.
const MacroRow kMacroRows[] {
    { "util_gain", -6.0f },       { "r1_chr0_dryWet", 10.0f }, { "r1_sat0_dryWet", 100.0f }, { "r1_od0_dryWet", 10.0f },
    { "r1_drum0_dryWet", 50.0f }, { "r1_mbd2_amount", 50.0f }, { "r1_sat1_dryWet", 100.0f }, { "r1_drum1_dryWet", 50.0f },
    { "r2_chr0_dryWet", 10.0f },  { "r2_sat0_dryWet", 100.0f }, { "r2_drum0_dryWet", 50.0f }, { "r2_mbd0_amount", 25.0f },
    { "r2_sat1_dryWet", 100.0f },
};

struct MacroEq
{
    const char* prefix;
    // A reference, so the macro reads the same gains that applyPresetDefaults passes to applyEq8,
    // and a table edit reaches both.
    const params::Eq8Params& eq;
};

const MacroEq kMacroEqs[] { { "r1_eq0_", kEq80 }, { "r2_eq0_", kEq87 } };

// Bands count from 1 in the ids: "r1_eq0_" and 3 give "r1_eq0_band3_gain". Building the string
// allocates, so this belongs in resolve or the message-thread path, not in apply.
juce::String bandGainId (const char* prefix, int band)
{
    return juce::String (prefix) + "band" + juce::String (band) + "_gain";
}

// Calls fn (id, scale, factorScale) for every mapped parameter, in write
// order; each is written as scale x (f x factorScale).
template <typename Fn>
void forEachMacroTarget (Fn&& fn)
{
    for (const auto& row : kMacroRows)
        fn (juce::String (row.id), row.scale, 1.0f);
    // Sixteen band gains follow the thirteen rows, 29 targets in all. The id counts bands from 1
    // and the array from 0, hence the band - 1.
    for (const auto& m : kMacroEqs)
        for (int band = 1; band <= 8; ++band)
            fn (bandGainId (m.prefix, band), m.eq.bands[static_cast<size_t> (band - 1)].gain, m.eq.gainScale);
}
} // namespace

namespace rack
{
// The macro's targets are among the parameters written here, so this overwrites an earlier
// mapping. The macro has to be applied again afterwards for the rack to follow the current TROB
// value.
void applyPresetDefaults (Tree& tree)
{
    writeAll (tree, kUtilityDefaults);
    applyEq8 (tree, "r1_eq0_", kEq80);
    applyChorus (tree, "r1_chr0_", kChorus0);
    writeAll (tree, kOverdriveDefaults);
    applyDrumBuss (tree, "r1_drum0_", kDrumBuss0, 0.0f);
    applyDrumBuss (tree, "r1_drum1_", kDrumBuss1, 0.0f);
    writeMbd (tree, "r1_mbd0_", kCfgMbd0);
    writeMbd (tree, "r1_mbd1_", kCfgMbd1);
    writeMbd (tree, "r1_mbd2_", kCfgMbd2);
    applySaturator (tree, "r1_sat0_", kSaturator0);
    applySaturator (tree, "r1_sat1_", kSaturator1);
    applyEq8 (tree, "r2_eq0_", kEq87);
    applyChorus (tree, "r2_chr0_", kChorus1);
    applySaturator (tree, "r2_sat0_", kSaturator2);
    applyDrumBuss (tree, "r2_drum0_", kDrumBuss2, 0.0f);
    writeMbd (tree, "r2_mbd0_", kCfgMbd3);
    applySaturator (tree, "r2_sat1_", kSaturator3);
}

float macroFactor (float trobValue) noexcept
{
    // Values outside 0..127 hold at the ends; 100 gives about 0.7874.
    return juce::jlimit (0.0f, 1.0f, trobValue / 127.0f);
}

void applyTrobMacro (Tree& tree, float trobValue)
{
    const float f = macroFactor (trobValue);
    forEachMacroTarget ([&] (const juce::String& id, float scale, float factorScale) {
        // The grouping matches TrobMacroMap::apply, because float products can round differently
        // in another order and the two paths should write equal values. Band 3 of kEq80 at TROB
        // 100 gets -5.3306 x (0.7874 x 0.7874), about -3.305 dB.
        write (tree, id, scale * (f * factorScale));
    });
}

void TrobMacroMap::resolve (Tree& tree)
{
    // Clearing first lets a second bind replace the targets instead of doubling them. The list is
    // rebuilt without a lock, so apply must not run at the same time.
    targets.clear();
    forEachMacroTarget ([&] (const juce::String& id, float scale, float factorScale) {
        // An id that does not resolve is left out, so apply needs no validity check and the
        // remaining targets still follow the macro.
        chainwrite::RealtimeParam param (tree, id);
        if (param.isValid())
            targets.push_back ({ param, scale, factorScale });
    });
}

void TrobMacroMap::apply (float trobValue) const noexcept
{
    // The factor is computed once for the whole list. Before resolve has run the list is empty and
    // nothing is written.
    const float f = macroFactor (trobValue);
    for (const auto& t : targets)
        t.param.write (t.scale * (f * t.factorScale));
}
} // namespace rack
} // namespace trobdouble
