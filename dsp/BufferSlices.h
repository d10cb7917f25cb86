// Views of part of an audio buffer, and the loop that runs a block in slices
// no longer than what a stage's own buffers hold. A view writes through to the
// buffer it was taken from; one rule for the cleared flag holds for all of them.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <type_traits>

namespace cvn::dsp
{
namespace slices_detail
{
// Holding only channel pointers, a view allocates nothing up to 32 channels.
inline juce::AudioBuffer<float> view (float* const* channels, int numChannels, int start, int numSamples,
                                      bool sourceCleared)
{
    juce::AudioBuffer<float> slice (channels, numChannels, start, numSamples);
    // A buffer flagged clear gives views flagged clear, so a stage that skips silence still does.
    if (sourceCleared)
        slice.clear();
    return slice;
}
} // namespace slices_detail

// A view of the first numChannels channels of a buffer over numSamples samples from start.
// Taking it unflags the buffer itself, as any write access does.
inline juce::AudioBuffer<float> viewOf (juce::AudioBuffer<float>& buffer, int numChannels, int start, int numSamples)
{
    const bool cleared = buffer.hasBeenCleared();
    return slices_detail::view (buffer.getArrayOfWritePointers(), numChannels, start, numSamples, cleared);
}

// Runs processSlice on the first numChannels channels of a block in slices of at most
// maxSlice samples; processSlice takes the slice (an AudioBuffer&) and, if it asks for it,
// the slice's offset in the block. A block that fits, over all its channels, goes
// through as it is; an empty block (or a slice length below 1) is left alone.
template <typename ProcessSlice>
void forEachSlice (juce::AudioBuffer<float>& buffer, int numChannels, int maxSlice, ProcessSlice&& processSlice)
{
    const auto call = [&processSlice] (juce::AudioBuffer<float>& slice, int start)
    {
        if constexpr (std::is_invocable_v<ProcessSlice&, juce::AudioBuffer<float>&, int>)
            processSlice (slice, start);
        else
            processSlice (slice);
    };

    const int numSamples = buffer.getNumSamples();
    if (numChannels < 1 || numSamples < 1 || maxSlice < 1)
        return;

    if (numSamples <= maxSlice && numChannels == buffer.getNumChannels())
    {
        call (buffer, 0);
        return;
    }

    const bool cleared = buffer.hasBeenCleared();
    auto* const* channels = buffer.getArrayOfWritePointers();
    for (int start = 0; start < numSamples; start += maxSlice)
    {
        auto slice = slices_detail::view (channels, numChannels, start, juce::jmin (maxSlice, numSamples - start),
                                          cleared);
        call (slice, start);
    }
}
} // namespace cvn::dsp
