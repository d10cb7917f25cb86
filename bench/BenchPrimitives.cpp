// Filter primitive and Utility costs per stereo sample at 48 kHz.
#include "BenchUtil.h"
#include "dsp/SVF.h"
#include "dsp/Utility.h"

#include <vector>

namespace
{
using cvn::dsp::SVF;

// Returned by value, so a caller can copy the finished filter to get another channel with the same
// settings.
SVF makeFilter (SVF::Mode mode, float hz, float q, float gainDb)
{
    SVF f;
    f.setMode (mode);
    f.setCutoffAndQ (hz, q);
    f.setGainDb (gainDb);
    f.prepare (trob::bench::kRate);
    return f;
}

void BM_SVF_StereoBell (benchmark::State& state)
{
    // The copy is taken before any audio runs, so both channels start alike and then carry their
    // own state from block to block.
    auto left = makeFilter (SVF::Mode::Bell, 1000.0f, 1.0f, 6.0f), right = left;
    trob::bench::runBlocks (state, [&] (juce::AudioBuffer<float>& buffer) {
        SVF::processBlock2 (left, right, buffer.getWritePointer (0), buffer.getWritePointer (1),
                            buffer.getNumSamples());
    });
}
BENCHMARK (BM_SVF_StereoBell);

// A pair retuned every block, so each block starts with a 5 ms glide and ends settled.
void BM_SVF_StereoBellRetuned (benchmark::State& state)
{
    auto left = makeFilter (SVF::Mode::Bell, 1000.0f, 1.0f, 6.0f), right = left;
    bool up = false;
    trob::bench::runBlocks (state, [&] (juce::AudioBuffer<float>& buffer) {
        // Flipped before use: the first block moves from 1000 to 1500 Hz, the second back to 1000,
        // so no block asks for the cutoff it already has.
        up = ! up;
        for (auto* f : { &left, &right })
            f->setCutoffAndQ (up ? 1500.0f : 1000.0f, 1.0f);
        SVF::processBlock2 (left, right, buffer.getWritePointer (0), buffer.getWritePointer (1),
                            buffer.getNumSamples());
    });
}
BENCHMARK (BM_SVF_StereoBellRetuned);

// Settled bells in series, the EQ's case: range(0) sections per channel, range(1) channels.
void BM_SVF_Series (benchmark::State& state)
{
    const auto count = static_cast<size_t> (state.range (0));
    const bool stereo = state.range (1) == 2;
    std::vector<SVF> left, right;
    for (size_t s = 0; s < count; ++s)
    {
        // Centres rise by a factor of 1.6 and gains alternate: four sections sit at 80, 128, 204.8
        // and 327.68 Hz with +3, -4, +3 and -4 dB.
        const float hz = 80.0f * std::pow (1.6f, (float) s);
        left.push_back (makeFilter (SVF::Mode::Bell, hz, 1.2f, s % 2 == 0 ? 3.0f : -4.0f));
        right.push_back (left.back());
    }
    std::vector<SVF*> leftList, rightList;
    // Pointers are collected in a second pass, because push_back can reallocate the vectors and
    // would leave earlier pointers dangling.
    for (size_t s = 0; s < count; ++s)
    {
        leftList.push_back (&left[s]);
        rightList.push_back (&right[s]);
    }
    trob::bench::runBlocks (state, [&] (juce::AudioBuffer<float>& buffer) {
        const int n = buffer.getNumSamples();
        if (stereo)
            SVF::processSeries2 (leftList.data(), rightList.data(), (int) count, buffer.getWritePointer (0),
                                 buffer.getWritePointer (1), n);
        else
            SVF::processSeries (leftList.data(), (int) count, buffer.getWritePointer (0), n);
    });
}
// The product gives the stereo runs; the extra Args adds one mono run at four sections, to set
// against the stereo run of the same length.
BENCHMARK (BM_SVF_Series)
    ->ArgsProduct ({ { 2, 4, 5, 8, 16 }, { 2 } })
    ->Args ({ 4, 1 })
    ->ArgNames ({ "sections", "channels" });

void BM_Utility (benchmark::State& state)
{
    cvn::dsp::Utility utility;
    utility.prepare (trob::bench::stereoSpec());
    trob::bench::runBlocks (state, [&] (juce::AudioBuffer<float>& buffer) { utility.process (buffer); });
}
BENCHMARK (BM_Utility);
} // namespace
