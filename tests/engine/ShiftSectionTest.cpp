// The SHIFT stage: the free and synced laws, the tempo divisions, the phase
// lock from the host position, the dead band, the gate with its reset on
// reopening, long blocks and the allocation-free audio path.
#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "TestSignals.h"
#include "engine/ShiftSection.h"
#include "TestNames.h"

using trob::HostTempo;
using trob::ShiftControls;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr double kTwoPi = juce::MathConstants<double>::twoPi;

ShiftControls freeAt (float shift, bool on = true) { return { shift, 250.0f, on, false }; }
ShiftControls syncAt (float shift) { return { shift, 250.0f, true, true }; }

HostTempo playingAt (double bpm, double ppq) { return { bpm, true, ppq }; }

class TestPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return position; }
    juce::Optional<PositionInfo> position;
};

float maxAbsDiff (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float m = 0.0f;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            m = std::max (m, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
    return m;
}

// Power in dB of one frequency in a signal (Goertzel), relative to a unit sine.
double toneDb (const std::vector<float>& x, double hz)
{
    const double w = kTwoPi * hz / kRate;
    const double c = 2.0 * std::cos (w);
    double s1 = 0.0, s2 = 0.0;
    for (const float v : x)
    {
        const double s = v + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    const double n = static_cast<double> (x.size());
    return 10.0 * std::log10 (std::max (power, 1.0e-30) / (n * n / 4.0));
}

struct ShiftRig
{
    explicit ShiftRig (int blockSize = kBlock)
    {
        shifter.prepare ({ kRate, blockSize, 2 });
        gate.prepare (kRate, blockSize, 2, 0, trob::kShiftGateFadeMs);
    }

    bool run (juce::AudioBuffer<float>& buffer, const ShiftControls& controls, const HostTempo& tempo = {})
    {
        return trob::runShiftSection (buffer, shifter, gate, controls, tempo);
    }

    // Feeds a sine through the stage and returns the left output after it settled.
    std::vector<float> sineThrough (double hz, const ShiftControls& controls, int settleBlocks = 20,
                                    int measureBlocks = 24)
    {
        std::vector<float> out;
        for (int b = 0; b < settleBlocks + measureBlocks; ++b)
        {
            juce::AudioBuffer<float> block (2, kBlock);
            trob::test::fillSine (block, hz, kRate, 0.5f, b * kBlock);
            run (block, controls);
            if (b >= settleBlocks)
                for (int i = 0; i < kBlock; ++i)
                    out.push_back (2.0f * block.getSample (0, i));
        }
        return out;
    }

    void runNoise (const ShiftControls& controls, int blocks, juce::AudioBuffer<float>* lastIn = nullptr,
                   juce::AudioBuffer<float>* lastOut = nullptr)
    {
        for (int b = 0; b < blocks; ++b)
        {
            juce::AudioBuffer<float> in (2, kBlock);
            trob::test::fillNoise (in, 0.25f, 500 + seed++);
            auto out = in;
            run (out, controls);
            if (lastIn != nullptr)
                *lastIn = in;
            if (lastOut != nullptr)
                *lastOut = out;
        }
    }

    cvn::dsp::FreqShift shifter;
    trob::GateFade gate;
    juce::int64 seed = 0;
};

// Blocks covering the 10 ms fade and then some.
constexpr int kFadeBlocks = 3;
} // namespace

//==============================================================================
struct RateCase
{
    float shift;
    float hz;
};

void PrintTo (const RateCase& c, std::ostream* os)
{
    *os << "SHIFT " << c.shift << " -> " << c.hz << " Hz";
}

class ShiftFreeRate : public ::testing::TestWithParam<RateCase>
{
};

// Linear from -1000 Hz through 0 at 64 to +1000 Hz, not the shifter's own cubic law.
TEST_P (ShiftFreeRate, DistanceFromTheCentreIsALinearRate)
{
    const auto c = GetParam();
    const auto s = trob::shiftSettingsFor (freeAt (c.shift), {});
    EXPECT_NEAR (s.shiftHz, c.hz, 1.0e-3f);
    EXPECT_TRUE (s.wantOn);
    EXPECT_FALSE (s.applyPhase);
    EXPECT_FALSE (s.shiftOverride >= 63.5f && s.shiftOverride < 64.5f); // the shifter never idles in its own centre
}

INSTANTIATE_TEST_SUITE_P (ShiftSection, ShiftFreeRate,
                          ::testing::Values (RateCase { 127.0f, 1000.0f }, RateCase { 95.5f, 500.0f },
                                             RateCase { 32.5f, -500.0f }, RateCase { 1.0f, -1000.0f },
                                             RateCase { 0.0f, -1000.0f }, RateCase { 64.04f, 0.634921f }),
                          [] (const auto& testInfo) { return "shift" + trob::test::numberName (testInfo.param.shift); });

struct DivisionCase
{
    float shift;
    int index;
    const char* name;
    float hz; // at 120 BPM
};

void PrintTo (const DivisionCase& c, std::ostream* os)
{
    *os << "SHIFT " << c.shift << " -> " << c.name << " (" << c.hz << " Hz at 120 BPM)";
}

class ShiftSyncRate : public ::testing::TestWithParam<DivisionCase>
{
};

TEST_P (ShiftSyncRate, DistanceSelectsADivisionOfTheTempo)
{
    const auto c = GetParam();
    const auto s = trob::shiftSettingsFor (syncAt (c.shift), {});
    EXPECT_EQ (s.divisionIndex, c.index);
    EXPECT_STREQ (trob::kShiftDivisions[static_cast<size_t> (s.divisionIndex)].name, c.name);
    EXPECT_NEAR (s.shiftHz, c.hz, 1.0e-4f);
    EXPECT_FALSE (s.applyPhase);
}

INSTANTIATE_TEST_SUITE_P (ShiftSection, ShiftSyncRate,
                          ::testing::Values (DivisionCase { 70.0f, 1, "2 BAR", 0.25f },
                                             DivisionCase { 58.0f, 1, "2 BAR", -0.25f },
                                             DivisionCase { 72.0f, 2, "1 BAR", 0.5f },
                                             DivisionCase { 80.6f, 5, "1/2T", 1.5f },
                                             DivisionCase { 127.0f, 18, "1/64", 32.0f },
                                             DivisionCase { 0.0f, 18, "1/64", -32.0f },
                                             DivisionCase { 64.1f, 0, "4 BAR", 0.125f }),
                          [] (const auto& testInfo)
                          {
                              return trob::test::caseName ("shift" + trob::test::numberName (testInfo.param.shift),
                                                           trob::test::labelName (testInfo.param.name));
                          });

TEST (ShiftSection, DivisionTableRunsFromFourBarsToASixtyFourth)
{
    ASSERT_EQ (trob::kShiftDivisions.size(), 19u);
    EXPECT_STREQ (trob::kShiftDivisions.front().name, "4 BAR");
    EXPECT_EQ (trob::kShiftDivisions.front().beats, 16.0f);
    EXPECT_STREQ (trob::kShiftDivisions.back().name, "1/64");
    EXPECT_EQ (trob::kShiftDivisions.back().beats, 0.0625f);
    EXPECT_EQ (trob::kShiftDivisions[17].beats, 1.0f / 12.0f);
}

TEST (ShiftSection, DeadBandAroundTheCentreInBothModes)
{
    for (const bool sync : { false, true })
    {
        for (const float shift : { 64.0f, 63.97f, 64.03f })
            EXPECT_FALSE (trob::shiftSettingsFor ({ shift, 250.0f, true, sync }, {}).wantOn) << shift;
        for (const float shift : { 63.96f, 64.04f })
            EXPECT_TRUE (trob::shiftSettingsFor ({ shift, 250.0f, true, sync }, {}).wantOn) << shift;
        EXPECT_FALSE (trob::shiftSettingsFor ({ 127.0f, 250.0f, false, sync }, {}).wantOn);
    }
    // Inside the dead band a synced stage only fades out: no rate.
    EXPECT_EQ (trob::shiftSettingsFor (syncAt (64.0f), {}).shiftHz, 0.0f);
}

TEST (ShiftSection, MissingHandlesGiveNoShiftFreeMode)
{
    const auto c = ShiftControls::read (nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ (c.shift, 64.0f);
    EXPECT_EQ (c.crossoverHz, 250.0f);
    EXPECT_TRUE (c.on);
    EXPECT_FALSE (c.sync);
}

//==============================================================================
TEST (ShiftSection, PlayingPositionLocksThePhase)
{
    const auto up = trob::shiftSettingsFor (syncAt (72.0f), playingAt (120.0, 2.5));
    EXPECT_TRUE (up.applyPhase);
    EXPECT_NEAR (up.phase, kTwoPi * 0.625, 1.0e-9);

    const auto down = trob::shiftSettingsFor (syncAt (56.0f), playingAt (120.0, 2.5));
    EXPECT_EQ (down.divisionIndex, 2);
    EXPECT_NEAR (down.phase, -kTwoPi * 0.625, 1.0e-9);
    EXPECT_NEAR (down.shiftHz, -0.5f, 1.0e-6f);

    // Free mode never forces a phase.
    EXPECT_FALSE (trob::shiftSettingsFor (freeAt (72.0f), playingAt (120.0, 2.5)).applyPhase);
}

TEST (ShiftSection, PlayHeadGivesTempoAndAPositionOnlyWhilePlaying)
{
    TestPlayHead head;
    juce::AudioPlayHead::PositionInfo info;
    info.setBpm (90.0);
    info.setPpqPosition (2.5);
    info.setIsPlaying (false);
    head.position = info;

    auto tempo = HostTempo::query (&head);
    EXPECT_EQ (tempo.bpm, 90.0);
    EXPECT_FALSE (tempo.hasPlayingPpq);
    EXPECT_NEAR (trob::shiftSettingsFor (syncAt (72.0f), tempo).shiftHz, 90.0f / 60.0f / 4.0f, 1.0e-6f);

    info.setIsPlaying (true);
    head.position = info;
    tempo = HostTempo::query (&head);
    EXPECT_TRUE (tempo.hasPlayingPpq);
    EXPECT_EQ (tempo.ppq, 2.5);

    info.setBpm (0.0);
    head.position = info;
    EXPECT_EQ (HostTempo::query (&head).bpm, 120.0);

    head.position = {};
    tempo = HostTempo::query (&head);
    EXPECT_EQ (tempo.bpm, 120.0);
    EXPECT_FALSE (tempo.hasPlayingPpq);

    tempo = HostTempo::query (nullptr);
    EXPECT_EQ (tempo.bpm, 120.0);
    EXPECT_FALSE (tempo.hasPlayingPpq);
}

// The block routine's call with the host's play head: the shifter gets the
// synced rate and the phase the position dictates.
TEST (ShiftSection, SyncedRunHandsThePhaseToTheShifter)
{
    TestPlayHead head;
    juce::AudioPlayHead::PositionInfo info;
    info.setBpm (120.0);
    info.setPpqPosition (2.5);
    info.setIsPlaying (true);
    head.position = info;

    ShiftRig rig;
    juce::AudioBuffer<float> block (2, kBlock);
    trob::test::fillNoise (block);
    ASSERT_TRUE (trob::runShiftSection (block, rig.shifter, rig.gate, syncAt (72.0f), &head));
    EXPECT_TRUE (rig.shifter.applyPhaseOverride);
    EXPECT_NEAR (rig.shifter.phaseOverride, kTwoPi * 0.625, 1.0e-9);
    EXPECT_TRUE (rig.shifter.useShiftHzOverride);
    EXPECT_NEAR (rig.shifter.shiftHzOverride, 0.5f, 1.0e-6f);

    // Stopped: no phase is forced any more.
    info.setIsPlaying (false);
    head.position = info;
    trob::runShiftSection (block, rig.shifter, rig.gate, syncAt (72.0f), &head);
    EXPECT_FALSE (rig.shifter.applyPhaseOverride);
}

//==============================================================================
// What a listener hears: a 2 kHz tone above the 250 Hz crossover moves by the free rate.
TEST (ShiftSection, FreeModeMovesATone)
{
    for (const auto& c : { RateCase { 127.0f, 1000.0f }, RateCase { 95.5f, 500.0f }, RateCase { 32.5f, -500.0f } })
    {
        ShiftRig rig;
        const auto out = rig.sineThrough (2000.0, freeAt (c.shift));
        const double moved = toneDb (out, 2000.0 + c.hz);
        EXPECT_NEAR (moved, -c.hz * 0.001, 1.0) << c.shift; // the shifted band loses 1 dB per upward kHz
        EXPECT_LT (toneDb (out, 2000.0), moved - 30.0) << c.shift;
    }
}

TEST (ShiftSection, StageOffPassesTheBlockUnchanged)
{
    for (const auto& controls : { freeAt (64.0f), freeAt (64.02f), freeAt (127.0f, false), syncAt (64.0f) })
    {
        ShiftRig rig;
        juce::AudioBuffer<float> in, out;
        rig.runNoise (controls, 2, &in, &out);
        EXPECT_EQ (maxAbsDiff (in, out), 0.0f) << controls.shift;
    }
}

TEST (ShiftSection, SwitchingOffFadesOutThenBypasses)
{
    ShiftRig rig;
    rig.runNoise (freeAt (127.0f), 4);

    juce::AudioBuffer<float> in, out;
    rig.runNoise (freeAt (64.0f), 1, &in, &out);
    EXPECT_GT (maxAbsDiff (in, out), 0.01f); // fading

    rig.runNoise (freeAt (64.0f), kFadeBlocks);
    rig.runNoise (freeAt (64.0f), 1, &in, &out);
    EXPECT_EQ (maxAbsDiff (in, out), 0.0f);
}

// Without the reset the band-split and all-pass states left from the last run
// would ring into the first block after reopening.
TEST (ShiftSection, ReopeningStartsFromClearedStates)
{
    ShiftRig rig;
    rig.runNoise (freeAt (127.0f), 6);
    rig.runNoise (freeAt (127.0f, false), kFadeBlocks + 1);

    juce::AudioBuffer<float> silence (2, kBlock);
    silence.clear();
    EXPECT_TRUE (rig.run (silence, freeAt (127.0f)));
    EXPECT_EQ (silence.getMagnitude (0, kBlock), 0.0f);
}

TEST (ShiftSection, LongBlocksMatchPreparedBlocks)
{
    constexpr int kLong = 3 * kBlock + 77;
    for (const float shift : { 127.0f, 64.0f }) // running, fading out
    {
        ShiftRig whole, pieces;
        whole.runNoise (freeAt (20.0f), 2);
        pieces.runNoise (freeAt (20.0f), 2);

        juce::AudioBuffer<float> input (2, kLong);
        trob::test::fillNoise (input, 0.25f, 77);
        auto a = input;
        whole.run (a, freeAt (shift));

        auto b = input;
        for (int start = 0; start < kLong; start += kBlock)
        {
            juce::AudioBuffer<float> piece (b.getArrayOfWritePointers(), 2, start, std::min (kBlock, kLong - start));
            pieces.run (piece, freeAt (shift));
        }
        EXPECT_EQ (maxAbsDiff (a, b), 0.0f) << shift;
        EXPECT_TRUE (trob::test::allFinite (a));
    }
}

TEST (ShiftSection, AudioPathAllocatesNothing)
{
    ShiftRig rig;
    juce::AudioBuffer<float> block (2, kBlock), longBlock (2, 2 * kBlock + 5);
    trob::test::fillNoise (block);
    trob::test::fillNoise (longBlock);
    TestPlayHead head;
    juce::AudioPlayHead::PositionInfo info;
    info.setBpm (133.0);
    info.setPpqPosition (7.25);
    info.setIsPlaying (true);
    head.position = info;
    rig.run (block, freeAt (100.0f)); // first run outside the count

    const trob::test::ScopedAllocationCount count;
    for (int b = 0; b < 20; ++b)
    {
        trob::runShiftSection (block, rig.shifter, rig.gate, syncAt (b % 8 < 4 ? 90.0f : 64.0f), &head);
        rig.run (longBlock, freeAt (10.0f + 5.0f * static_cast<float> (b)));
    }
    EXPECT_EQ (count.count(), 0u);
    EXPECT_TRUE (trob::test::allFinite (block));
}
