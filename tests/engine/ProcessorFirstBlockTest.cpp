// The first block after a preparation is the one a host plays as the
// transport starts: it must not wait on the kernel or on another thread where
// a steady block does not. A page fault on the audio thread is a wait in the
// kernel, most often for a code page the process has not run yet.
#include <gtest/gtest.h>

#include "BlockCost.h"
#include "ProcessorTestUtil.h"
#include "store/FactoryPresets.h"
#include "engine/PluginProcessor.h"

#include <algorithm>
#include <string>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kSteadyBlocks = 12;
const char* const kMacroIds[] = { "wd_wide", "buzz", "disp", "trob", "shift" };
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers map their shadow of memory as it is first touched, which a
// first block does for the stack and buffers it reaches first.
constexpr bool kFaultsAreThePlugInsOwn = false;
#else
constexpr bool kFaultsAreThePlugInsOwn = true;
#endif

trob::test::BlockCost measuredBlock (GainAudioProcessor& p, juce::AudioBuffer<float>& block, juce::Random& random)
{
    for (int ch = 0; ch < block.getNumChannels(); ++ch)
        for (int i = 0; i < block.getNumSamples(); ++i)
            block.setSample (ch, i, 0.5f * (2.0f * random.nextFloat() - 1.0f));
    juce::MidiBuffer midi;
    return trob::test::costOf ([&] { p.processBlock (block, midi); });
}

// Every factory preset and every macro at full travel, each at every
// oversampling order, each on a fresh instance: every chain and oversampler
// runs its first block once. The first instance also runs the first block of
// the process.
TEST (ProcessorFirstBlock, TakesNoPageFaultLockOrAllocationASteadyBlockDoesNot)
{
    trob::test::mapStack();
    struct Setting
    {
        std::string name;
        int preset;
        bool macrosFull;
    };
    std::vector<Setting> settings;
    for (int preset = 0; preset < trob::kNumFactoryPresets; ++preset)
        settings.push_back ({ trob::factoryPresets()[static_cast<size_t> (preset)].name, preset, false });
    settings.push_back ({ "every macro at 127", 0, true });

    juce::Random random (45);
    juce::AudioBuffer<float> block (2, kBlock);
    for (int order = 0; order <= 4; ++order)
        for (const auto& setting : settings)
        {
            SCOPED_TRACE (setting.name + " at osOrder " + std::to_string (order));
            GainAudioProcessor p;
            for (const auto& v : trob::factoryPresets()[static_cast<size_t> (setting.preset)].values)
                trob::test::setPlain (p, v.id, v.value);
            if (setting.macrosFull)
                for (const char* id : kMacroIds)
                    trob::test::setPlain (p, id, 127.0f);
            p.osOrder = order;
            p.setRateAndBufferSizeDetails (kRate, kBlock);
            p.prepareToPlay (kRate, kBlock);

            const auto first = measuredBlock (p, block, random);
            long steadyFaults = 0;
            for (int b = 0; b < kSteadyBlocks; ++b)
                steadyFaults = std::max (steadyFaults, measuredBlock (p, block, random).faults);

            if (kFaultsAreThePlugInsOwn)
            {
                EXPECT_LE (first.faults, steadyFaults) << "page faults in the first block";
            }
            EXPECT_EQ (first.blockingCalls, 0u) << "first blocking call " << first.firstCall;
            EXPECT_EQ (first.allocations, 0u);
        }
}
} // namespace
