// One block, one set of values: a control the host or the editor changes while
// a block is being processed takes effect from the next block (or slice), never
// half-way through, so no stage decides with a value another stage did not see.
#include <gtest/gtest.h>

#include "ProcessorTestUtil.h"
#include "ScopedTestHome.h"
#include "TestSignals.h"
#include "engine/PluginProcessor.h"

#include <functional>
#include <vector>

namespace
{
using trob::test::setPlain;

struct Setting
{
    const char* id;
    float atStart; // when the block starts
    float changed; // stored while the block runs
};

// Every control read by more than one stage, each moved far enough to be heard.
const std::vector<Setting> kSettings {
    { "shift_sync", 1.0f, 0.0f }, { "shift", 100.0f, 100.0f }, { "tight", 60.0f, 0.0f },
    { "wd_wide", 100.0f, 0.0f },  { "buzz", 80.0f, 0.0f },     { "trob", 100.0f, 0.0f },
    { "disp", 90.0f, 0.0f },      { "dry_wet", 30.0f, 90.0f }, { "mix", 70.0f, 100.0f },
};

// A host playing at 140 BPM whose getPosition() also runs a hook: the processor asks
// it once per block after the block has begun, so the hook lands inside the block.
struct HookedPlayHead : juce::AudioPlayHead
{
    std::function<void()> onAsked;

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (onAsked)
            onAsked();
        PositionInfo info;
        info.setBpm (140.0);
        info.setPpqPosition (1.25);
        info.setIsPlaying (true);
        return info;
    }
};

constexpr double kRate = 48000.0;
constexpr int kPrepared = 512;
constexpr int kLength = 2 * kPrepared;

// A tone through a processor prepared for 512-sample blocks, every setting at its start
// value. hostBlock 0: the reference, two blocks with the settings changed between them.
// Otherwise blocks of hostBlock samples, the settings changed while the first one runs.
std::vector<float> render (int hostBlock)
{
    GainAudioProcessor p;
    for (const auto& s : kSettings)
        setPlain (p, s.id, s.atStart);
    const auto change = [&p]
    {
        // What a host's or the editor's write is to the audio thread: the raw value changes.
        for (const auto& s : kSettings)
            p.apvts.getRawParameterValue (s.id)->store (s.changed);
    };
    HookedPlayHead head;
    bool changed = false;
    if (hostBlock > 0)
        head.onAsked = [&]
        {
            if (! changed)
                change();
            changed = true;
        };
    p.setPlayHead (&head);
    p.prepareToPlay (kRate, kPrepared);

    juce::AudioBuffer<float> signal (2, kLength);
    trob::test::fillSine (signal, 440.0, kRate, 0.5f);
    juce::MidiBuffer midi;
    const int block = hostBlock > 0 ? hostBlock : kPrepared;
    for (int start = 0; start < kLength; start += block)
    {
        juce::AudioBuffer<float> view (signal.getArrayOfWritePointers(), 2, start, std::min (block, kLength - start));
        p.processBlock (view, midi);
        if (hostBlock == 0 && start == 0)
            change();
    }
    return { signal.getReadPointer (0), signal.getReadPointer (0) + kLength };
}

// The settings change while the first prepared-size slice runs: with blocks of 512 that is
// the first block, with a host block of 1024 its first slice. Either way the slice sounds
// as the values it started with and the next one as the changed values.
TEST (ProcessorBlockControls, ASliceSoundsAsTheValuesItStartedWith)
{
    const trob::test::ScopedTestHome home;
    const auto reference = render (0);
    for (const int hostBlock : { kPrepared, kLength })
    {
        const auto changedInBlock = render (hostBlock);
        ASSERT_EQ (reference.size(), changedInBlock.size());
        int firstSlice = 0, secondSlice = 0;
        for (size_t i = 0; i < reference.size(); ++i)
            if (reference[i] != changedInBlock[i])
                ++(i < kPrepared ? firstSlice : secondSlice);
        EXPECT_EQ (firstSlice, 0) << "samples of the slice that heard a change made while it ran, host block "
                                  << hostBlock;
        EXPECT_EQ (secondSlice, 0) << "samples of the next slice that differ, host block " << hostBlock;
    }
}
} // namespace
