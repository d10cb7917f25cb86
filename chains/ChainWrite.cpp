// The Utility, eight-band EQ and multiband dynamics writers shared by the chains and the engine.
#include "chains/ChainWrite.h"

namespace trobdouble
{
namespace
{
// Each key is the module prefix, the band name and the field name joined as they stand, so
// bandName must bring its own trailing underscore: "low_" gives prefix + "low_belowThr".
void writeMbdBand (juce::AudioProcessorValueTreeState& tree, const juce::String& prefix, const char* bandName,
                   const CvnMbdBand& b)
{
    using chainwrite::write;
    const auto bp = prefix + bandName;
    write (tree, bp + "belowThr", b.belowThr);
    write (tree, bp + "belowRatio", b.belowRatio);
    write (tree, bp + "aboveThr", b.aboveThr);
    write (tree, bp + "aboveRatio", b.aboveRatio);
    write (tree, bp + "attack", b.attack);
    write (tree, bp + "release", b.release);
    write (tree, bp + "inputDb", b.inputDb);
    write (tree, bp + "outputDb", b.outputDb);
}
} // namespace

// The record holds gain as a linear factor, which is converted to decibels with gainFloorDb passed
// along as the floor. With routing false, bassMonoFreq and channelMode keep whatever the tree
// already holds; the fuzz chain calls it that way, so the 120 Hz in its records is not written.
void writeUtility (juce::AudioProcessorValueTreeState& tree, const juce::String& prefix, const UtilitySettings& u,
                   float gainFloorDb, bool routing)
{
    using chainwrite::write;
    write (tree, prefix + "gain", chainwrite::linearToDb (u.gain, gainFloorDb));
    write (tree, prefix + "balance", u.balance);
    write (tree, prefix + "mono", u.mono);
    write (tree, prefix + "bassMono", u.bassMono);
    if (routing)
        write (tree, prefix + "bassMonoFreq", u.bassMonoFreq);
    write (tree, prefix + "width", chainwrite::percent (u.width));
    if (routing)
        write (tree, prefix + "channelMode", juce::int32 { 0 }); // "Stereo"
    write (tree, prefix + "phaseL", u.phaseL);
    write (tree, prefix + "phaseR", u.phaseR);
    write (tree, prefix + "mute", u.mute);
    write (tree, prefix + "dc", u.dc);
}

void writeMbd (juce::AudioProcessorValueTreeState& tree, const juce::String& prefix, const CvnMbdConfig& m)
{
    using chainwrite::write;
    write (tree, prefix + "crossLow", m.crossLow);
    write (tree, prefix + "crossHigh", m.crossHigh);
    write (tree, prefix + "amount", m.amount);
    // The only value limited here: a time of 5 is written as 10, and 2000 as 1000.
    write (tree, prefix + "time", juce::jlimit (10.0f, 1000.0f, m.time));
    write (tree, prefix + "output", m.output);
    write (tree, prefix + "detection", m.detection ? 1 : 0);
    write (tree, prefix + "softKnee", m.softKnee);
    // Written as off whatever the config holds, so a setting left in the tree by an earlier preset
    // does not survive.
    write (tree, prefix + "scEnable", false);
    writeMbdBand (tree, prefix, "low_", m.low);
    writeMbdBand (tree, prefix, "mid_", m.mid);
    writeMbdBand (tree, prefix, "high_", m.high);
}

namespace detail
{
void writeEq8 (juce::AudioProcessorValueTreeState& tree, const juce::String& prefix, const std::array<Eq8Band, 8>& bands,
               juce::int32 mode, float outGain, float gainScale, bool adaptiveQ, bool swapLowCuts)
{
    using chainwrite::write;
    // Exchanges types 0 and 1 and maps 2 to 7 to themselves, for records that number the two low
    // cuts the other way round: the fuzz tables' LC12 (1) becomes 0 and LC48 (0) becomes 1.
    static constexpr juce::int32 swappedLowCuts[] { 1, 0, 2, 3, 4, 5, 6, 7 };

    for (size_t i = 0; i < bands.size(); ++i)
    {
        const auto& band = bands[i];
        // Keys count bands from 1, so index 0 writes "band1_on".
        const auto bandPrefix = prefix + "band" + juce::String (static_cast<int> (i) + 1) + "_";
        // The range test keeps the table lookup in bounds; a type outside 0 to 7 is passed on
        // unchanged.
        const auto type = swapLowCuts && band.type >= 0 && band.type <= 7 ? swappedLowCuts[band.type] : band.type;
        write (tree, bandPrefix + "on", band.on);
        write (tree, bandPrefix + "type", type);
        write (tree, bandPrefix + "freq", band.freq);
        // gainScale applies to the band gains only, so 2.1074 at a scale of 0.5 is written as
        // 1.0537, while outGain below goes out unscaled.
        write (tree, bandPrefix + "gain", band.gain * gainScale);
        write (tree, bandPrefix + "q", band.q);
    }
    write (tree, prefix + "mode", mode);
    write (tree, prefix + "outGain", outGain);
    write (tree, prefix + "adaptiveQ", adaptiveQ);
}
} // namespace detail
} // namespace trobdouble
