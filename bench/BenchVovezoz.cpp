// Cost of the Vovezoz module on stereo noise at 48 kHz in blocks of 512: on
// an owner's steady curve with the carrier, and as the FUZZ chain runs its
// two (saturated noise only; one at its block amount, one on a moving envelope).
#include "BenchUtil.h"
#include "dsp/Vovezoz.h"

#include <cmath>
#include <vector>

namespace
{
void BM_Vovezoz (benchmark::State& state)
{
    cvn::dsp::Vovezoz erosion;
    erosion.prepare (trob::bench::stereoSpec());
    // An owner's amount curve takes the per-sample depth path, the costlier one.
    std::vector<float> curve (static_cast<size_t> (trob::bench::kBlock), 40.0f);
    trob::bench::runBlocks (state, [&] (juce::AudioBuffer<float>& buffer)
    {
        erosion.amountBuffer = curve.data();
        erosion.process (buffer);
    });
}
BENCHMARK (BM_Vovezoz);

// range(0): 0 the block amount, 1 an envelope moving every sample.
void BM_VovezozFuzz (benchmark::State& state)
{
    const bool onEnvelope = state.range (0) == 1;
    std::atomic<float> freq { onEnvelope ? 8181.1377f : 3950.9172f }, amount { onEnvelope ? 0.0f : 36.436646f },
        filterWidth { 2.5f }, noiseBlend { 100.0f }, stereoWidth { 25.0f }, amDepth { 0.0f };
    cvn::dsp::Vovezoz erosion;
    erosion.handles[cvn::dsp::Vovezoz::freqParam] = &freq;
    erosion.handles[cvn::dsp::Vovezoz::amountParam] = &amount;
    erosion.handles[cvn::dsp::Vovezoz::filterWidthParam] = &filterWidth;
    erosion.handles[cvn::dsp::Vovezoz::noiseBlendParam] = &noiseBlend;
    erosion.handles[cvn::dsp::Vovezoz::stereoWidthParam] = &stereoWidth;
    erosion.handles[cvn::dsp::Vovezoz::amDepthParam] = &amDepth;
    erosion.prepare (trob::bench::stereoSpec());
    std::vector<float> envelope (static_cast<size_t> (trob::bench::kBlock));
    for (size_t i = 0; i < envelope.size(); ++i)
        envelope[i] = 40.0f + 30.0f * std::sin (0.02f * static_cast<float> (i));
    trob::bench::runBlocks (state, [&] (juce::AudioBuffer<float>& buffer)
    {
        erosion.amountBuffer = onEnvelope ? envelope.data() : nullptr;
        erosion.process (buffer);
    });
}
BENCHMARK (BM_VovezozFuzz)->ArgName ("envelope")->Arg (0)->Arg (1);
} // namespace
