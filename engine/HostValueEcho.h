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
// announces every value, and a block announces what the host set itself just
// before it (the wrapper keeps a host's patch:Set to itself). LV2 forbids a host
// to run a block while it destroys the instance, so no announcement overlaps the
// wrapper's teardown; the wrapper's own message thread takes no part. (The
// wrapper's listener sits in the processor's listener list, which JUCE walks
// without a lock: a call from another thread could run into it while the
// wrapper deletes it, before the processor's destructor has begun.)
//
// Changes made on the message thread (the editor's) or by a state restore reach
// the host with their own notification and are not repeated. A change heard on
// any other thread may be a host's own: the next block compares that value.
// A block with nothing to announce reads a flag per parameter and makes no call.
class HostValueEcho : private juce::AudioProcessorListener
{
public:
    // `restoring`, when given, is raised while the owner restores a state:
    // the host hears every change of a restore.
    explicit HostValueEcho (juce::AudioProcessor& processor, const std::atomic<bool>* restoring = nullptr);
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
    // From a block: the first one makes a full pass, later ones compare the
    // values changed off the message thread since.
    void announceFromBlock();

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void announce (int index);

    juce::AudioProcessor& owner;
    const int count;
    std::unique_ptr<std::atomic<float>[]> announced; // normalised; NaN until first announced
    const std::atomic<bool>* restoring;
    std::unique_ptr<std::atomic<bool>[]> toCompare; // changed off the message thread
    bool blockSeen = false;                          // block thread only
    std::atomic<bool> running { false };

    JUCE_DECLARE_NON_COPYABLE (HostValueEcho)
};
} // namespace trob
