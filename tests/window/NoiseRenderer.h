// A second thread that renders stereo noise through a processor as a host's
// audio thread does: under the callback lock, nothing while suspended, at
// about real time. Used for the project's own processor and for hosted
// plug-in instances alike.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <thread>

namespace trob::window
{
class NoiseRenderer
{
public:
    NoiseRenderer (juce::AudioProcessor& p, double rate, int block);
    ~NoiseRenderer();

    int blocksRendered() const noexcept { return blocks.load(); }
    bool outputStayedFinite() const noexcept { return finite.load(); }

    NoiseRenderer (const NoiseRenderer&) = delete;
    NoiseRenderer& operator= (const NoiseRenderer&) = delete;

private:
    juce::AudioProcessor& processor;
    std::atomic<bool> running { true };
    std::atomic<bool> finite { true };
    std::atomic<int> blocks { 0 };
    std::thread thread;
};
} // namespace trob::window
