// The eight-band EQ writer shared by the three chains.
#include "chains/ChainWrite.h"

namespace trobdouble::detail
{
void writeEq8 (juce::AudioProcessorValueTreeState& tree, const juce::String& prefix, const std::array<Eq8Band, 8>& bands,
               juce::int32 mode, float outGain, float gainScale, bool adaptiveQ, bool swapLowCuts)
{
    using chainwrite::write;
    static constexpr juce::int32 swappedLowCuts[] { 1, 0, 2, 3, 4, 5, 6, 7 };

    for (size_t i = 0; i < bands.size(); ++i)
    {
        const auto& band = bands[i];
        const auto bandPrefix = prefix + "band" + juce::String (static_cast<int> (i) + 1) + "_";
        const auto type = swapLowCuts && band.type >= 0 && band.type <= 7 ? swappedLowCuts[band.type] : band.type;
        write (tree, bandPrefix + "on", band.on);
        write (tree, bandPrefix + "type", type);
        write (tree, bandPrefix + "freq", band.freq);
        write (tree, bandPrefix + "gain", band.gain * gainScale);
        write (tree, bandPrefix + "q", band.q);
    }
    write (tree, prefix + "mode", mode);
    write (tree, prefix + "outGain", outGain);
    write (tree, prefix + "adaptiveQ", adaptiveQ);
}
} // namespace trobdouble::detail
