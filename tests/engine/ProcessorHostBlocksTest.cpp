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
#include <ostream>
#include <thread>
#include <tuple>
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

struct RandomBlocksCase
{
    const char* name;
    int prepared;
    int blocksPerSetting; // the parameters are drawn again every this many blocks
};

void PrintTo (const RandomBlocksCase& c, std::ostream* os) { *os << c.name; }

class ProcessorRandomBlocks : public ::testing::TestWithParam<std::tuple<RandomBlocksCase, int>>
{
};

// Blocks of random length up to the prepared size, every parameter but the
// bypass random before each block (or every 50th), delivered the way a VST3
// wrapper does: on the audio thread before the block, and again late on the
// message thread from the controller's copy, so values change in the middle of
// blocks; meanwhile the message thread runs the processor's timers (the SHIFT
// swap among them). The output guard must never have to step in, and the output
// must never run away.
TEST_P (ProcessorRandomBlocks, NeitherTripTheGuardNorRunAway)
{
    const auto& pattern = std::get<0> (GetParam());
    const int seed = std::get<1> (GetParam());
    const trob::test::ScopedTestHome home;
    GainAudioProcessor p;
    p.prepareToPlay (48000.0, pattern.prepared);
    std::vector<juce::AudioProcessorParameter*> params;
    for (auto* param : p.getParameters())
        if (param != p.getBypassParameter())
            params.push_back (param);

    // The controller's copy: the last value the host sent each parameter, not yet delivered.
    std::vector<std::atomic<float>> controllerValue (params.size());
    std::vector<std::atomic<bool>> controllerPending (params.size());
    for (auto& pending : controllerPending)
        pending = false;

    std::atomic<bool> done { false };
    trob::test::OutputWatch watch;
    std::thread audio ([&]
                       {
                           juce::Random random (seed);
                           juce::AudioBuffer<float> buffer (2, pattern.prepared);
                           juce::MidiBuffer midi;
                           int blockIndex = 0;
                           for (int total = 0; total < 48000 * 3; ++blockIndex)
                           {
                               const int size = 1 + random.nextInt (pattern.prepared);
                               if (blockIndex % pattern.blocksPerSetting == 0)
                                   for (size_t k = 0; k < params.size(); ++k)
                                   {
                                       const float value = random.nextFloat();
                                       if (params[k]->getValue() != value)
                                           params[k]->setValueNotifyingHost (value);
                                       controllerValue[k] = value;
                                       controllerPending[k] = true;
                                   }
                               juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, size);
                               trob::test::fillNoise (block, random);
                               p.processBlock (block, midi);
                               watch.add (block);
                               total += size;
                           }
                           done = true;
                       });

    while (! done)
    {
        for (size_t k = 0; k < params.size(); ++k)
            if (controllerPending[k].exchange (false))
                if (const float value = controllerValue[k]; params[k]->getValue() != value)
                    params[k]->setValueNotifyingHost (value);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    audio.join();
    watch.addGuardTrips (p.nonFiniteBlocks.load());
    EXPECT_EQ (watch.fault(), "");
}

INSTANTIATE_TEST_SUITE_P (PatternsAndSeeds, ProcessorRandomBlocks,
                          ::testing::Combine (::testing::Values (RandomBlocksCase { "upTo1024", 1024, 1 },
                                                                 RandomBlocksCase { "upTo1024Every50", 1024, 50 },
                                                                 RandomBlocksCase { "upTo512", 512, 1 }),
                                              ::testing::Values (1, 2, 3)),
                          [] (const auto& testInfo)
                          {
                              return std::string (std::get<0> (testInfo.param).name) + "_seed"
                                     + std::to_string (std::get<1> (testInfo.param));
                          });
} // namespace
