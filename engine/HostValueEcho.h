// Tells a plug-in host the current value of every parameter, for wrappers that
// only report the values the plug-in itself changes. JUCE 7.0.5's LV2 wrapper
// answers no patch:Get and does not echo a host's patch:Set, so an LV2 host
// would otherwise never learn a single value (it shows every parameter as 0).
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

namespace trob
{
// Runs only on the threads the host drives the instance from: the preparation
// announces every value that differs from the one last announced. LV2 forbids
// a host to prepare while it destroys the instance, so no announcement
// overlaps the wrapper's teardown; the wrapper's own message thread takes no
// part. (The wrapper's listener sits in the processor's listener list, which
// JUCE walks without a lock: a call from another thread could run into it
// while the wrapper deletes it, before the processor's destructor has begun.)
//
// Every later change reaches the host without it: the wrapper (as patched)
// echoes a host's own patch:Set from its change cache in the same block, and
// hears every other change itself. Blocks never announce anything: a
// notification takes the parameter's listener lock, which the message thread
// holds while an editor opens or closes.
class HostValueEcho : private juce::AudioProcessorListener
{
public:
    explicit HostValueEcho (juce::AudioProcessor& processor);
    ~HostValueEcho() override;

    // The wrappers whose hosts learn values only this way (LV2).
    static bool isNeededFor (juce::AudioProcessor::WrapperType wrapper) noexcept;

    // Joins the processor's listeners when its wrapper needs the echo.
    void startIfNeeded();
    // Leaves them for good (teardown).
    void stop();
    bool isRunning() const noexcept { return running.load (std::memory_order_relaxed); }

    // One full comparison pass on the calling thread (a preparation): announces
    // every value that differs from the one last announced (all at first).
    void announceChanges();

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void announce (int index);

    juce::AudioProcessor& owner;
    const int count;
    std::unique_ptr<std::atomic<float>[]> announced; // normalised; NaN until first announced
    std::atomic<bool> running { false };

    JUCE_DECLARE_NON_COPYABLE (HostValueEcho)
};
} // namespace trob
