// Eight-band equaliser: switchable cut, shelf, bell and notch bands built from
// state-variable sections (48 dB cuts as Butterworth cascades), run as
// left/right or mid/side, with adaptive Q and a smoothed output gain.
#pragma once

#include "dsp/InputMemo.h"
#include "dsp/Processor.h"
#include "dsp/SVF.h"

#include <array>

namespace cvn::dsp
{
class EQEight : public Processor, public TableModule<EQEight>
{
public:
    static constexpr int numBands = 8;
    static constexpr int sectionsPerBand = 4;

    enum Param : size_t
    {
        modeParam, outGainParam, adaptiveQParam, numParams
    };

    // Each band's fields, registered as "band<n>_<field>" after the module's own.
    enum BandParam : size_t
    {
        bandOnParam, bandTypeParam, bandFreqParam, bandGainParam, bandQParam, numBandParams
    };

    enum class BandType : juce::int32
    {
        LowCut12 = 0,
        LowCut48,
        LowShelf,
        Peak,
        Notch,
        HighShelf,
        HighCut12,
        HighCut48
    };

    // A band's settings as last applied to a channel's sections.
    struct AppliedBand
    {
        bool valid = false;
        juce::int32 type = 0, sectionCount = 0;
        float freq = 0.0f, gain = 0.0f, q = 0.0f;
    };

    struct ChannelState
    {
        // Band-major: band 1 sections 0..3, then band 2, and so on.
        std::array<SVF, (size_t) (numBands * sectionsPerBand)> sections;
        // Retuning to the settings already applied changes nothing, so a block that keeps them skips it.
        std::array<AppliedBand, (size_t) numBands> applied;

        SVF& section (int band, int index) noexcept { return sections[(size_t) (band * sectionsPerBand + index)]; }
    };

    EQEight() = default;
    ~EQEight() override = default;



    void prepare (const ProcessSpec& spec) override;
    void reset() override;
    void process (juce::AudioBuffer<float>& buffer) override;
    using Processor::process;

    // process() in two halves, so the caller can run a block's lone settled pair beside another filter:
    // beginBlock does everything up to the output stage, except that when the stereo series ends in one
    // settled section a channel that pair is left in `held` unrun; the caller runs it (SVF::processHeldPairs),
    // then endBlock finishes the block. The same result as process().
    void beginBlock (juce::AudioBuffer<float>& buffer, SVF::HeldPair& held) noexcept;
    void endBlock (juce::AudioBuffer<float>& buffer) noexcept;

private:
    // One band's settings as read for the block.
    struct BandSettings
    {
        bool enabled = false;
        int type = 0;
        float freq = 1000.0f, gain = 0.0f, q = 0.7071f;
    };

    using BlockSettings = std::array<BandSettings, (size_t) numBands>;
    using SectionCounts = std::array<juce::int32, (size_t) numBands>;
    // The sections a block runs, in series order.
    using SectionList = std::array<SVF*, (size_t) (numBands * sectionsPerBand)>;

    // The raw controls a block's bands follow from: "adaptiveQ", then each band's fields in BandParam order
    // (a band that is off leaves all but "on" at 0).
    using BandInputs = std::array<float, 1 + (size_t) numBands * numBandParams>;

    BandInputs readBandInputs() const noexcept;
    static void settingsFrom (const BandInputs& inputs, BlockSettings& settings) noexcept;
    void applyBand (ChannelState& state, int band, BandType type, float freqHz, float gainDb, float q,
                    juce::int32& sectionCount) noexcept;
    void tuneBand (ChannelState& state, int band, BandType type, float freqHz, float gainDb, float q,
                   juce::int32& sectionCount) noexcept;
    void processChannel (ChannelState& state, float* data, int numSamples) noexcept;
    void processChannelPair (float* first, float* second, int numSamples, SVF::HeldPair& held) noexcept;
    static int collectSections (const BlockSettings& settings, const SectionCounts& counts, ChannelState& state,
                                SectionList& list) noexcept;

    friend struct TableModule<EQEight>; // bind reaches the handles
    // Raw parameter handles, in registration order.
    std::array<ParamHandle, numParams> handles {};
    std::array<std::array<ParamHandle, numBandParams>, (size_t) numBands> bandHandles {};
    double sampleRate = 44100.0;
    std::array<ChannelState, 2> channelStates;
    LinearRamp outGainRamp { 1.0f };
    InputMemo<1> outGainInput; // the "outGain" control outGainTarget was last worked out from
    float outGainTarget = 1.0f;
    // The band controls the stereo pair's sections were last tuned and listed from, and those lists.
    InputMemo<std::tuple_size<BandInputs>::value> pairInputs;
    std::array<SectionList, 2> pairSections {};
    int pairCount = 0;
    SVF::SeriesPlan pairPlan; // how those lists run, kept while their sections stay settled
    bool blockMidSide = false; // the mode beginBlock read, for endBlock
};
} // namespace cvn::dsp
