// Tells a plug-in host the current value of every parameter, for wrappers that
// only report the values the plug-in itself changes. JUCE 7.0.5's LV2 wrapper
// answers no patch:Get and does not echo a host's patch:Set, so an LV2 host
// would otherwise never learn a single value (it shows every parameter as 0).
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace trob
{
// On the message thread, a timer compares every parameter with the value last
// announced and, for each one that differs (all of them at first), sends the
// change to the processor's listeners, which the wrapper passes on to the host
// with its next block. The audio thread takes no part.
class HostValueEcho : private juce::Timer
{
public:
    explicit HostValueEcho (juce::AudioProcessor& processor);
    ~HostValueEcho() override;

    // The wrappers whose hosts learn values only this way (LV2).
    static bool isNeededFor (juce::AudioProcessor::WrapperType wrapper) noexcept;

    // Starts the timer when the processor's wrapper needs it; the first tick
    // announces every value.
    void startIfNeeded();

    // One comparison pass; message thread only.
    void announceChanges();

private:
    void timerCallback() override { announceChanges(); }

    static constexpr int kIntervalMs = 40;
    juce::AudioProcessor& owner;
    std::vector<float> announced; // normalised; NaN until first announced

    JUCE_DECLARE_NON_COPYABLE (HostValueEcho)
};
} // namespace trob
