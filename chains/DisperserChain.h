// The DISP stage's signal path: a fixed Linkwitz-Riley split, one disperser
// per band driven entirely through its control block, and the sum of the two
// bands. The gate around the stage lives with the engine (engine/DispSection.h).
#pragma once

#include "dsp/Disperser.h"

#include <juce_dsp/juce_dsp.h>

namespace trobdouble
{
class DisperserChain
{
public:
    DisperserChain() = default;
    ~DisperserChain() = default;

    DisperserChain (const DisperserChain&) = delete;
    DisperserChain& operator= (const DisperserChain&) = delete;

    // Both dispersers read this one parameter set; the stage overrides all of it.
    static constexpr const char* kDisperserPrefix = "dispz_";
    // The split between the two bands.
    static constexpr double kCrossoverHz = 500.0;
    // The DISP macro's full scale and the section counts it reaches there.
    static constexpr float kMacroFullScale = 127.0f;
    static constexpr float kFullSections = 40.0f;
    static constexpr float kFullUpperSections = 44.0f;
    // The range of the centre frequency ("disp_freq").
    static constexpr float kMinCentreHz = 70.0f;
    static constexpr float kMaxCentreHz = 18500.0f;

    // The processor's five disperser controls ("DISP Q", "DISP ENV", "DISP ATTACK",
    // "DISP RELEASE", "DISP ZAP"), registered at the head of the chain tree; the
    // stage reads none of them.
    static void addControlParams (juce::AudioProcessorValueTreeState::ParameterLayout& layout);

    // Binds both dispersers to the shared "dispz_" set.
    void bind (juce::AudioProcessorValueTreeState& chainParams);

    // Tunes the crossover, prepares both dispersers, sizes the high band and
    // clears everything.
    void prepare (const cvn::ProcessSpec& spec);

    // The stage's reset on reopening: crossover, both dispersers and the high band.
    void reset() noexcept;

    // Writes both control blocks from the DISP value (0..127) and "disp_freq" (Hz).
    void applyControls (float dispValue, float centreHz) noexcept;

    // Splits, disperses and sums the block in place. Blocks longer than the
    // prepared size go through in slices; channels beyond the prepared ones
    // pass unchanged.
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    // Longest block processed in one piece.
    int getCapacity() const noexcept { return capacity; }

    //==============================================================================
    juce::dsp::LinkwitzRileyFilter<float> crossover;
    cvn::dsp::Disperser lowDisperser;  // the band below the split (the block itself)
    cvn::dsp::Disperser highDisperser; // the band above it (highBand)
    juce::AudioBuffer<float> highBand;
    double crossoverHz = kCrossoverHz;

private:
    void processSlice (juce::AudioBuffer<float>& buffer) noexcept;

    int capacity = 0;
    int preparedChannels = 0;
};
} // namespace trobdouble
