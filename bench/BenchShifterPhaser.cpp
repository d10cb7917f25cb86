// Pitch shifter and phaser-flanger cost per stereo sample at 48 kHz: the
// shifter at a fifth down and as a WIDE voice runs it, the phaser swept at 2 and at 84 first-order stages
// and at 84 resonant stages, and the flanger with feedback and without it
// (as the WIDE chain runs it, on its staged chunk path).
#include "BenchUtil.h"
#include "dsp/PhaserFlanger.h"
#include "dsp/Shifter.h"

namespace
{
void BM_Shifter (benchmark::State& state)
{
    std::atomic<float> coarse { 7.0f };
    cvn::dsp::Shifter shifter;
    shifter.handles[cvn::dsp::Shifter::coarseParam] = &coarse;
    shifter.prepare (trob::bench::stereoSpec());
    trob::bench::runBlocks (state, [&] (juce::AudioBuffer<float>& buffer) { shifter.process (buffer); });
}
BENCHMARK (BM_Shifter);

// One of the WIDE chain's voices at its default: unshifted, a slow spread across a short window.
void BM_ShifterWideVoice (benchmark::State& state)
{
    std::atomic<float> coarse { 0.0f }, spread { 10.8f }, window { 2.305f };
    cvn::dsp::Shifter shifter;
    shifter.handles[cvn::dsp::Shifter::coarseParam] = &coarse;
    shifter.handles[cvn::dsp::Shifter::spreadParam] = &spread;
    shifter.handles[cvn::dsp::Shifter::windowParam] = &window;
    shifter.prepare (trob::bench::stereoSpec());
    trob::bench::runBlocks (state, [&] (juce::AudioBuffer<float>& buffer) { shifter.process (buffer); });
}
BENCHMARK (BM_ShifterWideVoice);

// range(0): stages per channel; range(1): stage order (1 or 2).
void BM_PhaserFlangerPhaser (benchmark::State& state)
{
    std::atomic<float> mode { 0.0f }, notches { static_cast<float> (state.range (0) / 2) };
    std::atomic<float> stageOrder { state.range (1) == 2 ? 1.0f : 0.0f }, feedback { 50.0f };
    cvn::dsp::PhaserFlanger phaser;
    phaser.handles[cvn::dsp::PhaserFlanger::modeParam] = &mode;
    phaser.handles[cvn::dsp::PhaserFlanger::notchesParam] = &notches;
    phaser.handles[cvn::dsp::PhaserFlanger::stageOrderParam] = &stageOrder;
    phaser.handles[cvn::dsp::PhaserFlanger::feedbackParam] = &feedback;
    phaser.prepare (trob::bench::stereoSpec());
    trob::bench::runBlocks (state, [&] (juce::AudioBuffer<float>& buffer) { phaser.process (buffer); });
}
BENCHMARK (BM_PhaserFlangerPhaser)->ArgNames ({ "stages", "order" })->Args ({ 2, 1 })->Args ({ 84, 1 })->Args ({ 84, 2 });

void BM_PhaserFlangerFlanger (benchmark::State& state)
{
    std::atomic<float> feedback { 50.0f }, safeBass { 120.0f };
    cvn::dsp::PhaserFlanger flanger;
    flanger.handles[cvn::dsp::PhaserFlanger::feedbackParam] = &feedback;
    flanger.handles[cvn::dsp::PhaserFlanger::safeBassFreqParam] = &safeBass;
    flanger.prepare (trob::bench::stereoSpec());
    trob::bench::runBlocks (state, [&] (juce::AudioBuffer<float>& buffer) { flanger.process (buffer); });
}
BENCHMARK (BM_PhaserFlangerFlanger);

void BM_PhaserFlangerFlangerOpen (benchmark::State& state)
{
    std::atomic<float> amount { 5.6f }, modFreq { 1.14f }, flangerTime { 4.5f }, dryWet { 45.0f };
    cvn::dsp::PhaserFlanger flanger;
    flanger.handles[cvn::dsp::PhaserFlanger::amountParam] = &amount;
    flanger.handles[cvn::dsp::PhaserFlanger::modFreqParam] = &modFreq;
    flanger.handles[cvn::dsp::PhaserFlanger::flangerTimeParam] = &flangerTime;
    flanger.handles[cvn::dsp::PhaserFlanger::dryWetParam] = &dryWet;
    flanger.prepare (trob::bench::stereoSpec());
    trob::bench::runBlocks (state, [&] (juce::AudioBuffer<float>& buffer) { flanger.process (buffer); });
}
BENCHMARK (BM_PhaserFlangerFlangerOpen);
} // namespace
