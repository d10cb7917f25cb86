// Cost of one engine filter stage with every section in use: 48 dB/oct edges
// on both sides, both bells active, behind its gate; plus the spectrum tap.
#include "bench/BenchUtil.h"

#include "engine/FilterStages.h"
#include "dsp/SpectrumTap.h"

#include <memory>

namespace
{
// Fills one settings value for the two stage benchmarks. Fields not assigned here, the on switch
// among them, keep the defaults of the struct.
trob::FilterStageSettings allFiltersOn()
{
    trob::FilterStageSettings s;
    s.hpFreq = 80.0f;
    s.lpFreq = 12000.0f;
    s.hpMode = trob::BandPassStage::EdgeMode::Slope48;
    s.lpMode = trob::BandPassStage::EdgeMode::Slope48;
    s.hpEdge = { 1.0f, 0.0f };
    s.lpEdge = { 0.9f, 0.0f };
    s.bells[0] = { 320.0f, 4.0f, 0.9f };
    s.bells[1] = { 2500.0f, -6.0f, 1.5f };
    return s;
}

void BM_FilterStageAllOn (benchmark::State& state)
{
    // These three live outside the measured loop and must be prepared before it. runFilterStage
    // gets them by reference, so filter and fade state continues across blocks.
    trob::BandPassStage bandPass;
    trob::EqStage eq;
    trob::GateFade gate;
    bandPass.prepare (trob::bench::kRate);
    eq.prepare (trob::bench::kRate);
    gate.prepare (trob::bench::kRate, trob::bench::kBlock, 2, 0, 10.0f);
    const auto settings = allFiltersOn();

    trob::bench::runBlocks (state, [&] (juce::AudioBuffer<float>& buffer)
                            { trob::runFilterStage (buffer, settings, bandPass, eq, gate); });
}
BENCHMARK (BM_FilterStageAllOn);

// The stage's on/off switch toggling every block, so the gate always fades.
void BM_FilterStageFading (benchmark::State& state)
{
    trob::BandPassStage bandPass;
    trob::EqStage eq;
    trob::GateFade gate;
    bandPass.prepare (trob::bench::kRate);
    eq.prepare (trob::bench::kRate);
    gate.prepare (trob::bench::kRate, trob::bench::kBlock, 2, 0, 10.0f);
    // A mutable copy, because the loop below flips its switch.
    auto settings = allFiltersOn();

    trob::bench::runBlocks (state, [&] (juce::AudioBuffer<float>& buffer)
                            {
                                // Flipped before the call, so each block asks for the opposite of
                                // the one before. The 10 ms fade is 480 samples at 48 kHz, which
                                // fits in a block of 512, so a fade has room to finish before the
                                // next flip.
                                settings.on = ! settings.on;
                                trob::runFilterStage (buffer, settings, bandPass, eq, gate);
                            });
}
BENCHMARK (BM_FilterStageFading);

void BM_FilterStageSpectrumTap (benchmark::State& state)
{
    auto tap = std::make_unique<trob::SpectrumTap>();
    // Requested before the first push, and the same source that push() names below; keep the two
    // in step.
    tap->requestSource (trob::SpectrumTap::Source::output);
    trob::bench::runBlocks (state, [&] (juce::AudioBuffer<float>& buffer)
                            { tap->push (buffer, buffer.getNumSamples(), trob::SpectrumTap::Source::output); });
}
BENCHMARK (BM_FilterStageSpectrumTap);
} // namespace
