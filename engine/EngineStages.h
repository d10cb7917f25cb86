// Small per-block stages of the processor: the input silence gate, the
// multichannel delay ring used for the bypass and the dry path, and the TIGHT
// expander's followers and state.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <atomic>

namespace trob
{
// Fades the input to silence after a quarter second of blocks at or below -81 dBFS
// and reopens on the first block above -75 dBFS.
struct SilenceGate
{
    double sampleRate = 48000.0;
    float gain = 1.0f;
    float attackCoef = 1.0f;
    float releaseCoef = 1.0f;
    juce::int32 holdSamples = 0;
    juce::int32 silentCount = 0;

    void prepare (double rate) noexcept;
    void process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;
};

// A ring per channel that returns what was written delaySamples earlier.
// Blocks must not exceed the prepared block size.
class BlockDelay
{
public:
    void prepare (int numChannels, int delaySamples, int maxBlockSize);
    void clear() noexcept;

    // Writes the first channels of the block into the ring.
    void write (const juce::AudioBuffer<float>& source, int numChannels, int numSamples) noexcept;

    // After write(): overwrites every channel of the block with the ring read
    // delaySamples back (a channel without a ring of its own reads the last one).
    void readInto (juce::AudioBuffer<float>& target, int numChannels, int numSamples) const noexcept;

    // Moves the ring on by a block that had no channels to write.
    void skip (int numSamples) noexcept;

    bool isEmpty() const noexcept { return ring.getNumChannels() == 0 || ring.getNumSamples() == 0; }
    // The longest block one write and read may take.
    int getBlockCapacity() const noexcept { return std::max (0, ring.getNumSamples() - delay - 1); }
    int getDelay() const noexcept { return delay; }
    int getNumChannels() const noexcept { return ring.getNumChannels(); }

    juce::AudioBuffer<float> ring;
    juce::int32 writePos = 0;

private:
    juce::int32 delay = 0;
};

// One-pole level follower with separate attack and release.
struct TightFollower
{
    double sampleRate = 44100.0;
    float attackMs = 5.0f;
    float releaseMs = 50.0f;
    float coef[2] { 0.0f, 0.0f };          // attack, release
    float oneMinusCoef[2] { 1.0f, 1.0f };
    float value = 0.0f;

    void prepare (double rate, float attack, float release) noexcept;
    float process (float peak) noexcept
    {
        const int j = peak <= value ? 1 : 0;
        value = value * coef[j] + oneMinusCoef[j] * peak;
        return value;
    }
};

struct TightState
{
    static constexpr int historySize = 100;

    float history[historySize] {};
    juce::int32 historyIndex = 0;
    juce::int32 decimCounter = 0;
    juce::int32 decimPeriod = 1;
    float hysteresisDb = 0.0f;
    // Engage ramp: fades the expander's action in and out.
    float current = 0.0f, target = 0.0f;
    juce::int32 countdown = 0;
    float step = 0.0f;
    juce::int32 steps = 0;
    float sampleRate = 48000.0f;
    float gainReductionDb = 0.0f;
    float closeRate = 0.0f, openRate = 0.0f; // dB per sample
    juce::int32 holdCount = 0, holdLimit = 0;
    bool open = true;
    bool initialised = false;
};

// The TIGHT expander: watches the detector copy, pulls the block down after
// each hit at a speed set by the amount, lets go after a second of steady level.
struct TightExpander
{
    static void prepare (TightFollower& fast, TightFollower& slow, TightState& state, double rate) noexcept;
    static void reset (TightFollower& fast, TightFollower& slow, TightState& state, bool initialised) noexcept;

    // amount 0..1 (0 fades the action out); the detector's first detectorChannels (at least one)
    // hold the block's copy.
    static void process (TightFollower& fast, TightFollower& slow, TightState& state, float amount,
                         const juce::AudioBuffer<float>& detector, int detectorChannels, juce::AudioBuffer<float>& block,
                         int numChannels, int numSamples) noexcept;
};

// The largest absolute sample over the channels (0 for a block flagged silent).
float peakOf (const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;

// True when no sample of the first channels is a NaN or an infinity.
bool allFinite (const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;
} // namespace trob
