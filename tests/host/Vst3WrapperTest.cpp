// What the build's VST3 wrapper does around the plug-in. JUCE 7.0.5's own
// copied a bus mapping on every block (one heap allocation per process call)
// and copied a block longer than the host had announced into a scratch buffer
// of the announced size, whose every slice heard the host's position at the
// block's start; the build compiles the wrapper mended, so the process call
// allocates nothing (a fresh thread's first parameter change included) and a
// longer block sounds exactly as the same samples in announced-size blocks
// do, synced SHIFT with the transport playing included.
#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "HostUtil.h"
#include "TestSignals.h"

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace
{
using trob::host::findByName;
using trob::host::Format;
using trob::host::loadPlugin;

TEST (Vst3Wrapper, ProcessAllocatesNothing)
{
    constexpr int kMaxBlock = 512;
    auto plugin = loadPlugin (Format::Vst3, 48000.0, kMaxBlock);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, kMaxBlock);
    juce::AudioBuffer<float> buffer (2, kMaxBlock);
    juce::MidiBuffer midi;
    juce::Random random (12);
    for (int warmUp = 0; warmUp < 4; ++warmUp)
    {
        buffer.clear();
        plugin->processBlock (buffer, midi);
    }

    for (int b = 0; b < 40; ++b)
    {
        const int size = 1 + random.nextInt (kMaxBlock);
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, size);
        trob::test::fillNoise (block, random);
        const trob::test::ScopedAllocationCount allocations;
        plugin->processBlock (block, midi);
        EXPECT_EQ (allocations.count(), 0u) << "block " << b << " of " << size << " samples";
    }
    plugin->releaseResources();
}

// The first parameter change a thread hands the plug-in allocates nothing
// either: a thread-local the plug-in binary reaches through the dynamic TLS
// model gets its block from malloc on each thread's first touch, so every
// case starts a thread of its own, after warm-up blocks on this one.
TEST (Vst3Wrapper, AFreshThreadsFirstParameterChangeAllocatesNothing)
{
    constexpr int kBlock = 256;
    auto plugin = loadPlugin (Format::Vst3, 48000.0, kBlock);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, kBlock);
    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer midi;
    for (const char* name : { "SHIFT", "WIDE" })
    {
        auto* param = findByName (*plugin, name);
        ASSERT_NE (param, nullptr) << name;
        param->setValue (0.25f);
        buffer.clear();
        plugin->processBlock (buffer, midi);
    }

    for (const char* name : { "SHIFT", "WIDE", "TROB" })
    {
        auto* param = findByName (*plugin, name);
        ASSERT_NE (param, nullptr) << name;
        std::size_t count = 0;
        std::thread audio ([&]
        {
            param->setValue (0.75f);
            buffer.clear();
            const trob::test::ScopedAllocationCount allocations;
            plugin->processBlock (buffer, midi);
            count = allocations.count();
        });
        audio.join();
        EXPECT_EQ (count, 0u) << name << " changed in a fresh thread's first block";
    }
    plugin->releaseResources();
}

// Renders the same noise through an instance prepared for `announced`
// samples, in host blocks of `hostBlock`; the macros whose stages carry
// noise of their own are at rest, so two instances sound the same.
juce::AudioBuffer<float> renderInBlocks (int announced, int hostBlock, int length)
{
    auto plugin = loadPlugin (Format::Vst3, 48000.0, announced);
    EXPECT_NE (plugin, nullptr);
    juce::AudioBuffer<float> signal (2, length);
    if (plugin == nullptr)
        return signal;
    for (const char* name : { "WIDE", "FUZZ" })
        findByName (*plugin, name)->setValueNotifyingHost (0.0f);
    plugin->prepareToPlay (48000.0, announced);

    juce::Random random (31);
    trob::test::fillNoise (signal, random, 0.25f);
    juce::MidiBuffer midi;
    for (int start = 0; start < length; start += hostBlock)
    {
        juce::AudioBuffer<float> block (signal.getArrayOfWritePointers(), 2, start, std::min (hostBlock, length - start));
        plugin->processBlock (block, midi);
    }
    plugin->releaseResources();
    return signal;
}

TEST (Vst3Wrapper, ABlockLongerThanAnnouncedSoundsAsAnnouncedBlocksDo)
{
    constexpr int kAnnounced = 256, kLength = 48000;
    const auto reference = renderInBlocks (kAnnounced, kAnnounced, kLength);
    // Whole multiples, so the slices fall where the announced blocks do (the
    // engine reads its settings once per block, so other cuts sound different).
    for (const int hostBlock : { 1024, 4096, 768 })
    {
        const auto longer = renderInBlocks (kAnnounced, hostBlock, kLength);
        float worst = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kLength; ++i)
                worst = std::max (worst, std::abs (longer.getSample (ch, i) - reference.getSample (ch, i)));
        EXPECT_LT (worst, 1.0e-6f) << "host blocks of " << hostBlock << " after announcing " << kAnnounced;
    }
}

// A host's transport playing in 4/4 at `bpm` from beat `firstBeat`, told to
// the plug-in at the start of each block as JUCE's VST3 hosting passes it on.
class PlayingTransport final : public juce::AudioPlayHead
{
public:
    PlayingTransport (double bpmIn, double firstBeatIn) : bpm (bpmIn), firstBeat (firstBeatIn) {}

    void moveTo (juce::int64 frame)
    {
        const double beat = firstBeat + static_cast<double> (frame) / kRate * bpm / 60.0;
        info.setIsPlaying (true);
        info.setBpm (bpm);
        info.setTimeSignature (TimeSignature { 4, 4 });
        info.setTimeInSamples (frame);
        info.setTimeInSeconds (static_cast<double> (frame) / kRate);
        info.setPpqPosition (beat);
        info.setPpqPositionOfLastBarStart (4.0 * std::floor (beat / 4.0));
    }

    juce::Optional<PositionInfo> getPosition() const override { return info; }

    static constexpr double kRate = 48000.0;

private:
    double bpm, firstBeat;
    PositionInfo info;
};

// Synced SHIFT locks its phase to the host's beat at the start of each block.
// A block longer than announced goes through the wrapper in slices, each of
// which must hear the position at its own start: the output is that of the
// same tone in blocks of the announced size (the last one shorter where the
// long block is no multiple of it), each told its position by the host.
TEST (Vst3Wrapper, ASyncedBlockLongerThanAnnouncedSoundsAsAnnouncedBlocks)
{
    constexpr int kAnnounced = 512;
    struct Case
    {
        double bpm, firstBeat;
        int longBlock;
    };
    for (const auto& c : { Case { 120.0, 3.3, 8 * kAnnounced }, Case { 87.5, 14.9, 5 * kAnnounced + 200 } })
    {
        SCOPED_TRACE (juce::String (c.bpm) + " bpm from beat " + juce::String (c.firstBeat) + ", a block of "
                      + juce::String (c.longBlock));
        constexpr double kRate = PlayingTransport::kRate;
        constexpr int kReference = 0, kSliced = 1;
        std::unique_ptr<juce::AudioPluginInstance> plugins[] {
            trob::host::loadPreparedPlugin (Format::Vst3, kRate, kAnnounced),
            trob::host::loadPreparedPlugin (Format::Vst3, kRate, kAnnounced)
        };
        ASSERT_TRUE (plugins[kReference] != nullptr && plugins[kSliced] != nullptr);
        PlayingTransport transports[] { { c.bpm, c.firstBeat }, { c.bpm, c.firstBeat } };
        for (const int which : { kReference, kSliced })
            plugins[which]->setPlayHead (&transports[which]);

        juce::MidiBuffer midi;
        // One block of a 1 kHz tone `frame` samples in, told its position.
        const auto play = [&] (int which, juce::int64 frame, int samples)
        {
            juce::AudioBuffer<float> block (2, samples);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < samples; ++i)
                    block.setSample (ch, i, trob::test::sine (1000.0, kRate, static_cast<int> (frame) + i, 0.5f));
            transports[which].moveTo (frame);
            plugins[which]->processBlock (block, midi);
            return block;
        };

        // Both alike first: SHIFT synced, then moved (after its mode's value
        // has swapped in), the macros whose stages differ by instance at rest.
        juce::int64 frame = 0;
        for (int b = 0; b < 8; ++b, frame += kAnnounced)
            for (const int which : { kReference, kSliced })
            {
                auto& plugin = *plugins[which];
                if (b == 0)
                {
                    findByName (plugin, "shift sync")->setValueNotifyingHost (1.0f);
                    for (const char* name : { "WIDE", "FUZZ", "DISP", "TROB" })
                        findByName (plugin, name)->setValueNotifyingHost (0.0f);
                }
                if (b == 2)
                    findByName (plugin, "SHIFT")->setValueNotifyingHost (100.0f / 127.0f);
                play (which, frame, kAnnounced);
            }

        std::vector<juce::AudioBuffer<float>> expected;
        for (int start = 0; start < c.longBlock; start += kAnnounced)
            expected.push_back (play (kReference, frame + start, std::min (kAnnounced, c.longBlock - start)));
        const auto heard = play (kSliced, frame, c.longBlock);

        float worst = 0.0f, loudest = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < c.longBlock; ++i)
            {
                const float want = expected[static_cast<size_t> (i / kAnnounced)].getSample (ch, i % kAnnounced);
                worst = std::max (worst, std::abs (heard.getSample (ch, i) - want));
                loudest = std::max (loudest, std::abs (want));
            }
        ASSERT_GT (loudest, 0.1f) << "the shifted tone";
        EXPECT_LT (20.0f * std::log10 (std::max (worst, 1.0e-30f) / loudest), -90.0f)
            << "largest difference between one block of " << c.longBlock << " samples and blocks of " << kAnnounced
            << ": " << worst << " against a peak of " << loudest;

        for (auto& plugin : plugins)
            plugin->releaseResources();
    }
}
} // namespace
