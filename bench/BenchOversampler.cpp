// The modules' oversampler on its own: a stereo block up and back down, at
// the high-quality designs the saturator uses, per oversampling order.
#include "BenchUtil.h"
#include "dsp/Oversampler.h"

namespace
{
void BM_Oversampler (benchmark::State& state)
{
    const auto order = static_cast<size_t> (state.range (0));
    cvn::dsp::Oversampler oversampler (2, order, cvn::dsp::Oversampler::FilterType::filterHalfBandPolyphaseIIR, true);
    oversampler.initProcessing (static_cast<size_t> (trob::bench::kBlock));
    trob::bench::runBlocks (state, [&] (juce::AudioBuffer<float>& buffer)
    {
        juce::dsp::AudioBlock<float> block (buffer);
        auto up = oversampler.processSamplesUp (block);
        benchmark::DoNotOptimize (up.getChannelPointer (0));
        oversampler.processSamplesDown (block);
    });
}
BENCHMARK (BM_Oversampler)->DenseRange (1, 4);
} // namespace
