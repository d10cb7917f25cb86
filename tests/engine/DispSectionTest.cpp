// The DISP stage: section counts and centres from the two controls, the
// all-pass character of split and sum, the gate, the reset on reopening,
// long blocks and the allocation-free audio path.
#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "ParamTree.h"
#include "TestSignals.h"
#include "engine/DispSection.h"
#include "TestNames.h"

#include <functional>

using trob::DispControls;
using trobdouble::DisperserChain;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

juce::AudioProcessorValueTreeState::ParameterLayout dispLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    DisperserChain::addControlParams (layout);
    cvn::dsp::Disperser::addParams (layout, DisperserChain::kDisperserPrefix);
    return layout;
}

float maxAbsDiff (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float m = 0.0f;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            m = std::max (m, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
    return m;
}

float peak (const juce::AudioBuffer<float>& b) { return b.getMagnitude (0, b.getNumSamples()); }

double energy (const juce::AudioBuffer<float>& b, int ch)
{
    double sum = 0.0;
    for (int i = 0; i < b.getNumSamples(); ++i)
        sum += juce::square (static_cast<double> (b.getSample (ch, i)));
    return sum;
}

juce::AudioBuffer<float> noiseBlock (int samples, juce::int64 seed)
{
    juce::AudioBuffer<float> b (2, samples);
    trob::test::fillNoise (b, 0.25f, seed);
    return b;
}

// One DISP stage as the processor holds it: the chain bound to its tree and its gate.
struct DispRig
{
    explicit DispRig (int blockSize = kBlock)
    {
        chain.bind (tree);
        chain.prepare ({ kRate, blockSize, 2 });
        gate.prepare (kRate, blockSize, 2, 0, trob::kDispGateFadeMs);
    }

    bool run (juce::AudioBuffer<float>& buffer, const DispControls& controls)
    {
        return trob::runDispSection (buffer, chain, gate, controls);
    }

    // Runs `blocks` blocks of noise and returns the last input and output.
    void runNoise (const DispControls& controls, int blocks, juce::AudioBuffer<float>* lastIn = nullptr,
                   juce::AudioBuffer<float>* lastOut = nullptr)
    {
        for (int b = 0; b < blocks; ++b)
        {
            auto in = noiseBlock (kBlock, 100 + seed++);
            auto out = in;
            run (out, controls);
            if (lastIn != nullptr)
                *lastIn = in;
            if (lastOut != nullptr)
                *lastOut = out;
        }
    }

    trob::test::TreeOwner owner;
    juce::AudioProcessorValueTreeState tree { owner, nullptr, "ChainParams", dispLayout() };
    DisperserChain chain;
    trob::GateFade gate;
    juce::int64 seed = 0;
};

DispControls at (float disp, float freqHz = 1500.0f, bool on = true) { return { disp, freqHz, on }; }

// Blocks covering the 60 ms fade and then some.
constexpr int kFadeBlocks = 8;
} // namespace

//==============================================================================
struct SectionCase
{
    float disp;
    int low, highExtra, highMain;
};

static void PrintTo (const SectionCase& c, std::ostream* os)
{
    *os << "DISP " << c.disp << " -> low " << c.low << ", high " << c.highExtra << " + " << c.highMain << " sections";
}

class DispSectionCounts : public ::testing::TestWithParam<SectionCase>
{
};

TEST_P (DispSectionCounts, MacroSetsBothCascades)
{
    const auto c = GetParam();
    DispRig rig;
    rig.runNoise (at (c.disp), 1);

    EXPECT_EQ (rig.chain.lowDisperser.activeSections, c.low);
    EXPECT_EQ (rig.chain.lowDisperser.upperWhole, 0);
    EXPECT_EQ (rig.chain.highDisperser.upperWhole, c.highExtra);
    EXPECT_EQ (rig.chain.highDisperser.lowerWhole, c.highMain);
    EXPECT_EQ (rig.chain.highDisperser.activeSections, c.highExtra + c.highMain);
}

INSTANTIATE_TEST_SUITE_P (DispSection, DispSectionCounts,
                          ::testing::Values (SectionCase { 127.0f, 40, 44, 28 }, SectionCase { 63.5f, 20, 22, 20 }),
                          [] (const auto& testInfo) { return "disp" + trob::test::numberName (testInfo.param.disp); });

struct CentreCase
{
    float freqHz, low, high;
};

static void PrintTo (const CentreCase& c, std::ostream* os)
{
    *os << "FREQ " << c.freqHz << " Hz -> centres " << c.low << " Hz / " << c.high << " Hz";
}

class DispSectionCentres : public ::testing::TestWithParam<CentreCase>
{
};

// The high band's centre never drops below 1.5 times the 500 Hz split.
TEST_P (DispSectionCentres, FreqSetsTheCentresWithinRange)
{
    const auto c = GetParam();
    DispRig rig;
    rig.runNoise (at (127.0f, c.freqHz), 1);
    EXPECT_FLOAT_EQ (rig.chain.lowDisperser.centerOverride, c.low);
    EXPECT_FLOAT_EQ (rig.chain.highDisperser.centerOverride, c.high);
}

INSTANTIATE_TEST_SUITE_P (DispSection, DispSectionCentres,
                          ::testing::Values (CentreCase { 1500.0f, 1500.0f, 1500.0f }, CentreCase { 400.0f, 400.0f, 750.0f },
                                             CentreCase { 20.0f, 70.0f, 750.0f },
                                             CentreCase { 30000.0f, 18500.0f, 18500.0f }),
                          [] (const auto& testInfo) { return "freq" + trob::test::numberName (testInfo.param.freqHz) + "Hz"; });

TEST (DispSection, MissingHandlesRunAtFullDepth)
{
    const auto c = DispControls::read (nullptr, nullptr, nullptr);
    EXPECT_EQ (c.disp, 127.0f);
    EXPECT_EQ (c.freqHz, 1500.0f);
    EXPECT_TRUE (c.on);
    EXPECT_TRUE (c.wantsStage());
}

// The shared "dispz_" set is overridden: what is written there changes nothing.
TEST (DispSection, IgnoresTheSharedChainParameters)
{
    DispRig plain, written;
    trob::test::setParam (written.tree, "dispz_notches", 2.0f);
    trob::test::setParam (written.tree, "dispz_center", 5000.0f);
    trob::test::setParam (written.tree, "dispz_dryWet", 0.0f);
    trob::test::setParam (written.tree, "dispz_output", 12.0f);

    juce::AudioBuffer<float> a, b;
    plain.runNoise (at (127.0f), 3, nullptr, &a);
    written.runNoise (at (127.0f), 3, nullptr, &b);
    EXPECT_EQ (maxAbsDiff (a, b), 0.0f);
    EXPECT_EQ (written.chain.lowDisperser.activeSections, 40);
}

TEST (DispSection, RegistersTheFiveControlsAtTheHeadOfTheLayout)
{
    DispRig rig;
    const auto& params = rig.owner.getParameters();
    const juce::StringArray expected { "DISP Q", "DISP ENV", "DISP ATTACK", "DISP RELEASE", "DISP ZAP" };
    ASSERT_GE (params.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->paramID, expected[i]);
        EXPECT_EQ (p->getName (64), expected[i]);
    }
}

//==============================================================================
// Split and sum are all-pass and so is each cascade: steady tones well away from
// the split keep their level apart from the fixed -2.5 dB output trim. (Near
// 500 Hz both bands carry the tone through different phase shifts, so it dips.)
TEST (DispSection, SteadyTonesKeepTheirLevelAtFullDepth)
{
    for (const double hz : { 60.0, 100.0, 2000.0, 3000.0, 6000.0, 9000.0, 15000.0 })
    {
        DispRig rig;
        constexpr int kSettle = 48, kMeasure = 16;
        double in = 0.0, out = 0.0;
        for (int b = 0; b < kSettle + kMeasure; ++b)
        {
            juce::AudioBuffer<float> block (2, kBlock);
            trob::test::fillSine (block, hz, kRate, 0.25f, b * kBlock);
            const double inEnergy = energy (block, 0);
            rig.run (block, at (127.0f));
            if (b >= kSettle)
            {
                in += inEnergy;
                out += energy (block, 0);
            }
        }
        EXPECT_NEAR (10.0 * std::log10 (out / in), -2.5, 0.3) << hz << " Hz";
    }
}

// A click comes out smeared over time: far lower peak, about the same energy.
TEST (DispSection, SmearsAClickWithoutLosingItsEnergy)
{
    DispRig rig;
    constexpr int kLeadIn = 4, kBlocks = 60; // the lead-in lets the output trim settle
    double out = 0.0;
    float outPeak = 0.0f;
    for (int b = 0; b < kLeadIn + kBlocks; ++b)
    {
        juce::AudioBuffer<float> block (2, kBlock);
        block.clear();
        if (b == kLeadIn)
        {
            block.setSample (0, 100, 1.0f);
            block.setSample (1, 100, 1.0f);
        }
        rig.run (block, at (127.0f));
        ASSERT_TRUE (trob::test::allFinite (block));
        out += energy (block, 0);
        outPeak = std::max (outPeak, peak (block));
    }
    EXPECT_LT (trob::test::toDb (outPeak), -5.0); // -2.5 dB if the click came through whole
    EXPECT_NEAR (10.0 * std::log10 (out), -2.5, 0.5);
}

//==============================================================================
TEST (DispSection, StageOffPassesTheBlockUnchanged)
{
    for (const auto& controls : { at (0.0f), at (0.5f), at (127.0f, 1500.0f, false) })
    {
        DispRig rig;
        juce::AudioBuffer<float> in, out;
        rig.runNoise (controls, 2, &in, &out);
        EXPECT_EQ (maxAbsDiff (in, out), 0.0f);
        EXPECT_EQ (rig.chain.lowDisperser.notchesOverride, -1.0f); // the stage never ran
    }
}

TEST (DispSection, SwitchingOffFadesOutThenBypasses)
{
    DispRig rig;
    rig.runNoise (at (127.0f), 4);

    juce::AudioBuffer<float> in, out;
    rig.runNoise (at (127.0f, 1500.0f, false), 1, &in, &out);
    EXPECT_GT (maxAbsDiff (in, out), 0.01f); // still fading

    rig.runNoise (at (127.0f, 1500.0f, false), kFadeBlocks);
    const float envelope = rig.chain.lowDisperser.envLevel;
    rig.runNoise (at (127.0f, 1500.0f, false), 1, &in, &out);
    EXPECT_EQ (maxAbsDiff (in, out), 0.0f);
    EXPECT_EQ (rig.chain.lowDisperser.envLevel, envelope); // the dispersers did not run
}

// Without the reset the crossover and all-pass states left from the last run
// would ring into the first block after reopening.
TEST (DispSection, ReopeningStartsFromClearedStates)
{
    DispRig rig;
    rig.runNoise (at (127.0f), 6);
    rig.runNoise (at (127.0f, 1500.0f, false), kFadeBlocks + 1);

    juce::AudioBuffer<float> silence (2, kBlock);
    silence.clear();
    EXPECT_TRUE (rig.run (silence, at (127.0f)));
    EXPECT_EQ (peak (silence), 0.0f);
}

//==============================================================================
// A block longer than prepared runs in prepared-size slices, fades included.
TEST (DispSection, LongBlocksMatchPreparedBlocks)
{
    constexpr int kLong = 4 * kBlock + 100;
    for (const bool switchOff : { false, true })
    {
        DispRig whole, pieces;
        whole.runNoise (at (127.0f), 2);
        pieces.runNoise (at (127.0f), 2);

        const auto controls = at (127.0f, 900.0f, ! switchOff);
        auto input = noiseBlock (kLong, 7);
        auto a = input;
        whole.run (a, controls);

        auto b = input;
        for (int start = 0; start < kLong; start += kBlock)
        {
            const int n = std::min (kBlock, kLong - start);
            juce::AudioBuffer<float> piece (b.getArrayOfWritePointers(), 2, start, n);
            pieces.run (piece, controls);
        }
        EXPECT_EQ (maxAbsDiff (a, b), 0.0f) << (switchOff ? "fading out" : "running");
        EXPECT_TRUE (trob::test::allFinite (a));
    }
}

// The envelope's chunks follow the stream, not the host's blocks: one signal
// cut into blocks of any size comes out the same. Bursts of noise make the
// envelope rise and fall, so every chunk boundary retunes the cascades.
TEST (DispSection, OutputDoesNotDependOnTheHostBlockSize)
{
    constexpr int kLength = static_cast<int> (kRate); // one second
    juce::AudioBuffer<float> input (2, kLength);
    trob::test::fillNoise (input, 0.5f, 17);
    for (int i = 0; i < kLength; ++i)
    {
        const float burst = (i / 4000) % 3 == 0 ? 1.0f : 0.05f;
        input.applyGain (i, 1, burst);
    }

    auto render = [&] (const std::function<int()>& nextSize)
    {
        DispRig rig;
        auto out = input;
        for (int start = 0; start < kLength;)
        {
            const int n = std::min (nextSize(), kLength - start);
            juce::AudioBuffer<float> block (out.getArrayOfWritePointers(), 2, start, n);
            rig.run (block, at (100.0f, 900.0f));
            start += n;
        }
        return out;
    };

    const auto reference = render ([] { return kBlock; });
    juce::Random random (4);
    const std::pair<const char*, std::function<int()>> cases[] = {
        { "441", [] { return 441; } },
        { "1", [] { return 1; } },
        { "random 1..512", [&random] { return 1 + random.nextInt (kBlock); } },
    };
    for (const auto& [name, nextSize] : cases)
        EXPECT_LE (maxAbsDiff (render (nextSize), reference), 1.0e-6f) << "blocks of " << name;
}

// Largest second difference of the right channel over the run: a click shows
// as a spike far above what a steady 200 Hz tone has.
double largestSecondDifference (float dispFrom, float dispTo, double seconds)
{
    DispRig rig;
    const int length = static_cast<int> (seconds * kRate);
    juce::AudioBuffer<float> block (2, kBlock);
    double largest = 0.0;
    float y1 = 0.0f, y2 = 0.0f;
    const int settle = static_cast<int> (0.5 * kRate);
    for (int start = -settle; start < length; start += kBlock)
    {
        trob::test::fillSine (block, 200.0, kRate, 0.5f, start + settle);
        const float t = juce::jlimit (0.0f, 1.0f, static_cast<float> (start) / static_cast<float> (length));
        rig.run (block, at (dispFrom + (dispTo - dispFrom) * t));
        for (int i = 0; i < kBlock; ++i)
        {
            const float y = block.getSample (1, i);
            if (start >= 0)
                largest = std::max (largest, static_cast<double> (std::abs (y - 2.0f * y1 + y2)));
            y2 = y1;
            y1 = y;
        }
    }
    return largest;
}

// Sections join and leave the cascades as the macro turns; they must do so
// without a click. The measure: DISP moved from 60 to 70 over four seconds
// against the tone at rest.
TEST (DispSection, TurningTheMacroDoesNotClick)
{
    const double atRest = largestSecondDifference (60.0f, 60.0f, 4.0);
    const double rising = largestSecondDifference (60.0f, 70.0f, 4.0);
    const double falling = largestSecondDifference (70.0f, 60.0f, 4.0);
    EXPECT_LT (rising, 2.0 * atRest) << "at rest " << atRest;
    EXPECT_LT (falling, 2.0 * atRest) << "at rest " << atRest;
}

TEST (DispSection, MonoBlocksAndShortBlocksStayFinite)
{
    DispRig rig;
    juce::AudioBuffer<float> mono (1, 300);
    trob::test::fillNoise (mono, 0.25f, 3);
    rig.run (mono, at (127.0f));
    EXPECT_TRUE (trob::test::allFinite (mono));

    juce::AudioBuffer<float> one (2, 1);
    one.clear();
    rig.run (one, at (127.0f));
    EXPECT_TRUE (trob::test::allFinite (one));
}

TEST (DispSection, AudioPathAllocatesNothing)
{
    DispRig rig;
    auto block = noiseBlock (kBlock, 9);
    auto longBlock = noiseBlock (3 * kBlock, 10);
    rig.run (block, at (127.0f)); // first run outside the count

    const trob::test::ScopedAllocationCount count;
    for (int b = 0; b < 20; ++b)
    {
        rig.run (block, at (b % 10 < 5 ? 127.0f : 0.0f, 200.0f + 500.0f * static_cast<float> (b)));
        rig.run (longBlock, at (63.5f));
    }
    EXPECT_EQ (count.count(), 0u);
}
