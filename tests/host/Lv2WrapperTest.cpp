// What JUCE 7.0.5's LV2 wrapper (as patched) does around the plug-in, seen
// from a lilv host: what it allocates, counted at the C allocation functions
// (nothing in any run call, whatever the length of its block, a fresh
// thread's first parameter change included), which values it sends, how it
// answers a host that asks for them, that nothing but an edit tells the host
// its state changed, the one bypass that the host's "enabled" port and the
// "bypass" parameter share, the position each slice of a block longer than
// announced hears, the position of a host that tells it only when its
// transport changes, and an input left unconnected.
#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "LilvHost.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
using namespace trob::lilvhost;

constexpr int kRunBlock = 512;
constexpr int kParameterCount = 70;
constexpr double kRate = 48000.0;

// Runs blocks until the plug-in has told the host every value, which its
// message thread does shortly after start-up; false after about five seconds.
bool runUntilEveryValueReported (Instance& instance)
{
    for (int attempt = 0; attempt < 500; ++attempt)
    {
        instance.run (kRunBlock);
        if (instance.reported.size() >= static_cast<size_t> (kParameterCount))
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    return false;
}

// Neither the start, an idle second, the host's switch nor a value the host
// sets is a change of the host's session: the plug-in sends no
// state:StateChanged for any of them (an edit in the editor does: see
// HostEditorTest).
TEST (Lv2Wrapper, AnIdleSecondSendsNoValuesAndAMovedSwitchSendsOne)
{
    World world;
    ASSERT_NE (world.plugin, nullptr);
    Instance instance (world, 48000.0, kRunBlock);
    ASSERT_TRUE (instance.isValid());
    ASSERT_TRUE (runUntilEveryValueReported (instance));
    EXPECT_EQ (instance.stateChanges, 0) << "a session just loaded is not modified";

    const auto runOneSecond = [&]
    {
        const int before = instance.reportedMessages;
        for (int b = 0; b < 48000 / kRunBlock; ++b)
            instance.run (kRunBlock);
        return instance.reportedMessages - before;
    };
    EXPECT_EQ (runOneSecond(), 0) << "values sent while nothing changed";

    // The host's switch turned off: "bypass" follows it, reported with that very block.
    instance.reported.clear();
    instance.enabled = 0.0f;
    const int before = instance.reportedMessages;
    instance.run (kRunBlock);
    EXPECT_EQ (instance.reportedMessages - before, 1);
    ASSERT_EQ (instance.reported.count ("bypass"), 1u);
    EXPECT_EQ (instance.reported["bypass"], 1.0f);

    instance.queueSet ("trob", 50.0f);
    for (int b = 0; b < 8; ++b)
        instance.run (kRunBlock);
    EXPECT_NEAR (instance.reported["trob"], 50.0f, 1.0e-3f) << "the host's value is echoed";
    EXPECT_EQ (instance.stateChanges, 0) << "the host's own switch and value";
}

// A host that asks hears: a patch:Get naming no property brings every value
// in the next block, one naming a parameter brings that one, without an
// allocation in the block that answers, and the block after sends nothing again.
TEST (Lv2Wrapper, APatchGetIsAnsweredInTheNextBlock)
{
    World world;
    ASSERT_NE (world.plugin, nullptr);
    Instance instance (world, 48000.0, kRunBlock);
    ASSERT_TRUE (instance.isValid());
    ASSERT_TRUE (runUntilEveryValueReported (instance));
    const auto told = instance.reported;
    for (int b = 0; b < 48000 / kRunBlock; ++b)
        instance.run (kRunBlock);

    const auto answerTo = [&] (const std::string& id)
    {
        instance.reported.clear();
        const int before = instance.reportedMessages;
        instance.queueGet (id);
        std::size_t allocationsInTheBlock = 0;
        {
            const trob::test::ScopedAllocationCount allocations;
            instance.runPlugin (kRunBlock);
            allocationsInTheBlock = allocations.count();
        }
        instance.collect();
        EXPECT_EQ (allocationsInTheBlock, 0u) << "asked for " << (id.empty() ? "every value" : id);
        return instance.reportedMessages - before;
    };

    EXPECT_EQ (answerTo (""), kParameterCount);
    EXPECT_EQ (instance.reported, told);

    EXPECT_EQ (answerTo ("trob"), 1);
    ASSERT_EQ (instance.reported.count ("trob"), 1u);
    EXPECT_EQ (instance.reported["trob"], told.at ("trob"));

    const int before = instance.reportedMessages;
    instance.run (kRunBlock);
    EXPECT_EQ (instance.reportedMessages - before, 0) << "values sent again unasked";
}

// The "bypass" parameter a host offers bypasses the plug-in, and the host's
// enable switch still does too: whichever moved last decides. Bypassed, the
// output is the input delayed by the reported latency, sample for sample.
TEST (Lv2Wrapper, TheBypassParameterAndTheEnablePortAreOneBypass)
{
    World world;
    ASSERT_NE (world.plugin, nullptr);
    Instance instance (world, 48000.0, kRunBlock);
    ASSERT_TRUE (instance.isValid());

    std::vector<float> input, output;
    uint32_t seed = 17;
    const auto runBlock = [&]
    {
        for (int i = 0; i < kRunBlock; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            const float x = 0.5f * (static_cast<float> (seed >> 8) / 16777216.0f - 0.5f);
            instance.audio[0][static_cast<size_t> (i)] = x;
            instance.audio[1][static_cast<size_t> (i)] = x;
            input.push_back (x);
        }
        instance.run (kRunBlock);
        output.insert (output.end(), instance.audio[2].begin(), instance.audio[2].begin() + kRunBlock);
    };
    // The largest difference between a block's output and the input delayed by the latency.
    const auto lastBlockOffDelayedInput = [&]
    {
        const auto latency = static_cast<size_t> (std::lround (instance.latency));
        float worst = 0.0f;
        for (size_t i = output.size() - kRunBlock; i < output.size(); ++i)
            worst = std::max (worst, std::abs (output[i] - (i >= latency ? input[i - latency] : 0.0f)));
        return worst;
    };
    const auto runBlocks = [&] (int count)
    {
        for (int b = 0; b < count; ++b)
            runBlock();
    };

    runBlocks (8);
    ASSERT_GT (instance.latency, 0.0f);
    EXPECT_GT (lastBlockOffDelayedInput(), 1.0e-3f) << "processed at start";

    instance.queueSet ("bypass", 1.0f);
    runBlocks (2);
    EXPECT_EQ (lastBlockOffDelayedInput(), 0.0f) << "the bypass parameter set by the host";

    instance.queueSet ("bypass", 0.0f);
    runBlocks (2);
    EXPECT_GT (lastBlockOffDelayedInput(), 1.0e-3f) << "the bypass parameter cleared by the host";

    instance.enabled = 0.0f;
    runBlocks (2);
    EXPECT_EQ (lastBlockOffDelayedInput(), 0.0f) << "the host's enable switch off";

    instance.queueSet ("bypass", 0.0f);
    runBlocks (2);
    EXPECT_GT (lastBlockOffDelayedInput(), 1.0e-3f) << "the parameter cleared after the switch";

    instance.enabled = 1.0f;
    runBlocks (2);
    EXPECT_GT (lastBlockOffDelayedInput(), 1.0e-3f) << "the switch back on";

    instance.queueSet ("bypass", 1.0f);
    runBlocks (2);
    EXPECT_EQ (lastBlockOffDelayedInput(), 0.0f) << "the parameter set with the switch on";

    instance.enabled = 0.0f;
    runBlocks (1);
    instance.enabled = 1.0f;
    runBlocks (2);
    EXPECT_GT (lastBlockOffDelayedInput(), 1.0e-3f) << "the switch off and on again";
}

// Hosts vary the block (cycles split at loop points and automation events),
// and some run blocks longer than they announced, which the wrapper takes in
// slices: no run call allocates, whether its block is longer than the one
// before or not, longer than announced or not, in a fixed sequence and in a
// random one of the length of several seconds.
TEST (Lv2Wrapper, RunNeverAllocatesWhateverTheBlockLength)
{
    constexpr int kMaxBlock = 512;
    constexpr int kLongestBlock = 4 * kMaxBlock;
    World world;
    ASSERT_NE (world.plugin, nullptr);
    Instance instance (world, 48000.0, kMaxBlock, kLongestBlock);
    ASSERT_TRUE (instance.isValid());

    // Settles the plug-in (and its first reports to the host) at full size.
    for (int b = 0; b < 8; ++b)
        instance.run (kMaxBlock);

    for (const int channel : { 0, 1 })
        for (int i = 0; i < kLongestBlock; ++i)
            instance.audio[channel][static_cast<size_t> (i)] = 0.25f * static_cast<float> ((i * 7919 + channel) % 200 - 100) / 100.0f;

    const auto allocationsIn = [&] (int size)
    {
        std::size_t count = 0;
        {
            const trob::test::ScopedAllocationCount allocations;
            instance.runPlugin (static_cast<uint32_t> (size));
            count = allocations.count();
        }
        instance.collect();
        return count;
    };

    int previous = kMaxBlock;
    for (const int size : { 100, 100, 50, 200, 512, 512, 1, 300, 299, 511, 513, 2048, 1024, 1, 1537, 512 })
    {
        EXPECT_EQ (allocationsIn (size), 0u) << size << " samples after " << previous;
        previous = size;
    }

    uint32_t seed = 29;
    std::size_t total = 0;
    int calls = 0, growing = 0, sliced = 0;
    for (; calls < 2000; ++calls)
    {
        seed = seed * 1664525u + 1013904223u;
        const int size = 1 + static_cast<int> ((seed >> 8) % kLongestBlock);
        growing += size > previous ? 1 : 0;
        sliced += size > kMaxBlock ? 1 : 0;
        total += allocationsIn (size);
        previous = size;
    }
    EXPECT_EQ (total, 0u) << "in " << calls << " run calls of 1 to " << kLongestBlock << " samples, " << growing
                          << " of them longer than the one before, " << sliced << " longer than the announced "
                          << kMaxBlock;
}

// Nor does the first parameter change a thread hands the plug-in: a
// thread-local the plug-in binary reaches through the dynamic TLS model gets
// its block from malloc on each thread's first touch, so every case starts a
// thread of its own, after warm-up blocks on this one.
TEST (Lv2Wrapper, AFreshThreadsFirstParameterChangeAllocatesNothing)
{
    World world;
    ASSERT_NE (world.plugin, nullptr);
    Instance instance (world, kRate, kRunBlock);
    ASSERT_TRUE (instance.isValid());
    for (const char* id : { "shift", "wd_wide" })
    {
        instance.queueSet (id, 0.25f);
        instance.run (kRunBlock);
    }

    for (const char* id : { "shift", "wd_wide", "trob" })
    {
        std::size_t count = 0;
        std::thread audio ([&]
        {
            instance.queueSet (id, 0.75f);
            {
                const trob::test::ScopedAllocationCount allocations;
                instance.runPlugin (kRunBlock);
                count = allocations.count();
            }
            instance.collect();
        });
        audio.join();
        EXPECT_EQ (count, 0u) << id << " changed in a fresh thread's first block";
    }
}

// The host's input from `frame` on, for `samples`: a 1 kHz tone on both channels.
void fillTone (Instance& instance, int64_t frame, int samples)
{
    for (int i = 0; i < samples; ++i)
    {
        const auto t = static_cast<double> (frame + i) / kRate;
        const auto x = static_cast<float> (0.5 * std::sin (2.0 * M_PI * 1000.0 * t));
        instance.audio[0][static_cast<size_t> (i)] = x;
        instance.audio[1][static_cast<size_t> (i)] = x;
    }
}

// A host playing at 120 bpm from beat 3.3: one block of the tone `frame`
// samples in, told the position at its start; the left output.
std::vector<float> playBlock (Instance& instance, int64_t frame, int samples)
{
    constexpr float kBpm = 120.0f;
    fillTone (instance, frame, samples);
    instance.queuePosition (frame, 3.3 + static_cast<double> (frame) / kRate * kBpm / 60.0, kBpm);
    instance.run (static_cast<uint32_t> (samples));
    return { instance.audio[2].begin(), instance.audio[2].begin() + samples };
}

// What a synced-SHIFT case queues before block `block`: SHIFT synced and every
// other macro at rest first, then, two blocks on (once its mode's value has
// swapped in), SHIFT moved to `shift`.
void queueSyncedShift (Instance& instance, int block, float shift)
{
    if (block == 0)
    {
        instance.queueSet ("shift_sync", 1.0f);
        for (const char* id : { "wd_wide", "buzz", "disp", "trob" })
            instance.queueSet (id, 0.0f);
    }
    if (block == 2)
        instance.queueSet ("shift", shift);
}

// Synced SHIFT locks its phase to the host's beat at the start of each block.
// A block eight times the announced length goes through the wrapper in slices,
// each of which must hear the position at its own start: the output is that of
// the same tone in blocks of the announced length, each told its position by
// the host.
TEST (Lv2Wrapper, ASyncedBlockLongerThanAnnouncedSoundsAsAnnouncedBlocks)
{
    constexpr int kLongBlock = 8 * kRunBlock;
    World world;
    ASSERT_NE (world.plugin, nullptr);
    Instance reference (world, kRate, kRunBlock), sliced (world, kRate, kRunBlock, kLongBlock);
    ASSERT_TRUE (reference.isValid() && sliced.isValid());

    // Both alike first: SHIFT synced, then moved (after its mode's value has
    // swapped in), everything else at rest, the transport playing.
    int64_t frame = 0;
    for (int b = 0; b < 8; ++b, frame += kRunBlock)
        for (auto* instance : { &reference, &sliced })
        {
            queueSyncedShift (*instance, b, 100.0f);
            playBlock (*instance, frame, kRunBlock);
        }

    std::vector<float> expected;
    for (int start = 0; start < kLongBlock; start += kRunBlock)
    {
        const auto block = playBlock (reference, frame + start, kRunBlock);
        expected.insert (expected.end(), block.begin(), block.end());
    }
    const auto heard = playBlock (sliced, frame, kLongBlock);

    float worst = 0.0f, loudest = 0.0f;
    for (size_t i = 0; i < expected.size(); ++i)
    {
        worst = std::max (worst, std::abs (heard[i] - expected[i]));
        loudest = std::max (loudest, std::abs (expected[i]));
    }
    ASSERT_GT (loudest, 0.1f) << "the shifted tone";
    EXPECT_LT (20.0f * std::log10 (std::max (worst, 1.0e-30f) / loudest), -90.0f)
        << "largest difference between one block of " << kLongBlock << " samples and blocks of " << kRunBlock
        << ": " << worst << " against a peak of " << loudest;
}

// A host's transport as a run of changes (start, locate, tempo, stop), each
// from a block on: the beat and tempo it starts at and its speed (0 stopped).
struct TransportChange
{
    int block;
    double beat;
    float bpm, speed;
};

// A host that tells the position only when its transport changes (as the LV2
// time extension allows, and jalv does: no time:Position while it rolls at a
// steady tempo) must sound as one that tells it every block: the plug-in keeps
// the last position and moves it on by the samples run, at the host's speed;
// a stop holds it, a new one replaces it. SHIFT synced to 1/16 at 90 bpm shifts
// a 1 kHz tone by 6 Hz, and without a position by 8 Hz (120 bpm): some +6 dB of
// difference against the peak. Blocks of three lengths, all within the
// announced one, so the samples run are counted block by block.
TEST (Lv2Wrapper, APositionToldOnlyWhenTheTransportChangesSoundsAsOneToldEveryBlock)
{
    constexpr int kBlocks = 60;
    constexpr int kLengths[] { kRunBlock, 256, 384 };
    constexpr float kSixteenth = 108.0f; // "1/16" in sync mode
    struct Case
    {
        const char* name;
        std::vector<TransportChange> changes;
    };
    const std::vector<Case> cases {
        { "rolling at 90 bpm", { { 0, 2.75, 90.0f, 1.0f } } },
        { "rolling at 90, then a locate at 140", { { 0, 2.75, 90.0f, 1.0f }, { 25, 33.1, 140.0f, 1.0f } } },
        { "rolling at 90, then stopped", { { 0, 2.75, 90.0f, 1.0f }, { 25, 9.6, 90.0f, 0.0f } } },
        { "rolling at 90 at half speed", { { 0, 2.75, 90.0f, 0.5f } } },
    };
    World world;
    ASSERT_NE (world.plugin, nullptr);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Instance everyBlock (world, kRate, kRunBlock), onChange (world, kRate, kRunBlock);
        ASSERT_TRUE (everyBlock.isValid() && onChange.isValid());

        float worst = 0.0f, loudest = 0.0f;
        int64_t frame = 0, framesIntoChange = 0;
        size_t change = 0;
        for (int b = 0; b < kBlocks; ++b)
        {
            const int samples = kLengths[b % 3];
            if (change + 1 < c.changes.size() && c.changes[change + 1].block == b)
            {
                ++change;
                framesIntoChange = 0;
            }
            const auto& now = c.changes[change];
            const double moved = static_cast<double> (now.speed) * static_cast<double> (framesIntoChange);
            const double beat = now.beat + moved / kRate * (static_cast<double> (now.bpm) / 60.0);
            const double changeFrame = now.beat * 60.0 / static_cast<double> (now.bpm) * kRate;
            const auto transportFrame = static_cast<int64_t> (std::llround (changeFrame + moved));

            for (auto* instance : { &everyBlock, &onChange })
            {
                queueSyncedShift (*instance, b, kSixteenth);
                if (instance == &everyBlock || now.block == b)
                    instance->queuePosition (transportFrame, beat, now.bpm, now.speed);
                fillTone (*instance, frame, samples);
                instance->run (static_cast<uint32_t> (samples));
            }

            for (int i = 0; i < samples; ++i)
            {
                const auto want = everyBlock.audio[2][static_cast<size_t> (i)];
                worst = std::max (worst, std::abs (onChange.audio[2][static_cast<size_t> (i)] - want));
                loudest = std::max (loudest, std::abs (want));
            }
            frame += samples;
            framesIntoChange += samples;
        }
        ASSERT_GT (loudest, 0.1f) << "the shifted tone";
        EXPECT_LT (20.0f * std::log10 (std::max (worst, 1.0e-30f) / loudest), -90.0f)
            << "largest difference between a host telling the position once per change and one telling it every "
               "block: "
            << worst << " against a peak of " << loudest;
    }
}

// LV2 lets a host leave an audio input unconnected (a null port), here after
// blocks with signal: the plug-in hears silence there, exactly as from an
// input of zeros, in blocks of the announced length and in a longer one.
TEST (Lv2Wrapper, AnUnconnectedInputIsSilence)
{
    constexpr int kLongBlock = 3 * kRunBlock;
    const std::vector<std::vector<int>> unconnectedCases { { 0 }, { 0, 1 } };
    const char* const inputs[] { "audio_in_1", "audio_in_2" };
    World world;
    ASSERT_NE (world.plugin, nullptr);

    for (const auto& unconnected : unconnectedCases)
    {
        SCOPED_TRACE ("inputs left unconnected: " + std::to_string (unconnected.size()));
        Instance unplugged (world, kRate, kRunBlock, kLongBlock), zeros (world, kRate, kRunBlock, kLongBlock);
        ASSERT_TRUE (unplugged.isValid() && zeros.isValid());

        uint32_t seed = 5;
        const auto runBoth = [&] (int samples, bool connected)
        {
            for (int i = 0; i < samples; ++i)
                for (const int channel : { 0, 1 })
                {
                    seed = seed * 1664525u + 1013904223u;
                    const float x = 0.5f * (static_cast<float> (seed >> 8) / 16777216.0f - 0.5f);
                    const bool silent = ! connected && std::count (unconnected.begin(), unconnected.end(), channel) > 0;
                    unplugged.audio[channel][static_cast<size_t> (i)] = x;
                    zeros.audio[channel][static_cast<size_t> (i)] = silent ? 0.0f : x;
                }
            unplugged.run (static_cast<uint32_t> (samples));
            zeros.run (static_cast<uint32_t> (samples));
        };

        for (int b = 0; b < 4; ++b)
            runBoth (kRunBlock, true);

        for (const int channel : unconnected)
            unplugged.connect (inputs[channel], nullptr);
        for (const int samples : { kRunBlock, kRunBlock, kLongBlock, kRunBlock })
        {
            runBoth (samples, false);
            float worst = 0.0f;
            for (const int channel : { 2, 3 })
                for (int i = 0; i < samples; ++i)
                    worst = std::max (worst, std::abs (unplugged.audio[channel][static_cast<size_t> (i)]
                                                       - zeros.audio[channel][static_cast<size_t> (i)]));
            EXPECT_EQ (worst, 0.0f) << "largest difference from the output of zeros in, block of " << samples;
        }
    }
}
} // namespace
