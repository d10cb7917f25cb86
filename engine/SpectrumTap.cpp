// Ring writer of the spectrum feed. The editor reads the ring while it is
// written; every shared value is a relaxed atomic, and writePos is stored
// last with release so a reader that sees a position also sees its samples.
#include "engine/SpectrumTap.h"

#include <algorithm>

namespace trob
{

void SpectrumTap::push (const juce::AudioBuffer<float>& buffer, int numSamples, Source source) noexcept
{
    const auto sourceValue = static_cast<juce::int32> (source);
    if (requestedSource.load (std::memory_order_relaxed) != sourceValue)
        return;

    // A new source starts from an empty ring.
    if (lastSource.load (std::memory_order_relaxed) != sourceValue)
    {
        lastSource.store (sourceValue, std::memory_order_relaxed);
        for (auto& value : ring)
            value.store (0.0f, std::memory_order_relaxed);
        writePos.store (0, std::memory_order_release);
    }

    if (buffer.getNumChannels() <= 0 || numSamples <= 0)
        return;

    numSamples = std::min (numSamples, buffer.getNumSamples());
    const int start = numSamples >= maxPushSamples ? numSamples - maxPushSamples : 0;
    const int count = numSamples - start;

    const float* left = buffer.getReadPointer (0, start);
    const float* right = buffer.getNumChannels() >= 2 ? buffer.getReadPointer (1, start) : left;

    const auto position = writePos.load (std::memory_order_relaxed);
    int index = ringIndex (position);
    for (int k = 0; k < count; ++k)
    {
        ring[(size_t) index].store (0.5f * left[k] + 0.5f * right[k], std::memory_order_relaxed);
        index = (index + 1) & ringMask;
    }

    writePos.store (position + static_cast<std::uint64_t> (count), std::memory_order_release);
}

} // namespace trob
