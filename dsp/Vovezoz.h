// Erosion: a very short delay (0.16 ms) whose time is swept by a sine carrier
// and by band-passed Gaussian noise around the same frequency, blended with
// the dry signal, optionally amplitude-modulated by the noise.
#pragma once

#include "dsp/DelayLine.h"
#include "dsp/InputMemo.h"
#include "dsp/LFO.h"
#include "dsp/Processor.h"
#include "dsp/SVF.h"

#include <array>
#include <limits>

namespace cvn::dsp
{
// Gaussian noise for two channels: one Box-Muller pair per sample, both
// uniforms hashed from a running sample counter, so a block's draws are
// independent of each other (the loop vectorises) and a run comes out the
// same whatever the block sizes. Mean 0, standard deviation `deviation`.
struct GaussianPairSource
{
    static constexpr juce::uint32 kSeed = 0xCAFEBABEu;

    juce::uint32 counter = 0; // pairs drawn so far
    float deviation = 0.3f;

    // One draw per sample into each of first and second (independent of each other).
    void fill (float* first, float* second, int numSamples) noexcept;
    // fill through the sixteen-lane loop where wide and the processor runs it, else the eight-lane (or portable)
    // one: the same draws either way.
    void fillWith (bool wide, float* first, float* second, int numSamples) noexcept;
};

class Vovezoz : public Processor, public TableModule<Vovezoz>
{
public:
    enum Param : size_t
    {
        freqParam, amountParam, filterWidthParam, noiseBlendParam, stereoWidthParam, amDepthParam, numParams
    };

    Vovezoz() = default;
    ~Vovezoz() override = default;



    void prepare (const ProcessSpec& spec) override;
    void reset() override;
    void process (juce::AudioBuffer<float>& buffer) override;
    using Processor::process;

    void pullBlock();

    // Draws and band-passes the noise of the coming block (of numSamples, at most the prepared block size) for
    // both units ahead of their process() calls, their four noise filters as lanes of one loop. The noise does
    // not depend on the audio, so each unit's next process() of that length gives out what it would have alone.
    static void drawNoiseTogether (Vovezoz& first, Vovezoz& second, int numSamples) noexcept;

    // The modulation depth A (0 to 2) for an amount on the parameter's 0 to 200 scale.
    static float amountToDepth (float amount) noexcept;

    // The level of the band-passed noise for a band centred on freqHz: 1 up to
    // 500 Hz, falling as 1/sqrt(freqHz) above.
    static float noiseGainFor (float freqHz) noexcept;

    friend struct TableModule<Vovezoz>; // bind reaches the handles
    std::array<ParamHandle, numParams> handles {};

    LinearDelayLine delayL, delayR;
    LFO lfoL, lfoR;
    SVF noiseFilterL, noiseFilterR;
    GaussianPairSource noise; // runs on across reset(), as a free-running source

    float freqHz = 1000.0f;
    float amountScaled = 0.0f;
    float noiseBlend = 0.0f;
    float stereoWidth = 1.0f;
    // The controls the depth, and the noise band with the carriers' rate, were last worked out from.
    InputMemo<1> amountInputs;
    InputMemo<2> bandInputs;

    // Scratch for one channel's pass: the ring's samples, then the pass's.
    std::vector<float> passRow;

    // The band-passed noise of a block, left then right, noiseCapacity samples each.
    std::vector<float> noiseRows;
    int noiseCapacity = 0;
    int drawnAhead = 0; // samples of noise drawNoiseTogether left for the next process(), 0 for none
    // Where drawNoiseTogether stepped muted carriers to over those samples (left, right), for that process().
    double carrierPhasesAhead[2] {};
    bool carriersAhead = false;

    // Owner-written before each process(): one amount (0 to 200) per sample of
    // the coming block, or null for the "amount" parameter. process() clears it.
    const float* amountBuffer = nullptr;

    // The last value of such a curve and the depth it gave (a NaN amount for none yet).
    struct HeldDepth
    {
        float amount = std::numeric_limits<float>::quiet_NaN();
        float depth = 0.0f;
    };
    HeldDepth heldDepth;

private:
    // What a block's passes hold fixed.
    struct BlockSettings
    {
        float nominalDelay, amDepth, noiseLevel;
        bool saturated, carrierMuted;
        bool carriersStepped; // muted carriers already stepped over the block (drawNoiseTogether)
    };

    bool carriersMuted() const noexcept { return noiseBlend >= 1.0f; }

    float* noiseLeft() noexcept { return noiseRows.data(); }
    float* noiseRight() noexcept { return noiseRows.data() + noiseCapacity; }
    // Draws both channels' noise for n samples into the rows and runs it through the band-pass pair.
    void drawNoise (int n) noexcept;
    void runPasses (float* left, float* right, int numSamples, const float* curve, const BlockSettings& block) noexcept;
};
} // namespace cvn::dsp
