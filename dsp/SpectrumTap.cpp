// Ring writer and reader of the spectrum feed. The editor reads the ring while
// it is written, seqlock style: the writer announces a block's end (or a clear)
// before it touches the ring, and the reader checks after its copy whether an
// announced write could have reached the samples it copied.
#include "dsp/SpectrumTap.h"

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
        // The clear count is odd while the clear runs, so a reader can tell.
        lastSource.store (sourceValue, std::memory_order_relaxed);
        clearCount.fetch_add (1, std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_release);
        for (auto& value : ring)
            value.store (0.0f, std::memory_order_relaxed);
        filled.store (0, std::memory_order_relaxed);
        reservedEnd.store (0, std::memory_order_relaxed);
        writePos.store (0, std::memory_order_relaxed);
        clearCount.fetch_add (1, std::memory_order_release);
    }

    if (buffer.getNumChannels() <= 0 || numSamples <= 0)
        return;

    numSamples = std::min (numSamples, buffer.getNumSamples());
    const int start = numSamples >= maxPushSamples ? numSamples - maxPushSamples : 0;
    const int count = numSamples - start;

    const float* left = buffer.getReadPointer (0, start);
    const float* right = buffer.getNumChannels() >= 2 ? buffer.getReadPointer (1, start) : left;

    const auto position = writePos.load (std::memory_order_relaxed);
    const auto end = position + static_cast<std::uint64_t> (count);
    reservedEnd.store (end, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);

    int index = ringIndex (position);
    for (int k = 0; k < count; ++k)
    {
        ring[(size_t) index].store (0.5f * left[k] + 0.5f * right[k], std::memory_order_relaxed);
        index = (index + 1) & ringMask;
    }

    // The position first: a reader that sees the new fill count also sees the position.
    writePos.store (end, std::memory_order_release);
    filled.store (std::min (ringSize, filled.load (std::memory_order_relaxed) + count), std::memory_order_release);
}

bool SpectrumTap::readLatest (float* dest, int numSamples) const noexcept
{
    if (dest == nullptr || numSamples <= 0 || numSamples > maxFrameSamples)
        return false;

    const auto clearsBefore = clearCount.load (std::memory_order_acquire);
    if ((clearsBefore & 1u) != 0)
        return false;
    // The fill count is read before the position, so it never promises more than the
    // position read after it holds.
    if (filled.load (std::memory_order_acquire) < numSamples)
        return false;
    const auto position = writePos.load (std::memory_order_acquire);

    int index = ringIndex (position - static_cast<std::uint64_t> (numSamples));
    for (int k = 0; k < numSamples; ++k)
    {
        dest[k] = ring[(size_t) index].load (std::memory_order_relaxed);
        index = (index + 1) & ringMask;
    }

    // Any write whose samples the copy may have seen is now visible here.
    std::atomic_thread_fence (std::memory_order_acquire);
    if (clearCount.load (std::memory_order_relaxed) != clearsBefore)
        return false;

    // The oldest copied sample is overwritten by the write of the sample ringSize
    // after it; the frame is whole while no announced write reaches that far.
    const auto announced = reservedEnd.load (std::memory_order_relaxed) - position;
    const auto margin = static_cast<std::uint64_t> (ringSize - numSamples);
    return announced <= margin;
}

} // namespace trob
