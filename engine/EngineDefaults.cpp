// The designed settings of the engine's own modules in "ChainParams": the
// outer multiband dynamics, the outer eight-band EQ and the fuzz EQ. Written
// after construction, every preset load and every state restore.
#include "engine/PluginProcessor.h"

namespace
{
struct MbdBandRow
{
    const char* band;
    float inputDb, outputDb, aboveThr, aboveRatio, attack, release;
};

constexpr MbdBandRow kOuterMbdBands[] {
    { "low_", 6.0f, 0.0f, -21.0f, 3.56f, 119.99f, 363.86f },
    { "mid_", 6.0f, 0.0f, -22.0f, 2.02f, 80.0f, 282.36f },
    { "high_", 6.0f, 0.0f, -25.0f, 2.53f, 60.0f, 219.12f },
};

struct EqBandRow
{
    const char* band;
    bool on;
    juce::int32 type; // index into the EQ's band types: 2 low shelf, 3 peak, 5 high shelf
    float freq, gain, q;
};

constexpr EqBandRow kOuterEqBands[] {
    { "band1_", true, 2, 99.99f, 4.09f, 1.87f },    { "band2_", true, 3, 202.06f, -2.85f, 1.46f },
    { "band3_", true, 3, 3516.96f, -2.11f, 0.93f }, { "band4_", true, 5, 18478.26f, -0.33f, 0.71f },
    { "band5_", true, 2, 100.0f, 0.0f, 0.71f },     { "band6_", true, 3, 600.0f, 0.0f, 0.9f },
    { "band7_", true, 3, 180.0f, 0.0f, 1.0f },      { "band8_", true, 5, 6000.0f, 0.0f, 0.71f },
};

constexpr EqBandRow kBuzzEqBands[] {
    { "band1_", true, 2, 500.0f, 0.0f, 0.71f },   { "band2_", true, 3, 2500.0f, 0.0f, 1.0f },
    { "band3_", true, 3, 4000.0f, 0.0f, 1.0f },   { "band4_", true, 5, 5000.0f, 0.0f, 0.71f },
    { "band5_", false, 3, 1000.0f, 0.0f, 0.71f }, { "band6_", false, 3, 2000.0f, 0.0f, 0.71f },
    { "band7_", false, 3, 4000.0f, 0.0f, 0.71f }, { "band8_", false, 3, 8000.0f, 0.0f, 0.71f },
};

void writeEq (juce::AudioProcessorValueTreeState& tree, const juce::String& prefix, bool adaptiveQ,
              const EqBandRow (&bands)[8])
{
    using trobdouble::chainwrite::write;
    write (tree, prefix + "mode", 0.0f);
    write (tree, prefix + "outGain", 0.0f);
    write (tree, prefix + "adaptiveQ", adaptiveQ);
    for (const auto& b : bands)
    {
        const juce::String band = prefix + b.band;
        write (tree, band + "on", b.on);
        write (tree, band + "type", b.type);
        write (tree, band + "freq", b.freq);
        write (tree, band + "gain", b.gain);
        write (tree, band + "q", b.q);
    }
}
} // namespace

void GainAudioProcessor::applyOuterMbdDefaults()
{
    using trobdouble::chainwrite::write;
    const juce::String prefix ("outer_mbd.");
    auto& tree = chainParams;

    write (tree, prefix + "output", 0.0f);
    write (tree, prefix + "time", 100.0f);
    write (tree, prefix + "amount", 50.0f);
    write (tree, prefix + "detection", 1.0f); // RMS
    write (tree, prefix + "softKnee", true);
    write (tree, prefix + "crossLow", 98.34f);
    write (tree, prefix + "crossHigh", 1661.19f);
    write (tree, prefix + "scEnable", false);

    for (const auto& b : kOuterMbdBands)
    {
        const juce::String band = prefix + b.band;
        write (tree, band + "enable", true);
        write (tree, band + "solo", false);
        write (tree, band + "inputDb", b.inputDb);
        write (tree, band + "outputDb", b.outputDb);
        write (tree, band + "belowThr", -80.0f); // lands on the range floor, -60 dB
        write (tree, band + "belowRatio", 1.0f);
        write (tree, band + "aboveThr", b.aboveThr);
        write (tree, band + "aboveRatio", b.aboveRatio);
        write (tree, band + "attack", b.attack);
        write (tree, band + "release", b.release);
    }
}

void GainAudioProcessor::applyOuterEqDefaults() { writeEq (chainParams, "outer_eq.", true, kOuterEqBands); }

void GainAudioProcessor::applyBuzzEqDefaults() { writeEq (chainParams, "buzz_eq.", false, kBuzzEqBands); }
