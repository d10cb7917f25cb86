// The slice loop: the slices it hands on, where they sit, and that a buffer
// flagged clear gives slices flagged clear.
#include <gtest/gtest.h>

#include "dsp/BufferSlices.h"

#include <vector>

namespace
{
// One record per callback. isTheBlock compares addresses: true means the caller's own buffer was
// handed on instead of a view onto part of it.
struct Seen
{
    int start, length, channels;
    bool cleared, isTheBlock;
};

std::vector<Seen> slicesOf (juce::AudioBuffer<float>& buffer, int numChannels, int maxSlice)
{
    std::vector<Seen> seen;
    cvn::dsp::forEachSlice (buffer, numChannels, maxSlice,
                            [&] (juce::AudioBuffer<float>& slice, int start)
                            {
                                // The clear flag has to be read before the marker is written,
                                // because getWritePointer takes the flag off the buffer it is
                                // called on.
                                seen.push_back ({ start, slice.getNumSamples(), slice.getNumChannels(),
                                                  slice.hasBeenCleared(), &slice == &buffer });
                                // The marker is start + 1, not start, so that the slice at 0
                                // leaves a 1 that can be told from a cleared sample.
                                for (int ch = 0; ch < slice.getNumChannels(); ++ch)
                                    slice.getWritePointer (ch)[0] = static_cast<float> (start + 1);
                            });
    return seen;
}

TEST (BufferSlices, SlicesCoverTheBlockAndWriteThrough)
{
    struct Case
    {
        int numSamples, channelsUsed, maxSlice;
        std::vector<int> starts;
        bool whole;
    };
    // The buffer has two channels, and it is handed on whole when both are used and it fits: 100
    // samples under a limit of 512 is one such case. 64 samples with one channel used also fit,
    // but need a view with fewer channels. 1500 samples split into 512, 512 and 476; 37 by 16
    // split into 16, 16 and 5.
    for (const auto& c : { Case { 512, 2, 512, { 0 }, true }, Case { 100, 2, 512, { 0 }, true },
                           Case { 1500, 2, 512, { 0, 512, 1024 }, false }, Case { 64, 1, 512, { 0 }, false },
                           Case { 37, 2, 16, { 0, 16, 32 }, false } })
    {
        juce::AudioBuffer<float> buffer (2, c.numSamples);
        buffer.clear();
        const auto seen = slicesOf (buffer, c.channelsUsed, c.maxSlice);
        ASSERT_EQ (seen.size(), c.starts.size()) << c.numSamples << " in " << c.maxSlice;
        for (size_t i = 0; i < seen.size(); ++i)
        {
            const int start = c.starts[i];
            EXPECT_EQ (seen[i].start, start);
            EXPECT_EQ (seen[i].length, std::min (c.maxSlice, c.numSamples - start));
            EXPECT_EQ (seen[i].channels, c.channelsUsed);
            EXPECT_EQ (seen[i].isTheBlock, c.whole);
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_EQ (buffer.getSample (ch, start), ch < c.channelsUsed ? start + 1.0f : 0.0f)
                    << "slice at " << start << ", channel " << ch;
        }
    }
}

TEST (BufferSlices, AClearedBlockGivesClearedSlices)
{
    for (const int maxSlice : { 512, 100, 1 })
    {
        juce::AudioBuffer<float> buffer (2, 300);
        buffer.clear();
        for (const auto& slice : slicesOf (buffer, 2, maxSlice))
            EXPECT_TRUE (slice.cleared) << "slice at " << slice.start << " of " << maxSlice;

        // Written to, a block is no longer flagged clear, and neither are its slices.
        buffer.setSample (0, 0, 0.5f);
        // The flag belongs to a whole buffer, not to a range: one sample written at 0 also unflags
        // the slices that lie wholly beyond it.
        for (const auto& slice : slicesOf (buffer, 2, maxSlice))
            EXPECT_FALSE (slice.cleared) << "slice at " << slice.start << " of " << maxSlice;
    }

    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    EXPECT_TRUE (cvn::dsp::viewOf (buffer, 2, 16, 16).hasBeenCleared());
}

TEST (BufferSlices, AnEmptyBlockIsLeftAlone)
{
    juce::AudioBuffer<float> empty (2, 0), some (2, 64);
    EXPECT_TRUE (slicesOf (empty, 2, 64).empty());
    EXPECT_TRUE (slicesOf (some, 0, 64).empty());
    EXPECT_TRUE (slicesOf (some, 2, 0).empty()) << "a slice length of 0 ends, not loops";
}
} // namespace
