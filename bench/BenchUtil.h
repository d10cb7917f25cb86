// Shared set-up for the module benchmarks: a stereo buffer of noise at
// 48 kHz in blocks of 512, and the counters every case reports.
#pragma once

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <chrono>
#include <ctime>

#include "dsp/Processor.h"

namespace trob::bench
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

inline cvn::ProcessSpec stereoSpec (double rate = kRate, int block = kBlock)
{
    return { rate, block, 2 };
}

inline void fillNoise (juce::AudioBuffer<float>& buffer, float level = 0.25f)
{
    juce::Random random (1234);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, level * (2.0f * random.nextFloat() - 1.0f));
}

// CPU time of the calling thread: read once before and once after a run.
inline double threadCpuSeconds() noexcept
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) + 1.0e-9 * static_cast<double> (t.tv_nsec);
}

// Runs process() over one block per iteration and reports the cost per
// stereo sample, the share of real time at the given rate, "ms_per_s" (the
// thread's CPU milliseconds per second of audio, whatever the block length)
// and "worst_block": the slowest block's wall time over the block's real-time
// budget (1 = a missed deadline). The first block after the owner's
// preparation counts like any other. Every case reports all four, as the CSV
// report needs. Returns the CPU time of the thread over the whole run, in
// seconds.
template <typename Fn>
double runBlocks (benchmark::State& state, Fn&& processBlock, double rate = kRate, int block = kBlock)
{
    using Clock = std::chrono::steady_clock;
    double worstSeconds = 0.0;
    const double cpuStart = threadCpuSeconds();

    juce::AudioBuffer<float> source (2, block), buffer (2, block);
    fillNoise (source);
    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true);
        const auto start = Clock::now();
        processBlock (buffer);
        worstSeconds = std::max (worstSeconds, std::chrono::duration<double> (Clock::now() - start).count());
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    const double cpuSeconds = threadCpuSeconds() - cpuStart;
    const auto samples = static_cast<double> (state.iterations()) * block;
    state.counters["per_sample"] = benchmark::Counter (samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["rt_load"] = benchmark::Counter (samples / rate, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["worst_block"] = worstSeconds * rate / block;
    const double audioSeconds = samples / rate;
    state.counters["ms_per_s"] = audioSeconds > 0.0 ? 1000.0 * cpuSeconds / audioSeconds : 0.0;
    return cpuSeconds;
}

} // namespace trob::bench
