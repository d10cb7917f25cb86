// The fuzz chain: its registration and designed defaults, the input trim at
// rest, the silence fade, the FUZZ TONE band, and the noise vocoder.
#include <gtest/gtest.h>

#include "ParamTree.h"
#include "TestSignals.h"
#include "chains/BuzzChain.h"

#include <complex>
#include <memory>

namespace
{
using trobdouble::BuzzChain;
constexpr double kRate = 48000.0;
constexpr int kBlock = 480; // 10 ms

// Each call builds a fresh layout, because the value tree that receives it takes over the
// parameters inside; the chain and vocoder fixtures and the registration test all get theirs here.
juce::AudioProcessorValueTreeState::ParameterLayout buzzLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    BuzzChain::addParamsToLayout (layout);
    return layout;
}

// GoogleTest builds a new fixture for each test, so parameters written by one test never reach the
// next. The constructor binds the chain and writes the designed defaults but leaves prepare() to
// the tests, which lets them set parameters first or restart the chain midway.
class BuzzChainTest : public ::testing::Test
{
protected:
    BuzzChainTest()
    {
        chain->bind (tree);
        BuzzChain::applyPresetDefaults (tree);
    }

    // Reads the value in the parameter's own units, not normalised to 0..1. An unknown id gives a
    // null pointer, so a misspelt one crashes here instead of failing an expectation.
    float value (const juce::String& id) { return tree.getRawParameterValue (id)->load(); }

    void prepare() { chain->prepare ({ kRate, kBlock, 2 }); }

    // Runs the chain over a sine, block by block, and returns the last block's output minus its input.
    double wetRmsOfLastBlock (double hz, float amplitude, int blocks, const BuzzChain::BlockInputs& in)
    {
        // process() works in place, so the input is kept in a buffer of its own to be subtracted
        // afterwards.
        juce::AudioBuffer<float> input (2, kBlock), block (2, kBlock);
        double wet = 0.0;
        for (int b = 0; b < blocks; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < kBlock; ++i)
                    input.setSample (ch, i, trob::test::sine (hz, kRate, phase + i, amplitude));
            // The sine runs on across calls as well as blocks, so consecutive calls feed one
            // unbroken tone and a join adds no click of its own.
            phase += kBlock;
            block.makeCopyOf (input);
            chain->process (block, in);
            // With the trim at its default 0 dB the dry signal passes at unity, so taking the
            // input away leaves just the wet sum. Only the left channel is measured.
            block.addFrom (0, 0, input, 0, 0, kBlock, -1.0f);
            // Overwritten on each pass: the earlier blocks only let the chain settle, and zero
            // blocks would return 0.
            wet = trob::test::rms (block.getReadPointer (0), kBlock);
        }
        return wet;
    }

    // Declaration order matters: the owner must exist before the tree, and the tree before the
    // chain is bound to it. Destruction runs in reverse, so the chain goes first.
    trob::test::TreeOwner owner;
    juce::AudioProcessorValueTreeState tree { owner, nullptr, "ChainParams", buzzLayout() };
    std::unique_ptr<BuzzChain> chain = std::make_unique<BuzzChain>();
    // Position of the next sample in the test sine. Set it back to 0 together with prepare() when
    // two runs must see identical input.
    int phase = 0;
};

//==============================================================================
TEST (BuzzChainRegistration, SwitchesTrimAndSubRegisterAsDesigned)
{
    // A tree of its own, without applyPresetDefaults, so the values read are the registered ones
    // and not the designed defaults.
    trob::test::TreeOwner owner;
    juce::AudioProcessorValueTreeState tree { owner, nullptr, "ChainParams", buzzLayout() };
    auto raw = [&] (const char* id) { return tree.getRawParameterValue (id)->load(); };

    EXPECT_EQ (raw ("bz_c0_bypass_voc"), 1.0f) << "the vocoder stage registers as skipped";
    for (auto* id : { "bz_c2_bypass_redux", "bz_c2_bypass_eros", "bz_c2_bypass_sat", "bz_c3_bypass_dt", "bz_c3_bypass_innerEros" })
        EXPECT_EQ (raw (id), 0.0f) << id;
    EXPECT_EQ (raw ("bz_c0_voc_bands"), 3.0f);

    struct Range
    {
        const char* id;
        float start, end;
    };
    for (const auto& r : { Range { "bz_input_trim", -36.0f, 12.0f }, Range { "bz_c2_presat_sub", 0.0f, 24.0f } })
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (tree.getParameter (r.id));
        // Must be an ASSERT: the lines below dereference the pointer.
        ASSERT_NE (p, nullptr) << r.id;
        EXPECT_EQ (p->getNormalisableRange().start, r.start) << r.id;
        EXPECT_EQ (p->getNormalisableRange().end, r.end) << r.id;
        EXPECT_EQ (raw (r.id), 0.0f) << r.id;
    }
}

TEST_F (BuzzChainTest, DefaultsLandThroughTheParameterRanges)
{
    EXPECT_NEAR (value ("bz_c2_redux_rate"), 27000.0f, 0.5f) << "40 kHz lands on the range's top";
    EXPECT_NEAR (value ("bz_c2_eros_filterWidth"), 2.5f, 1.0e-4f);
    EXPECT_NEAR (value ("bz_c3_ineros_filterWidth"), 2.5f, 1.0e-4f) << "1.895852 x 40 lands on 2.5";
    EXPECT_NEAR (value ("bz_c0_voc_width"), 100.0f, 1.0e-4f) << "200 lands on 100";
    EXPECT_NEAR (value ("bz_c0_voc_release"), 10.0f, 0.05f);
    // The tolerance leaves room for one step only: 36.4 is 0.037 away and passes, while 36.5 is
    // 0.063 away and fails.
    EXPECT_NEAR (value ("bz_c2_eros_amount"), 36.4366f, 0.05f) << "on the module's 0.1 steps";
    EXPECT_EQ (value ("bz_c2_eros_noiseBlend"), 100.0f);
    EXPECT_EQ (value ("bz_c0_util_phaseL"), 1.0f) << "path c0 turns both polarities";
    EXPECT_EQ (value ("bz_c2_util_phaseL"), 0.0f);
    EXPECT_EQ (value ("bz_c0_eq_band1_type"), 0.0f) << "LC 12";
    EXPECT_EQ (value ("bz_c3_eq0_band1_type"), 1.0f) << "LC 48";
    EXPECT_EQ (value ("bz_c0_eq_band4_type"), 5.0f) << "High Shelf";
    EXPECT_NEAR (value ("bz_c2_eq_band3_gain"), -7.8099f, 1.0e-3f);

    // The defaults never touch the switches, the trim or the sub boost.
    EXPECT_EQ (value ("bz_c0_bypass_voc"), 1.0f);
    EXPECT_EQ (value ("bz_c2_bypass_sat"), 0.0f);
    EXPECT_EQ (value ("bz_input_trim"), 0.0f);
}

TEST_F (BuzzChainTest, ErosionWriterConvertsFlagAndWidth)
{
    struct Case
    {
        juce::int32 flag;
        float width, blend, writtenWidth;
    };
    // Any non-zero flag, negative ones included, gives full noise blend, and 0 gives none. The
    // width is multiplied by 40 and then held at the range's top of 2.5: 0.05 becomes 2.0, while
    // 1.9 would become 76 and lands on 2.5.
    for (const auto& c : { Case { 1, 0.05f, 100.0f, 2.0f }, Case { -5, 1.9f, 100.0f, 2.5f }, Case { 0, 2.5f, 0.0f, 2.5f } })
    {
        // Moved off 100 first, so that finding 100 below proves the writer set it.
        trob::test::setParam (tree, "bz_c2_eros_stereoWidth", 10.0f);
        trobdouble::buzz::applyErosion (tree, "bz_c2_eros_", { c.flag, 1000.0f, 50.0f, c.width });
        EXPECT_EQ (value ("bz_c2_eros_noiseBlend"), c.blend) << c.flag;
        EXPECT_NEAR (value ("bz_c2_eros_filterWidth"), c.writtenWidth, 1.0e-3f) << c.width;
        EXPECT_NEAR (value ("bz_c2_eros_stereoWidth"), 100.0f, 1.0e-4f);
    }
}

TEST_F (BuzzChainTest, FuzzAtZeroLeavesTheInputTimesTheTrim)
{
    for (float trimDb : { 0.0f, -6.0f })
    {
        trob::test::setParam (tree, "bz_input_trim", trimDb);
        // Prepared after the trim is set, and compared from the very first sample, so a glide
        // towards the new gain would fail the test.
        prepare();
        const float gain = std::pow (10.0f, trimDb / 20.0f);
        juce::AudioBuffer<float> input (2, kBlock), block (2, kBlock);
        for (int b = 0; b < 5; ++b)
        {
            trob::test::fillNoise (input, 0.5f, 7 + b);
            block.makeCopyOf (input);
            // In order: the FUZZ amount (0 to 127 in these tests), whether the tone band is on,
            // its centre in Hz and its width.
            chain->process (block, { 0.0f, false, 4000.0f, 1.0f });
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < kBlock; ++i)
                    ASSERT_FLOAT_EQ (block.getSample (ch, i), input.getSample (ch, i) * gain) << trimDb << " dB";
        }
    }
    EXPECT_NEAR (value ("bz_c2_eros_amount"), 36.4366f, 0.05f) << "the FUZZ-at-0 erosion amount";
}

TEST_F (BuzzChainTest, LastingSilenceFadesTheWetOutOver50ms)
{
    // The one prepare() of this test. The calls below share the chain's state, so their block
    // counts add up to a single timeline, and changing one shifts all the later times.
    prepare();
    const BuzzChain::BlockInputs full { 127.0f, false, 4000.0f, 1.0f };
    ASSERT_GT (wetRmsOfLastBlock (3000.0, 0.3f, 10, full), 1.0e-3) << "the chain adds its wet sum";
    EXPECT_NEAR (value ("bz_c2_eros_amount"), 100.0f, 0.01f);

    // A quiet input (peak 0.0005): the wet keeps going for 150 ms, then fades within 50 ms.
    const double before = wetRmsOfLastBlock (3000.0, 0.0005f, 14, full); // 140 ms of quiet
    EXPECT_GT (before, 1.0e-6);
    // The block measured covers 160 to 170 ms of quiet, inside the fade from 150 to 200 ms.
    const double fading = wetRmsOfLastBlock (3000.0, 0.0005f, 3, full); // 170 ms: mid-fade
    EXPECT_LT (fading, before);
    EXPECT_GT (fading, 0.0);
    const double after = wetRmsOfLastBlock (3000.0, 0.0005f, 5, full); // 220 ms
    EXPECT_LT (after, 1.0e-8) << "only the dry signal passes";

    // Long silence keeps it faded without trouble; a loud block brings the wet back.
    EXPECT_LT (wetRmsOfLastBlock (3000.0, 0.0f, 2000, full), 1.0e-8);
    EXPECT_GT (wetRmsOfLastBlock (3000.0, 0.3f, 6, full), 1.0e-3);
}

TEST_F (BuzzChainTest, LongBlockRunsInSlicesLikeShortBlocks)
{
    prepare();
    // A second chain on the same tree, with fresh state. The sample-by-sample match below also
    // needs any noise the chain makes to start alike in both objects.
    auto other = std::make_unique<BuzzChain>();
    other->bind (tree);
    other->prepare ({ kRate, kBlock, 2 });

    const BuzzChain::BlockInputs full { 127.0f, true, 2000.0f, 2.0f };
    juce::AudioBuffer<float> input (2, 4 * kBlock), whole, part (2, kBlock);
    trob::test::fillNoise (input, 0.4f, 3);
    whole.makeCopyOf (input);
    chain->process (whole, full); // four times the prepared size
    ASSERT_TRUE (trob::test::allFinite (whole));

    for (int b = 0; b < 4; ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            part.copyFrom (ch, 0, input, ch, b * kBlock, kBlock);
        other->process (part, full);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kBlock; ++i)
                ASSERT_FLOAT_EQ (whole.getSample (ch, b * kBlock + i), part.getSample (ch, i)) << b << ", " << i;
    }
}

TEST_F (BuzzChainTest, MonoBlockStaysFinite)
{
    prepare();
    // One channel, although the chain was prepared for two.
    juce::AudioBuffer<float> block (1, kBlock);
    for (int b = 0; b < 20; ++b)
    {
        trob::test::fillNoise (block, 0.8f, b);
        chain->process (block, { 127.0f, true, 30000.0f, 0.5f }); // a tone above Nyquist is held below it
        ASSERT_TRUE (trob::test::allFinite (block));
    }
}

TEST (BuzzChainToneShape, WidthSetsMixAndQ)
{
    struct Case
    {
        float width, mix, q;
    };
    // Up to width 1 the mix stays full and a narrower width only raises Q; at 3 the mix is 0, so
    // the band has no effect. Q is 0 there too, so check the mix before dividing by Q.
    for (const auto& c : { Case { 1.0f, 1.0f, 1.252f }, Case { 0.1f, 1.0f, 5.53f }, Case { 2.45f, 0.8232f, 0.455f },
                           Case { 3.0f, 0.0f, 0.0f } })
    {
        const auto s = BuzzChain::toneShape (c.width);
        EXPECT_NEAR (s.mix, c.mix, 1.0e-3f) << c.width;
        EXPECT_NEAR (s.q, c.q, 2.0e-3f) << c.width;
    }
}

// The band on the wet sum, measured through the chain with its distorting
// stages switched out: the ratio of the wet with and without the band.
TEST_F (BuzzChainTest, ToneBandShapesTheWetSum)
{
    for (auto* id : { "bz_c2_bypass_redux", "bz_c2_bypass_eros", "bz_c2_bypass_sat", "bz_c3_bypass_dt", "bz_c3_bypass_innerEros" })
        trob::test::setParam (tree, id, 1.0f);

    constexpr float centre = 4000.0f;
    auto expectedDb = [&] (double hz, float width)
    {
        const auto shape = BuzzChain::toneShape (width);
        // Leaves before the division by Q, which is 0 when the mix is 0.
        if (shape.mix <= 0.0f)
            return 0.0;
        // Frequency relative to the centre, warped by tan as a bilinear-transform filter warps it.
        // At the centre r is 1, the band is 1 and the result 0 dB. At 1 kHz with width 1, r is
        // about 0.245 and Q 1.252, which gives about -13.8 dB.
        const double r = std::tan (juce::MathConstants<double>::pi * hz / kRate)
                       / std::tan (juce::MathConstants<double>::pi * centre / kRate);
        const std::complex<double> jr (0.0, r / shape.q);
        const auto band = jr / (1.0 - r * r + jr);
        return trob::test::toDb (std::abs (1.0 + (band - 1.0) * static_cast<double> (shape.mix)));
    };

    for (float width : { 1.0f, 2.45f, 3.0f })
        for (double hz : { 1000.0, 4000.0, 12000.0 })
        {
            // Both runs start from a fresh chain and the same sine phase, so the band is the only
            // difference and the level of the other stages cancels in the ratio. Each test
            // frequency fits whole cycles into a block (10, 40 and 120), so no part cycle skews
            // the RMS.
            prepare();
            phase = 0;
            const double plain = wetRmsOfLastBlock (hz, 0.25f, 20, { 127.0f, false, centre, width });
            prepare();
            phase = 0;
            const double toned = wetRmsOfLastBlock (hz, 0.25f, 20, { 127.0f, true, centre, width });
            ASSERT_GT (plain, 1.0e-4);
            EXPECT_NEAR (trob::test::toDb (toned / plain), expectedDb (hz, width), 0.3) << width << " at " << hz << " Hz";
        }
}

//==============================================================================
class SimpleVocoderTest : public ::testing::Test
{
protected:
    SimpleVocoderTest()
    {
        BuzzChain::applyPresetDefaults (tree);
        // The vocoder is driven directly, without a chain around it; the prefix selects the
        // parameters it reads.
        vocoder.bind (tree, "bz_c0_voc_");
        vocoder.prepare (kRate);
    }

    trob::test::TreeOwner owner;
    juce::AudioProcessorValueTreeState tree { owner, nullptr, "ChainParams", buzzLayout() };
    trobdouble::SimpleVocoder vocoder;
};

TEST_F (SimpleVocoderTest, SilenceInGivesSilenceOut)
{
    juce::AudioBuffer<float> block (2, kBlock);
    for (int b = 0; b < 10; ++b)
    {
        block.clear();
        vocoder.process (block);
        // Exactly zero, not merely quiet: the noise has to be scaled by the input's level, with no
        // floor of its own.
        EXPECT_EQ (block.getMagnitude (0, kBlock), 0.0f);
    }
}

TEST_F (SimpleVocoderTest, DryWetZeroGivesTheInputTimesTheOutputGain)
{
    // Set after bind and prepare, so the vocoder has to pick the change up by its first block.
    trob::test::setParam (tree, "bz_c0_voc_dryWet", 0.0f);
    // About 2.24, which takes the 0.5 peak to 1.12, so a clip at full scale would fail here too.
    const float gain = std::pow (10.0f, 7.0f / 20.0f); // the designed output of 7 dB
    juce::AudioBuffer<float> input (2, kBlock), block (2, kBlock);
    trob::test::fillSine (input, 5000.0, kRate, 0.5f);
    block.makeCopyOf (input);
    vocoder.process (block);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < kBlock; ++i)
            ASSERT_NEAR (block.getSample (ch, i), input.getSample (ch, i) * gain, 1.0e-5f);
}

TEST_F (SimpleVocoderTest, FullWetAddsNoiseThatFollowsTheTopEnd)
{
    const float gain = std::pow (10.0f, 7.0f / 20.0f);
    juce::AudioBuffer<float> input (2, kBlock), block (2, kBlock);
    // 5 kHz makes exactly 50 cycles in a block, so feeding the same block again and again is a
    // continuous tone.
    trob::test::fillSine (input, 5000.0, kRate, 0.5f);
    double added = 0.0;
    for (int b = 0; b < 10; ++b)
    {
        block.makeCopyOf (input);
        vocoder.process (block);
        ASSERT_TRUE (trob::test::allFinite (block));
        // Removes the dry signal at the output gain, leaving what the vocoder added.
        block.addFrom (0, 0, input, 0, 0, kBlock, -gain);
        added = trob::test::rms (block.getReadPointer (0), kBlock);
    }
    EXPECT_GT (added, 0.01);
}

TEST (SimpleVocoderTable, ColouringResponseIsHighPassedAndDecays)
{
    const auto& ir = trobdouble::derived_ir::kIR;
    EXPECT_FLOAT_EQ (ir[0], 1.00127f);
    EXPECT_FLOAT_EQ (ir[2], -2.24055f);
    double sum = 0.0, energy = 0.0;
    for (float t : ir)
    {
        // The sum of the taps is the gain at DC: near zero beside an energy of 9.5, it shows the
        // high-pass. The energy is the power gain for white noise, about 3.1 times in RMS.
        sum += t;
        energy += static_cast<double> (t) * t;
    }
    EXPECT_NEAR (sum, 0.0065, 1.0e-3);
    EXPECT_NEAR (energy, 9.50, 0.05);
    // The last 16 taps must have died away, so the response ends without a noticeable step.
    for (size_t i = ir.size() - 16; i < ir.size(); ++i)
        EXPECT_LT (std::abs (ir[i]), 0.002f);
}
} // namespace
