// The DISP stage's band split against JUCE's Linkwitz-Riley filter: the same
// low and high bands bit for bit, a channel pair and a lone channel, over
// blocks of changing length, through near-silence and after a reset; and the
// stage prepared again at a slower rate after it ran at the top of a fast one.
#include <gtest/gtest.h>

#include "TestSignals.h"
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
// DISP at the top with its frequency at the top, at 192 kHz, lifts sections to
// 0.49 of that rate; prepared at 48 kHz, each must stand at once on a tuning
// that rate can hold (a g from beyond its Nyquist is negative, and the section
// runs away while it glides from there).
TEST (DisperserChainRateChange, SlowerRateAfterTheTopSettlesEverySectionBelowNyquist)
{
    trobdouble::DisperserChain chain;
    chain.prepare ({ 192000.0, 512, 2 });
    juce::Random random (38);
    juce::AudioBuffer<float> buffer (2, 512);
    for (int block = 0; block < 38; ++block)
    {
        trob::test::fillNoise (buffer, random, 0.4354f);
        chain.applyControls (127.0f, 18500.0f);
        chain.process (buffer);
    }

    chain.prepare ({ 48000.0, 1024, 2 });
    for (const auto* disperser : { &chain.lowDisperser, &chain.highDisperser })
        for (size_t s = 0; s < disperser->sections.size(); ++s)
        {
            const auto& section = disperser->sections[s];
            SCOPED_TRACE ("section " + std::to_string (s) + " at " + std::to_string (section.cutoffHz) + " Hz");
            EXPECT_LE (section.cutoffHz, 0.49f * 48000.0f);
            EXPECT_GT (section.gGlide.current, 0.0f);
            EXPECT_TRUE (std::isfinite (section.gGlide.current));
            EXPECT_FALSE (section.isSmoothing()) << "glides from the tuning of the old rate";
        }

    trob::test::OutputWatch watch;
    for (int block = 0; block < 8; ++block)
    {
        trob::test::fillNoise (buffer, random, 0.4354f);
        chain.applyControls (127.0f, 18500.0f);
        chain.process (buffer);
        watch.add (buffer);
    }
    EXPECT_EQ (watch.fault(), "");
    EXPECT_LT (watch.peak(), 8.0f) << "an all-pass cascade at -2.5 dB keeps noise near its level";
}
} // namespace
