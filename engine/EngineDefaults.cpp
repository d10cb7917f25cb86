// The designed settings of the engine's own modules in "ChainParams": the
// outer multiband dynamics, the outer eight-band EQ and the fuzz EQ. Written
// after construction, every preset load and every state restore.
#include "engine/PluginProcessor.h"

namespace
{
using trobdouble::CvnMbdConfig;
using trobdouble::Eq8Band;

// belowThr -80 dB lands on the range floor, -60 dB.
constexpr CvnMbdConfig kOuterMbd { 98.34f, 1661.19f, 50.0f, 100.0f, 0.0f, true, true,
                                   { -80.0f, 1.0f, -21.0f, 3.56f, 119.99f, 363.86f, 6.0f, 0.0f },
                                   { -80.0f, 1.0f, -22.0f, 2.02f, 80.0f, 282.36f, 6.0f, 0.0f },
                                   { -80.0f, 1.0f, -25.0f, 2.53f, 60.0f, 219.12f, 6.0f, 0.0f } };

// Band types index the EQ's own list: 2 low shelf, 3 peak, 5 high shelf.
constexpr std::array<Eq8Band, 8> kOuterEqBands { {
    { true, 2, 99.99f, 4.09f, 1.87f },    { true, 3, 202.06f, -2.85f, 1.46f },
    { true, 3, 3516.96f, -2.11f, 0.93f }, { true, 5, 18478.26f, -0.33f, 0.71f },
    { true, 2, 100.0f, 0.0f, 0.71f },     { true, 3, 600.0f, 0.0f, 0.9f },
    { true, 3, 180.0f, 0.0f, 1.0f },      { true, 5, 6000.0f, 0.0f, 0.71f },
} };

constexpr std::array<Eq8Band, 8> kBuzzEqBands { {
    { true, 2, 500.0f, 0.0f, 0.71f },   { true, 3, 2500.0f, 0.0f, 1.0f },
    { true, 3, 4000.0f, 0.0f, 1.0f },   { true, 5, 5000.0f, 0.0f, 0.71f },
    { false, 3, 1000.0f, 0.0f, 0.71f }, { false, 3, 2000.0f, 0.0f, 0.71f },
    { false, 3, 4000.0f, 0.0f, 0.71f }, { false, 3, 8000.0f, 0.0f, 0.71f },
} };

// Flat mode and output, every band gain as designed.
void writeEq (juce::AudioProcessorValueTreeState& tree, const juce::String& prefix, bool adaptiveQ,
              const std::array<Eq8Band, 8>& bands)
{
    trobdouble::applyEq8 (tree, prefix, trobdouble::params::Eq8Params { bands, 0, 0.0f, 1.0f, adaptiveQ });
}
} // namespace

void GainAudioProcessor::applyOuterMbdDefaults()
{
    using trobdouble::chainwrite::write;
    const juce::String prefix ("outer_mbd.");
    trobdouble::writeMbd (chainParams, prefix, kOuterMbd);
    for (const char* band : { "low_", "mid_", "high_" })
    {
        write (chainParams, prefix + band + "enable", true);
        write (chainParams, prefix + band + "solo", false);
    }
}

void GainAudioProcessor::applyOuterEqDefaults() { writeEq (chainParams, "outer_eq.", true, kOuterEqBands); }

void GainAudioProcessor::applyBuzzEqDefaults() { writeEq (chainParams, "buzz_eq.", false, kBuzzEqBands); }
