// The fuzz chain's designed settings: EQ, utility and erosion records, the
// values its vocoder, Redux, saturator and tube take, and the writer that puts
// them all into the chain parameter tree in chain order.
#include "chains/BuzzChain.h"

namespace trobdouble
{
namespace buzz
{
using chainwrite::write;
using Tree = juce::AudioProcessorValueTreeState;

void applyUtility (Tree& tree, const juce::String& p, const params::UtilityParams& u)
{
    writeUtility (tree, p, u, -36.0f, false);
}

void applyErosion (Tree& tree, const juce::String& p, const params::ErosionParams& e)
{
    constexpr float kFilterWidthScale = 40.0f; // the records hold the width on a 1/40 scale
    write (tree, p + "freq", e.freq);
    write (tree, p + "amount", e.amount);
    write (tree, p + "filterWidth", e.filterWidth * kFilterWidthScale);
    write (tree, p + "noiseBlend", e.noiseBlend != 0 ? 100.0f : 0.0f);
    write (tree, p + "stereoWidth", 100.0f);
}

namespace
{
//==============================================================================
// Tables.

constexpr float kQ = 0.707107f;
// These records number the two low cuts the other way round from the EQ module.
enum BandType : juce::int32 { LC48 = 0, LC12, LowShelf, Peak, Notch, HighShelf, HC12, HC48 };

constexpr Eq8Band kUnusedBand5 { false, Peak, 100.0f, 0.0f, kQ };
constexpr Eq8Band kUnusedBand6 { false, Peak, 10000.0f, 0.0f, kQ };
constexpr Eq8Band kUnusedBand7 { false, Peak, 5000.0f, 0.0f, kQ };
constexpr Eq8Band kAirShelf { true, HighShelf, 18478.258f, -0.3297f, kQ };
constexpr Eq8Band kUnusedTopCut { false, HC12, 18000.0f, 0.0f, kQ };

const params::Eq8Params kEq80 { { { { true, LC12, 1347.477f, 0.0f, 0.510819f },
                                   { true, Peak, 200.0f, 0.0f, kQ },
                                   { true, Peak, 4740.127f, 2.1074f, kQ },
                                   kAirShelf, kUnusedBand5, kUnusedBand6, kUnusedBand7,
                                   { true, HC12, 19775.56f, 0.0f, 0.1f } } },
                                0, 0.0f, 1.0f, true };

const params::Eq8Params kEq81 { { { { true, LC12, 2447.7524f, 0.0f, 0.784609f },
                                   { true, LC48, 695.8232f, 0.0f, 0.362375f },
                                   { true, Peak, 3912.5579f, -7.8099f, kQ },
                                   kAirShelf, kUnusedBand5, kUnusedBand6, kUnusedBand7,
                                   { true, HC12, 20636.986f, 0.0f, 0.1f } } },
                                0, 0.0f, 1.0f, true };

const params::Eq8Params kEq82 { { { { true, LC48, 284.2038f, 0.0f, 0.720073f },
                                   { true, Peak, 200.0f, 0.0f, kQ },
                                   { true, Peak, 999.9998f, 0.0f, kQ },
                                   kAirShelf, kUnusedBand5, kUnusedBand6, kUnusedBand7, kUnusedTopCut } },
                                0, 0.0f, 1.0f, true };

const params::Eq8Params kEq83 { { { { true, LC12, 958.0334f, 0.0f, 0.720073f },
                                   { true, Peak, 200.0f, 0.0f, kQ },
                                   { true, Peak, 999.9998f, 0.0f, kQ },
                                   kAirShelf, kUnusedBand5, kUnusedBand6, kUnusedBand7, kUnusedTopCut } },
                                0, 0.0f, 1.0f, true };

//                                           width mono   bassMono freq    gain  phaseL phaseR mute   dc     balance
const params::UtilityParams kUtility0 { 1.0f, false, false, 120.0f, 1.0f, true, true, false, false, 0.0f };
const params::UtilityParams kUtility1 { 1.0f, false, false, 120.0f, 1.0f, false, false, false, false, 0.0f };

//                                       noiseBlend freq        amount      filterWidth
const params::ErosionParams kErosion0 { 1, 3950.9172f, 36.436646f, 2.5f };
const params::ErosionParams kErosion1 { 1, 8181.1377f, 0.0f, 1.895852f };

// A value written as it stands under prefix + suffix.
struct PlainValue
{
    const char* suffix;
    float value;
};

// Band count, range and width are written though nothing reads them; the
// width and range values land on their ranges' ends.
const PlainValue kVocoder[] {
    { "bands", 3.0f }, { "rangeLo", 20.000002f }, { "rangeHi", 17999.996f }, { "width", 200.0f },
    { "attack", 1.0f }, { "release", 10.0f },     { "output", 7.0f },        { "dryWet", 100.0f },
};

// The rate is above the module's range and so lands on its top, 27 kHz.
const PlainValue kRedux[] {
    { "rate", 40000.0f }, { "jitter", 0.0f }, { "bits", 5.0f },    { "shape", 100.0f }, { "dcShift", 0.0f },
    { "preOn", 0.0f },    { "postOn", 0.0f }, { "postOct", 0.0f }, { "dryWet", 100.0f },
};

// Curve 5 is "Digital Clip", post-clip 2 "Hard Clip".
const PlainValue kSaturator[] {
    { "drive", 36.0f },       { "curve", 5.0f },     { "output", -9.142857f }, { "dryWet", 100.0f },
    { "postClip", 2.0f },     { "colorOn", 1.0f },   { "colorFreq", 67.42303f }, { "colorWidth", 100.0f },
    { "bassThresh", -50.0f }, { "amtLo", 0.0f },     { "amtHi", 7.7f },        { "wsDrive", 100.0f },
    { "wsLinear", 50.0f },    { "wsCurve", 0.0f },   { "wsDepth", 0.0f },      { "wsDamp", 0.0f },
    { "wsPeriod", 0.0f },
};

// Tube model 1 is model B.
const PlainValue kTube[] {
    { "tubeModel", 1.0f }, { "drive", 1.0f },   { "bias", 100.0f },   { "tone", 0.968254f }, { "envelope", 0.0f },
    { "attack", 5.0f },    { "release", 35.0f }, { "output", 0.0f },  { "dryWet", 100.0f },
};

template <size_t N>
void writeAll (Tree& tree, const juce::String& prefix, const PlainValue (&values)[N])
{
    for (const auto& v : values)
        write (tree, prefix + v.suffix, v.value);
}
} // namespace
} // namespace buzz

void BuzzChain::applyPresetDefaults (juce::AudioProcessorValueTreeState& tree)
{
    using namespace buzz;
    writeAll (tree, "bz_c0_voc_", kVocoder);
    applyEq8 (tree, "bz_c0_eq_", kEq80);
    applyUtility (tree, "bz_c0_util_", kUtility0);
    writeAll (tree, "bz_c2_redux_", kRedux);
    applyErosion (tree, "bz_c2_eros_", kErosion0);
    writeAll (tree, "bz_c2_sat_", kSaturator);
    applyUtility (tree, "bz_c2_util_", kUtility1);
    applyEq8 (tree, "bz_c2_eq_", kEq81);
    writeAll (tree, "bz_c3_tube_", kTube);
    applyEq8 (tree, "bz_c3_eq0_", kEq82);
    applyErosion (tree, "bz_c3_ineros_", kErosion1);
    applyEq8 (tree, "bz_c3_eq1_", kEq83);
}
} // namespace trobdouble
