// The modules' oversampler: a drop-in for juce::dsp::Oversampling<float> with
// half-band polyphase IIR stages, giving the same samples bit for bit, with
// two channels' direct and delayed all-pass paths side by side in one
// four-lane vector and a channel pair taken through every stage in one loop.
// Other filter types go through JUCE's own oversampler.
#pragma once

#include "dsp/DCBlocker.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <memory>
#include <vector>

namespace cvn::dsp
{

class Oversampler
{
public:
    using FilterType = juce::dsp::Oversampling<float>::FilterType;

    // As juce::dsp::Oversampling: 2^factorOrder times (order 0..4), one stage per doubling.
    Oversampler (size_t numChannels, size_t factorOrder, FilterType type, bool isMaximumQuality = false,
                 bool useIntegerLatency = false);
    ~Oversampler();

    Oversampler (const Oversampler&) = delete;
    Oversampler& operator= (const Oversampler&) = delete;

    void initProcessing (size_t maximumNumberOfSamplesBeforeOversampling);
    void reset() noexcept;

    // The returned block holds every prepared channel, as JUCE's does.
    juce::dsp::AudioBlock<float> processSamplesUp (const juce::dsp::AudioBlock<const float>& inputBlock) noexcept;
    // The same, with the first two channels also through a DC blocker each as they leave the last stage, in the
    // same loop, where the block holds that pair (blocked comes back true); otherwise the blockers are left as
    // they were, for the caller to run.
    juce::dsp::AudioBlock<float> processSamplesUp (const juce::dsp::AudioBlock<const float>& inputBlock,
                                                   std::array<DCBlocker, 2>& pairBlockers, bool& blocked) noexcept;
    void processSamplesDown (juce::dsp::AudioBlock<float>& outputBlock) noexcept;

    float getLatencyInSamples() const noexcept { return latency; }
    size_t getOversamplingFactor() const noexcept { return factor; }

    struct Stage
    {
        // The direct path's all-pass coefficients first, then the delayed path's.
        std::vector<float> up, down;
        int upDirect = 0, downDirect = 0;
        juce::AudioBuffer<float> buffer;      // this stage's output going up, its input coming down
        juce::AudioBuffer<float> upState, downState;
        std::vector<float> downDelay;

        // Channels from firstChannel on, one stage's pass.
        void upsample (const juce::dsp::AudioBlock<const float>& input, int firstChannel) noexcept;
        void downsample (juce::dsp::AudioBlock<float>& output, int firstChannel) noexcept;
        void snapStates (juce::AudioBuffer<float>& state) noexcept;
    };

    // A channel pair through every stage in one loop, up from the stream or down to it.
    using FusedUp = void (*) (std::vector<std::unique_ptr<Stage>>& stages, const float* inL, const float* inR, int ch,
                              int numSamples, std::array<DCBlocker, 2>* blockers) noexcept;
    using FusedDown = void (*) (std::vector<std::unique_ptr<Stage>>& stages, float* outL, float* outR, int ch,
                                int numSamples) noexcept;

private:
    static constexpr int kMaxStages = 4;

    // Channels ch and ch + 1 through every stage in one pass, by kernels built for the designs' section counts
    // where there are such, otherwise by ones that read the counts.
    void chooseFusedKernels() noexcept;
    juce::dsp::AudioBlock<float> upPass (const juce::dsp::AudioBlock<const float>& inputBlock,
                                         std::array<DCBlocker, 2>* pairBlockers, bool& blocked) noexcept;
    void upFused (const juce::dsp::AudioBlock<const float>& input, int ch, std::array<DCBlocker, 2>* blockers) noexcept;
    void downFused (juce::dsp::AudioBlock<float>& output, int ch) noexcept;

    size_t numChannels = 1;
    bool pairable = false; // every stage's chains fit the channel-pair lanes
    size_t factor = 1;
    float latency = 0.0f;
    bool ready = false;
    std::vector<std::unique_ptr<Stage>> stages;
    std::unique_ptr<juce::dsp::Oversampling<float>> fallback; // any filter type but the polyphase IIR
    FusedUp fusedUp = nullptr;
    FusedDown fusedDown = nullptr;
};

namespace oversamplerdetail
{
// Keeps the channel-pair passes on the kernels that read the section counts (tests compare the two); read when
// an oversampler is made.
void useGenericKernels (bool generic) noexcept;
}

} // namespace cvn::dsp
