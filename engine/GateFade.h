// The on/off crossfader that sits around each switchable engine stage: it
// decides per block whether the stage runs, keeps a dry copy (optionally
// delayed by the stage's latency) and fades linearly between the two.
#pragma once

#include "engine/EngineStages.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <utility>

namespace trob
{

class GateFade
{
public:
    GateFade() = default;
    ~GateFade();

    GateFade (const GateFade&) = delete;
    GateFade& operator= (const GateFade&) = delete;

    // Sizes both buffers and ends any fade; the next begin() jumps to the wanted state.
    void prepare (double sampleRate, int blockSize, int numChannels, int delaySamples, float fadeMs);

    // Returns true when the stage must process this block. With a delay and the stage
    // off, the buffer is replaced by the delayed input so the latency stays the same.
    bool begin (juce::AudioBuffer<float>& buffer, bool wantOn);

    // Blends the dry copy into the stage's output; call after the stage ran, when fading.
    void crossfade (juce::AudioBuffer<float>& buffer);

    // A switchable stage's whole turn: begin, clear the stage if it was just
    // switched on (nothing rings on from before it was switched off), run it
    // on the buffer, blend while fading. Returns whether the stage ran.
    template <typename Clear, typename Run>
    bool run (juce::AudioBuffer<float>& buffer, bool wantOn, Clear&& clearStage, Run&& runStage)
    {
        if (! begin (buffer, wantOn))
            return false;
        if (justEnabled)
            clearStage();
        runStage();
        crossfade (buffer);
        return true;
    }

    // The same for a stage that keeps its state across a switch.
    template <typename Run>
    bool run (juce::AudioBuffer<float>& buffer, bool wantOn, Run&& runStage)
    {
        return run (buffer, wantOn, [] {}, std::forward<Run> (runStage));
    }

    // Empties the dry copy and the delay and ends any fade, keeping the sizes;
    // the next begin() jumps to the wanted state. Real-time safe.
    void reset() noexcept;

    // Longest block the gate can fade without enlarging its dry copy.
    int getCapacity() const noexcept { return scratch.getNumSamples(); }

    juce::AudioBuffer<float> scratch;
    BlockDelay delayLine; // the dry copy delayed by the stage's latency (empty without one)
    juce::int32 delaySamples = 0;
    float gain = 0.0f;
    float target = 0.0f;
    float step = 1.0f;
    bool fading = false;
    bool first = true;
    bool running = false;
    bool justEnabled = false;

private:
    enum class DelayOutput { scratch, inPlace, none };
    void runDelay (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, DelayOutput output);
};

} // namespace trob
