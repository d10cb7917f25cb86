// The whole-sample top-up: a channel pair in one loop gives each channel what
// it gets on its own, bit for bit, over blocks of changing length, and the
// top-up keeps its whole delay.
#include <gtest/gtest.h>

#include "dsp/WholeSampleDelay.h"

#include <cstring>

namespace
{
bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

TEST (WholeSampleDelay, PairMatchesEachChannelOnItsOwn)
{
    for (const double pathDelay : { 0.37, 1.5, 2.9, 3.0 })
    {
        SCOPED_TRACE (pathDelay);
        cvn::dsp::WholeSampleDelay pair, single;
        pair.prepare (2);
        single.prepare (2);
        EXPECT_EQ (pair.setPathDelay (pathDelay), single.setPathDelay (pathDelay));
        juce::Random random (17);
        for (const int n : { 512, 1, 37, 3, 200 })
        {
            juce::AudioBuffer<float> a (2, n), b (2, n);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    a.setSample (ch, i, random.nextFloat() - 0.5f);
            b.makeCopyOf (a);
            pair.processPair (a.getWritePointer (0), a.getWritePointer (1), n);
            for (int ch = 0; ch < 2; ++ch)
                single.processChannel (ch, b.getWritePointer (ch), n);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    ASSERT_TRUE (sameBits (a.getSample (ch, i), b.getSample (ch, i)))
                        << "block of " << n << ", channel " << ch << ", sample " << i;
        }
    }
}
} // namespace
