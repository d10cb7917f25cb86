// Three-band upward/downward compressor: a Linkwitz-Riley split into low, mid
// and high, a detector and two soft-knee gain curves per band acting on a
// look-ahead-delayed copy, a per-band soft clip, and an optional 2x oversampler.
#pragma once

#include "dsp/InputMemo.h"
#include "dsp/Oversampler.h"
#include "dsp/Processor.h"

#include <array>

namespace cvn::dsp
{
class MultibandDynamics : public Processor, public TableModule<MultibandDynamics>
{
public:
    static constexpr int numBands = 3;

    enum Param : size_t
    {
        outputParam, timeParam, amountParam, detectionParam, softKneeParam, crossLowParam, crossHighParam,
        scEnableParam, scMixParam, scGainParam, numParams
    };

    // Each band's fields, registered as "low_<field>", "mid_<field>", "high_<field>" after the module's own.
    enum BandParam : size_t
    {
        bandEnableParam, bandSoloParam, bandInputDbParam, bandBelowThrParam, bandBelowRatioParam, bandAboveThrParam,
        bandAboveRatioParam, bandAttackParam, bandReleaseParam, bandOutputDbParam, numBandParams
    };

    // One second-order trapezoidal section pair sharing a cutoff; Q is fixed at 1/sqrt 2.
    struct SplitFilter
    {
        float g = 0.0f;
        float k = 1.41421354f;
        float h = 0.0f;
        float s1 = 0.0f, s2 = 0.0f; // first section
        float s3 = 0.0f, s4 = 0.0f; // second section
        double sampleRate = 44100.0;

        void setCutoff (float hz) noexcept;
        void clear() noexcept { s1 = s2 = s3 = s4 = 0.0f; }
    };

    // Low/mid/high split whose three outputs sum to two cascaded all-passes.
    struct BandSplitter
    {
        SplitFilter lowSplit, highSplit, lowAllpass;
        float lowHz = 250.0f, highHz = 2500.0f;

        void setFrequencies (float newLowHz, float newHighHz) noexcept;
        void setSampleRate (double rate) noexcept;
        void clear() noexcept;
    };

    struct EnvFollower
    {
        double sampleRate = 44100.0;
        float attackMs = 5.0f, releaseMs = 50.0f;
        float attackCoeff = 0.0f, releaseCoeff = 0.0f;
        float attackGain = 1.0f, releaseGain = 1.0f;
        float peakEnv = 0.0f, rmsEnv = 0.0f;

        void setTimes (float newAttackMs, float newReleaseMs) noexcept;
        void clear() noexcept { peakEnv = rmsEnv = 0.0f; }
    };

    struct GainCurve
    {
        float thresholdDb = 0.0f;
        float slope = 0.0f;
        float halfKneeDb = 0.0f;
        float invTwoKneeDb = 0.0f;
        float sign = 1.0f;
        bool measureAbove = true;
    };

    // A linear look-ahead: the last delaySamples band samples of the previous chunk sit in front of the
    // current chunk, so the delayed signal is a plain array and the per-sample loops carry no ring index. The
    // window moves on through the buffer chunk by chunk and goes back to its start only when the longest chunk
    // would no longer fit, so short chunks copy their history back only now and then.
    struct LookaheadDelay
    {
        std::vector<float> buffer;
        juce::int32 delaySamples = 0;
        juce::int32 longestChunk = 1;
        juce::int32 start = 0;

        void allocate (int delay, int maxChunk);
        void clear() noexcept;
        float* input() noexcept { return buffer.data() + start + delaySamples; }
        const float* input() const noexcept { return buffer.data() + start + delaySamples; }
        const float* delayed() const noexcept { return buffer.data() + start; }
        void carryOver (int numSamples) noexcept;
    };

    // The split's and the detectors' coefficients laid out in the kernel's lanes (see splitAndDetect), worked out
    // again whenever a coefficient is, so a chunk loads them as they stand.
    struct KernelCoefficients
    {
        alignas (32) std::array<float, 8> g {}, k {}, h {};
        alignas (16) std::array<float, 4> g3 {}, k3 {}, h3 {};
        alignas (32) std::array<float, 8> gainIn {}, attackCoeff {}, attackGain {}, releaseCoeff {}, releaseGain {};
    };

    MultibandDynamics();
    ~MultibandDynamics() override;


    void pullBlock();

    void prepare (const ProcessSpec& spec) override;
    void reset() override;
    void process (juce::AudioBuffer<float>& buffer) override;
    void process (juce::AudioBuffer<float>& buffer, const juce::AudioBuffer<float>* sidechain) override;
    int latencySamples() const override { return latency; }
    // The whole delay at the stream rate: the look-ahead (counted at the internal
    // rate) plus, when oversampled, the oversampler's own filters, which give it
    // a fraction of a sample.
    double hostLatencySamples() const noexcept
    {
        if (oversampler == nullptr)
            return latency;
        return 0.5 * latency + static_cast<double> (oversampler->getLatencyInSamples());
    }

    // Owner-written before prepare(): run the bands at twice the host rate.
    bool oversample2x = false;

private:
    void processChunk (float* left, float* right, int numSamples) noexcept;
    void splitAndDetect (const float* left, const float* right, int numSamples) noexcept;
    void sumBands (int channel, float* out, int numSamples, bool mixDry) noexcept;
    void runSlice (juce::AudioBuffer<float>& slice) noexcept;

    friend struct TableModule<MultibandDynamics>; // bind reaches the handles
    // Raw parameter handles, in registration order.
    std::array<ParamHandle, numParams> handles {};
    std::array<std::array<ParamHandle, numBandParams>, numBands> bandHandles {};

    void updateKernelCoefficients() noexcept;

    BandSplitter splitL, splitR;
    KernelCoefficients kernelCoefficients;
    std::array<EnvFollower, numBands> envL, envR;
    std::array<GainCurve, numBands> aboveCurve, belowCurve;
    std::array<bool, numBands> bandNeutral { false, false, false };
    bool rmsDetection = true;
    std::array<LookaheadDelay, numBands> delayL, delayR;
    juce::int32 latency = 0;
    float lookaheadMs = 1.5f;
    float bandClipK = 2.3f;
    juce::int32 maxChunk = 0;
    // The detectors' envelopes over the current chunk, which then become log2 of each band's gain.
    std::array<std::vector<float>, numBands> envelopeL, envelopeR;
    std::array<float, numBands> inGain { 1.0f, 1.0f, 1.0f }, outGain { 1.0f, 1.0f, 1.0f };
    std::array<float, numBands> bandWeight { 1.0f, 1.0f, 1.0f };
    float outputGain = 1.0f;
    // The controls every block setting was last worked out from: the module's own, then each band's fields.
    static constexpr size_t numControls = numParams + numBands * numBandParams;
    InputMemo<numControls> controlInputs;
    float mixAmount = 1.0f;
    double sampleRate = 44100.0;
    std::unique_ptr<Oversampler> oversampler;
    juce::int32 maxBlockSize = 1024;
    int oversamplerChannels = 0;
};

namespace mbddetail
{
// Keeps the gain and sum kernels at eight lanes where the processor would run them sixteen wide (tests compare
// the two).
void useNarrowKernels (bool narrow) noexcept;
} // namespace mbddetail
} // namespace cvn::dsp
