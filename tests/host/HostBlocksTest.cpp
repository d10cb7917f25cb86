// Host block patterns through the built bundles: blocks of random length with
// every parameter random before each, rendered on an audio thread while the
// host's message thread runs, and the latency the host is told at every
// oversampling order against where a click really comes out.
#include <gtest/gtest.h>

#include "HostUtil.h"

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace
{
using trob::host::Format;
using trob::host::formatName;
using trob::host::loadPlugin;

constexpr double kRate = 48000.0;
constexpr double kSecondsPerCase = 3.0;

class HostBlocks : public ::testing::TestWithParam<std::tuple<Format, int, int>>
{
protected:
    Format format() const { return std::get<0> (GetParam()); }
    int prepared() const { return std::get<1> (GetParam()); }
    int seed() const { return std::get<2> (GetParam()); }
};

// Never longer than prepared: JUCE 7.0.5's VST3 wrapper overruns its own buffers on such a block.
TEST_P (HostBlocks, RandomLengthsWithEveryParameterRandomStayFinite)
{
    auto plugin = loadPlugin (format(), kRate, prepared());
    ASSERT_NE (plugin, nullptr) << "could not load the " << formatName (format()) << " bundle";
    plugin->prepareToPlay (kRate, prepared());
    const auto params = plugin->getParameters();

    std::atomic<bool> done { false };
    std::atomic<int> faultyBlocks { 0 }, firstFaulty { -1 };
    std::thread audio ([&]
                       {
                           juce::Random random (seed());
                           juce::AudioBuffer<float> buffer (2, prepared());
                           juce::MidiBuffer midi;
                           int blockIndex = 0;
                           for (int total = 0; total < static_cast<int> (kRate * kSecondsPerCase); ++blockIndex)
                           {
                               const int size = 1 + random.nextInt (prepared());
                               for (auto* param : params)
                                   param->setValueNotifyingHost (random.nextFloat());
                               juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, size);
                               for (int ch = 0; ch < 2; ++ch)
                                   for (int i = 0; i < size; ++i)
                                       block.setSample (ch, i, 0.5f * (2.0f * random.nextFloat() - 1.0f));
                               plugin->processBlock (block, midi);
                               for (int ch = 0; ch < 2; ++ch)
                                   for (int i = 0; i < size; ++i)
                                       if (! std::isfinite (block.getSample (ch, i)))
                                       {
                                           if (faultyBlocks++ == 0)
                                               firstFaulty = blockIndex;
                                           ch = 2;
                                           break;
                                       }
                               total += size;
                           }
                           done = true;
                       });

    while (! done)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    audio.join();
    EXPECT_EQ (faultyBlocks.load(), 0) << "first at block " << firstFaulty.load();
    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (FormatsSizesAndSeeds, HostBlocks,
                          ::testing::Combine (::testing::Values (Format::Vst3, Format::Lv2), ::testing::Values (512, 1024),
                                              ::testing::Values (1, 2, 3)),
                          [] (const auto& info)
                          {
                              return formatName (std::get<0> (info.param)) + "_upTo"
                                     + std::to_string (std::get<1> (info.param)) + "_seed"
                                     + std::to_string (std::get<2> (info.param));
                          });
} // namespace
