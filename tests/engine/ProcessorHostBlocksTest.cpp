// The processor under the block patterns hosts use: blocks longer than
// prepared with synced SHIFT, and blocks of random length with every
// parameter moved before each, while the message thread runs its timers.
#include <gtest/gtest.h>

#include "ProcessorTestUtil.h"
#include "ScopedTestHome.h"
#include "TestSignals.h"
#include "engine/PluginProcessor.h"

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
using trob::test::setPlain;

// A host playing at a fixed tempo from a position the test moves.
struct PlayingHost : juce::AudioPlayHead
{
    double bpm = 120.0;
    double ppq = 0.0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setPpqPosition (ppq);
        info.setIsPlaying (true);
        return info;
    }
};

// Synced SHIFT on a tone, everything else at rest; the host position moves with every block.
std::vector<float> renderSyncedShift (int preparedBlock, int hostBlock)
{
    constexpr double rate = 48000.0;
    constexpr int length = 16384;
    GainAudioProcessor p;
    for (const char* id : { "wd_wide", "buzz", "disp", "trob" })
        setPlain (p, id, 0.0f);
    setPlain (p, "shift_sync", 1.0f);
    setPlain (p, "shift", 100.0f);
    PlayingHost host;
    host.ppq = 3.3;
    p.setPlayHead (&host);
    p.prepareToPlay (rate, preparedBlock);

    juce::AudioBuffer<float> signal (2, length);
    trob::test::fillSine (signal, 1000.0, rate, 0.5f);
    juce::MidiBuffer midi;
    const double startPpq = host.ppq;
    for (int start = 0; start < length; start += hostBlock)
    {
        host.ppq = startPpq + start / rate * (host.bpm / 60.0);
        juce::AudioBuffer<float> view (signal.getArrayOfWritePointers(), 2, start, std::min (hostBlock, length - start));
        p.processBlock (view, midi);
    }
    return { signal.getReadPointer (0), signal.getReadPointer (0) + length };
}

TEST (ProcessorHostBlocks, SyncedShiftInALongBlockMatchesPreparedSizeBlocks)
{
    const trob::test::ScopedTestHome home;
    const auto reference = renderSyncedShift (256, 256);
    const auto sliced = renderSyncedShift (256, 1024);
    ASSERT_EQ (reference.size(), sliced.size());
    float worst = 0.0f;
    for (size_t i = 0; i < reference.size(); ++i)
        worst = std::max (worst, std::abs (reference[i] - sliced[i]));
    EXPECT_LT (worst, 1.0e-4f) << "largest difference between one 1024-sample block and four of 256";
}

// Blocks of random length up to the prepared size, every parameter but the
// bypass random before each block, rendered on an audio thread while the
// message thread runs the processor's timers and, like a VST3 controller
// that is not told the host plays, writes stale values in the middle of blocks.
TEST (ProcessorHostBlocks, RandomLengthsWithEveryParameterRandomStayFinite)
{
    const trob::test::ScopedTestHome home;
    for (const juce::int64 seed : { 1, 2, 3 })
    {
        SCOPED_TRACE ("seed " + std::to_string (seed));
        GainAudioProcessor p;
        constexpr int prepared = 1024;
        p.prepareToPlay (48000.0, prepared);
        std::vector<juce::AudioProcessorParameter*> params;
        for (auto* param : p.getParameters())
            if (param != p.getBypassParameter())
                params.push_back (param);

        std::atomic<bool> done { false };
        std::atomic<int> faults { 0 };
        std::thread audio ([&]
                           {
                               juce::Random random (seed);
                               juce::AudioBuffer<float> buffer (2, prepared);
                               juce::MidiBuffer midi;
                               for (int total = 0; total < 48000 * 3;)
                               {
                                   const int size = 1 + random.nextInt (prepared);
                                   for (auto* param : params)
                                       param->setValueNotifyingHost (random.nextFloat());
                                   juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, size);
                                   trob::test::fillNoise (block, random);
                                   p.processBlock (block, midi);
                                   if (! trob::test::allFinite (block))
                                       ++faults;
                                   total += size;
                               }
                               done = true;
                           });

        juce::Random stale (seed + 100);
        while (! done)
        {
            params[static_cast<size_t> (stale.nextInt (static_cast<int> (params.size())))]->setValueNotifyingHost (
                stale.nextFloat());
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }
        audio.join();
        EXPECT_EQ (faults.load(), 0) << "blocks with a sample that is not finite";
    }
}
} // namespace
