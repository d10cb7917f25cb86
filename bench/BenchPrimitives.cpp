// Filter primitive and Utility costs per stereo sample at 48 kHz.
#include "BenchUtil.h"
#include "dsp/SVF.h"
#include "dsp/Utility.h"

namespace
{
void BM_SVF_StereoBell (benchmark::State& state)
{
    cvn::dsp::SVF left, right;
    for (auto* f : { &left, &right })
    {
        f->setMode (cvn::dsp::SVF::Mode::Bell);
        f->setCutoffAndQ (1000.0f, 1.0f);
        f->setGainDb (6.0f);
        f->prepare (trob::bench::kRate);
    }
    trob::bench::runBlocks (state, [&] (juce::AudioBuffer<float>& buffer) {
        cvn::dsp::SVF::processBlock2 (left, right, buffer.getWritePointer (0), buffer.getWritePointer (1),
                                      buffer.getNumSamples());
    });
}
BENCHMARK (BM_SVF_StereoBell);

void BM_Utility (benchmark::State& state)
{
    cvn::dsp::Utility utility;
    utility.prepare (trob::bench::stereoSpec());
    trob::bench::runBlocks (state, [&] (juce::AudioBuffer<float>& buffer) { utility.process (buffer); });
}
BENCHMARK (BM_Utility);
} // namespace
