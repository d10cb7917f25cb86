// Utility: width, balance, mid/side, routing, mute, gain ramps and bass mono,
// on a module bound to its own small parameter tree.
#include <gtest/gtest.h>

#include <cstring>

#include "ParamTree.h"
#include "TestSignals.h"
#include "dsp/Utility.h"

namespace
{
// The gain ramp length in samples follows from this rate: 0.02 s × 44100 is 882 steps, a number
// the mute test depends on.
constexpr double kRate = 44100.0;
constexpr int kBlock = 512;

juce::AudioProcessorValueTreeState::ParameterLayout utilityLayout (const juce::String& prefix)
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    cvn::dsp::Utility::addParams (layout, prefix);
    return layout;
}

// Each test gets its own tree at default settings and a freshly bound and prepared module.
// Settings therefore only pile up within one test, and a test that loops over cases must put them
// back itself.
class UtilityTest : public ::testing::Test
{
protected:
    UtilityTest() { utility.bind (tree, "u_"); utility.prepare ({ kRate, kBlock, 2 }); }

    void set (const char* suffix, float value)
    {
        auto* p = tree.getParameter (juce::String ("u_") + suffix);
        // A failed assertion leaves only this helper and the test itself runs on, so a mistyped
        // suffix is reported here first and may cause further failures after it.
        ASSERT_NE (p, nullptr) << suffix;
        // Parameters are set through the host's 0 to 1 scale, so a value can come back slightly
        // rounded after the conversion.
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    // Runs a two-channel block of the given values and returns the output frame of the last sample.
    std::pair<float, float> run (float l, float r, int blocks = 4)
    {
        juce::AudioBuffer<float> buffer (2, kBlock);
        // Four blocks are 2048 samples, well past the 882 steps of a gain ramp, so the last sample
        // shows the settled output. The block is filled anew each time because processing
        // overwrites it.
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < kBlock; ++i)
            {
                buffer.setSample (0, i, l);
                buffer.setSample (1, i, r);
            }
            utility.process (buffer);
        }
        return { buffer.getSample (0, kBlock - 1), buffer.getSample (1, kBlock - 1) };
    }

    // The tree is built on the owner, and the constructor binds the module to the tree, so the
    // three must stay in this order.
    trob::test::TreeOwner owner;
    juce::AudioProcessorValueTreeState tree { owner, nullptr, "T", utilityLayout ("u_") };
    cvn::dsp::Utility utility;
};

TEST_F (UtilityTest, DefaultsPassTheSignal)
{
    juce::AudioBuffer<float> buffer (2, kBlock), input (2, kBlock);
    trob::test::fillNoise (buffer);
    input.makeCopyOf (buffer);
    utility.process (buffer);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < kBlock; ++i)
            ASSERT_NEAR (buffer.getSample (ch, i), input.getSample (ch, i), 1.0e-6f);
}

struct StereoCase
{
    const char* name;
    // Suffixes and values are applied in the listed order on top of the defaults, so a case names
    // only what it changes.
    std::vector<std::pair<const char*, float>> settings;
    float inL, inR, outL, outR;
};

void PrintTo (const StereoCase& c, std::ostream* os)
{
    *os << c.name << ":";
    for (const auto& [suffix, value] : c.settings)
        *os << " " << suffix << " " << value;
    *os << ", in " << c.inL << " / " << c.inR << " -> " << c.outL << " / " << c.outR;
}

class UtilityStereo : public UtilityTest, public ::testing::WithParamInterface<StereoCase> {};

TEST_P (UtilityStereo, SettledOutput)
{
    const auto& c = GetParam();
    for (const auto& [suffix, value] : c.settings)
        set (suffix, value);
    // Input and output are constant once the ramps have settled, so one frame is enough to judge a
    // case.
    const auto [l, r] = run (c.inL, c.inR);
    EXPECT_NEAR (l, c.outL, 1.0e-5f);
    EXPECT_NEAR (r, c.outR, 1.0e-5f);
}

// An input of 0.8 / 0.2 has mid 0.5 and side 0.3. Width 400 % makes the side 1.2, giving 1.7 and
// -0.7. Mid/side 100 removes the mid and leaves 0.3 / -0.3, and the width of 300 set beside it has
// no effect. Names with "Then" or "Before" fix the order of the stages: phase, routing, mid/side
// or width, mono, balance. In monoThenBalance both sides become 0.5 first, then balance 50 halves
// the left to 0.25.
INSTANTIATE_TEST_SUITE_P (Cases, UtilityStereo, ::testing::Values (
    StereoCase { "width0", { { "width", 0.0f } }, 0.8f, 0.2f, 0.5f, 0.5f },
    StereoCase { "width400", { { "width", 400.0f } }, 0.8f, 0.2f, 0.5f + 1.2f, 0.5f - 1.2f },
    StereoCase { "balanceRight", { { "balance", 100.0f } }, 0.8f, 0.2f, 0.0f, 0.2f },
    StereoCase { "balanceLeft", { { "balance", -100.0f } }, 0.8f, 0.2f, 0.8f, 0.0f },
    StereoCase { "msNoMid", { { "midSideMode", 1.0f }, { "midSide", 100.0f }, { "width", 300.0f } }, 0.8f, 0.2f, 0.3f, -0.3f },
    StereoCase { "msNoSide", { { "midSideMode", 1.0f }, { "midSide", -100.0f } }, 0.8f, 0.2f, 0.5f, 0.5f },
    StereoCase { "routeLeft", { { "channelMode", 1.0f } }, 0.8f, 0.2f, 0.8f, 0.8f },
    StereoCase { "routeRight", { { "channelMode", 2.0f } }, 0.8f, 0.2f, 0.2f, 0.2f },
    StereoCase { "swap", { { "channelMode", 3.0f } }, 0.8f, 0.2f, 0.2f, 0.8f },
    StereoCase { "phaseBeforeRouting", { { "phaseL", 1.0f }, { "channelMode", 1.0f } }, 0.8f, 0.2f, -0.8f, -0.8f },
    StereoCase { "mono", { { "mono", 1.0f } }, 0.8f, 0.2f, 0.5f, 0.5f },
    StereoCase { "phaseRThenSwap", { { "phaseR", 1.0f }, { "channelMode", 3.0f } }, 0.8f, 0.2f, -0.2f, 0.8f },
    StereoCase { "phaseRThenRouteRight", { { "phaseR", 1.0f }, { "channelMode", 2.0f } }, 0.8f, 0.2f, -0.2f, -0.2f },
    StereoCase { "monoThenBalance", { { "mono", 1.0f }, { "width", 300.0f }, { "balance", 50.0f } }, 0.8f, 0.2f, 0.25f, 0.5f },
    StereoCase { "routeLeftThenMidSide", { { "channelMode", 1.0f }, { "midSideMode", 1.0f }, { "midSide", 50.0f } },
                 0.8f, 0.2f, 0.4f, 0.4f },
    StereoCase { "gain6dB", { { "gain", 6.02f } }, 0.25f, -0.25f, 0.4999656f, -0.4999656f },
    StereoCase { "gainSilence", { { "gain", -100.0f } }, 0.8f, 0.2f, 0.0f, 0.0f }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST_F (UtilityTest, MuteClearsAndGainChangedWhileMutedStillGlides)
{
    set ("mute", 1.0f);
    auto [l, r] = run (0.5f, 0.5f, 1);
    EXPECT_EQ (l, 0.0f);
    EXPECT_EQ (r, 0.0f);

    // The gain changes while muted and one muted block goes by. The glide must wait for the
    // unmute: had it run on during that block, the first sample below would carry 1 - 513 / 882,
    // about 0.42, and not nearly 1.
    set ("gain", -100.0f);
    run (0.5f, 0.5f, 1);
    set ("mute", 0.0f);

    // With an input of ones, the output is the gain curve itself. The block is shorter than the
    // 882 steps, so the glide is still under way at its end: sample 441 carries 1 - 442 / 882,
    // about 0.499.
    juce::AudioBuffer<float> buffer (2, kBlock);
    for (int i = 0; i < kBlock; ++i)
        buffer.setSample (0, i, 1.0f), buffer.setSample (1, i, 1.0f);
    utility.process (buffer);
    // floor(0.02 * 44100) = 882 steps from 1 to 0: sample i carries 1 - (i + 1) / 882.
    for (int i : { 0, 100, 441 })
        EXPECT_NEAR (buffer.getSample (0, i), 1.0f - (i + 1) / 882.0f, 1.0e-4f) << i;
}

TEST_F (UtilityTest, DcBlockerRemovesOffset)
{
    set ("dc", 1.0f);
    // 200 blocks are about 2.3 seconds, long enough for the slow filter to settle. The offsets
    // have opposite signs, so a filter that only worked on the sum of the channels would miss
    // them.
    const auto [l, r] = run (0.5f, -0.5f, 200);
    EXPECT_NEAR (l, 0.0f, 1.0e-3f);
    EXPECT_NEAR (r, 0.0f, 1.0e-3f);
}

TEST_F (UtilityTest, MonoBufferIsLeftOnly)
{
    // Width and bass mono need two channels and must not affect a single one. Only the mid/side
    // position counts: 50 gives m = 0.5, and 0.4 × (1 - 0.5) is the expected 0.2.
    set ("width", 0.0f);
    set ("bassMono", 1.0f);
    set ("midSideMode", 1.0f);
    set ("midSide", 50.0f);
    juce::AudioBuffer<float> mono (1, kBlock);
    for (int b = 0; b < 4; ++b)
    {
        mono.clear();
        for (int i = 0; i < kBlock; ++i)
            mono.setSample (0, i, 0.4f);
        utility.process (mono);
    }
    EXPECT_NEAR (mono.getSample (0, kBlock - 1), 0.2f, 1.0e-5f) << "m = 0.5 scales a mono signal by 1 - m";
}

TEST_F (UtilityTest, BassMonoFoldsLowsAndKeepsHighs)
{
    set ("bassMono", 1.0f);
    const int length = 8 * kBlock;
    juce::AudioBuffer<float> buffer (2, length);
    // Lows in opposite phase fold to nothing; highs keep their image.
    for (int i = 0; i < length; ++i)
    {
        const float low = trob::test::sine (40.0, kRate, i, 0.5f);
        const float high = trob::test::sine (5000.0, kRate, i, 0.5f);
        // With these signs the 40 Hz tone is pure side and the 5 kHz tone pure mid, so the two can
        // be judged apart afterwards.
        buffer.setSample (0, i, low + high);
        buffer.setSample (1, i, -low + high);
    }
    for (int start = 0; start < length; start += kBlock)
    {
        // The block is a view into the long buffer, so the result replaces the input in place and
        // the filters run on across the seams.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, start, kBlock);
        utility.process (block);
    }
    // Only the second half, 2048 samples, is measured, after the filters and ramps have started
    // up.
    const auto tail = length / 2;
    const double side = [&] {
        double sum = 0.0;
        for (int i = tail; i < length; ++i)
        {
            const double s = 0.5 * (buffer.getSample (0, i) - buffer.getSample (1, i));
            sum += s * s;
        }
        return std::sqrt (sum / (length - tail));
    }();
    // 0.5 / sqrt(2) is the RMS of one tone at full level, and so of the unfolded side. Below -20
    // dB means that less than a tenth of it is left.
    EXPECT_LT (trob::test::toDb (side / (0.5 / std::sqrt (2.0))), -20.0) << "the 40 Hz side has gone mono";
    const double leftDb = trob::test::toDb (trob::test::rms (buffer.getReadPointer (0, tail), length - tail) / (0.5 / std::sqrt (2.0)));
    // If the low tone were still in the left channel, two equal tones would add up to about +3 dB,
    // so this limit also catches bass that was not folded.
    EXPECT_NEAR (leftDb, 0.0, 0.5) << "the 5 kHz tone stays";
}

TEST_F (UtilityTest, AuditionPlaysTheMonoLowBandOnBoth)
{
    set ("bassMono", 1.0f);
    set ("bassMonoAudition", 1.0f);
    juce::AudioBuffer<float> buffer (2, kBlock);
    trob::test::fillNoise (buffer);
    utility.process (buffer);
    // The channels must agree from the very first sample, with no settling blocks before the
    // check.
    for (int i = 0; i < kBlock; ++i)
        ASSERT_FLOAT_EQ (buffer.getSample (0, i), buffer.getSample (1, i));
}

TEST (UtilityUnbound, RunsOnDefaultsAndZeroRateIsSafe)
{
    cvn::dsp::Utility utility;
    // Zero rate, block size and channel count must still leave a module that can process the
    // stereo block below. With no tree bound, it runs on defaults that pass the signal.
    utility.prepare ({ 0.0, 0, 0 });
    juce::AudioBuffer<float> buffer (2, 64);
    trob::test::fillNoise (buffer);
    juce::AudioBuffer<float> input;
    input.makeCopyOf (buffer);
    utility.process (buffer);
    EXPECT_TRUE (trob::test::allFinite (buffer));
    for (int i = 0; i < 64; ++i)
        ASSERT_NEAR (buffer.getSample (0, i), input.getSample (0, i), 1.0e-6f);
}
} // namespace

// With the ramps at rest the steady stereo loops (built wide where the processor has AVX2) give out, bit for bit,
// what the per-sample channel stage computes from the same settings (the plain stereo path scaling by balance
// times gain), for each combination of switches, over edge signals: signed zeros, subnormals, values whose sums
// overflow, and a block length no vector divides.
TEST_F (UtilityTest, SteadyStereoLoopMatchesThePerSampleStageBitForBit)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, float>> settings;
    };
    const Case cases[] {
        { "phase left, mono", { { "phaseL", 1.0f }, { "mono", 1.0f }, { "width", 150.0f } } },
        { "phase right, swap", { { "phaseR", 1.0f }, { "channelMode", 3.0f }, { "width", 150.0f }, { "balance", 30.0f } } },
        { "route left, mid/side", { { "channelMode", 1.0f }, { "midSideMode", 1.0f }, { "midSide", 30.0f } } },
        { "route right, mid/side", { { "channelMode", 2.0f }, { "midSideMode", 1.0f }, { "midSide", -40.0f },
                                     { "balance", -50.0f }, { "gain", -6.0f } } },
        { "plain, wide", { { "width", 250.0f }, { "balance", 20.0f }, { "gain", 3.0f } } },
    };
    // The expectation reads the values back from the tree instead of using the numbers in the
    // table. Setting a parameter goes through the 0 to 1 scale and may round it, and a bit-exact
    // comparison needs the very float the tree holds.
    const auto value = [this] (const char* suffix) { return tree.getRawParameterValue (juce::String ("u_") + suffix)->load(); };
    const auto on = [&value] (const char* suffix) { return value (suffix) > 0.5f; };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The cases share one module, so whatever the previous case switched on has to be cleared
        // first. Width is put back to 100 just below, because 0 would remove the side signal.
        for (const char* suffix : { "phaseL", "phaseR", "channelMode", "midSideMode", "midSide", "mono", "width",
                                    "balance", "gain" })
            set (suffix, 0.0f);
        set ("width", 100.0f);
        for (const auto& [suffix, v] : c.settings)
            set (suffix, v);
        // Three blocks are 1536 samples, more than the 882 steps of the gain ramp. A ramp still
        // moving would give each sample its own gain, which the fixed values below cannot
        // reproduce.
        run (0.0f, 0.0f, 3); // the ramps come to rest

        // 333 samples are 41 groups of eight floats and five left over, so the handling of the
        // remainder is compared as well.
        constexpr int length = 333;
        juce::AudioBuffer<float> buffer (2, length);
        juce::Random random (3);
        for (int i = 0; i < length; ++i)
        {
            // The third kind stays within ±0.5e-38, below the smallest normal float of about
            // 1.18e-38. The fourth reaches ±3e38, which still fits a float, but the sum of two
            // such values can overflow to infinity.
            const float kinds[] { random.nextFloat() * 2.0f - 1.0f, i % 2 == 0 ? 0.0f : -0.0f,
                                  (random.nextFloat() - 0.5f) * 1.0e-38f, (random.nextFloat() - 0.5f) * 3.0e38f * 2.0f };
            // The left channel changes its kind every 7 samples and the right every 5, so they
            // drift against each other and all 16 pairings occur within 140 samples.
            buffer.setSample (0, i, kinds[(i / 7) % 4]);
            buffer.setSample (1, i, kinds[(i / 5) % 4]);
        }
        juce::AudioBuffer<float> expected;
        expected.makeCopyOf (buffer);

        // The per-sample stage's arithmetic on the settled values.
        const float m = 0.01f * value ("midSide"), w = 0.01f * value ("width"), b = 0.01f * value ("balance");
        // The gain comes from the same namespace's helper and is not computed afresh here, since a
        // result rounded differently in the last bit would fail the comparison.
        const float g = cvn::dsp::dbToGainOrSilence (value ("gain"));
        const int channelMode = static_cast<int> (value ("channelMode"));
        // Only the last case in the table is plain. The other four each use a phase or routing
        // switch and take the other branch below.
        const bool plain = channelMode == 0 && ! on ("phaseL") && ! on ("phaseR") && ! on ("midSideMode") && ! on ("mono");
        for (int i = 0; i < length; ++i)
        {
            float l = expected.getSample (0, i), r = expected.getSample (1, i);
            if (on ("phaseL"))
                l = -l;
            if (on ("phaseR"))
                r = -r;
            // Routing works on samples whose phase is already flipped, so phase right together
            // with swap puts the inverted sample on the left.
            if (channelMode == 1)
                r = l;
            else if (channelMode == 2)
                l = r;
            else if (channelMode == 3)
                std::swap (l, r);
            float mid, side;
            if (on ("midSideMode"))
            {
                // A positive m turns down only the mid and a negative one only the side: 30 scales
                // the mid by 0.7, -40 scales the side by 0.6. The width plays no part in this
                // mode.
                mid = (l + r) * 0.5f * (m > 0.0f ? 1.0f - m : 1.0f);
                side = (l - r) * 0.5f * (m < 0.0f ? 1.0f + m : 1.0f);
            }
            else
            {
                mid = (l + r) * 0.5f;
                side = (l - r) * 0.5f * w;
            }
            l = mid + side;
            r = mid - side;
            if (on ("mono"))
                l = r = (l + r) * 0.5f;
            // Balance only ever turns down the opposite side: 30 gives the left 0.7 and keeps the
            // right at 1, -50 gives the right 0.5 and keeps the left at 1.
            const float lf = b > 0.0f ? 1.0f - b : 1.0f, rf = b < 0.0f ? 1.0f + b : 1.0f;
            if (plain) // the plain stereo path scales by the product of balance and gain
            {
                // Float multiplication is not associative, so l * (lf * g) and l * lf * g can
                // differ in the last bit. The two branches must not be merged.
                expected.setSample (0, i, l * (lf * g));
                expected.setSample (1, i, r * (rf * g));
            }
            else
            {
                expected.setSample (0, i, l * lf * g);
                expected.setSample (1, i, r * rf * g);
            }
        }

        utility.process (buffer);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
            {
                const float got = buffer.getSample (ch, i), want = expected.getSample (ch, i);
                // The bytes are compared because == would accept 0.0 for -0.0 and would reject a
                // NaN even against an identical one.
                ASSERT_EQ (std::memcmp (&got, &want, sizeof got), 0) << "channel " << ch << ", sample " << i << ": "
                                                                      << got << " against " << want;
            }
    }
}
