// Drum-bus processor: trim, fixed compressor, drive into three curves,
// crunch, damp, transient shaping, boom resonance, DC blocker, output and
// dry/wet, optionally at twice the stream rate.
#pragma once

#include "dsp/DCBlocker.h"
#include "dsp/EnvelopeFollower.h"
#include "dsp/InputMemo.h"
#include "dsp/Processor.h"
#include "dsp/SVF.h"
#include "dsp/SoftKneeVCA.h"

#include <array>

namespace cvn::dsp
{
class DrumBuss : public Processor, public TableModule<DrumBuss>
{
public:
    // In registration order; "distortionMode" came last to the module and stays last.
    enum Param : size_t
    {
        trimParam, compParam, driveParam, distTypeParam, crunchParam, dampParam, transientsParam, boomParam,
        freqParam, decayParam, boomAuditionParam, dryWetParam, outputParam, distortionModeParam, numParams
    };

    DrumBuss() = default;
    ~DrumBuss() override;


    void pullBlock();

    void prepare (const ProcessSpec& spec) override;
    void reset() override;
    void process (juce::AudioBuffer<float>& buffer) override;
    using Processor::process;

    // The drive gain of the curves for a drive amount (0 to 1) in a distortion mode.
    static float driveGainFor (float driveAmount, int distortionMode) noexcept;

    std::array<SoftKneeVCA, 2> compressors;
    std::array<SVF, 2> dampFilters, crunchFilters, boomFilters, transientFilters;
    std::array<EnvelopeFollower, 2> fastEnv, slowEnv, driveEnv;
    std::array<DCBlocker, 2> dcBlockers;

    // Block settings, rewritten by pullBlock (the gains and dampHz when their controls move).
    float trimGain = 1.0f;
    bool compOn = false;
    float drive = 0.0f;
    juce::int32 distType = 0;
    juce::int32 distortionMode = 0;
    float crunch = 0.0f;
    float dampHz = 18000.0f;
    float transients = 0.0f;
    float boom = 0.0f;
    float boomHz = 80.0f;
    float decay = 0.5f;
    bool boomAudition = false;
    float dryWet = 1.0f;
    float outputGain = 1.0f;
    // The controls the gains, the damping and the boom filters' tuning were last worked out from.
    InputMemo<2> gainInputs, boomInputs;
    InputMemo<1> dampInputs;

    // Owner-written before prepare: run the chain at twice the stream rate.
    bool oversample = true;

private:
    struct BlockConstants;
    struct Lanes;
    void processSlice (juce::dsp::AudioBlock<float> block) noexcept;
    void driveStage (Lanes& lanes, int n, const BlockConstants& c) noexcept;
    void toneStages (Lanes& lanes, int numPaths, int n, const BlockConstants& c) noexcept;
    void crunchAndDamp (Lanes& lanes, int numPaths, int n, const BlockConstants& c) noexcept;
    void transientStage (Lanes& lanes, int numPaths, int n, const BlockConstants& c) noexcept;
    void transientGain (Lanes& lanes, int numPaths, int n, const BlockConstants& c) noexcept;
    bool fusedStages (Lanes& lanes, int numPaths, int n, const BlockConstants& c) noexcept;
    void boomAndDcStages (Lanes& lanes, int numPaths, int n) noexcept;
    float maxCutoff() const noexcept;

    friend struct TableModule<DrumBuss>; // bind reaches the handles
    std::array<ParamHandle, numParams> handles {};
    double sampleRate = 44100.0;
    double processingRate = 44100.0;
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
    int oversamplerChannels = 0;
    juce::int32 maxBlockSize = 1024;
};

namespace drumbussdetail
{
// Keeps the boom band filtering at boom 0, where nothing of it reaches the output (tests compare the two).
void runSilentBoom (bool run) noexcept;
// Keeps the chain stage by stage where its stages would run fused in one loop (tests compare the two).
void runStagesApart (bool apart) noexcept;
} // namespace drumbussdetail
} // namespace cvn::dsp
