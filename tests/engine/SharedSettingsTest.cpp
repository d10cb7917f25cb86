// The settings a saved state carries beside the parameters (visual effects,
// their frame rate, the oversampling order), restored on a host's own thread
// while an open editor reads them, and makes oversampling choices, on the
// message thread, a second host thread prepares at other rates and block
// sizes, and a third thread renders. The latency is read where the wrappers
// read it: after every block (LV2's latency port) and on the message thread
// (a VST3 host's query, and the figure of a notice of something else). Under
// ThreadSanitizer (scripts/race.sh) any access of them without ordering is
// reported; under AddressSanitizer a block that runs while a preparation
// rebuilds the modules is.
#include "editor/EditorTickTestUtil.h"
#include "engine/HostLatency.h"
#include "engine/ProcessorTestUtil.h"
#include "TestSignals.h"

#include <atomic>
#include <cmath>
#include <iterator>
#include <thread>
#include <vector>

namespace
{
struct Settings
{
    bool vfx;
    int frameHz, order;
};
constexpr Settings kRestored[] = { { false, 60, 2 }, { true, 30, 1 }, { true, 0, 4 }, { false, 5, 3 } };
constexpr int kKinds = static_cast<int> (std::size (kRestored));
constexpr int kOversamplingChoice = 200; // the settings menu's item of 1x; 16x is 204

struct HostSetting
{
    double rate;
    int block;
};
constexpr HostSetting kHostSettings[] = { { 44100.0, 256 }, { 48000.0, 512 },  { 96000.0, 1024 },
                                          { 44100.0, 1024 }, { 48000.0, 256 }, { 96000.0, 512 },
                                          { 44100.0, 512 }, { 48000.0, 1024 }, { 96000.0, 256 } };

juce::MemoryBlock stateWith (const Settings& s)
{
    juce::XmlElement state ("TrobState");
    state.setAttribute ("vfxEnabled", s.vfx);
    state.setAttribute ("vfxFrameHz", s.frameHz);
    state.setAttribute ("osOrder", s.order);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (state, block);
    return block;
}

class SharedSettings : public trob::test::TickedEditor
{
};

TEST_F (SharedSettings, RestoredOnAHostThreadWhileTheEditorTicks)
{
    constexpr double kRate = 48000.0;
    constexpr int kBlock = 512;
    const auto latencyOf = trob::test::latencyAtEachOrder (kRate, kBlock);
    auto& p = *rig.processor;
    p.setRateAndBufferSizeDetails (kRate, kBlock);
    p.prepareToPlay (kRate, kBlock);

    std::vector<juce::MemoryBlock> states;
    for (const auto& s : kRestored)
        states.push_back (stateWith (s));

    // Blocks as both wrappers run them: under the callback lock, silence while
    // suspended, and the latency read after each, outside the lock (LV2's
    // latency port). A preparation stores its latency as it ends (the host is
    // told it later), so a stored latency that moves while a block runs is a
    // preparation inside it.
    std::atomic<bool> rendering { true }, finite { true };
    std::atomic<int> blocks { 0 }, blocksInsidePreparation { 0 }, latenciesOutOfRange { 0 };
    const int leastLatency = trob::test::latencyAtEachOrder (44100.0, kBlock)[0];
    const int mostLatency = trob::test::latencyAtEachOrder (96000.0, kBlock)[4];
    const auto inRange = [&] (int latency) { return latency >= leastLatency && latency <= mostLatency; };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, kBlock);
        juce::MidiBuffer midi;
        juce::Random random (11);
        while (rendering.load())
        {
            trob::test::fillNoise (buffer, random);
            {
                const juce::ScopedLock lock (p.getCallbackLock());
                if (! p.isSuspended())
                {
                    const int latency = p.totalLatency.load();
                    p.processBlock (buffer, midi);
                    if (p.totalLatency.load() != latency)
                        ++blocksInsidePreparation;
                    trob::test::OutputWatch watch;
                    watch.add (buffer);
                    if (! watch.fault().empty())
                        finite = false;
                    ++blocks;
                }
            }
            if (! inRange (trob::latencyForHost (p)))
                ++latenciesOutOfRange;
        }
    });

    // A host re-preparing as its wrapper does (the rate and block size first),
    // at last at the rate and block size the figures are taken at.
    std::atomic<bool> hostPreparing { true }, preparationsDone { false };
    std::thread preparingHost ([&]
    {
        for (size_t round = 0; hostPreparing.load(); ++round)
        {
            const auto& setting = kHostSettings[round % std::size (kHostSettings)];
            p.setRateAndBufferSizeDetails (setting.rate, setting.block);
            p.prepareToPlay (setting.rate, setting.block);
        }
        p.setRateAndBufferSizeDetails (kRate, kBlock);
        p.prepareToPlay (kRate, kBlock);
        preparationsDone = true;
    });

    // The menu's choices and the host's preparations stop before the last
    // restore, which then stands.
    constexpr int kRounds = 40;
    std::atomic<bool> restoring { true }, choosing { true }, choicesDone { false };
    std::thread host ([&]
    {
        for (int round = 0; round < kRounds; ++round)
        {
            if (round == kRounds - 1)
            {
                choosing = false;
                hostPreparing = false;
                while (! choicesDone.load() || ! preparationsDone.load())
                    std::this_thread::yield();
            }
            const auto& block = states[static_cast<size_t> (round % kKinds)];
            rig.processor->setStateInformation (block.getData(), static_cast<int> (block.getSize()));
        }
        restoring = false;
    });

    // The tick reads the visual-effect switch and the frame rate, the
    // settings menu all three; its choices run through the orders 1 to 4.
    int choice = 0;
    do
    {
        tick();
        if (! inRange (p.getLatencySamples()) || ! inRange (trob::latencyTold (p)))
            ++latenciesOutOfRange;
        const auto menu = editor->buildSettingsMenu();
        if (choosing.load())
            editor->handleSettingsResult (kOversamplingChoice + 1 + choice++ % 4);
        else
            choicesDone = true;
    } while (restoring.load());
    host.join();
    preparingHost.join();
    rendering = false;
    audio.join();
    pumpMessages();

    const auto& last = kRestored[(kRounds - 1) % kKinds];
    EXPECT_EQ (rig.processor->vfxEnabled, last.vfx);
    EXPECT_EQ (rig.processor->vfxFrameHz, last.frameHz);
    EXPECT_EQ (rig.processor->osOrder, last.order);
    EXPECT_EQ (p.getLatencySamples(), latencyOf[static_cast<size_t> (last.order)]);
    EXPECT_EQ (trob::latencyTold (p), latencyOf[static_cast<size_t> (last.order)]);
    EXPECT_EQ (latenciesOutOfRange.load(), 0);
    EXPECT_FALSE (p.isSuspended());
    EXPECT_EQ (blocksInsidePreparation.load(), 0) << "of " << blocks.load() << " blocks";
    EXPECT_TRUE (finite.load());
    EXPECT_GT (choice, 0);
}
} // namespace
