// The DISP stage's signal path: a fixed Linkwitz-Riley split, one disperser
// per band driven entirely through its control block, and the sum of the two
// bands. The gate around the stage lives with the engine (engine/DispSection.h).
#pragma once

#include "dsp/Disperser.h"

#include <juce_dsp/juce_dsp.h>

#include <vector>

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

    // The split: a 4th-order Linkwitz-Riley low/high pair, step for step the
    // arithmetic of juce::dsp::LinkwitzRileyFilter's two-output sample, with
    // a pair of channels through one loop so their recursions overlap.
    struct Crossover
    {
        float cutoffHz = 2000.0f;
        double sampleRate = 44100.0;
        float g = 0.0f, r2 = 0.0f, h = 0.0f;
        std::vector<float> s1, s2, s3, s4; // one state per channel

        void prepare (double rate, int numChannels);
        void setCutoffFrequency (float hz) noexcept;
        void reset() noexcept;
        void snapToZero() noexcept;
        // Splits `low` in place into its low band and `high`'s.
        void process (int channel, float* low, float* high, int numSamples) noexcept;
        void processPair (int channel, float* lowL, float* lowR, float* highL, float* highR, int numSamples) noexcept;
    };

    //==============================================================================
    Crossover crossover;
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
