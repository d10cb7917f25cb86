// Cost of the Vovezoz module on stereo noise at 48 kHz in blocks of 512.
#include "BenchUtil.h"
#include "dsp/Vovezoz.h"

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
} // namespace
