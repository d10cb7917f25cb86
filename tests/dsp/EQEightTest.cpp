// Eight-band EQ: transparency with every band off, the cut slopes, bell and
// shelf gains with adaptive Q, the cutoff limit below Nyquist, mid/side
// against left/right, the output gain ramp and the parameter set.
#include <gtest/gtest.h>

#include <cstring>

#include "ParamTree.h"
#include "TestSignals.h"
#include "dsp/EQEight.h"
#include "TestNames.h"

namespace
{
using cvn::dsp::EQEight;
using cvn::dsp::SVF;
using Type = EQEight::BandType;

// Samples per block in most tests. The tests on kept controls and on reset use blocks of 32
// instead, so that a glide spreads over several blocks.
constexpr int kBlock = 512;

// The "e_" prefix here has to match the one the fixture binds with and the one its set() puts
// before each suffix.
juce::AudioProcessorValueTreeState::ParameterLayout eqLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    EQEight::addParams (layout, "e_");
    return layout;
}

// Each test gets a fresh fixture, so parameters start at their defaults and nothing set in one
// test reaches the next. Tests set parameters through the tree, and the EQ picks them up in
// prepare or process.
class EqTest : public ::testing::Test
{
protected:
    EqTest() { eq.bind (tree, "e_"); }

    // Takes the value in plain units (Hz, dB, choice index) and normalises it, because
    // setValueNotifyingHost expects 0 to 1. A failed ASSERT leaves only this helper; the calling
    // test runs on.
    void set (const juce::String& suffix, float value)
    {
        auto* p = tree.getParameter ("e_" + suffix);
        ASSERT_NE (p, nullptr) << suffix;
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    // The type goes in as its choice index. The default Q of 0.7071 puts a 12 dB cut at -3.01 dB
    // at its cutoff, as 20 log10 (0.7071) = -3.01.
    void setBand (int band, Type type, float freq, float gain = 0.0f, float q = 0.7071f)
    {
        const auto b = "band" + juce::String (band) + "_";
        set (b + "on", 1.0f);
        set (b + "type", (float) type);
        set (b + "freq", freq);
        set (b + "gain", gain);
        set (b + "q", q);
    }

    // Steady-state gain in dB of an integer-Hz sine on both channels, measured on the left.
    double toneGainDb (double frequency, double rate)
    {
        constexpr float amplitude = 0.25f;
        // Clears what the previous tone left in the filters. Parameters and tuning are left to
        // process, so a test can move a control between two readings.
        eq.reset();
        // Half a second is discarded for glides and ringing, then exactly one second is measured.
        // An integer-Hz tone completes whole cycles in that second, so the sums below pick up no
        // error from a cut-off cycle.
        const int settle = (int) (rate / 2), measure = (int) rate;
        juce::AudioBuffer<float> buffer (2, kBlock);
        double s = 0.0, c = 0.0;
        for (int start = 0; start < settle + measure; start += kBlock)
        {
            trob::test::fillSine (buffer, frequency, rate, amplitude, start);
            eq.process (buffer);
            for (int i = 0; i < kBlock; ++i)
            {
                const int index = start + i;
                // Blocks need not line up with the window. At 48 kHz the block starting at 23552
                // straddles sample 24000, so its first 448 samples are skipped and its last 64
                // counted.
                if (index < settle || index >= settle + measure)
                    continue;
                // Uses the absolute sample index, in step with the start passed to fillSine, so
                // the phase runs on across blocks.
                const double phase = juce::MathConstants<double>::twoPi * frequency * index / rate;
                s += buffer.getSample (0, i) * std::sin (phase);
                c += buffer.getSample (0, i) * std::cos (phase);
            }
        }
        // Combining the sine and cosine sums makes the result independent of the filter's phase
        // shift. At unity gain and 48 kHz the root is 0.25 * 48000 / 2 = 6000, and 2 * 6000 /
        // 48000 / 0.25 = 1, which is 0 dB.
        return trob::test::toDb (2.0 * std::sqrt (s * s + c * c) / measure / amplitude);
    }

    // Declaration order matters: the tree is built on the owner and the EQ is bound to the tree,
    // so they are built in this order and destroyed in reverse.
    trob::test::TreeOwner owner;
    juce::AudioProcessorValueTreeState tree { owner, nullptr, "T", eqLayout() };
    EQEight eq;
};

TEST_F (EqTest, AllBandsOffIsSampleIdentical)
{
    eq.prepare ({ 48000.0, kBlock, 3 });
    // The EQ is prepared once for three channels and then also given a single one, so a block may
    // carry fewer channels than were prepared.
    for (int channels : { 3, 1 })
    {
        juce::AudioBuffer<float> buffer (channels, kBlock), input;
        for (int block = 0; block < 8; ++block)
        {
            trob::test::fillNoise (buffer, 0.5f, block);
            input.makeCopyOf (buffer);
            eq.process (buffer);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < kBlock; ++i)
                    ASSERT_EQ (buffer.getSample (ch, i), input.getSample (ch, i)) << channels << " channels";
        }
    }
}

TEST_F (EqTest, ThirdChannelIsLeftAlone)
{
    // A boosted band and an output gain are both active, so neither the filters nor the gain stage
    // may reach channel 2.
    setBand (3, Type::Peak, 1000.0f, 12.0f, 1.0f);
    set ("outGain", -6.0f);
    eq.prepare ({ 48000.0, kBlock, 3 });
    juce::AudioBuffer<float> buffer (3, kBlock), input;
    trob::test::fillNoise (buffer);
    input.makeCopyOf (buffer);
    eq.process (buffer);
    for (int i = 0; i < kBlock; ++i)
        ASSERT_EQ (buffer.getSample (2, i), input.getSample (2, i));
    // Without this check an EQ that did nothing at all would pass.
    EXPECT_GT (std::abs (buffer.getSample (0, kBlock - 1) - input.getSample (0, kBlock - 1)), 0.0f);
}

struct CutCase
{
    const char* name;
    Type type;
    float cutoff;
    double lowProbe, highProbe; // one octave apart, both on the stop side
    double slopeDb;             // expected level difference between the probes
};

// GoogleTest finds this overload by argument type and prints it for a failing case in place of the
// struct's raw bytes.
void PrintTo (const CutCase& c, std::ostream* os)
{
    *os << c.name << " at " << c.cutoff << " Hz -> " << c.slopeDb << " dB/oct";
}

class EqCuts : public EqTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P (EqCuts, MinusThreeDbAtCutoffAndTheOctaveSlope)
{
    const auto& c = GetParam();
    constexpr double rate = 48000.0;
    setBand (5, c.type, c.cutoff);
    eq.prepare ({ rate, kBlock, 2 });
    // Half power at the cutoff is 10 log10 (0.5) = -3.01 dB. The 48 dB cuts must meet it as a
    // whole, not once per section.
    EXPECT_NEAR (toneGainDb (c.cutoff, rate), -3.01, 0.05) << c.name;
    // The absolute value lets one check serve both directions, as the level falls from the first
    // probe to the second for high cuts and low cuts alike.
    const double octaveDrop = std::abs (toneGainDb (c.lowProbe, rate) - toneGainDb (c.highProbe, rate));
    // The slope is only approached away from the cutoff, so the margin grows with it: 3.4 dB for a
    // 48 dB cut, 1.6 dB for a 12 dB one.
    EXPECT_NEAR (octaveDrop, c.slopeDb, 0.05 * c.slopeDb + 1.0) << c.name;
}

// The steep cuts are probed one and two octaves past the cutoff, at about -48 and -96 dB. The
// gentle ones are probed at two and three octaves, about -24 and -36 dB, where their slope has
// straightened out.
INSTANTIATE_TEST_SUITE_P (Types, EqCuts,
                          ::testing::Values (CutCase { "HC 48", Type::HighCut48, 1000.0f, 2000.0, 4000.0, 48.0 },
                                             CutCase { "LC 48", Type::LowCut48, 1000.0f, 500.0, 250.0, 48.0 },
                                             CutCase { "HC 12", Type::HighCut12, 1000.0f, 4000.0, 8000.0, 12.0 },
                                             CutCase { "LC 12", Type::LowCut12, 1000.0f, 250.0, 125.0, 12.0 }),
                          [] (const auto& testInfo) { return trob::test::labelName (testInfo.param.name); });

struct GainCase
{
    const char* name;
    Type type;
    SVF::Mode mode;
    float gainDb;
    bool adaptive;
    // Every adaptive case here fits Q * sqrt (1 + |gain| / 15): +15 dB gives sqrt (2) = 1.4142, -9
    // dB gives sqrt (1.6) = 1.2649, and 0 dB leaves the Q at 1. With adaptive off the band Q
    // stands.
    float expectedQ; // the band Q is 1
};

void PrintTo (const GainCase& c, std::ostream* os)
{
    *os << c.name << " 1000 Hz Q 1 -> Q " << c.expectedQ;
}

class EqGainBands : public EqTest, public ::testing::WithParamInterface<GainCase> {};

TEST_P (EqGainBands, ResponseFollowsTheAdaptedQ)
{
    const auto& c = GetParam();
    constexpr double rate = 48000.0;
    constexpr float fc = 1000.0f;
    setBand (2, c.type, fc, c.gainDb, 1.0f);
    set ("adaptiveQ", c.adaptive ? 1.0f : 0.0f);
    eq.prepare ({ rate, kBlock, 2 });

    // A lone SVF at the expected Q serves as the yardstick, so the test checks how the EQ derives
    // its Q and not the filter's own response.
    SVF reference;
    reference.setMode (c.mode);
    reference.setGainDb (c.gainDb);
    reference.setCutoffAndQ (fc, c.expectedQ);
    reference.prepare (rate);
    auto referenceDb = [&] (double f)
    {
        // The reference is reset per frequency and measured over the same 24000 and 48000 samples
        // that toneGainDb uses at this rate.
        reference.reset();
        return trob::test::magnitudeDb ([&] (float x) { return reference.processSample (x); }, f, rate, 24000, 48000);
    };

    // Only a bell reaches its set gain at its own frequency; a shelf gets there further out, so
    // shelves are checked against the reference alone.
    if (c.type == Type::Peak)
    {
        EXPECT_NEAR (toneGainDb (fc, rate), c.gainDb, 0.05) << "a bell's gain at its centre is its set gain";
    }
    // The points off centre are the telling ones for a bell, whose gain at 1000 Hz is the same for
    // any Q.
    for (double f : { 500.0, 1000.0, 1414.0, 2000.0 })
        EXPECT_NEAR (toneGainDb (f, rate), referenceDb (f), 0.03) << c.name << " at " << f << " Hz";
}

INSTANTIATE_TEST_SUITE_P (
    Types, EqGainBands,
    ::testing::Values (GainCase { "peak +15 adaptive", Type::Peak, SVF::Mode::Bell, 15.0f, true, 1.41421356f },
                       GainCase { "peak +15 fixed", Type::Peak, SVF::Mode::Bell, 15.0f, false, 1.0f },
                       GainCase { "peak -9 adaptive", Type::Peak, SVF::Mode::Bell, -9.0f, true, 1.26491106f },
                       GainCase { "peak 0 adaptive", Type::Peak, SVF::Mode::Bell, 0.0f, true, 1.0f },
                       GainCase { "low shelf +12 adaptive", Type::LowShelf, SVF::Mode::LowShelf, 12.0f, true,
                                  1.34164079f },
                       GainCase { "high shelf -6 adaptive", Type::HighShelf, SVF::Mode::HighShelf, -6.0f, true,
                                  1.18321596f }),
    [] (const auto& testInfo) { return trob::test::labelName (testInfo.param.name); });

TEST_F (EqTest, AdaptiveQNarrowsTheBell)
{
    constexpr double rate = 48000.0;
    setBand (1, Type::Peak, 1000.0f, 15.0f, 1.0f);
    // adaptiveQ is not set before the first reading, so the test relies on it being on by default.
    eq.prepare ({ rate, kBlock, 2 });
    const double adaptive = toneGainDb (2000.0, rate);
    set ("adaptiveQ", 0.0f);
    const double fixed = toneGainDb (2000.0, rate);
    // Both readings are an octave above the centre, where a narrower bell has less gain left.
    EXPECT_LT (adaptive, fixed - 1.0);
}

// Blocks that keep a band's settings leave its tuning alone; whatever moves (gain, frequency, type), and a new
// rate with the settings kept, still tunes it afresh.
TEST_F (EqTest, KeptSettingsStayTunedAndMovedOnesRetune)
{
    setBand (1, Type::Peak, 1000.0f, 12.0f, 1.0f);
    eq.prepare ({ 48000.0, kBlock, 2 });
    EXPECT_NEAR (toneGainDb (1000.0, 48000.0), 12.0, 0.1);
    EXPECT_NEAR (toneGainDb (1000.0, 48000.0), 12.0, 0.1) << "the same settings again";
    set ("band1_gain", -6.0f);
    EXPECT_NEAR (toneGainDb (1000.0, 48000.0), -6.0, 0.1);
    set ("band1_freq", 4000.0f);
    EXPECT_NEAR (toneGainDb (4000.0, 48000.0), -6.0, 0.1);
    set ("band1_type", (float) Type::HighCut12);
    // At Q 1 the cut would read 0 dB at its cutoff, so the Q has to go back to 0.7071. The -6 dB
    // gain is still set and must not adapt a cut's Q: 0.7071 * 1.1832 would read about -1.55 dB.
    set ("band1_q", 0.7071f);
    EXPECT_NEAR (toneGainDb (4000.0, 48000.0), -3.01, 0.1);

    // Prepared at a lower rate with nothing moved: the cutoff is worked out again for it.
    eq.prepare ({ 32000.0, kBlock, 2 });
    // Coefficients kept from 48 kHz would put the cutoff at 4000 * 32 / 48 = 2667 Hz, and this
    // reading would come out far too low.
    EXPECT_NEAR (toneGainDb (4000.0, 32000.0), -3.01, 0.1);
}

// A mono block retunes the first channel alone; back in stereo on the settings of the stereo blocks before it,
// that channel takes them again.
TEST_F (EqTest, AMonoBlockBetweenStereoOnesLeavesNoChannelOnItsSettings)
{
    setBand (1, Type::Peak, 1000.0f, 12.0f, 1.0f);
    eq.prepare ({ 48000.0, kBlock, 2 });
    EXPECT_NEAR (toneGainDb (1000.0, 48000.0), 12.0, 0.1);

    set ("band1_gain", -6.0f);
    juce::AudioBuffer<float> mono (1, kBlock);
    trob::test::fillSine (mono, 1000.0, 48000.0, 0.25f, 0);
    // One block is enough to move the first channel to -6 dB while the second keeps its +12 dB
    // tuning.
    eq.process (mono);

    set ("band1_gain", 12.0f);
    // The settings now equal those of the last stereo block, so comparing against that block alone
    // would miss the change. toneGainDb reads the left channel, the one the mono block moved.
    EXPECT_NEAR (toneGainDb (1000.0, 48000.0), 12.0, 0.1);
}

// Small blocks keep the sections' run from block to block while no control moves: through glides that end on a
// skipped band, retunes, a band switched off and a type change, the output is bit for bit that of a twin whose
// controls read as moved every block (an off band's "on" flips between +0 and -0, which changes no setting).
TEST_F (EqTest, SmallBlocksOnKeptControlsSoundAsBlocksThatWorkEverythingOut)
{
    struct Move { int block; const char* suffix; float value; };
    // Moves for the same block apply in the order listed. Up to block 65 they come at least ten
    // blocks apart, so a glide of 8 blocks ends and the kept run is used before the next one. Band
    // 2 going to 0 dB at block 10 is the glide that ends on a skipped band.
    const Move moves[] {
        { 0, "band1_on", 1.0f }, { 0, "band1_type", (float) Type::HighShelf }, { 0, "band1_freq", 7260.0f },
        { 0, "band1_gain", 2.4f }, { 0, "band2_on", 1.0f }, { 0, "band2_type", (float) Type::Peak },
        { 0, "band2_freq", 3000.0f }, { 0, "band2_gain", -4.0f }, { 0, "band2_q", 1.0f }, { 0, "band3_on", 1.0f },
        { 0, "band3_type", (float) Type::LowCut48 }, { 0, "band3_freq", 120.0f },
        { 10, "band2_gain", 0.0f }, { 30, "band1_gain", -3.0f }, { 45, "band2_gain", 6.0f }, { 55, "band3_on", 0.0f },
        { 65, "band2_type", (float) Type::Notch }, { 72, "band2_type", (float) Type::Peak }, { 72, "band2_gain", 0.0f },
    };
    constexpr int block = 32, blocks = 90;
    // Both instances read the same tree, so every move reaches them in the same block.
    EQEight twin;
    twin.bind (tree, "e_");
    // Writes the raw value directly, past range conversion and listeners, so a negative zero
    // arrives with its sign intact.
    const auto raw = [this] (const char* suffix) { return tree.getRawParameterValue (juce::String ("e_") + suffix); };
    for (auto* e : { &eq, &twin })
        e->prepare ({ 48000.0, block, 2 });

    juce::Random random (63);
    juce::AudioBuffer<float> kept (2, block), moved (2, block);
    for (int b = 0; b < blocks; ++b)
    {
        for (const auto& m : moves)
            if (m.block == b)
                raw (m.suffix)->store (m.value);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                kept.setSample (c, i, random.nextFloat() - 0.5f);
        moved.makeCopyOf (kept);

        // The order matters. The first EQ always sees +0 here and finds nothing moved; the flip
        // comes after its call and before the twin's, so the twin finds different bits in every
        // block though both values mean off.
        raw ("band8_on")->store (0.0f);
        eq.process (kept);
        raw ("band8_on")->store (b % 2 == 0 ? -0.0f : 0.0f);
        twin.process (moved);
        // Compares bits, not values, so even a zero of the other sign would fail.
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ (std::memcmp (kept.getReadPointer (c), moved.getReadPointer (c), sizeof (float) * block), 0)
                << "block " << b << ", channel " << c;
    }
}

// A reset leaves nothing ringing: once the sections have settled and run block after block on their kept run,
// silence after a reset comes out as exact silence, whether the reset comes on its own or with a preparation.
TEST_F (EqTest, ResetSettledSectionsRingNoFurther)
{
    setBand (1, Type::HighShelf, 7260.0f, 2.4f);
    setBand (2, Type::Peak, 3000.0f, -4.0f, 1.0f);
    setBand (3, Type::LowCut48, 120.0f);
    constexpr int block = 32;
    for (const bool prepareToo : { false, true })
    {
        SCOPED_TRACE (prepareToo ? "prepared again" : "reset alone");
        // On the second pass this also clears whatever the first pass left behind.
        eq.prepare ({ 48000.0, block, 2 });
        juce::Random random (7);
        juce::AudioBuffer<float> buffer (2, block);
        for (int b = 0; b < 20; ++b) // the glides take 8 blocks
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                    buffer.setSample (c, i, random.nextFloat() - 0.5f);
            eq.process (buffer);
        }
        if (prepareToo)
            eq.prepare ({ 48000.0, block, 2 });
        else
            eq.reset();
        buffer.clear();
        eq.process (buffer);
        // Exact zero is a fair demand: a linear filter with cleared state and silent input has
        // nothing to output. Any state left in a section would show here.
        EXPECT_EQ (buffer.getMagnitude (0, block), 0.0f);
    }
}

// A 0 dB peak band takes its tuning in the preparation instead of gliding to it in the first block: the output
// is the same sample for sample as that of an EQ prepared on another tuning of those bands, which glides (a
// shelf with gain glides in both from its own start).
TEST (EqPreparation, FlatPeaksSettledInThePreparationSoundAsTheirGlideWould)
{
    // Each instance needs its own tree, because the two are prepared on different settings.
    struct Rig
    {
        Rig() { eq.bind (tree, "e_"); }
        void set (const juce::String& id, float value)
        {
            auto* p = tree.getParameter ("e_" + id);
            ASSERT_NE (p, nullptr) << id;
            p->setValueNotifyingHost (p->convertTo0to1 (value));
        }
        void band (int n, Type type, float freq, float gain, float q)
        {
            const auto b = "band" + juce::String (n) + "_";
            set (b + "on", 1.0f);
            set (b + "type", (float) type);
            set (b + "freq", freq);
            set (b + "gain", gain);
            set (b + "q", q);
        }
        trob::test::TreeOwner owner;
        juce::AudioProcessorValueTreeState tree { owner, nullptr, "T", eqLayout() };
        EQEight eq;
    } settled, gliding;

    const auto tune = [] (Rig& rig, float firstHz, float secondHz)
    {
        // Only the two 0 dB peaks differ between the tunings. The shelf between them keeps its
        // settings, so it glides alike in both and gives the peaks a changing signal to pass on.
        rig.band (1, Type::Peak, firstHz, 0.0f, 2.0f);
        rig.band (2, Type::LowShelf, 180.0f, 6.0f, 0.7071f);
        rig.band (3, Type::Peak, secondHz, 0.0f, 0.5f);
    };
    tune (settled, 300.0f, 5000.0f);
    tune (gliding, 9000.0f, 60.0f);
    settled.eq.prepare ({ 48000.0, kBlock, 2 });
    gliding.eq.prepare ({ 48000.0, kBlock, 2 });
    // Has to come after prepare: from here both trees hold the same settings, and only the point
    // the peaks start from differs.
    tune (gliding, 300.0f, 5000.0f);

    juce::AudioBuffer<float> a (2, kBlock), b (2, kBlock);
    for (int start = 0; start < 4 * kBlock; start += kBlock)
    {
        trob::test::fillSine (a, 230.0, 48000.0, 0.5f, start);
        b.makeCopyOf (a);
        settled.eq.process (a);
        gliding.eq.process (b);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kBlock; ++i)
                ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << start + i;
    }
}

class EqLowRate : public EqTest, public ::testing::WithParamInterface<double> {};

TEST_P (EqLowRate, CutoffsStopAt049TimesTheRate)
{
    const double rate = GetParam();
    // The 20 kHz cutoff set below lies above this limit at both rates: 10804.5 Hz at 22050 and
    // 15680 Hz at 32000.
    const float limit = static_cast<float> (0.49 * rate);
    setBand (1, Type::HighCut48, 20000.0f);
    eq.prepare ({ rate, kBlock, 2 });
    // Rounded because toneGainDb needs whole cycles in its second; 10804.5 becomes 10805, and the
    // half hertz is covered by the wider tolerance.
    EXPECT_NEAR (toneGainDb (std::round (limit), rate), -3.01, 0.1) << "the cut sits at " << limit << " Hz";

    // Every band type at the top of the range stays finite and bounded.
    for (int band = 1; band <= 8; ++band)
        setBand (band, static_cast<Type> (band - 1), 20000.0f, 15.0f, 18.0f);
    eq.reset();
    juce::AudioBuffer<float> buffer (2, kBlock);
    for (int block = 0; block < 50; ++block)
    {
        trob::test::fillNoise (buffer, 0.25f, block);
        eq.process (buffer);
        ASSERT_TRUE (trob::test::allFinite (buffer));
        // A loose bound, 400 times the noise level passed in, meant to catch runaway growth rather
        // than to check a gain.
        ASSERT_LT (buffer.getMagnitude (0, kBlock), 100.0f);
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, EqLowRate, ::testing::Values (22050.0, 32000.0),
                          [] (const auto& testInfo) { return trob::test::numberName (testInfo.param) + "Hz"; });

TEST (EqModes, MidSideEqualsLeftRightWithinRounding)
{
    trob::test::TreeOwner owner;
    // Both parameter sets live in one tree and are kept apart by prefix, so each EQ binds to its
    // own.
    juce::AudioProcessorValueTreeState tree { owner, nullptr, "T", [] {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        EQEight::addParams (layout, "lr_");
        EQEight::addParams (layout, "ms_");
        return layout;
    }() };
    EQEight leftRight, midSide;
    leftRight.bind (tree, "lr_");
    midSide.bind (tree, "ms_");
    for (const juce::String prefix : { "lr_", "ms_" })
    {
        auto set = [&] (const juce::String& id, float v) { trob::test::setParam (tree, prefix + id, v); };
        set ("mode", prefix == "ms_" ? 1.0f : 0.0f);
        // The same linear filters on both channels give the same result before or after a mid/side
        // conversion, so the modes may differ only by rounding. Bands 2, 5 and 7 stay off, leaving
        // gaps in the chain.
        const std::array<std::tuple<int, Type, float, float, float>, 5> bands { {
            { 1, Type::LowCut48, 60.0f, 0.0f, 0.7071f },
            { 3, Type::Peak, 800.0f, 6.0f, 2.0f },
            { 4, Type::Notch, 3000.0f, 0.0f, 4.0f },
            { 6, Type::HighShelf, 6000.0f, -4.0f, 0.7071f },
            { 8, Type::HighCut12, 15000.0f, 0.0f, 0.7071f },
        } };
        for (const auto& [n, type, freq, gain, q] : bands)
        {
            const auto b = "band" + juce::String (n) + "_";
            set (b + "on", 1.0f);
            set (b + "type", (float) type);
            set (b + "freq", freq);
            set (b + "gain", gain);
            set (b + "q", q);
        }
        set ("outGain", 3.0f);
    }
    leftRight.prepare ({ 44100.0, kBlock, 2 });
    midSide.prepare ({ 44100.0, kBlock, 2 });

    juce::AudioBuffer<float> a (2, kBlock), b;
    float worst = 0.0f;
    for (int block = 0; block < 40; ++block)
    {
        trob::test::fillNoise (a, 0.5f, block);
        a.applyGain (1, 0, kBlock, -0.3f); // an uncorrelated, unbalanced right channel
        b.makeCopyOf (a);
        leftRight.process (a);
        midSide.process (b);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kBlock; ++i)
                worst = std::max (worst, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
    }
    EXPECT_LT (worst, 1.0e-5f);
}

TEST_F (EqTest, OutputGainFallsLinearlyOver20Ms)
{
    constexpr double rate = 48000.0;
    eq.prepare ({ rate, kBlock, 1 });
    // Set after prepare, so the gain starts at 1 and the ramp begins with the first sample
    // processed.
    set ("outGain", -24.0f);
    const int steps = (int) std::floor (0.02 * rate);
    const float target = std::pow (10.0f, -1.2f);
    juce::AudioBuffer<float> buffer (1, kBlock);
    for (int start = 0; start < steps + kBlock; start += kBlock)
    {
        // With every band off, a constant 1 at the input makes the output the gain itself.
        for (int i = 0; i < kBlock; ++i)
            buffer.setSample (0, i, 1.0f);
        eq.process (buffer);
        for (int i = 0; i < kBlock; ++i)
        {
            // The ramp steps before the first sample is scaled, so counting starts at 1. Of 960
            // steps, n = 480 expects 1 + (0.0631 - 1) / 2 = 0.5315, and sample 959 is the first at
            // the target.
            const int n = start + i + 1;
            const float expected = n >= steps ? target : 1.0f + (target - 1.0f) * (float) n / (float) steps;
            ASSERT_NEAR (buffer.getSample (0, i), expected, 2.0e-5f) << "sample " << n - 1;
        }
    }
}

TEST_F (EqTest, MonoBufferFiltersLikeTheLeftChannel)
{
    setBand (2, Type::LowShelf, 200.0f, 9.0f, 0.7071f);
    setBand (7, Type::HighCut48, 9000.0f);
    eq.prepare ({ 44100.0, kBlock, 2 });
    juce::AudioBuffer<float> stereo (2, kBlock), mono (1, kBlock);
    trob::test::fillNoise (stereo);
    mono.copyFrom (0, 0, stereo, 0, 0, kBlock);
    eq.process (stereo);
    eq.reset();
    // A second instance on the same tree, prepared for one channel, so the mono path starts from
    // clean state with the same settings.
    EQEight second;
    second.bind (tree, "e_");
    second.prepare ({ 44100.0, kBlock, 1 });
    second.process (mono);
    for (int i = 0; i < kBlock; ++i)
        ASSERT_NEAR (mono.getSample (0, i), stereo.getSample (0, i), 1.0e-6f);
}

TEST_F (EqTest, EmptyBlocksAndUnboundInstance)
{
    eq.prepare ({ 48000.0, kBlock, 2 });
    juce::AudioBuffer<float> empty (2, 0);
    // Nothing is asserted; the check is that a block with channels but no samples is accepted.
    eq.process (empty);

    // Unbound: every band off and 0 dB out, so the signal passes untouched.
    EQEight unbound;
    unbound.prepare ({ 48000.0, kBlock, 2 });
    juce::AudioBuffer<float> buffer (2, kBlock), input;
    trob::test::fillNoise (buffer);
    input.makeCopyOf (buffer);
    unbound.process (buffer);
    for (int i = 0; i < kBlock; ++i)
        ASSERT_EQ (buffer.getSample (1, i), input.getSample (1, i));
    EXPECT_EQ (unbound.latencySamples(), 0);
}

TEST (EqParams, FortyThreeParametersInOrder)
{
    const auto described = EQEight::describeParams ("outer_eq.");
    // An ASSERT, because the indexing below would run past the end of a shorter list.
    ASSERT_EQ (described.size(), 43u);
    EXPECT_EQ (described[0].id, "outer_eq.mode");
    EXPECT_EQ (described[1].name, "Output");
    EXPECT_EQ (described[1].skew, cvn::ParamMeta::Skew::Bipolar);
    EXPECT_EQ (described[3].id, "outer_eq.band1_on");
    // Three shared parameters come first, then five per band in the order on, type, freq, gain, q.
    // Band 3 gain is thus 3 + 2 * 5 + 3 = 16, and the total is 3 + 8 * 5 = 43.
    EXPECT_EQ (described[16].id, "outer_eq.band3_gain");
    EXPECT_EQ (described[16].group, "Band 3");
    EXPECT_EQ (described[4].choices.size(), 8);
    EXPECT_FLOAT_EQ (described[4].maxValue, 7.0f);
    EXPECT_EQ (described.back().id, "outer_eq.band8_q");

    trob::test::TreeOwner owner;
    juce::AudioProcessorValueTreeState tree { owner, nullptr, "T", eqLayout() };
    EXPECT_EQ (owner.getParameters().size(), 43);
    // The tree shows fuller names than the descriptions: the band is put in front, and described
    // "Output" reads "Output Gain".
    EXPECT_EQ (tree.getParameter ("e_band5_type")->getName (32), "Band 5 Type");
    EXPECT_EQ (tree.getParameter ("e_band5_type")->getCurrentValueAsText(), "Peak");
    EXPECT_EQ (tree.getParameter ("e_outGain")->getName (32), "Output Gain");
    EXPECT_FLOAT_EQ (tree.getRawParameterValue ("e_band8_freq")->load(), 16000.0f);
}
} // namespace
