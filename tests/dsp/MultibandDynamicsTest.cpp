// Multiband dynamics: the band split and look-ahead at amount 0, reported
// latency, the per-band soft clip, the gain curves, solo/enable rules, block
// slicing, oversampling and low host rates; the output bit for bit against a
// stored render over held and moving settings (TROB_WRITE_MBD_REFERENCE=1
// rewrites it, only after a change that is meant to alter the sound).
#include <gtest/gtest.h>

#include "ParamTree.h"
#include "TestSignals.h"
#include "dsp/MultibandDynamics.h"
#include "TestNames.h"

#include <cstdlib>
#include <cstring>
#include <functional>

#ifndef TROB_TEST_DATA_DIR
 #error "TROB_TEST_DATA_DIR names the folder of the stored renders"
#endif

namespace
{
using cvn::dsp::MultibandDynamics;

constexpr int kBlock = 512;
const char* const kBands[] { "low_", "mid_", "high_" };

juce::AudioProcessorValueTreeState::ParameterLayout mbdLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    MultibandDynamics::addParams (layout, "m_");
    return layout;
}

// Reference clip curve of a band: y = v / sqrt(1 + (2.3 v)^2).
double clipOf (double v) { return v / std::sqrt (1.0 + (2.3 * v) * (2.3 * v)); }

class MbdTest : public ::testing::Test
{
protected:
    MbdTest() { mbd.bind (tree, "m_"); }

    void set (const juce::String& suffix, float value)
    {
        auto* p = tree.getParameter ("m_" + suffix);
        ASSERT_NE (p, nullptr) << suffix;
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    void prepare (double rate, bool oversample = false, int block = kBlock)
    {
        mbd.oversample2x = oversample;
        mbd.prepare ({ rate, block, 2 });
    }

    // Every band on, both ratios 1, unity gains: each band only passes its soft clip.
    void makeBandsNeutral()
    {
        for (auto* band : kBands)
        {
            const juce::String b (band);
            set (b + "enable", 1.0f);
            set (b + "solo", 0.0f);
            set (b + "inputDb", 0.0f);
            set (b + "outputDb", 0.0f);
            set (b + "aboveRatio", 1.0f);
            set (b + "belowRatio", 1.0f);
        }
    }

    // The same signal on both channels, in blocks; returns the left output.
    std::vector<float> run (const std::vector<float>& input, int block = kBlock)
    {
        std::vector<float> out (input.size());
        juce::AudioBuffer<float> buffer (2, block);
        for (size_t start = 0; start < input.size(); start += (size_t) block)
        {
            const int n = (int) std::min ((size_t) block, input.size() - start);
            buffer.setSize (2, n, false, false, true);
            for (int ch = 0; ch < 2; ++ch)
                std::copy_n (input.data() + start, n, buffer.getWritePointer (ch));
            mbd.process (buffer);
            std::copy_n (buffer.getReadPointer (0), n, out.data() + start);
        }
        return out;
    }

    // Steady-state gain in dB of an integer-Hz sine: settles half a second, then
    // correlates one second (a whole number of cycles) against the tone.
    double toneGainDb (double frequency, double rate, float amplitude = 0.25f)
    {
        mbd.reset();
        const int settle = (int) (rate / 2), measure = (int) rate;
        const auto input = trob::test::makeSine (frequency, rate, settle + measure, amplitude);
        const auto out = run (input);
        double s = 0.0, c = 0.0;
        for (int i = settle; i < settle + measure; ++i)
        {
            const double phase = juce::MathConstants<double>::twoPi * frequency * i / rate;
            s += out[(size_t) i] * std::sin (phase);
            c += out[(size_t) i] * std::cos (phase);
        }
        return trob::test::toDb (2.0 * std::sqrt (s * s + c * c) / measure / amplitude);
    }

    trob::test::TreeOwner owner;
    juce::AudioProcessorValueTreeState tree { owner, nullptr, "T", mbdLayout() };
    MultibandDynamics mbd;
};

//==============================================================================
class MbdSplit : public MbdTest, public ::testing::WithParamInterface<double> {};

TEST_P (MbdSplit, SumsFlatAtAmountZeroWhateverTheBands)
{
    const double rate = GetParam();
    // The registered defaults compress hard; at amount 0 none of it may be heard.
    set ("amount", 0.0f);
    prepare (rate);
    for (double f : { 20.0, 31.0, 50.0, 88.0, 125.0, 200.0, 315.0, 500.0, 800.0, 1000.0, 1600.0, 2500.0, 4000.0,
                      6300.0, 10000.0, 16000.0, 20000.0 })
        EXPECT_NEAR (toneGainDb (f, rate), 0.0, 0.05) << f << " Hz";
}

INSTANTIATE_TEST_SUITE_P (Rates, MbdSplit, ::testing::Values (44100.0, 48000.0),
                          [] (const auto& testInfo) { return trob::test::numberName (testInfo.param) + "Hz"; });

TEST_F (MbdTest, AmountZeroIsTheLookaheadDelayedAllpassPair)
{
    constexpr double rate = 48000.0;
    set ("amount", 0.0f);
    set ("output", 6.0f);
    set ("crossLow", 200.0f);
    set ("crossHigh", 3000.0f);
    prepare (rate);
    const int latency = mbd.latencySamples();
    ASSERT_EQ (latency, 72);

    juce::AudioBuffer<float> noise (1, 8192);
    trob::test::fillNoise (noise, 0.5f);
    const std::vector<float> input (noise.getReadPointer (0), noise.getReadPointer (0) + noise.getNumSamples());
    const auto out = run (input);

    // Independent reference: two bilinear second-order all-passes, Q 1/sqrt 2, then the delay.
    using Coeffs = juce::dsp::IIR::Coefficients<float>;
    juce::dsp::IIR::Filter<float> apLow (Coeffs::makeAllPass (rate, 200.0f, 0.70710677f));
    juce::dsp::IIR::Filter<float> apHigh (Coeffs::makeAllPass (rate, 3000.0f, 0.70710677f));
    const float gain = std::pow (10.0f, 6.0f / 20.0f);
    float worst = 0.0f;
    for (size_t i = 0; i < input.size(); ++i)
    {
        const float expected = gain * apHigh.processSample (apLow.processSample (input[i]));
        if (i + (size_t) latency < out.size())
            worst = std::max (worst, std::abs (out[i + (size_t) latency] - expected));
    }
    EXPECT_LT (worst, 1.0e-4f);
    for (int i = 0; i < latency; ++i)
        ASSERT_EQ (out[(size_t) i], 0.0f) << "nothing leaves before the look-ahead, sample " << i;
}

struct LatencyCase
{
    double rate;
    bool oversample;
    int latency;
};

void PrintTo (const LatencyCase& c, std::ostream* os)
{
    if (c.rate > 0.0)
        *os << c.rate / 1000.0 << " kHz";
    else
        *os << "rate " << c.rate << " Hz";
    *os << (c.oversample ? " oversampled" : "") << " -> " << c.latency << " samples";
}

class MbdLatency : public MbdTest, public ::testing::WithParamInterface<LatencyCase> {};

TEST_P (MbdLatency, IsTheLookaheadAtTheInternalRate)
{
    prepare (GetParam().rate, GetParam().oversample);
    EXPECT_EQ (mbd.latencySamples(), GetParam().latency);
}

INSTANTIATE_TEST_SUITE_P (Rates, MbdLatency,
                          ::testing::Values (LatencyCase { 44100.0, false, 66 }, LatencyCase { 48000.0, false, 72 },
                                             LatencyCase { 48000.0, true, 144 }, LatencyCase { 88200.0, false, 132 },
                                             LatencyCase { 96000.0, false, 144 }, LatencyCase { 0.0, false, 66 }),
                          [] (const auto& testInfo)
                          {
                              return trob::test::caseName (trob::test::numberName (testInfo.param.rate) + "Hz",
                                                           testInfo.param.oversample ? "oversampled" : "");
                          });

//==============================================================================
class MbdClip : public MbdTest, public ::testing::WithParamInterface<std::pair<float, float>> {};

TEST_P (MbdClip, NeutralBandStillPassesTheSoftClip)
{
    // DC reaches only the low band, and passes both all-passes unchanged.
    const auto [level, expected] = GetParam();
    makeBandsNeutral();
    set ("crossLow", 250.0f);
    prepare (48000.0);
    const auto out = run (std::vector<float> (24000, level));
    EXPECT_NEAR (out.back(), expected, 1.0e-4f);
    EXPECT_LT (out.back(), 1.0f / 2.3f);
}

INSTANTIATE_TEST_SUITE_P (Levels, MbdClip,
                          ::testing::Values (std::pair { 0.1f, 0.0975f }, std::pair { 0.5f, 0.3281f },
                                             std::pair { 1.0f, 0.3987f }, std::pair { 10.0f, 0.4344f }),
                          [] (const auto& testInfo) { return "level" + trob::test::numberName (testInfo.param.first); });

struct CurveCase
{
    const char* name;
    float aboveThr, aboveRatio, belowThr, belowRatio;
    bool softKnee;
    float gainDb; // expected gain for a -20 dB band level
};

void PrintTo (const CurveCase& c, std::ostream* os)
{
    *os << c.name << ": above " << c.aboveThr << " dB " << c.aboveRatio << ":1, below " << c.belowThr << " dB "
        << c.belowRatio << ":1" << (c.softKnee ? ", soft knee" : "") << " -> " << c.gainDb << " dB at -20 dB";
}

class MbdCurves : public MbdTest, public ::testing::WithParamInterface<CurveCase> {};

TEST_P (MbdCurves, StaticGainForASteadyLevel)
{
    const auto& c = GetParam();
    makeBandsNeutral();
    set ("crossLow", 250.0f);
    set ("detection", 0.0f); // peak: a DC band's level is exactly its value in dB
    set ("softKnee", c.softKnee ? 1.0f : 0.0f);
    set ("low_attack", 0.1f);
    set ("low_release", 1.0f);
    set ("low_aboveThr", c.aboveThr);
    set ("low_aboveRatio", c.aboveRatio);
    set ("low_belowThr", c.belowThr);
    set ("low_belowRatio", c.belowRatio);
    prepare (48000.0);
    const auto out = run (std::vector<float> (48000, 0.1f));
    const double expected = clipOf (0.1 * std::pow (10.0, c.gainDb / 20.0));
    EXPECT_NEAR (out.back(), expected, 2.0e-5) << c.name;
}

INSTANTIATE_TEST_SUITE_P (
    Curves, MbdCurves,
    ::testing::Values (CurveCase { "downward 4:1, 10 dB over", -30.0f, 4.0f, -60.0f, 1.0f, false, -7.5f },
                       CurveCase { "upward expansion 1:2 above", -30.0f, 0.5f, -60.0f, 1.0f, false, 5.0f },
                       CurveCase { "upward 2:1, 10 dB under", 6.0f, 1.0f, -10.0f, 2.0f, false, 5.0f },
                       CurveCase { "downward expansion 1:2 below", 6.0f, 1.0f, -10.0f, 0.5f, false, -5.0f },
                       CurveCase { "soft knee at the threshold", -20.0f, 4.0f, -60.0f, 1.0f, true, -0.5625f },
                       CurveCase { "soft knee 2 dB over", -22.0f, 4.0f, -60.0f, 1.0f, true, -1.5625f },
                       CurveCase { "soft knee fully past", -30.0f, 4.0f, -60.0f, 1.0f, true, -7.5f },
                       CurveCase { "hard knee just under", -19.0f, 4.0f, -60.0f, 1.0f, false, 0.0f }),
    [] (const auto& testInfo) { return trob::test::labelName (testInfo.param.name); });

//==============================================================================
struct SoloCase
{
    const char* name;
    std::array<bool, 3> enable, solo, heard; // low, mid, high
};

void PrintTo (const SoloCase& c, std::ostream* os)
{
    // One letter per band (low, mid, high), upper case when set.
    const auto flags = [] (const std::array<bool, 3>& f, const char* letters)
    {
        std::string s;
        for (size_t b = 0; b < 3; ++b)
            s += f[b] ? (char) (letters[b] - 'a' + 'A') : letters[b];
        return s;
    };
    *os << c.name << ": enable " << flags (c.enable, "lmh") << ", solo " << flags (c.solo, "lmh") << " -> heard "
        << flags (c.heard, "lmh");
}

class MbdSolo : public MbdTest, public ::testing::WithParamInterface<SoloCase> {};

TEST_P (MbdSolo, OnlyTheSoundingBandsAreHeard)
{
    const auto& c = GetParam();
    makeBandsNeutral();
    set ("crossLow", 250.0f);
    set ("crossHigh", 2500.0f);
    for (int b = 0; b < 3; ++b)
    {
        set (juce::String (kBands[b]) + "enable", c.enable[(size_t) b] ? 1.0f : 0.0f);
        set (juce::String (kBands[b]) + "solo", c.solo[(size_t) b] ? 1.0f : 0.0f);
    }
    constexpr double rate = 48000.0;
    prepare (rate);

    const double tones[] { 60.0, 800.0, 10000.0 }; // one inside each band
    for (int b = 0; b < 3; ++b)
    {
        const double gainDb = toneGainDb (tones[b], rate, 0.05f);
        if (c.heard[(size_t) b])
            EXPECT_GT (gainDb, -1.0) << c.name << ", band " << b;
        else
            EXPECT_LT (gainDb, -15.0) << c.name << ", band " << b;
    }
}

INSTANTIATE_TEST_SUITE_P (
    Switches, MbdSolo,
    ::testing::Values (SoloCase { "all on", { true, true, true }, { false, false, false }, { true, true, true } },
                       SoloCase { "mid off", { true, false, true }, { false, false, false }, { true, false, true } },
                       SoloCase { "solo sounds though off", { true, true, false }, { false, false, true },
                                  { false, false, true } },
                       SoloCase { "two soloed", { true, true, true }, { true, true, false }, { true, true, false } }),
    [] (const auto& testInfo) { return trob::test::labelName (testInfo.param.name); });

TEST_F (MbdTest, AllBandsOffIsSilenceButTheDryPartKeepsEveryBand)
{
    makeBandsNeutral();
    for (auto* band : kBands)
        set (juce::String (band) + "enable", 0.0f);
    prepare (48000.0);
    juce::AudioBuffer<float> noise (1, 4096);
    trob::test::fillNoise (noise);
    const std::vector<float> input (noise.getReadPointer (0), noise.getReadPointer (0) + 4096);
    for (float v : run (input))
        ASSERT_EQ (v, 0.0f);

    // At half amount the dry half carries all three bands even with every band off.
    set ("amount", 50.0f);
    for (double f : { 60.0, 800.0, 10000.0 })
        EXPECT_NEAR (toneGainDb (f, 48000.0), -6.02, 0.05) << f << " Hz";
}

// A setting moved on its own between blocks takes effect: a while after the move the output is the one of an
// instance that had the setting from the start (the split and detector states forget where they came from).
// Each run has an instance of its own, so nothing of another's history can stand in for the moved setting.
TEST (Mbd, ASettingMovedAloneEndsWhereItWouldHaveStarted)
{
    struct Case
    {
        const char* suffix;
        float before, after;
    };
    const Case cases[] { { "crossLow", 200.0f, 600.0f }, { "crossHigh", 2500.0f, 6000.0f },
                         { "low_attack", 47.8f, 5.0f }, { "mid_release", 282.0f, 30.0f },
                         { "time", 100.0f, 30.0f } };
    constexpr double rate = 48000.0;
    const int moveAt = 48 * kBlock, length = 330 * kBlock, compareFrom = 280 * kBlock;
    std::vector<float> input ((size_t) length);
    juce::Random random (7);
    for (auto& x : input)
        x = 0.3f * (2.0f * random.nextFloat() - 1.0f);

    // The left output of a fresh instance with the setting at `first`, moved to `second` at moveAt.
    const auto render = [&] (const char* suffix, float first, float second)
    {
        trob::test::TreeOwner owner;
        juce::AudioProcessorValueTreeState tree { owner, nullptr, "T", mbdLayout() };
        MultibandDynamics mbd;
        mbd.bind (tree, "m_");
        auto* p = tree.getParameter (juce::String ("m_") + suffix);
        p->setValueNotifyingHost (p->convertTo0to1 (first));
        mbd.prepare ({ rate, kBlock, 2 });
        std::vector<float> out ((size_t) length);
        juce::AudioBuffer<float> buffer (2, kBlock);
        for (int start = 0; start < length; start += kBlock)
        {
            if (start == moveAt)
                p->setValueNotifyingHost (p->convertTo0to1 (second));
            for (int ch = 0; ch < 2; ++ch)
                std::copy_n (input.data() + start, kBlock, buffer.getWritePointer (ch));
            mbd.process (buffer);
            std::copy_n (buffer.getReadPointer (0), kBlock, out.data() + start);
        }
        return out;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.suffix);
        const auto moved = render (c.suffix, c.before, c.after);
        const auto fromStart = render (c.suffix, c.after, c.after);
        double difference = 0.0, level = 0.0;
        for (int i = compareFrom; i < length; ++i)
        {
            const double d = (double) moved[(size_t) i] - (double) fromStart[(size_t) i];
            difference += d * d;
            level += (double) fromStart[(size_t) i] * (double) fromStart[(size_t) i];
        }
        ASSERT_GT (level, 0.0);
        EXPECT_LT (trob::test::toDb (std::sqrt (difference / level)), -60.0);
    }
}

// A control moved on its own between blocks must leave the module exactly where it would be had every setting
// been worked out again: the same move together with the sidechain gain, which no sound follows, is the
// reference, bit for bit. Each move is heard, so that the comparison says something of every control.
TEST (Mbd, AControlMovedAloneSoundsAsIfEverySettingWereWorkedOutAgain)
{
    constexpr int block = 64, blocks = 14, moveAt = 6;
    // Loud on the left and near silence on the right: above the bands' upper thresholds on one side, below
    // their lower ones on the other.
    juce::Random random (3);
    std::vector<float> input ((size_t) (2 * block * blocks));
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = (i < input.size() / 2 ? 0.9f : 0.001f) * (2.0f * random.nextFloat() - 1.0f);

    const auto render = [&] (const juce::String& id, float movedTo, bool withUnused)
    {
        trob::test::TreeOwner owner;
        juce::AudioProcessorValueTreeState tree { owner, nullptr, "T", mbdLayout() };
        MultibandDynamics mbd;
        mbd.bind (tree, "m_");
        auto* moved = tree.getParameter (id);
        auto* unused = tree.getParameter ("m_scGain");
        moved->setValueNotifyingHost (0.3f);
        mbd.prepare ({ 48000.0, block, 2 });
        std::vector<float> out;
        juce::AudioBuffer<float> buffer (2, block);
        for (int b = 0; b < blocks; ++b)
        {
            if (b == moveAt)
            {
                moved->setValueNotifyingHost (movedTo);
                if (withUnused)
                    unused->setValueNotifyingHost (0.9f);
            }
            for (int ch = 0; ch < 2; ++ch)
                std::copy_n (input.data() + (ch * blocks + b) * block, block, buffer.getWritePointer (ch));
            mbd.process (buffer);
            for (int ch = 0; ch < 2; ++ch)
                out.insert (out.end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + block);
        }
        return out;
    };
    const auto same = [] (const std::vector<float>& a, const std::vector<float>& b)
    { return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0; };

    // Every control the module describes, the sidechain's aside: the list is the module's own.
    trob::test::TreeOwner owner;
    juce::AudioProcessorValueTreeState tree { owner, nullptr, "T", mbdLayout() };
    for (const auto& control : MultibandDynamics::describeParams ("m_"))
    {
        if (control.group == "Sidechain")
            continue;
        SCOPED_TRACE (control.id);
        ASSERT_NE (tree.getParameter (control.id), nullptr) << "a described control the host cannot reach";
        const auto alone = render (control.id, 0.8f, false);
        EXPECT_FALSE (same (alone, render (control.id, 0.3f, false))) << "the move is heard";
        EXPECT_TRUE (same (alone, render (control.id, 0.8f, true)));
    }
}

TEST_F (MbdTest, UnboundInstanceIsSilent)
{
    MultibandDynamics unbound;
    unbound.prepare ({ 44100.0, kBlock, 2 });
    juce::AudioBuffer<float> buffer (2, kBlock);
    trob::test::fillNoise (buffer);
    unbound.process (buffer);
    EXPECT_EQ (buffer.getMagnitude (0, kBlock), 0.0f);
}

//==============================================================================
TEST_F (MbdTest, LongBlocksMatchShortOnesWithAndWithoutOversampling)
{
    juce::AudioBuffer<float> noise (1, 3000);
    trob::test::fillNoise (noise, 0.3f);
    const std::vector<float> input (noise.getReadPointer (0), noise.getReadPointer (0) + 3000);

    for (bool oversample : { false, true })
    {
        SCOPED_TRACE (oversample ? "2x" : "1x");
        // Prepared for 256: one 3000-sample block must equal the same audio in prepared-size blocks.
        prepare (48000.0, oversample, 256);
        const auto whole = run (input, 3000);
        prepare (48000.0, oversample, 256);
        const auto sliced = run (input, 256);
        for (size_t i = 0; i < input.size(); ++i)
            ASSERT_EQ (whole[i], sliced[i]) << i;
        EXPECT_TRUE (std::all_of (whole.begin(), whole.end(), [] (float v) { return std::isfinite (v); }));
    }
}

TEST_F (MbdTest, BlocksShorterThanTheLookaheadMatchLongOnes)
{
    // The look-ahead history carries from chunk to chunk; chunks shorter than it (72 samples here) must join up.
    juce::AudioBuffer<float> noise (1, 2048);
    trob::test::fillNoise (noise, 0.3f);
    const std::vector<float> input (noise.getReadPointer (0), noise.getReadPointer (0) + 2048);
    set ("amount", 50.0f);

    prepare (48000.0);
    const auto reference = run (input, 512);
    for (int block : { 1, 37, 71, 72 })
    {
        SCOPED_TRACE (block);
        prepare (48000.0);
        const auto chopped = run (input, block);
        for (size_t i = 0; i < input.size(); ++i)
            ASSERT_EQ (reference[i], chopped[i]) << i;
    }
}

TEST_F (MbdTest, OversampledPathStaysFlatAtAmountZero)
{
    set ("amount", 0.0f);
    prepare (48000.0, true);
    EXPECT_EQ (mbd.latencySamples(), 144);
    for (double f : { 100.0, 1000.0, 5000.0 })
        EXPECT_NEAR (toneGainDb (f, 48000.0), 0.0, 0.05) << f << " Hz";
}

class MbdLowRate : public MbdTest, public ::testing::WithParamInterface<double> {};

TEST_P (MbdLowRate, SplitsAboveNyquistStayFiniteAndFlat)
{
    const double rate = GetParam();
    set ("crossLow", 15000.0f);
    set ("crossHigh", 20000.0f);
    prepare (rate);

    juce::AudioBuffer<float> buffer (2, kBlock);
    for (float amount : { 100.0f, 0.0f })
    {
        set ("amount", amount);
        mbd.reset();
        for (int b = 0; b < 100; ++b)
        {
            trob::test::fillNoise (buffer, 0.5f, b);
            mbd.process (buffer);
            ASSERT_TRUE (trob::test::allFinite (buffer));
            ASSERT_LT (buffer.getMagnitude (0, kBlock), 4.0f);
        }
    }
    EXPECT_NEAR (toneGainDb (1000.0, rate), 0.0, 0.05);
}

INSTANTIATE_TEST_SUITE_P (Rates, MbdLowRate, ::testing::Values (22050.0, 32000.0),
                          [] (const auto& testInfo) { return trob::test::numberName (testInfo.param) + "Hz"; });

TEST_F (MbdTest, MonoAndExtraChannels)
{
    makeBandsNeutral();
    prepare (48000.0);
    juce::AudioBuffer<float> stereo (3, kBlock);
    trob::test::fillNoise (stereo);
    juce::AudioBuffer<float> mono (1, kBlock);
    mono.copyFrom (0, 0, stereo, 0, 0, kBlock);
    juce::AudioBuffer<float> original;
    original.makeCopyOf (stereo);

    mbd.process (stereo);
    for (int i = 0; i < kBlock; ++i)
        ASSERT_EQ (stereo.getSample (2, i), original.getSample (2, i)) << "the third channel is left alone";

    mbd.reset();
    mbd.process (mono);
    for (int i = 0; i < kBlock; ++i)
        ASSERT_EQ (mono.getSample (0, i), stereo.getSample (0, i)) << "mono runs the left path";

    juce::AudioBuffer<float> empty (2, 0);
    mbd.process (empty);
}

// The two channels split side by side in one loop: each comes out sample for sample as a one-channel run of it,
// with the default curves acting on noise.
TEST_F (MbdTest, EachStereoChannelMatchesItsOneChannelRun)
{
    prepare (48000.0);
    constexpr int blocks = 4;
    juce::AudioBuffer<float> stereo (2, kBlock * blocks);
    trob::test::fillNoise (stereo, 0.8f, 9);
    juce::AudioBuffer<float> channel[2] { { 1, kBlock * blocks }, { 1, kBlock * blocks } };
    for (int c = 0; c < 2; ++c)
        channel[c].copyFrom (0, 0, stereo, c, 0, kBlock * blocks);

    const auto run = [this] (juce::AudioBuffer<float>& buffer)
    {
        mbd.reset();
        for (int b = 0; b < blocks; ++b)
        {
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), b * kBlock, kBlock);
            mbd.process (view);
        }
    };
    run (stereo);
    for (int c = 0; c < 2; ++c)
    {
        run (channel[c]);
        for (int i = 0; i < kBlock * blocks; ++i)
            ASSERT_EQ (stereo.getSample (c, i), channel[c].getSample (0, i)) << "channel " << c << ", sample " << i;
    }
}

TEST (MbdParams, FortyParametersUnderThePrefix)
{
    const auto described = MultibandDynamics::describeParams ("outer_mbd.");
    ASSERT_EQ (described.size(), 40u);
    EXPECT_EQ (described.front().id, "outer_mbd.output");
    EXPECT_EQ (described[10].id, "outer_mbd.low_enable");
    EXPECT_EQ (described[17].id, "outer_mbd.low_attack");
    EXPECT_EQ (described[17].group, "Low Band");
    EXPECT_EQ (described.back().id, "outer_mbd.high_outputDb");
    EXPECT_EQ (MultibandDynamics::describeParams ("").front().id, "output");

    trob::test::TreeOwner owner;
    juce::AudioProcessorValueTreeState tree { owner, nullptr, "T", mbdLayout() };
    EXPECT_EQ (owner.getParameters().size(), 40);
    EXPECT_EQ (tree.getParameter ("m_detection")->getName (32), "RMS");
    EXPECT_EQ (tree.getParameter ("m_mid_aboveThr")->getName (32), "Mid Above Threshold");
    EXPECT_FLOAT_EQ (tree.getRawParameterValue ("m_high_aboveRatio")->load(), 1000.0f);
}
//==============================================================================
// The stored render: fixed signals through fixed settings schedules, every output sample kept. Speed work on the
// module must reproduce it bit for bit.
class MbdReference;

struct RenderCase
{
    const char* name;
    double rate;
    bool oversample;
    int channels, preparedBlock, length;
    std::vector<int> blocks;                           // block lengths, cycled
    std::function<void (MbdReference&, int block)> settings; // called before every block (block -1: before prepare)
};

class MbdReference : public MbdTest
{
public:
    void TestBody() override {}

    using MbdTest::prepare;
    using MbdTest::set;

    // Hits of noise over a falling tone, a sweep under them, a passage three times as loud and a silent end, a
    // little different on each channel.
    static void fillSignal (juce::AudioBuffer<float>& signal, double rate)
    {
        juce::Random random (3315);
        const int total = signal.getNumSamples();
        double phase = 0.0;
        for (int i = 0; i < total; ++i)
        {
            const double t = (i % 1100) / rate;
            const double hit = std::exp (-t * 40.0);
            const double sweepHz = 70.0 + 200.0 * std::exp (-t * 50.0);
            const double tone = std::sin (juce::MathConstants<double>::twoPi * sweepHz * t);
            phase += juce::MathConstants<double>::twoPi * (150.0 + 9000.0 * i / total) / rate;
            const double loud = (i > total * 2 / 5 && i < total * 3 / 5) ? 3.0 : 1.0;
            for (int ch = 0; ch < signal.getNumChannels(); ++ch)
            {
                const double noise = 2.0 * random.nextDouble() - 1.0;
                const double x = hit * (0.5 * tone + 0.4 * noise) + 0.08 * std::sin (phase + ch);
                const bool silent = i >= total - total / 7;
                signal.setSample (ch, i, silent ? 0.0f : static_cast<float> (loud * x * (1.0 - 0.2 * ch)));
            }
        }
    }

    std::vector<float> render (const RenderCase& c)
    {
        c.settings (*this, -1);
        prepare (c.rate, c.oversample, c.preparedBlock);
        juce::AudioBuffer<float> signal (c.channels, c.length);
        fillSignal (signal, c.rate);
        int start = 0;
        for (int b = 0; start < c.length; ++b)
        {
            const int n = std::min (c.blocks[(size_t) b % c.blocks.size()], c.length - start);
            c.settings (*this, b);
            juce::AudioBuffer<float> view (signal.getArrayOfWritePointers(), c.channels, start, n);
            mbd.process (view);
            start += n;
        }
        std::vector<float> out;
        for (int ch = 0; ch < c.channels; ++ch)
            out.insert (out.end(), signal.getReadPointer (ch), signal.getReadPointer (ch) + c.length);
        return out;
    }
};

void held (MbdReference&, int) {}

const std::vector<RenderCase>& renderCases()
{
    static const std::vector<RenderCase> cases {
        { "registered defaults", 48000.0, false, 2, 512, 4000, { 512 }, held },
        { "odd and long blocks, part dry", 48000.0, false, 2, 512, 4000, { 1, 37, 511, 1500, 72, 3, 2049 },
          [] (MbdReference& r, int b)
          {
              if (b < 0)
                  r.set ("amount", 70.0f);
          } },
        { "peak, hard knee, a band off, a neutral band", 44100.0, false, 2, 256, 4000, { 256 },
          [] (MbdReference& r, int b)
          {
              if (b >= 0)
                  return;
              r.set ("detection", 0.0f);
              r.set ("softKnee", 0.0f);
              r.set ("mid_enable", 0.0f);
              r.set ("high_aboveRatio", 1.0f);
              r.set ("high_belowRatio", 1.0f);
              r.set ("low_inputDb", 24.0f);
              r.set ("low_belowThr", 6.0f);
              r.set ("low_belowRatio", 1000.0f);
          } },
        { "moving settings", 48000.0, false, 2, 512, 8000, { 128, 300, 77 },
          [] (MbdReference& r, int b)
          {
              if (b < 0)
                  return;
              const float phase = (float) b / 10.0f;
              r.set ("low_aboveThr", -50.0f + 10.0f * (float) (b % 6));
              r.set ("mid_belowThr", -55.0f + 9.0f * (float) (b % 7));
              // The mid band goes neutral for a while and comes back; the high band crosses from down to up.
              r.set ("mid_aboveRatio", b % 9 < 3 ? 1.0f : 4.0f);
              r.set ("mid_belowRatio", b % 9 < 3 ? 1.0f : 2.0f);
              r.set ("high_aboveRatio", b % 4 < 2 ? 0.5f : 8.0f);
              r.set ("high_belowRatio", b % 5 < 2 ? 0.3f : 30.0f);
              r.set ("crossLow", 60.0f + 400.0f * (0.5f + 0.5f * std::sin (phase)));
              r.set ("crossHigh", 1500.0f + 6000.0f * (0.5f + 0.5f * std::cos (phase)));
              r.set ("amount", b % 8 < 4 ? 100.0f : 45.0f);
              r.set ("detection", b % 10 < 5 ? 1.0f : 0.0f);
              r.set ("softKnee", b % 3 == 0 ? 0.0f : 1.0f);
              r.set ("time", b % 6 < 3 ? 100.0f : 20.0f);
              r.set ("low_solo", b % 13 > 9 ? 1.0f : 0.0f);
              r.set ("high_outputDb", -6.0f + (float) (b % 5));
              r.set ("mid_inputDb", (float) (b % 4) * 3.0f);
              r.set ("output", b % 2 == 0 ? 0.0f : -3.0f);
          } },
        { "oversampled", 48000.0, true, 2, 200, 4000, { 200, 57 },
          [] (MbdReference& r, int b)
          {
              if (b < 0)
                  r.set ("amount", 80.0f);
          } },
        { "mono", 48000.0, false, 1, 512, 4000, { 512, 99 }, held },
        { "one curve at 1:1, turning over", 48000.0, false, 2, 512, 6000, { 256, 111 },
          [] (MbdReference& r, int b)
          {
              if (b < 0)
              {
                  r.set ("detection", 0.0f);
                  r.set ("amount", 90.0f);
                  return;
              }
              // Each band has one curve at 1:1 and the other acting, and every few blocks they change over.
              const bool flip = b % 6 >= 3;
              r.set ("low_aboveRatio", flip ? 3.0f : 1.0f);
              r.set ("low_belowRatio", flip ? 1.0f : 0.4f);
              r.set ("mid_aboveRatio", flip ? 1.0f : 0.7f);
              r.set ("mid_belowRatio", flip ? 6.0f : 1.0f);
              r.set ("high_aboveRatio", 1.0f);
              r.set ("high_belowRatio", b % 4 < 2 ? 1.0f : 2.5f);
              r.set ("softKnee", b % 5 < 3 ? 1.0f : 0.0f);
          } },
    };
    return cases;
}

juce::File mbdReferenceFile()
{
    return juce::File (TROB_TEST_DATA_DIR).getChildFile ("MultibandDynamicsSound.f32");
}

// Through the eight-lane gain and sum kernels, then through the sixteen-lane ones where the processor has them:
// both give the stored render, bit for bit.
class MbdReferenceRender : public ::testing::TestWithParam<bool> {};

TEST_P (MbdReferenceRender, MatchesTheStoredRenderBitForBit)
{
    struct NarrowKernels
    {
        explicit NarrowKernels (bool narrow) { cvn::dsp::mbddetail::useNarrowKernels (narrow); }
        ~NarrowKernels() { cvn::dsp::mbddetail::useNarrowKernels (false); }
    } kernels (GetParam());

    std::vector<std::vector<float>> renders;
    for (const auto& c : renderCases())
    {
        MbdReference fixture;
        renders.push_back (fixture.render (c));
    }

    if (std::getenv ("TROB_WRITE_MBD_REFERENCE") != nullptr)
    {
        juce::MemoryBlock block;
        for (const auto& r : renders)
            block.append (r.data(), r.size() * sizeof (float));
        ASSERT_TRUE (mbdReferenceFile().replaceWithData (block.getData(), block.getSize()));
        GTEST_SKIP() << "reference written";
    }

    juce::MemoryBlock stored;
    ASSERT_TRUE (mbdReferenceFile().loadFileAsData (stored)) << mbdReferenceFile().getFullPathName();
    size_t offset = 0;
    for (size_t c = 0; c < renders.size(); ++c)
    {
        const auto& r = renders[c];
        const size_t bytes = r.size() * sizeof (float);
        ASSERT_LE (offset + bytes, stored.getSize());
        std::vector<float> expected (r.size());
        std::memcpy (expected.data(), static_cast<const char*> (stored.getData()) + offset, bytes);
        offset += bytes;
        for (size_t i = 0; i < r.size(); ++i)
        {
            juce::uint32 got, want;
            std::memcpy (&got, &r[i], sizeof (got));
            std::memcpy (&want, &expected[i], sizeof (want));
            ASSERT_EQ (got, want) << renderCases()[c].name << ", channel " << i / (size_t) renderCases()[c].length
                                  << ", sample " << i % (size_t) renderCases()[c].length << ": " << r[i]
                                  << " against " << expected[i];
        }
        EXPECT_TRUE (std::all_of (r.begin(), r.end(), [] (float v) { return std::isfinite (v); }));
    }
    EXPECT_EQ (offset, stored.getSize());
}

INSTANTIATE_TEST_SUITE_P (Kernels, MbdReferenceRender, ::testing::Values (true, false),
                          [] (const auto& tested) { return std::string (tested.param ? "EightLanes" : "Widest"); });

} // namespace
