// The stage gate: fade lengths in samples, the first block, fading out and
// skipping, reversing mid-fade, the delayed dry copy and oversized blocks.
#include <gtest/gtest.h>

#include "engine/GateFade.h"
#include "TestNames.h"

#include <cmath>

namespace
{
using trob::GateFade;

// A stand-in stage whose output is a constant 1, against a silent input: the output
// of a gated block is then the crossfade position itself.
struct ConstantStage
{
    GateFade& gate;

    // Returns whether the stage ran; the buffer holds what the listener hears.
    bool runBlock (juce::AudioBuffer<float>& buffer, bool wantOn)
    {
        if (! gate.begin (buffer, wantOn))
            return false;
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, buffer.getNumSamples());
        if (gate.fading)
            gate.crossfade (buffer);
        return true;
    }
};

juce::AudioBuffer<float> silentBlock (int numSamples, int channels = 2)
{
    juce::AudioBuffer<float> buffer (channels, numSamples);
    buffer.clear();
    return buffer;
}

struct FadeCase
{
    double rate;
    float fadeMs;
    int samples;
};

void PrintTo (const FadeCase& c, std::ostream* os)
{
    *os << c.fadeMs << " ms at " << c.rate / 1000.0 << " kHz -> " << c.samples << " samples";
}

class GateFadeLength : public ::testing::TestWithParam<FadeCase>
{
};

TEST_P (GateFadeLength, FadeInTakesItsLengthInSamples)
{
    const auto [rate, fadeMs, samples] = GetParam();
    GateFade gate;
    const int block = samples + 64;
    gate.prepare (rate, block, 2, 0, fadeMs);
    ConstantStage stage { gate };

    auto buffer = silentBlock (block);
    EXPECT_FALSE (stage.runBlock (buffer, false)); // first block jumps to "off"

    buffer = silentBlock (block);
    ASSERT_TRUE (stage.runBlock (buffer, true));
    EXPECT_TRUE (gate.justEnabled);

    // The first sample already moves one step; full level is reached on sample `samples`
    // (the running sum of single-precision steps may land one sample later on long fades).
    EXPECT_NEAR (buffer.getSample (0, 0), 1.0f / (float) samples, 1.0e-6f);
    EXPECT_LT (buffer.getSample (0, samples - 2), 1.0f);
    EXPECT_NEAR (buffer.getSample (0, samples - 1), 1.0f, 1.0e-4f);
    EXPECT_EQ (buffer.getSample (0, samples), 1.0f);
    EXPECT_EQ (buffer.getSample (1, samples - 1), buffer.getSample (0, samples - 1));
    EXPECT_EQ (gate.gain, 1.0f);

    // Linear in amplitude.
    const int mid = samples / 2;
    EXPECT_NEAR (buffer.getSample (0, mid), (float) (mid + 1) / (float) samples, 1.0e-4f);
}

INSTANTIATE_TEST_SUITE_P (Lengths, GateFadeLength,
                          ::testing::Values (FadeCase { 44100.0, 10.0f, 441 }, FadeCase { 48000.0, 120.0f, 5760 },
                                             FadeCase { 48000.0, 60.0f, 2880 }, FadeCase { 48000.0, 0.01f, 1 }),
                          [] (const auto& testInfo)
                          {
                              return trob::test::caseName (trob::test::numberName (testInfo.param.rate) + "Hz",
                                                           trob::test::numberName (testInfo.param.fadeMs) + "ms");
                          });

TEST (GateFade, FirstBlockAfterPrepareRunsAtFullLevel)
{
    GateFade gate;
    gate.prepare (44100.0, 256, 2, 0, 10.0f);
    auto buffer = silentBlock (256);
    ASSERT_TRUE (gate.begin (buffer, true));
    EXPECT_TRUE (gate.justEnabled);
    EXPECT_FALSE (gate.fading);
    EXPECT_EQ (gate.gain, 1.0f);

    ASSERT_TRUE (gate.begin (buffer, true));
    EXPECT_FALSE (gate.justEnabled);
}

TEST (GateFade, SwitchingOffFadesThenSkipsTheStage)
{
    GateFade gate;
    gate.prepare (44100.0, 300, 2, 0, 10.0f); // 441 samples
    ConstantStage stage { gate };
    auto buffer = silentBlock (300);
    ASSERT_TRUE (stage.runBlock (buffer, true));

    buffer = silentBlock (300);
    ASSERT_TRUE (stage.runBlock (buffer, false));
    EXPECT_NEAR (buffer.getSample (0, 0), 440.0f / 441.0f, 1.0e-5f);
    EXPECT_GT (gate.gain, 0.0f);

    // The fade ends inside the second block: the stage still runs for it, then is skipped.
    buffer = silentBlock (300);
    ASSERT_TRUE (stage.runBlock (buffer, false));
    EXPECT_EQ (gate.gain, 0.0f);
    EXPECT_EQ (buffer.getSample (0, 299), 0.0f);

    buffer = silentBlock (300);
    EXPECT_FALSE (stage.runBlock (buffer, false));
    EXPECT_FALSE (gate.running);
    EXPECT_EQ (buffer.getMagnitude (0, 0, 300), 0.0f);
}

TEST (GateFade, SwitchingOnMidFadeReversesWithoutRestart)
{
    GateFade gate;
    gate.prepare (44100.0, 200, 2, 0, 10.0f);
    ConstantStage stage { gate };
    auto buffer = silentBlock (200);
    ASSERT_TRUE (stage.runBlock (buffer, true));

    buffer = silentBlock (200);
    ASSERT_TRUE (stage.runBlock (buffer, false));
    const float reached = gate.gain;
    EXPECT_NEAR (reached, 241.0f / 441.0f, 1.0e-4f);

    buffer = silentBlock (200);
    ASSERT_TRUE (stage.runBlock (buffer, true));
    EXPECT_FALSE (gate.justEnabled);
    EXPECT_NEAR (buffer.getSample (0, 0), reached + 1.0f / 441.0f, 1.0e-5f);
    EXPECT_NEAR (gate.gain, 1.0f, 1.0e-4f); // 241 + 200 steps
}

TEST (GateFade, JustEnabledOncePerRestart)
{
    GateFade gate;
    gate.prepare (48000.0, 128, 2, 0, 1.0f); // 48 samples
    ConstantStage stage { gate };
    auto buffer = silentBlock (128);
    EXPECT_FALSE (stage.runBlock (buffer, false));
    EXPECT_FALSE (gate.justEnabled);

    int restarts = 0;
    for (int round = 0; round < 3; ++round)
    {
        for (int block = 0; block < 3; ++block)
        {
            buffer = silentBlock (128);
            stage.runBlock (buffer, true);
            restarts += gate.justEnabled ? 1 : 0;
        }
        for (int block = 0; block < 3; ++block)
        {
            buffer = silentBlock (128);
            stage.runBlock (buffer, false);
            EXPECT_FALSE (gate.justEnabled);
        }
    }
    EXPECT_EQ (restarts, 3);
}

// A ramp input makes any delay readable sample by sample: out[i] = in[i - d].
juce::AudioBuffer<float> rampBlock (int start, int numSamples)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        buffer.setSample (0, i, (float) (start + i + 1));
        buffer.setSample (1, i, -(float) (start + i + 1));
    }
    return buffer;
}

TEST (GateFade, DelayedGateHandsOnTheInputDelayedBy66WhileOff)
{
    constexpr int delay = 66;
    constexpr int block = 48; // shorter than the delay, so it spans blocks and wraps the line
    GateFade gate;
    gate.prepare (44100.0, block, 2, delay, 120.0f);

    for (int b = 0; b < 20; ++b)
    {
        auto buffer = rampBlock (b * block, block);
        ASSERT_FALSE (gate.begin (buffer, false));
        for (int i = 0; i < block; ++i)
        {
            const int n = b * block + i;
            const float expected = n >= delay ? (float) (n - delay + 1) : 0.0f;
            ASSERT_EQ (buffer.getSample (0, i), expected) << n;
            ASSERT_EQ (buffer.getSample (1, i), -expected) << n;
        }
    }
}

TEST (GateFade, DelayedGateCrossfadesAgainstTheDelayedInput)
{
    constexpr int delay = 66;
    constexpr int block = 100;
    GateFade gate;
    gate.prepare (1000.0, block, 2, delay, 100.0f); // 100-sample fade

    auto buffer = rampBlock (0, block);
    ASSERT_FALSE (gate.begin (buffer, false));

    // The stage's output is silence, so what is heard is the delayed input times (1 - g).
    buffer = rampBlock (block, block);
    ASSERT_TRUE (gate.begin (buffer, true));
    ASSERT_TRUE (gate.fading);
    buffer.clear();
    gate.crossfade (buffer);
    for (int i = 0; i < block; ++i)
    {
        const float delayed = (float) (block + i - delay + 1);
        const float g = std::min (1.0f, (float) (i + 1) * 0.01f);
        ASSERT_NEAR (buffer.getSample (0, i), delayed * (1.0f - g), 1.0e-3f) << i;
    }
}

TEST (GateFade, BlockLongerThanPreparedNeverGrowsTheDryCopy)
{
    GateFade gate;
    gate.prepare (44100.0, 64, 2, 0, 10.0f);
    ConstantStage stage { gate };
    auto buffer = silentBlock (64);
    ASSERT_TRUE (stage.runBlock (buffer, true));

    // Switching off with an oversized block completes the switch at once.
    buffer = silentBlock (1000);
    EXPECT_FALSE (stage.runBlock (buffer, false));
    EXPECT_EQ (gate.getCapacity(), 64);
    EXPECT_EQ (buffer.getMagnitude (0, 0, 1000), 0.0f);

    // The delay stays exact across an oversized block.
    GateFade delayed;
    delayed.prepare (44100.0, 64, 2, 66, 120.0f);
    int start = 0;
    for (const int length : { 64, 500, 64, 64 })
    {
        auto ramp = rampBlock (start, length);
        ASSERT_FALSE (delayed.begin (ramp, false));
        for (int i = 0; i < length; ++i)
        {
            const int n = start + i;
            ASSERT_EQ (ramp.getSample (0, i), n >= 66 ? (float) (n - 65) : 0.0f) << n;
        }
        start += length;
    }
    EXPECT_EQ (delayed.getCapacity(), 64);
}

TEST (GateFade, BadPreparationValuesFallBack)
{
    GateFade gate;
    gate.prepare (0.0, 0, 0, -5, 10.0f);
    EXPECT_EQ (gate.scratch.getNumChannels(), 1);
    EXPECT_EQ (gate.scratch.getNumSamples(), 1);
    EXPECT_EQ (gate.delaySamples, 0);
    EXPECT_EQ (gate.step, 1.0f);

    // A buffer with more channels than prepared: the extra channels are not crossfaded.
    gate.prepare (48000.0, 64, 1, 0, 1.0f);
    ConstantStage stage { gate };
    auto buffer = silentBlock (64);
    stage.runBlock (buffer, false);
    buffer = silentBlock (64);
    ASSERT_TRUE (stage.runBlock (buffer, true));
    EXPECT_LT (buffer.getSample (0, 0), 1.0f);
    EXPECT_EQ (buffer.getSample (1, 0), 1.0f);
}
} // namespace
