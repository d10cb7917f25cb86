// Host block patterns through the built bundles: blocks of random length with
// every parameter random before each, rendered on an audio thread while the
// host's message thread runs, and the latency the host is told at every
// oversampling order against where a click really comes out.
#include <gtest/gtest.h>

#include "HostState.h"
#include "HostUtil.h"
#include "TestSignals.h"

#include <atomic>
#include <cstring>
#include <cmath>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace
{
using trob::host::Format;
using trob::host::findByName;
using trob::host::latencyOnceReported;
using trob::host::formatName;
using trob::host::loadPlugin;
using trob::host::setOsOrder;

constexpr double kRate = 48000.0;
constexpr double kSecondsPerCase = 3.0;

// Which parameters a case draws at random, and how often.
struct BlockPattern
{
    const char* name;
    int prepared;
    // false: both bypass controls stay off, so the whole engine runs in every
    // block. JUCE 7.0.5's LV2 host bypasses for any value of its bypass control
    // above 0, so with random values an LV2 instance stays bypassed throughout.
    bool bypassToo;
    int blocksPerSetting; // the parameters are drawn again every this many blocks
};

void PrintTo (const BlockPattern& pattern, std::ostream* os) { *os << pattern.name; }

// Before this the output still holds the latency's silence.
constexpr int kWarmUpSamples = 4096;

class HostBlocks : public ::testing::TestWithParam<std::tuple<Format, BlockPattern, int>>
{
protected:
    Format format() const { return std::get<0> (GetParam()); }
    const BlockPattern& pattern() const { return std::get<1> (GetParam()); }
    int seed() const { return std::get<2> (GetParam()); }
};

// Never longer than prepared: JUCE 7.0.5's VST3 wrapper overruns its own buffers on such a block.
TEST_P (HostBlocks, RandomLengthsWithEveryParameterRandomStayFiniteAndBounded)
{
    const int prepared = pattern().prepared;
    auto plugin = loadPlugin (format(), kRate, prepared);
    ASSERT_NE (plugin, nullptr) << "could not load the " << formatName (format()) << " bundle";
    plugin->prepareToPlay (kRate, prepared);
    std::vector<juce::AudioProcessorParameter*> params;
    for (auto* param : plugin->getParameters())
        if (pattern().bypassToo || (param != plugin->getBypassParameter() && param->getName (1024) != "bypass"))
            params.push_back (param);

    std::atomic<bool> done { false };
    trob::test::OutputWatch watch;
    watch.watchSilence (kWarmUpSamples);
    std::thread audio ([&]
                       {
                           juce::Random random (seed());
                           juce::AudioBuffer<float> buffer (2, prepared);
                           juce::MidiBuffer midi;
                           int blockIndex = 0;
                           for (int total = 0; total < static_cast<int> (kRate * kSecondsPerCase); ++blockIndex)
                           {
                               const int size = 1 + random.nextInt (prepared);
                               if (blockIndex % pattern().blocksPerSetting == 0)
                                   for (auto* param : params)
                                       param->setValueNotifyingHost (random.nextFloat());
                               juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, size);
                               trob::test::fillNoise (block, random);
                               plugin->processBlock (block, midi);
                               watch.add (block);
                               total += size;
                           }
                           done = true;
                       });

    while (! done)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    audio.join();
    EXPECT_EQ (watch.fault(), "");
    // The random settings reached the engine: somewhere they lift the -6 dBFS noise well above full scale.
    if (! pattern().bypassToo)
    {
        EXPECT_GT (watch.peak(), 2.0f) << "the plug-in passed its input through";
    }
    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (FormatsPatternsAndSeeds, HostBlocks,
                          ::testing::Combine (::testing::Values (Format::Vst3, Format::Lv2),
                                              ::testing::Values (BlockPattern { "upTo1024", 1024, true, 1 },
                                                                 BlockPattern { "upTo512", 512, true, 1 },
                                                                 BlockPattern { "upTo1024BypassOff", 1024, false, 1 },
                                                                 BlockPattern { "upTo1024BypassOffEvery50", 1024, false, 50 }),
                                              ::testing::Values (1, 2, 3)),
                          [] (const auto& testInfo)
                          {
                              return formatName (std::get<0> (testInfo.param)) + "_"
                                     + std::get<1> (testInfo.param).name + "_seed"
                                     + std::to_string (std::get<2> (testInfo.param));
                          });
//==============================================================================
// What a click of the given height causes on a noise bed of the given level (0
// for silence): the output with the click minus the output of the bed alone
// (rendered again after a reset preparation), low-passed so the comparison
// follows the low frequencies.
std::vector<float> clickResponse (juce::AudioPluginInstance& plugin, double rate, float bedLevel, float height)
{
    constexpr int block = 512;
    const int clickAt = static_cast<int> (rate * 0.5);
    const int length = clickAt + static_cast<int> (rate * 0.1);
    std::vector<float> outputs[2];
    for (int withClick = 0; withClick < 2; ++withClick)
    {
        plugin.releaseResources();
        plugin.prepareToPlay (rate, block);
        juce::Random random (7);
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        for (int start = 0; start < length; start += block)
        {
            for (int i = 0; i < block; ++i)
            {
                const float bed = bedLevel * (2.0f * random.nextFloat() - 1.0f);
                const float x = bed + (withClick == 1 && start + i == clickAt ? height : 0.0f);
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x);
            }
            plugin.processBlock (buffer, midi);
            outputs[withClick].insert (outputs[withClick].end(), buffer.getReadPointer (0),
                                       buffer.getReadPointer (0) + block);
        }
    }

    return trob::test::lowPassedDifference (outputs[1].data(), outputs[0].data(), clickAt, length);
}

// The default preset's click: loud, on a quiet bed.
std::vector<float> clickResponse (juce::AudioPluginInstance& plugin) { return clickResponse (plugin, kRate, 0.001f, 0.5f); }

class HostLatency : public ::testing::TestWithParam<Format>
{
};

// The figures at 48 kHz: the four look-ahead latencies (288), plus with
// oversampling the oversamplers' low-frequency delays.
TEST_P (HostLatency, ReportedAtEveryOversamplingOrderIsWhereAClickComesOut)
{
    constexpr int kExpected[] = { 288, 322, 327, 332, 332 };
    auto plugin = loadPlugin (GetParam(), kRate, 512);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (kRate, 512);

    std::vector<float> reference;
    for (int order = 0; order <= 4; ++order)
    {
        SCOPED_TRACE ("osOrder " + std::to_string (order));
        ASSERT_TRUE (setOsOrder (*plugin, GetParam(), order));
        const auto response = clickResponse (*plugin);
        const int latency = latencyOnceReported (*plugin, kExpected[order]);
        EXPECT_EQ (latency, kExpected[order]);
        if (order == 0)
        {
            reference = response;
            continue;
        }
        EXPECT_NEAR (trob::test::lagBetween (reference, response), latency - kExpected[0], 1);
    }
    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Formats, HostLatency, ::testing::Values (Format::Vst3, Format::Lv2),
                          [] (const auto& tested) { return formatName (tested.param); });

struct RateLatencies
{
    double rate;
    int latency[5]; // at osOrder 0 to 4
};

void PrintTo (const RateLatencies& r, std::ostream* os) { *os << r.rate; }

class HostClickDelay : public ::testing::TestWithParam<std::tuple<Format, RateLatencies>>
{
};

// As the engine's own click-delay test, through the bundle: the other macros at
// rest, a quiet click in silence at TROB 0, 44 and 127, timed to a fraction of
// a sample. Without oversampling every delay is whole, so the processed path
// there is the reference; at each order it must come out later by the growth
// of the reported latency to within half a sample, and the dry path (MIX 0)
// exactly at the reported latency.
TEST_P (HostClickDelay, ClickLandsWithinHalfASampleOfTheReportedLatency)
{
    const auto format = std::get<0> (GetParam());
    const auto& expected = std::get<1> (GetParam());
    const double rate = expected.rate;
    constexpr float kClick = 0.002f;
    constexpr int kSearch = 96;
    auto plugin = loadPlugin (format, rate, 512);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (rate, 512);
    const auto click = trob::test::lowPassedClick (kClick, static_cast<int> (rate * 0.1));

    juce::AudioProcessorParameter* macros[] = { findByName (*plugin, "WIDE"), findByName (*plugin, "FUZZ"),
                                                findByName (*plugin, "DISP") };
    auto* const trobMacro = findByName (*plugin, "TROB");
    auto* const mix = findByName (*plugin, "MIX");
    for (auto* param : { macros[0], macros[1], macros[2], trobMacro, mix })
        ASSERT_NE (param, nullptr);

    for (const float trobValue : { 0.0f, 44.0f, 127.0f })
    {
        std::vector<float> reference;
        for (int order = 0; order <= 4; ++order)
        {
            SCOPED_TRACE ("TROB " + std::to_string (static_cast<int> (trobValue)) + " osOrder " + std::to_string (order));
            ASSERT_TRUE (setOsOrder (*plugin, format, order));
            for (auto* macro : macros)
                macro->setValueNotifyingHost (0.0f);
            trobMacro->setValueNotifyingHost (trobValue / 127.0f);
            mix->setValueNotifyingHost (1.0f);
            const auto wet = clickResponse (*plugin, rate, 0.0f, kClick);
            const int latency = latencyOnceReported (*plugin, expected.latency[order]);
            EXPECT_EQ (latency, expected.latency[order]);
            mix->setValueNotifyingHost (0.0f);
            const auto dry = clickResponse (*plugin, rate, 0.0f, kClick);
            if (order == 0)
                reference = wet;
            const double wetDelay = expected.latency[0] + trob::test::fractionalLag (reference, wet, kSearch);
            const double dryDelay = trob::test::fractionalLag (click, dry, latency + kSearch);
            std::printf ("  %s %.1f kHz TROB %.0f osOrder %d: reported %d, processed path %.2f, dry path %.2f\n",
                         formatName (format).c_str(), rate / 1000.0, trobValue, order, latency, wetDelay, dryDelay);
            EXPECT_NEAR (wetDelay, latency, 0.5);
            EXPECT_NEAR (dryDelay, latency, 0.5);
            EXPECT_NEAR (wetDelay, dryDelay, 0.5);
        }
    }
    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (FormatsAndRates, HostClickDelay,
                          ::testing::Combine (::testing::Values (Format::Vst3, Format::Lv2),
                                              ::testing::Values (RateLatencies { 44100.0, { 264, 298, 303, 308, 308 } },
                                                                 RateLatencies { 48000.0, { 288, 322, 327, 332, 332 } },
                                                                 RateLatencies { 96000.0, { 576, 610, 615, 620, 620 } })),
                          [] (const auto& tested)
                          {
                              return formatName (std::get<0> (tested.param)) + "_"
                                     + std::to_string (static_cast<int> (std::get<1> (tested.param).rate));
                          });
} // namespace
