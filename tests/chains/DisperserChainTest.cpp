// The DISP stage's band split against JUCE's Linkwitz-Riley filter: the same
// low and high bands bit for bit, a channel pair and a lone channel, over
// blocks of changing length, through near-silence and after a reset.
#include <gtest/gtest.h>

#include "chains/DisperserChain.h"

#include <cstring>

namespace
{
bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

TEST (DisperserChainCrossover, SplitsAsJucesLinkwitzRileyFilter)
{
    constexpr int kChannels = 3;
    constexpr double kRate = 44100.0;
    juce::dsp::LinkwitzRileyFilter<float> reference;
    reference.prepare ({ kRate, 512, kChannels });
    reference.setCutoffFrequency (500.0f);
    trobdouble::DisperserChain::Crossover split;
    split.prepare (kRate, kChannels);
    split.setCutoffFrequency (500.0f);

    juce::Random random (11);
    const int lengths[] = { 512, 1, 77, 300, 512, 64 };
    for (int block = 0; block < 12; ++block)
    {
        if (block == 8)
        {
            reference.reset();
            split.reset();
        }
        const int n = lengths[block % 6];
        const float level = block % 4 == 3 ? 1.0e-9f : 0.7f;
        juce::AudioBuffer<float> low (kChannels, n), high (kChannels, n), refLow (kChannels, n), refHigh (kChannels, n);
        for (int ch = 0; ch < kChannels; ++ch)
            for (int i = 0; i < n; ++i)
                low.setSample (ch, i, level * (2.0f * random.nextFloat() - 1.0f));
        refLow.makeCopyOf (low);

        for (int ch = 0; ch < kChannels; ++ch)
            for (int i = 0; i < n; ++i)
            {
                float l = 0.0f, h = 0.0f;
                reference.processSample (ch, refLow.getSample (ch, i), l, h);
                refLow.setSample (ch, i, l);
                refHigh.setSample (ch, i, h);
            }
        reference.snapToZero();

        split.processPair (0, low.getWritePointer (0), low.getWritePointer (1), high.getWritePointer (0),
                           high.getWritePointer (1), n);
        split.process (2, low.getWritePointer (2), high.getWritePointer (2), n);
        split.snapToZero();

        for (int ch = 0; ch < kChannels; ++ch)
            for (int i = 0; i < n; ++i)
            {
                ASSERT_TRUE (sameBits (low.getSample (ch, i), refLow.getSample (ch, i))) << block << " " << ch << " " << i;
                ASSERT_TRUE (sameBits (high.getSample (ch, i), refHigh.getSample (ch, i))) << block << " " << ch << " " << i;
            }
    }
}
} // namespace
