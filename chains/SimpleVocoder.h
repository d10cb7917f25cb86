// A one-band noise vocoder: the envelope of the high-passed input modulates
// the input with coloured noise (white noise through a fixed 256-tap
// response), so the added noise follows the signal's own top end.
#pragma once

#include "chains/ChainDetectors.h"
#include "dsp/SVF.h"

#include <array>
#include <vector>

namespace trobdouble
{
namespace derived_ir
{
constexpr int kLength = 256;
// The colouring response; it sums to almost 0, so the noise has next to no lows.
extern const std::array<float, kLength> kIR;
} // namespace derived_ir

class SimpleVocoder
{
public:
    SimpleVocoder() = default;

    // Keeps the handles of the four controls it reads (prefix + "attack", "release", "output", "dryWet").
    void bind (juce::AudioProcessorValueTreeState& tree, const juce::String& prefix);

    // Sizes the noise histories; call before processing.
    void prepare (double newSampleRate);
    void reset() noexcept;

    // In place on the first two channels of the buffer.
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    double sampleRate = 44100.0;
    cvn::dsp::ParamHandle attackParam = nullptr, releaseParam = nullptr, outputParam = nullptr, dryWetParam = nullptr;

    // The block's settings.
    float attackMs = 1.0f, releaseMs = 50.0f, outputGain = 1.0f, dryWet = 1.0f;

    EnvelopeFollower followers[2];
    cvn::dsp::SVF bandFilters[2];

    // Each history is kept twice over (2 x 256) so the newest 256 samples are
    // always contiguous for the convolution; ringIndex is shared by both.
    std::vector<float> noiseRing[2];
    int ringIndex = 0;

    // xorshift32 states, seeded from one 64-bit constant and never reset.
    juce::uint32 noiseState[2] { 0xcafef00du, 0xbaddcafeu };

private:
    float nextNoise (int channel) noexcept;
    float colouredNoise (int channel, float n) noexcept;
};
} // namespace trobdouble
