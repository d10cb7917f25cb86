// DISP through the built bundles: the same signal cut into host blocks of any
// size comes out the same, with the other macros at rest so that DISP is the
// stage that works.
#include <gtest/gtest.h>

#include "HostUtil.h"
#include "TestSignals.h"

#include <functional>

namespace
{
using trob::host::findByName;
using trob::host::Format;
using trob::host::formatName;
using trob::host::loadPlugin;

constexpr double kRate = 48000.0;
// The size promised in prepareToPlay, so no block may be longer: the cases below ask for 441, 1,
// or at most 512.
constexpr int kMaxBlock = 512;
constexpr int kLength = 24000; // half a second

juce::AudioBuffer<float> burstsOfNoise()
{
    juce::AudioBuffer<float> signal (2, kLength);
    // A fixed seed gives both formats and every run the same noise.
    juce::Random random (31);
    for (int i = 0; i < kLength; ++i)
    {
        // Stretches of 3000 samples: i = 2999 is still loud, i = 3000 is quiet. Neither 512 nor
        // 441 divides into these edges, so the level also changes in the middle of a block.
        const float level = (i / 3000) % 2 == 0 ? 0.5f : 0.02f; // the envelope rises and falls
        for (int ch = 0; ch < 2; ++ch)
            signal.setSample (ch, i, level * (2.0f * random.nextFloat() - 1.0f));
    }
    return signal;
}

class DispThroughTheHost : public ::testing::TestWithParam<Format>
{
protected:
    // A fresh instance with every macro but DISP at 0, the signal rendered in
    // blocks of the sizes nextSize gives.
    juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& input, const std::function<int()>& nextSize)
    {
        // Loaded anew for each render, so no state left by one block size reaches the next. On
        // failure the empty buffer makes the caller's length assertion end the test.
        auto plugin = loadPlugin (GetParam(), kRate, kMaxBlock);
        if (plugin == nullptr)
        {
            ADD_FAILURE() << "could not load the " << formatName (GetParam()) << " bundle";
            return {};
        }
        for (const auto* name : { "WIDE", "FUZZ", "TROB", "SHIFT", "TRANSIENT AMOUNT", "TIGHT" })
            if (auto* param = findByName (*plugin, name))
                param->setValueNotifyingHost (0.0f);
        if (auto* disp = findByName (*plugin, "DISP"))
            disp->setValueNotifyingHost (100.0f / 127.0f);
        else
            ADD_FAILURE() << "no DISP parameter";
        plugin->prepareToPlay (kRate, kMaxBlock);

        // Processed in place on a copy, as the caller needs the input unchanged for later renders.
        auto out = input;
        juce::MidiBuffer midi;
        trob::test::OutputWatch watch;
        // Moves on by the block just rendered, so nextSize must return at least 1 or the loop
        // would not end.
        for (int start = 0; start < kLength;)
        {
            // The last block is cut to what remains: at 512, 46 full blocks cover 23552 samples
            // and the last has 448.
            const int n = std::min (nextSize(), kLength - start);
            juce::AudioBuffer<float> block (out.getArrayOfWritePointers(), 2, start, n);
            plugin->processBlock (block, midi);
            watch.add (block);
            start += n;
        }
        plugin->releaseResources();
        EXPECT_EQ (watch.fault(), "");
        return out;
    }
};

TEST_P (DispThroughTheHost, OutputDoesNotDependOnTheBlockSize)
{
    const auto input = burstsOfNoise();
    const auto reference = render (input, [] { return kMaxBlock; });
    ASSERT_EQ (reference.getNumSamples(), kLength);
    // DISP did work on the signal.
    juce::AudioBuffer<float> difference (reference);
    // Leaves reference minus input; without this check a plug-in that passed the signal through
    // untouched would satisfy every comparison below.
    for (int ch = 0; ch < 2; ++ch)
        difference.addFrom (ch, 0, input, ch, 0, kLength, -1.0f);
    ASSERT_GT (difference.getRMSLevel (0, 0, kLength), 0.01f);

    // Outlives the lambda that holds it by reference, so its sequence runs on from block to block.
    juce::Random random (6);
    const std::pair<const char*, std::function<int()>> cases[] = {
        { "441", [] { return 441; } },
        { "1", [] { return 1; } },
        { "random 1..512", [&random] { return 1 + random.nextInt (kMaxBlock); } },
    };
    for (const auto& [name, nextSize] : cases)
    {
        const auto out = render (input, nextSize);
        ASSERT_EQ (out.getNumSamples(), kLength);
        float largest = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kLength; ++i)
                largest = std::max (largest, std::abs (out.getSample (ch, i) - reference.getSample (ch, i)));
        // The worst single sample of either channel decides, so a brief click at one block edge is
        // not averaged away.
        EXPECT_LE (largest, 1.0e-6f) << "blocks of " << name;
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, DispThroughTheHost, ::testing::Values (Format::Vst3, Format::Lv2),
                          [] (const auto& tested) { return formatName (tested.param); });
} // namespace
