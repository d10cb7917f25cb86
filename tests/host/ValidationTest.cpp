// What a plug-in validator checks, run against the built VST3 and LV2 bundles:
// noise with random automation at every common rate and block size, finite and
// normal output, re-preparing at a new rate, an exact state round trip,
// parameters written from a second thread, a block longer than announced and
// a process call that allocates nothing.
#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "HostUtil.h"
#include "TestSignals.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <thread>
#include <tuple>
#include <vector>

namespace
{
using trob::host::Format;
using trob::host::formatName;
using trob::host::loadPlugin;

constexpr double kRates[] = { 44100.0, 48000.0, 96000.0, 192000.0 };
constexpr int kVaryingBlock = 0;              // a host that picks a new block size every call
constexpr int kBlockModes[] = { 1, 64, 511, 1024, kVaryingBlock };
constexpr int kLargestBlock = 1024;
constexpr double kSecondsPerCase = 0.2;       // enough for automation to move every stage, short for CI
constexpr int kSingleSampleCaseLength = 2048; // block size 1 costs a call per sample
constexpr double kNoiseShare = 0.75;          // the rest is silence, where decaying tails go subnormal
constexpr int kWarmUpSamples = 4096;          // before this the output still holds the latency's silence

// The parameters a host automates: everything but its own bypass control
// (LV2's "enabled" port drives "bypass" when it moves).
std::vector<juce::AudioProcessorParameter*> automatable (juce::AudioPluginInstance& plugin)
{
    std::vector<juce::AudioProcessorParameter*> result;
    auto* hostBypass = plugin.getBypassParameter();
    for (auto* param : plugin.getParameters())
        if (param != hostBypass && param->getName (1024) != "bypass")
            result.push_back (param);
    return result;
}

void randomise (const std::vector<juce::AudioProcessorParameter*>& params, juce::Random& random, int count)
{
    for (int i = 0; i < count; ++i)
        params[static_cast<size_t> (random.nextInt (static_cast<int> (params.size())))]->setValueNotifyingHost (
            random.nextFloat());
}

// Empty when every sample is a normal number or zero, else where the first one is not.
std::string firstFault (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < numSamples; ++i)
        {
            const float x = buffer.getSample (ch, i);
            const int kind = std::fpclassify (x);
            if (kind == FP_NAN || kind == FP_INFINITE || kind == FP_SUBNORMAL)
                return "channel " + std::to_string (ch) + " sample " + std::to_string (i) + " is "
                       + (kind == FP_NAN ? "NaN" : kind == FP_INFINITE ? "Inf" : "subnormal");
        }
    return {};
}

// Only prepareToPlay: JUCE's VST3 host skips its set-up when the rate and block
// size it already holds match, so announcing them first would leave the plug-in
// prepared for the previous block size.
void prepare (juce::AudioPluginInstance& plugin, double rate, int block)
{
    plugin.prepareToPlay (rate, block);
}

// Renders numSamples in blocks of blockMode (or of random sizes up to
// maxBlock), noise first and silence after, moving a few parameters before
// every block; fails on the first faulty sample, runaway or block the output
// guard silenced.
void renderWithAutomation (juce::AudioPluginInstance& plugin, int blockMode, int maxBlock, int numSamples,
                           juce::Random& random)
{
    const auto params = automatable (plugin);
    juce::AudioBuffer<float> buffer (2, maxBlock);
    juce::MidiBuffer midi;
    const int noiseSamples = static_cast<int> (numSamples * kNoiseShare);
    const int blocksPerAutomation = blockMode == 1 ? 32 : 1;
    trob::test::OutputWatch watch;
    watch.watchSilence (kWarmUpSamples);

    int done = 0;
    for (int blockIndex = 0; done < numSamples; ++blockIndex)
    {
        const int size = juce::jmin (numSamples - done,
                                     blockMode == kVaryingBlock ? 1 + random.nextInt (maxBlock) : blockMode);
        if (blockIndex % blocksPerAutomation == 0)
            randomise (params, random, 2);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < size; ++i)
                buffer.setSample (ch, i, done + i < noiseSamples ? 0.5f * (2.0f * random.nextFloat() - 1.0f) : 0.0f);

        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, size);
        plugin.processBlock (block, midi);
        const auto fault = firstFault (block, size);
        ASSERT_TRUE (fault.empty()) << fault << " in block " << blockIndex << " (block size " << size << ")";
        watch.add (block, done < noiseSamples);
        ASSERT_EQ (watch.fault(), "") << "in block " << blockIndex << " (block size " << size << ")";
        done += size;
    }
}

std::string blockModeName (int mode) { return mode == kVaryingBlock ? "varying" : std::to_string (mode); }

//==============================================================================
class HostValidation : public ::testing::TestWithParam<std::tuple<Format, double>>
{
protected:
    Format format() const { return std::get<0> (GetParam()); }
    double rate() const { return std::get<1> (GetParam()); }
};

// Each block mode is prepared afresh on the same instance, the later ones
// without a releaseResources in between, as hosts do when settings change.
TEST_P (HostValidation, NoiseWithAutomationStaysFiniteAndNormal)
{
    auto plugin = loadPlugin (format(), rate(), kLargestBlock);
    ASSERT_NE (plugin, nullptr) << "could not load the " << formatName (format()) << " bundle";
    juce::Random random (static_cast<juce::int64> (rate()) + (format() == Format::Vst3 ? 1 : 2));

    for (const int mode : kBlockModes)
    {
        SCOPED_TRACE ("block size " + blockModeName (mode));
        const int maxBlock = mode == kVaryingBlock ? kLargestBlock : mode;
        prepare (*plugin, rate(), maxBlock);
        const int length = mode == 1 ? kSingleSampleCaseLength : static_cast<int> (rate() * kSecondsPerCase);
        renderWithAutomation (*plugin, mode, maxBlock, length, random);
        if (HasFatalFailure())
            return;
    }
    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (FormatsAndRates, HostValidation,
                          ::testing::Combine (::testing::Values (Format::Vst3, Format::Lv2), ::testing::ValuesIn (kRates)),
                          [] (const auto& tested)
                          {
                              return formatName (std::get<0> (tested.param)) + "_"
                                     + std::to_string (static_cast<int> (std::get<1> (tested.param)));
                          });

//==============================================================================
class FormatValidation : public ::testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        plugin = loadPlugin (GetParam());
        ASSERT_NE (plugin, nullptr) << "could not load the " << formatName (GetParam()) << " bundle";
    }

    // LV2 parameter changes reach the plug-in with the next run call.
    void renderSilence (int blocks = 1)
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        for (int i = 0; i < blocks; ++i)
        {
            buffer.clear();
            plugin->processBlock (buffer, midi);
        }
    }

    std::vector<float> values()
    {
        std::vector<float> result;
        for (auto* param : plugin->getParameters())
            result.push_back (param->getValue());
        return result;
    }

    juce::MemoryBlock state()
    {
        juce::MemoryBlock block;
        plugin->getStateInformation (block);
        return block;
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

TEST_P (FormatValidation, PrepareAgainAtANewRateWithoutRelease)
{
    juce::Random random (11);
    prepare (*plugin, 44100.0, 512);
    renderWithAutomation (*plugin, 512, 512, 8192, random);
    ASSERT_FALSE (HasFatalFailure());

    prepare (*plugin, 96000.0, 256);
    if (GetParam() == Format::Vst3) // JUCE's LV2 host does not report its rate back
    {
        EXPECT_DOUBLE_EQ (plugin->getSampleRate(), 96000.0);
    }
    EXPECT_GE (plugin->getLatencySamples(), 0);
    renderWithAutomation (*plugin, kVaryingBlock, 256, 16384, random);
    ASSERT_FALSE (HasFatalFailure());

    prepare (*plugin, 48000.0, 1024);
    renderWithAutomation (*plugin, 1024, 1024, 8192, random);
    plugin->releaseResources();
}

// Saved, scrambled, restored: every parameter comes back bit for bit and the
// restored instance saves the very same bytes. The reference values are read
// after a first restore, because a host's own copy of a value it wrote is not
// yet snapped to the parameter's steps the way the plug-in stores it.
TEST_P (FormatValidation, StateRoundTripIsExact)
{
    prepare (*plugin, 48000.0, 256);
    const auto params = automatable (*plugin);
    juce::Random random (5);
    for (auto* param : params)
        param->setValueNotifyingHost (random.nextFloat());
    renderSilence();

    const auto firstSave = state();
    ASSERT_GT (firstSave.getSize(), 0u);
    plugin->setStateInformation (firstSave.getData(), static_cast<int> (firstSave.getSize()));
    renderSilence();
    const auto savedValues = values();
    const auto saved = state();
    EXPECT_TRUE (saved == firstSave) << "restoring a state changed what the plug-in saves";

    for (auto* param : params)
        param->setValueNotifyingHost (random.nextFloat());
    renderSilence();

    plugin->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    renderSilence();

    const auto restoredValues = values();
    ASSERT_EQ (restoredValues.size(), savedValues.size());
    for (size_t i = 0; i < savedValues.size(); ++i)
        EXPECT_EQ (restoredValues[i], savedValues[i]) << plugin->getParameters()[static_cast<int> (i)]->getName (1024);

    EXPECT_TRUE (state() == saved) << "a second save differs from the first";
    plugin->releaseResources();
}

// The render goes on a second of audio at a time until enough of the writer's
// calls have run while blocks were rendered: a starved writer makes the test
// longer, never vacuous.
TEST_P (FormatValidation, ParametersFromASecondThreadWhileAudioRuns)
{
    constexpr int kOverlappingCalls = 200;
    constexpr int kMostSeconds = 50;
    prepare (*plugin, 48000.0, 256);
    const auto params = automatable (*plugin);
    std::atomic<bool> running { true };
    std::atomic<int> calls { 0 };
    std::thread writer ([&]
                        {
                            juce::Random random (99);
                            while (running.load())
                            {
                                randomise (params, random, 4);
                                calls.fetch_add (1);
                                std::this_thread::sleep_for (std::chrono::microseconds (50));
                            }
                        });

    juce::Random random (3);
    int overlapping = 0;
    for (int second = 0; second < kMostSeconds && overlapping < kOverlappingCalls && ! HasFatalFailure(); ++second)
    {
        const int before = calls.load();
        renderWithAutomation (*plugin, kVaryingBlock, 256, 48000, random);
        // The first call counted may have begun before the render did.
        overlapping += std::max (0, calls.load() - before - 1);
    }
    running = false;
    writer.join();
    EXPECT_GE (overlapping, kOverlappingCalls) << "the writer's calls did not overlap the render";
    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Formats, FormatValidation, ::testing::Values (Format::Vst3, Format::Lv2),
                          [] (const auto& tested) { return formatName (tested.param); });

//==============================================================================
// Checks of the wrapper around the plug-in as much as of the plug-in: JUCE
// 7.0.5's VST3 wrapper allocated on every block and wrote past its own buffer
// on a block longer than announced; the build compiles it mended.
class WrapperValidation : public ::testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        plugin = loadPlugin (GetParam());
        ASSERT_NE (plugin, nullptr) << "could not load the " << formatName (GetParam()) << " bundle";
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

// The plug-in's own allocations must reach the counting operator new of this
// executable, or the allocation test below could not fail.
TEST (AllocationCounter, ReplacesTheProcessWideOperatorNew)
{
    using NewFn = void* (*) (std::size_t);
    const auto ours = static_cast<NewFn> (&::operator new);
    EXPECT_EQ (dlsym (RTLD_DEFAULT, "_Znwm"), reinterpret_cast<void*> (ours));

    // And the C allocation functions, which the wrappers' buffers (JUCE's HeapBlock) call.
    EXPECT_EQ (dlsym (RTLD_DEFAULT, "malloc"), reinterpret_cast<void*> (&::malloc));
    const trob::test::ScopedAllocationCount allocations;
    void* volatile block = std::malloc (64); // volatile: the pair is not optimised away
    std::free (block);
    EXPECT_EQ (allocations.count(), 1u);
}

// A block longer than announced goes through the wrapper in slices. A second
// instance, prepared alike and moved alike before every block, gets the same
// noise in blocks of the prepared size: the long block stays finite and
// sounds the same, so no slice is read from or written to the wrong place.
TEST_P (WrapperValidation, BlockLongerThanPreparedSoundsAsPreparedSizeBlocks)
{
    constexpr int prepared = 256;
    auto reference = loadPlugin (GetParam());
    ASSERT_NE (reference, nullptr);
    prepare (*plugin, 48000.0, prepared);
    prepare (*reference, 48000.0, prepared);
    const auto params = automatable (*plugin);
    const auto referenceParams = automatable (*reference);
    ASSERT_EQ (params.size(), referenceParams.size());
    juce::Random random (21);
    juce::MidiBuffer midi;
    for (const int size : { 1024, 4096, 300, 2048 })
    {
        for (int moved = 0; moved < 2; ++moved)
        {
            const auto index = static_cast<size_t> (random.nextInt (static_cast<int> (params.size())));
            const float value = random.nextFloat();
            params[index]->setValueNotifyingHost (value);
            referenceParams[index]->setValueNotifyingHost (value);
        }
        juce::AudioBuffer<float> whole (2, size);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < size; ++i)
                whole.setSample (ch, i, 0.5f * (2.0f * random.nextFloat() - 1.0f));
        auto inBlocks = whole;

        plugin->processBlock (whole, midi);
        for (int start = 0; start < size; start += prepared)
        {
            juce::AudioBuffer<float> block (inBlocks.getArrayOfWritePointers(), 2, start, juce::jmin (prepared, size - start));
            reference->processBlock (block, midi);
        }

        const auto fault = firstFault (whole, size);
        ASSERT_TRUE (fault.empty()) << fault << " in a block of " << size << " after preparing for " << prepared;
        float worst = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < size; ++i)
                worst = std::max (worst, std::abs (whole.getSample (ch, i) - inBlocks.getSample (ch, i)));
        EXPECT_EQ (worst, 0.0f) << "largest difference between a block of " << size << " and blocks of " << prepared;
    }
    plugin->releaseResources();
    reference->releaseResources();
}

// JUCE's LV2 host queues whatever the plug-in sends out for a 60 Hz timer on
// the message thread to collect; letting that timer run now and then, as it
// would in a host, keeps the queue inside its reserved space. A fixed time of
// the loop may see no tick on a busy machine; a timer of the same rate that
// has fired twice has had the host's fall due in between, and JUCE calls every
// due timer in one go, so the host's has run by then.
void letTheMessageThreadRun()
{
    struct Ticks : juce::Timer
    {
        void timerCallback() override { ++count; }
        int count = 0;
    } ticks;
    ticks.startTimerHz (60);
    for (int turns = 0; ticks.count < 2 && turns < 2000; ++turns)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    ticks.stopTimer();
}

// Blocks of random length from 1 to the prepared size, as hosts split their
// cycles: no process call allocates, counted at operator new and malloc alike.
TEST_P (WrapperValidation, ProcessCallAllocatesNothing)
{
    constexpr int maxBlock = 512;
    constexpr int blocksBetweenMessageRuns = 4;
    prepare (*plugin, 48000.0, maxBlock);
    const auto params = automatable (*plugin);
    juce::Random random (8);
    juce::AudioBuffer<float> buffer (2, maxBlock);
    juce::MidiBuffer midi;

    // The host also grows its parameter-message buffer to the most changes it
    // has seen in one block; moving every parameter at once first lets it
    // reach full size, so what is counted below is the plug-in's process call.
    for (int warmUp = 0; warmUp < 4; ++warmUp)
    {
        randomise (params, random, 4 * static_cast<int> (params.size()));
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, maxBlock);
        block.clear();
        plugin->processBlock (block, midi);
        letTheMessageThreadRun();
    }

    for (int blockIndex = 0; blockIndex < 120; ++blockIndex)
    {
        const int size = 1 + random.nextInt (maxBlock);
        randomise (params, random, 3);
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, size);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < size; ++i)
                block.setSample (ch, i, 0.5f * (2.0f * random.nextFloat() - 1.0f));

        {
            const trob::test::ScopedAllocationCount allocations;
            plugin->processBlock (block, midi);
            ASSERT_EQ (allocations.count(), 0u) << "block " << blockIndex << " of " << size << " samples";
        }
        if (blockIndex % blocksBetweenMessageRuns == 0)
            letTheMessageThreadRun();
    }
    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Formats, WrapperValidation, ::testing::Values (Format::Vst3, Format::Lv2),
                          [] (const auto& tested) { return formatName (tested.param); });
} // namespace
