// The WIDE chain: its designed defaults, the WIDE mapping, how silence and
// tails travel through its buffers, the crossfade, the side shelves, sleep and
// resume, and blocks longer than prepared.
#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "ParamTree.h"
#include "TestSignals.h"
#include "chains/WideChain.h"
#include "TestNames.h"

using trobdouble::WideChain;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

juce::AudioProcessorValueTreeState::ParameterLayout wideLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    WideChain::addParamsToLayout (layout);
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

double bufferRms (const juce::AudioBuffer<float>& b)
{
    double sum = 0.0;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        sum += juce::square (trob::test::rms (b.getReadPointer (ch), b.getNumSamples()));
    return std::sqrt (sum / std::max (1, b.getNumChannels()));
}

juce::AudioBuffer<float> noiseBlock (int channels, int samples, juce::int64 seed)
{
    juce::AudioBuffer<float> b (channels, samples);
    trob::test::fillNoise (b, 0.25f, seed);
    return b;
}

class WideChainTest : public ::testing::Test
{
protected:
    void SetUp() override { WideChain::applyPresetDefaults (tree); }

    std::unique_ptr<WideChain> makeChain (int blockSize = kBlock, int channels = 2)
    {
        auto chain = std::make_unique<WideChain>();
        chain->bind (tree);
        chain->prepare ({ kRate, blockSize, channels });
        return chain;
    }

    float value (const juce::String& id) { return tree.getRawParameterValue (id)->load(); }

    static void runAtWide (WideChain& chain, juce::AudioBuffer<float>& buffer, float wide)
    {
        chain.processBlock (buffer, WideChain::settingsForWide (wide));
    }

    trob::test::TreeOwner owner;
    juce::AudioProcessorValueTreeState tree { owner, nullptr, "ChainParams", wideLayout() };
};

//==============================================================================
TEST_F (WideChainTest, RegistersEveryModuleInMemberOrder)
{
    const juce::StringArray expected { "wd_dry_eq_",  "wd_sh0_",     "wd_sh1_",       "wd_sh2_",      "wd_sh3_",
                                       "wd_sh_eq_",   "wd_sh_util_", "wd_ens_cho_",   "wd_ens_eq_",   "wd_ens_util_",
                                       "wd_del_util0_", "wd_del_dly_", "wd_del_eq_",  "wd_del_util1_", "wd_del_util2_",
                                       "wd_pf0_",     "wd_pf1_",     "wd_pf_eq_",     "wd_pf_util_",  "wd_tr_util0_",
                                       "wd_tr_util1_" };
    juce::StringArray seen;
    for (auto* p : owner.getParameters())
    {
        const auto id = dynamic_cast<juce::AudioProcessorParameterWithID*> (p)->paramID;
        const auto prefix = id.upToLastOccurrenceOf ("_", true, false);
        // EQ band IDs carry "bandN_" after the prefix.
        const auto owning = id.contains ("_band") ? id.upToFirstOccurrenceOf ("band", false, false) : prefix;
        if (seen.isEmpty() || seen[seen.size() - 1] != owning)
            seen.add (owning);
    }
    EXPECT_EQ (seen, expected);
}

TEST_F (WideChainTest, DesignedDefaultsLand)
{
    EXPECT_FLOAT_EQ (value ("wd_ens_cho_delayMs"), 1.0f); // written 0, the range's bottom
    EXPECT_EQ (value ("wd_ens_cho_mode"), 1.0f);          // "Ensemble"
    EXPECT_EQ (value ("wd_ens_cho_tapCount"), 0.0f);      // "1 Tap"
    EXPECT_EQ (value ("wd_del_dly_smoothing"), 0.0f);     // "Repitch"
    EXPECT_NEAR (value ("wd_tr_util1_width"), 120.0f, 0.05f);
    EXPECT_EQ (value ("wd_tr_util1_bassMono"), 0.0f);
    EXPECT_NEAR (value ("wd_tr_util0_gain"), -1.0f, 0.01f);
    EXPECT_EQ (value ("wd_pf1_invertWet"), 1.0f);
    EXPECT_EQ (value ("wd_pf0_invertWet"), 0.0f);
    EXPECT_EQ (value ("wd_pf0_mode"), 1.0f); // "Flanger"
    EXPECT_NEAR (value ("wd_pf1_amount"), 7.9365f, 0.06f);
    EXPECT_NEAR (value ("wd_sh3_spread"), 12.0f, 0.06f);
    EXPECT_NEAR (value ("wd_sh0_dryWet"), 100.0f, 1.0e-3f);
    EXPECT_NEAR (value ("wd_del_dly_timeR"), 20.0f, 0.01f);

    // The wide records number the low cuts swapped: their "LC 48" lands on the EQ's index 1.
    EXPECT_EQ (value ("wd_sh_eq_band1_type"), 1.0f);
    EXPECT_EQ (value ("wd_dry_eq_band1_type"), 0.0f);
    EXPECT_NEAR (value ("wd_pf_eq_band3_gain"), -10.0413f, 0.01f);

    for (const char* p : { "wd_sh_util_", "wd_ens_util_", "wd_del_util0_", "wd_del_util1_", "wd_del_util2_",
                           "wd_pf_util_", "wd_tr_util0_", "wd_tr_util1_" })
    {
        const juce::String prefix (p);
        EXPECT_EQ (value (prefix + "phaseL"), prefix == "wd_del_util1_" ? 1.0f : 0.0f) << p;
        EXPECT_EQ (value (prefix + "phaseR"), 0.0f) << p;
    }
}

TEST_F (WideChainTest, DefaultsRestoreTheStereoChannelModeAndAreIdempotent)
{
    trob::test::setParam (tree, "wd_ens_util_channelMode", 3.0f);
    trob::test::setParam (tree, "wd_pf1_invertWet", 0.0f);
    WideChain::applyPresetDefaults (tree);
    EXPECT_EQ (value ("wd_ens_util_channelMode"), 0.0f);
    EXPECT_EQ (value ("wd_pf1_invertWet"), 1.0f);

    std::vector<float> once;
    for (auto* p : owner.getParameters())
        once.push_back (p->getValue());
    WideChain::applyPresetDefaults (tree);
    size_t i = 0;
    for (auto* p : owner.getParameters())
        EXPECT_EQ (p->getValue(), once[i++]);
}

TEST (WideChainDefaults, TreeWithoutTheChainsParametersIsLeftAlone)
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "other", 1 }, "Other",
                                                             juce::NormalisableRange<float> (0.0f, 1.0f), 0.3f));
    trob::test::TreeOwner owner;
    juce::AudioProcessorValueTreeState tree { owner, nullptr, "ChainParams", std::move (layout) };
    WideChain::applyPresetDefaults (tree);
    EXPECT_FLOAT_EQ (tree.getRawParameterValue ("other")->load(), 0.3f);
}

//==============================================================================
struct MappingCase
{
    float wide, wetLevelDb, trimGainDb, trimWidth, wetTarget;
};

void PrintTo (const MappingCase& c, std::ostream* os)
{
    *os << "WIDE " << c.wide << " -> wet " << c.wetLevelDb << " dB, trim " << c.trimGainDb << " dB, width "
        << c.trimWidth << " %";
}

class WideMapping : public ::testing::TestWithParam<MappingCase>
{
};

TEST_P (WideMapping, GivesLevelsAndTrailingUtilityValues)
{
    const auto c = GetParam();
    const auto s = WideChain::settingsForWide (c.wide);
    EXPECT_NEAR (trob::test::toDb (s.wetLevel), c.wetLevelDb, 1.0e-3);
    EXPECT_NEAR (s.trimGainDb, c.trimGainDb, 1.0e-4f);
    EXPECT_NEAR (s.trimWidthPercent, c.trimWidth, 1.0e-3f);
    EXPECT_NEAR (s.wetTarget, c.wetTarget, 1.0e-6f);
    EXPECT_EQ (s.dryLevel, 1.0f);
}

INSTANTIATE_TEST_SUITE_P (WideChain, WideMapping,
                          ::testing::Values (MappingCase { 127.0f, -3.0f, -1.0f, 150.0f, 1.0f },
                                             MappingCase { 0.75f * 127.0f, -6.0f, -1.0f, 120.0f, 1.0f },
                                             MappingCase { 0.0f, -25.0f, 1.0f, 100.0f, 0.0f },
                                             MappingCase { -10.0f, -25.0f, 1.0f, 100.0f, 0.0f },
                                             MappingCase { 500.0f, -3.0f, -1.0f, 150.0f, 1.0f }),
                          [] (const auto& testInfo) { return "wide" + trob::test::numberName (testInfo.param.wide); });

TEST (WideMappingSide, ShelvesFollowTheAmount)
{
    const auto nan = WideChain::settingsForWide (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (nan.wetTarget, 0.0f);
    EXPECT_TRUE (std::isfinite (nan.wetLevel) && std::isfinite (nan.sideGainDb[0]));

    // Full travel: the side shelves are out.
    const auto top = WideChain::settingsForWide (127.0f);
    EXPECT_EQ (top.sideGainDb, (std::array<float, 3> { 0.0f, 0.0f, 0.0f }));
    EXPECT_EQ (top.sideFreqHz, 60.0f);

    // Below g = 0.05 the moving shelf is flat while the 1200 Hz side shelf lifts by 7 dB.
    const auto low = WideChain::settingsForWide (1.0f);
    EXPECT_EQ (low.sideGainDb[0], 0.0f);
    EXPECT_EQ (low.sideGainDb[2], 7.0f);
    EXPECT_EQ (low.sideFreqHz, 1000.0f);

    // g = 0.85 (w = 0.75 * 0.85^(1/0.8)) is the deepest cut of the moving shelf, about -3.95 dB.
    const float deepest = 127.0f * 0.75f * std::pow (0.85f, 1.25f);
    const auto mid = WideChain::settingsForWide (deepest);
    EXPECT_NEAR (mid.sideGainDb[0], -3.947f, 0.01f);
    EXPECT_NEAR (mid.sideGainDb[1], -2.5f, 1.0e-3f);
    EXPECT_LT (mid.sideFreqHz, 1000.0f);
    EXPECT_GT (mid.sideFreqHz, 60.0f);
}

TEST_F (WideChainTest, BlockEntryWritesTheTrailingUtilityEveryBlock)
{
    auto chain = makeChain();
    auto buffer = noiseBlock (2, kBlock, 1);
    runAtWide (*chain, buffer, 127.0f);
    EXPECT_NEAR (value ("wd_tr_util0_width"), 150.0f, 0.05f);
    EXPECT_NEAR (value ("wd_tr_util0_gain"), -1.0f, 0.005f);

    // Also while asleep.
    auto quiet = makeChain();
    auto other = noiseBlock (2, kBlock, 2);
    runAtWide (*quiet, other, 0.0f);
    EXPECT_TRUE (quiet->isSleeping());
    EXPECT_NEAR (value ("wd_tr_util0_width"), 100.0f, 0.05f);
    EXPECT_NEAR (value ("wd_tr_util0_gain"), 1.0f, 0.005f);
}

//==============================================================================
TEST (WideBranchBuffers, ClearMarkedBuffersAreNeitherAddedNorScaled)
{
    using namespace trobdouble::branchbuffers;
    juce::AudioBuffer<float> bus (2, 64), scratch (2, 64);
    trob::test::fillNoise (bus, 0.5f, 3);
    const auto before = bus;
    scratch.clear();

    addChannels (bus, scratch, 2, 64);
    EXPECT_EQ (maxAbsDiff (bus, before), 0.0f);

    // Into a clear-marked bus the scratch is copied, at gain 1.
    trob::test::fillNoise (scratch, 0.5f, 4);
    bus.clear();
    addChannels (bus, scratch, 2, 64);
    EXPECT_FALSE (bus.hasBeenCleared());
    EXPECT_EQ (maxAbsDiff (bus, scratch), 0.0f);

    juce::AudioBuffer<float> silent (2, 64);
    silent.clear();
    scaleUnlessClear (silent, 0.25f);
    EXPECT_TRUE (silent.hasBeenCleared());

    // A clear input zeroes a scratch that carried signal without marking it clear.
    copyChannels (scratch, silent, 2, 64);
    EXPECT_FALSE (scratch.hasBeenCleared());
    EXPECT_EQ (bufferRms (scratch), 0.0);
}

TEST_F (WideChainTest, SilentInputAfterResetGivesSilence)
{
    auto chain = makeChain();
    chain->wetRamp.setCurrentAndTargetValue (1.0f);
    for (int block = 0; block < 4; ++block)
    {
        juce::AudioBuffer<float> buffer (2, kBlock);
        buffer.clear();
        chain->process (buffer);
        EXPECT_EQ (bufferRms (buffer), 0.0) << block;
    }
}

TEST_F (WideChainTest, TailsArriveAfterTheInputTurnsSilent)
{
    auto chain = makeChain();
    for (int block = 0; block < 8; ++block)
    {
        auto buffer = noiseBlock (2, kBlock, 10 + block);
        runAtWide (*chain, buffer, 127.0f);
    }

    // The 15 and 20 ms delay, the chorus and the filters keep sounding into silence.
    juce::AudioBuffer<float> silent (2, kBlock);
    silent.clear();
    runAtWide (*chain, silent, 127.0f);
    EXPECT_TRUE (trob::test::allFinite (silent));
    EXPECT_GT (trob::test::toDb (bufferRms (silent)), -40.0);

    double late = 0.0;
    for (int block = 0; block < 40; ++block)
    {
        silent.clear();
        runAtWide (*chain, silent, 127.0f);
        late = bufferRms (silent);
    }
    EXPECT_LT (trob::test::toDb (late), -100.0);
}

//==============================================================================
TEST_F (WideChainTest, CrossfadeWeightsProcessedSignalAgainstInput)
{
    auto full = makeChain(), half = makeChain(), none = makeChain();
    full->wetRamp.setCurrentAndTargetValue (1.0f);
    half->wetRamp.setCurrentAndTargetValue (0.5f);
    none->wetRamp.setCurrentAndTargetValue (0.0f);

    for (int block = 0; block < 6; ++block)
    {
        const auto input = noiseBlock (2, kBlock, 20 + block);
        auto a = input, b = input, c = input;
        full->process (a);
        half->process (b);
        none->process (c);

        // At 0 the input alone comes out, untouched.
        EXPECT_EQ (maxAbsDiff (c, input), 0.0f) << block;

        // At 1 the processed signal alone: the half-way mix minus half the input, doubled.
        juce::AudioBuffer<float> processed (2, kBlock);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kBlock; ++i)
                processed.setSample (ch, i, 2.0f * b.getSample (ch, i) - input.getSample (ch, i));
        EXPECT_LT (maxAbsDiff (a, processed), 1.0e-5f) << block;
        EXPECT_GT (maxAbsDiff (a, input), 1.0e-2f) << block;
    }
}

TEST_F (WideChainTest, RampMovesPerSampleOverTwentyMilliseconds)
{
    auto chain = makeChain();
    auto reference = makeChain();
    reference->applySettings (WideChain::settingsForWide (127.0f));
    reference->wetRamp.setCurrentAndTargetValue (1.0f);

    // From rest at WIDE 127 the ramp takes 960 samples: the first block mixes, the third is fully wet.
    for (int block = 0; block < 3; ++block)
    {
        const auto input = noiseBlock (2, kBlock, 30 + block);
        auto out = input, ref = input;
        runAtWide (*chain, out, 127.0f);
        reference->process (ref);
        if (block == 0)
        {
            EXPECT_LT (std::abs (out.getSample (0, 0) - input.getSample (0, 0)), 1.0e-3f);
            EXPECT_GT (maxAbsDiff (out, ref), 1.0e-3f);
        }
        else if (block == 2)
        {
            EXPECT_EQ (maxAbsDiff (out, ref), 0.0f);
        }
    }
}

//==============================================================================
TEST_F (WideChainTest, SideShelvesSkipWithinFiveThousandthsOfADecibel)
{
    auto flat = makeChain(), below = makeChain(), above = makeChain();
    auto settingsWithSideGain = [] (float dB)
    {
        WideChain::BlockSettings s;
        s.wetTarget = 1.0f;
        s.sideGainDb = { dB, dB, dB };
        return s;
    };

    for (int block = 0; block < 4; ++block)
    {
        const auto input = noiseBlock (2, kBlock, 40 + block);
        auto a = input, b = input, c = input;
        flat->processBlock (a, settingsWithSideGain (0.0f));
        below->processBlock (b, settingsWithSideGain (0.004f));
        above->processBlock (c, settingsWithSideGain (0.006f));
        EXPECT_EQ (maxAbsDiff (a, b), 0.0f) << block;
        EXPECT_GT (maxAbsDiff (a, c), 1.0e-6f) << block;
        EXPECT_LT (maxAbsDiff (a, c), 1.0e-2f) << block;
    }
    EXPECT_FALSE (below->sidePrimed);
    EXPECT_TRUE (above->sidePrimed);
}

TEST_F (WideChainTest, MonoBlocksSkipTheSideShelves)
{
    auto flat = makeChain (kBlock, 1), shaped = makeChain (kBlock, 1);
    WideChain::BlockSettings flatSettings, shapedSettings;
    flatSettings.wetTarget = shapedSettings.wetTarget = 1.0f;
    shapedSettings.sideGainDb = { -3.0f, -2.5f, 7.0f };

    for (int block = 0; block < 3; ++block)
    {
        const auto input = noiseBlock (1, kBlock, 50 + block);
        auto a = input, b = input;
        flat->processBlock (a, flatSettings);
        shaped->processBlock (b, shapedSettings);
        EXPECT_EQ (maxAbsDiff (a, b), 0.0f) << block;
        EXPECT_TRUE (trob::test::allFinite (b));
        EXPECT_GT (bufferRms (b), 0.0);
    }
    EXPECT_FALSE (shaped->sidePrimed);
}

//==============================================================================
TEST_F (WideChainTest, WideAtZeroPassesTheInputUntouched)
{
    auto chain = makeChain();
    for (int block = 0; block < 4; ++block)
    {
        const auto input = noiseBlock (2, kBlock, 60 + block);
        auto out = input;
        runAtWide (*chain, out, 0.0f);
        EXPECT_EQ (maxAbsDiff (out, input), 0.0f);
    }
    EXPECT_TRUE (chain->isSleeping());
}

TEST_F (WideChainTest, FadesOutSleepsAndResumesFromAResetState)
{
    auto chain = makeChain();
    for (int block = 0; block < 8; ++block)
    {
        auto buffer = noiseBlock (2, kBlock, 70 + block);
        runAtWide (*chain, buffer, 127.0f);
    }

    // 20 ms of fade (two blocks), then asleep: the input passes untouched.
    for (int block = 0; block < 2; ++block)
    {
        auto buffer = noiseBlock (2, kBlock, 80 + block);
        runAtWide (*chain, buffer, 0.0f);
        EXPECT_FALSE (chain->isSleeping());
    }
    const auto input = noiseBlock (2, kBlock, 90);
    auto passed = input;
    runAtWide (*chain, passed, 0.0f);
    EXPECT_TRUE (chain->isSleeping());
    EXPECT_EQ (maxAbsDiff (passed, input), 0.0f);

    // On resume no old delay or chorus content may come out of a silent input.
    juce::AudioBuffer<float> silent (2, kBlock);
    silent.clear();
    runAtWide (*chain, silent, 127.0f);
    EXPECT_FALSE (chain->isSleeping());
    EXPECT_EQ (bufferRms (silent), 0.0);
}

TEST_F (WideChainTest, ResetTwiceEqualsResetOnce)
{
    auto once = makeChain(), twice = makeChain();
    for (auto* c : { once.get(), twice.get() })
        for (int block = 0; block < 3; ++block)
        {
            auto buffer = noiseBlock (2, kBlock, 100 + block);
            runAtWide (*c, buffer, 127.0f);
        }
    once->reset();
    twice->reset();
    twice->reset();
    for (int block = 0; block < 3; ++block)
    {
        const auto input = noiseBlock (2, kBlock, 110 + block);
        auto a = input, b = input;
        runAtWide (*once, a, 127.0f);
        runAtWide (*twice, b, 127.0f);
        EXPECT_EQ (maxAbsDiff (a, b), 0.0f);
    }
}

//==============================================================================
TEST_F (WideChainTest, LongBlockIsProcessedInSlicesOfThePreparedSize)
{
    auto sliced = makeChain(), reference = makeChain();
    const int length = 3 * kBlock + 100;
    const auto input = noiseBlock (2, length, 120);

    auto whole = input;
    runAtWide (*sliced, whole, 100.0f);

    juce::AudioBuffer<float> inChunks (2, length);
    for (int start = 0; start < length; start += kBlock)
    {
        const int n = std::min (kBlock, length - start);
        juce::AudioBuffer<float> chunk (2, n);
        for (int ch = 0; ch < 2; ++ch)
            chunk.copyFrom (ch, 0, input, ch, start, n);
        runAtWide (*reference, chunk, 100.0f);
        for (int ch = 0; ch < 2; ++ch)
            inChunks.copyFrom (ch, start, chunk, ch, 0, n);
    }
    EXPECT_TRUE (trob::test::allFinite (whole));
    EXPECT_LT (maxAbsDiff (whole, inChunks), 1.0e-6f);
    EXPECT_GT (maxAbsDiff (whole, input), 1.0e-2f);
}

TEST_F (WideChainTest, AudioPathAllocatesNothing)
{
    auto chain = makeChain();
    std::vector<juce::AudioBuffer<float>> blocks;
    for (int n : { kBlock, 100, 3 * kBlock + 7, kBlock, 1 })
        blocks.push_back (noiseBlock (2, n, 150 + n));
    juce::AudioBuffer<float> silent (2, kBlock);
    silent.clear();

    trob::test::ScopedAllocationCount count;
    for (auto& b : blocks)
        runAtWide (*chain, b, 127.0f);
    runAtWide (*chain, silent, 127.0f);
    for (int i = 0; i < 4; ++i)
        runAtWide (*chain, silent, 0.0f); // fade out and sleep
    runAtWide (*chain, blocks[0], 60.0f); // resume through reset, side shelves on
    chain->reset();
    EXPECT_EQ (count.count(), 0u);
}

TEST_F (WideChainTest, ShortAndEmptyBlocks)
{
    auto chain = makeChain();
    juce::AudioBuffer<float> empty (2, 0), noChannels (0, 64);
    runAtWide (*chain, empty, 127.0f);
    runAtWide (*chain, noChannels, 127.0f);

    for (int n : { 1, 17, 300, kBlock })
    {
        auto buffer = noiseBlock (2, n, 130 + n);
        runAtWide (*chain, buffer, 127.0f);
        EXPECT_TRUE (trob::test::allFinite (buffer)) << n;
    }

    // More channels than prepared: the extra ones pass untouched.
    auto wide = noiseBlock (3, kBlock, 140);
    const auto input = wide;
    runAtWide (*chain, wide, 127.0f);
    for (int i = 0; i < kBlock; ++i)
        ASSERT_EQ (wide.getSample (2, i), input.getSample (2, i));
}
} // namespace
