// Filter stages as a listener hears them: transparency at the range ends and
// at the layout defaults, Butterworth corners and slopes, resonance, bells and
// notch, channel handling, slope-change clearing and the parameter read.
#include <gtest/gtest.h>

#include "engine/FilterStages.h"
#include "ParamTree.h"
#include "TestNames.h"

#include <cmath>
#include <memory>
#include <vector>

namespace
{
using trob::BandPassStage;
using trob::EqStage;
using EdgeMode = BandPassStage::EdgeMode;

// The rate and block length behind the sample counts and prewarped curves below. At 48 kHz a
// 512-sample block lasts about 10.7 ms.
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
// 1/sqrt(2) in float, the Q of a single second-order Butterworth section, whose gain at the corner
// equals its Q: 0.7071, or -3.01 dB.
constexpr float kButterworthQ = 0.70710677f;

// The seed fixes the sequence, so a repeated call with the same seed gives the same samples,
// between -0.5 and 0.5. The channels draw from one running sequence and so differ from each other.
void fillNoise (juce::AudioBuffer<float>& buffer, int seed = 7)
{
    juce::Random random (seed);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, 0.5f * (2.0f * random.nextFloat() - 1.0f));
}

// Compares with no tolerance, so a one-bit change in a sample's value counts as a difference. The
// length comes from a alone: b must have at least as many samples, and both must have the channel.
bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channel)
{
    for (int i = 0; i < a.getNumSamples(); ++i)
        if (a.getSample (channel, i) != b.getSample (channel, i))
            return false;
    return true;
}

// The settings of one block: edges at the given slopes and frequencies, bells off.
struct EdgeSettings
{
    // These defaults are the range ends, where both edges are off. A test that moves only one
    // frequency therefore hears only that edge.
    float hpFreq = 20.0f, lpFreq = 20000.0f;
    EdgeMode hpMode = EdgeMode::Slope12, lpMode = EdgeMode::Slope12;
    // Each edge holds its resonance first, then its shelf gain in dB.
    BandPassStage::Edge hpEdge { kButterworthQ, 0.0f }, lpEdge { kButterworthQ, 0.0f };
};

// The filter state lives in the stage, so successive calls with one stage continue the same
// signal.
void runEdges (BandPassStage& stage, juce::AudioBuffer<float>& buffer, const EdgeSettings& s)
{
    stage.process (buffer, s.hpFreq, s.lpFreq, s.hpMode, s.lpMode, s.hpEdge, s.lpEdge);
}

// Steady-state gain in dB of a sine through `process`, measured over whole periods
// after the filters have settled.
template <typename Process>
double sineGainDb (double freq, Process&& process)
{
    // Half a second at 48 kHz, long enough for the start-up transient, and for what an earlier
    // measurement left in the same filters, to die away.
    constexpr int settle = 24000;
    // 0.2 s holds a whole number of periods for multiples of 5 Hz: 10 periods at 50 Hz, 200 at 1
    // kHz. A frequency off that grid would leave a partial period in both sums and bias the
    // result.
    constexpr int window = 9600; // whole periods of every test frequency at 48 kHz
    juce::AudioBuffer<float> block (2, kBlock);
    double phase = 0.0;
    const double increment = juce::MathConstants<double>::twoPi * freq / kRate;
    double sumIn = 0.0, sumOut = 0.0;

    // Runs 66 blocks, 33792 samples, to cover the 33600 needed. The window starts inside a block
    // (24000 is sample 448 of the block at 23552), so the sample test further down picks by
    // absolute position and drops the last 192.
    for (int done = 0; done < settle + window; done += kBlock)
    {
        // The input is kept apart because process overwrites the block in place.
        std::vector<float> input (kBlock);
        for (int i = 0; i < kBlock; ++i)
        {
            input[(size_t) i] = static_cast<float> (std::sin (phase));
            phase += increment;
            block.setSample (0, i, input[(size_t) i]);
            block.setSample (1, i, input[(size_t) i]);
        }
        process (block);
        for (int i = 0; i < kBlock; ++i)
        {
            const int n = done + i;
            if (n >= settle && n < settle + window)
            {
                sumIn += input[(size_t) i] * input[(size_t) i];
                // Only channel 0 is measured, though both channels carry the same sine.
                sumOut += block.getSample (0, i) * block.getSample (0, i);
            }
        }
    }
    // The sums are powers, hence 10 and not 20: half the amplitude is a quarter of the power,
    // about -6.02 dB. A fully silent output gives minus infinity, which still satisfies an upper
    // bound such as the notch test's.
    return 10.0 * std::log10 (sumOut / sumIn);
}

// Butterworth magnitude of the given order after the bilinear map prewarped at the corner.
double butterworthDb (double freq, double corner, int order, bool highPass)
{
    const double ratio = std::tan (juce::MathConstants<double>::pi * freq / kRate)
                         / std::tan (juce::MathConstants<double>::pi * corner / kRate);
    // A high-pass is the low-pass mirrored about the corner, so the ratio is inverted and omega
    // above 1 means the stopband in both cases.
    const double omega = highPass ? 1.0 / ratio : ratio;
    // At omega 1 the result is -10 log10(2) = -3.0103 dB whatever the order. An octave out, at
    // omega 2, order 2 gives -10 log10(17), about -12.3 dB.
    return -10.0 * std::log10 (1.0 + std::pow (omega, 2.0 * order));
}

BandPassStage preparedStage (double rate = kRate)
{
    BandPassStage stage;
    stage.prepare (rate);
    return stage;
}

//==============================================================================
TEST (BandPassStage, FreshStageHoldsTwelveDbSlopesAndSilentDefaults)
{
    BandPassStage stage;
    // A later block's slope is compared with these remembered modes to decide which sections to
    // clear, so their starting value matters.
    EXPECT_EQ (stage.prevHpMode, EdgeMode::Slope12);
    EXPECT_EQ (stage.prevLpMode, EdgeMode::Slope12);
    for (const auto* edge : { &stage.hp, &stage.lp })
        for (const auto& section : *edge)
        {
            EXPECT_EQ (section.sampleRate, 44100.0);
            EXPECT_EQ (section.smoothingSeconds, 0.005);
            EXPECT_EQ (section.ic1eq, 0.0f);
            EXPECT_EQ (section.ic2eq, 0.0f);
        }
}

TEST (BandPassStage, PrepareSetsEdgeModesAndFallsBackTo44100)
{
    // A rate of zero cannot be used to place a cutoff, so the sections must hold 44100 instead.
    auto stage = preparedStage (0.0);
    for (const auto& section : stage.hp)
    {
        EXPECT_EQ (section.mode, cvn::dsp::SVF::Mode::Highpass);
        EXPECT_EQ (section.sampleRate, 44100.0);
    }
    for (const auto& section : stage.lp)
        EXPECT_EQ (section.mode, cvn::dsp::SVF::Mode::Lowpass);
}

TEST (BandPassStage, EdgeModeFromRawRoundsAndFallsBackToTwelve)
{
    EXPECT_EQ (BandPassStage::edgeModeFromRaw (0.0f), EdgeMode::Slope12);
    EXPECT_EQ (BandPassStage::edgeModeFromRaw (1.0f), EdgeMode::Slope24);
    // 2.2 and 2.8 straddle the rounding point: the first goes to 2, the shelf, and the second to
    // 3, the 48 dB slope. Truncation would turn both into the shelf.
    EXPECT_EQ (BandPassStage::edgeModeFromRaw (2.2f), EdgeMode::Shelf);
    EXPECT_EQ (BandPassStage::edgeModeFromRaw (2.8f), EdgeMode::Slope48);
    // Valid raw values round to 0 to 3, so 4 and -1 test both sides of that range. NaN needs its
    // own case because converting it to an integer is undefined in C++.
    EXPECT_EQ (BandPassStage::edgeModeFromRaw (4.0f), EdgeMode::Slope12);
    EXPECT_EQ (BandPassStage::edgeModeFromRaw (-1.0f), EdgeMode::Slope12);
    EXPECT_EQ (BandPassStage::edgeModeFromRaw (std::nanf ("")), EdgeMode::Slope12);
}

TEST (FilterStage, RangeEndsAndLayoutDefaultsAreBitTransparent)
{
    // hp 20 / lp 20000 with every slope, and the layout defaults (0 dB shelves, bells at 0 dB).
    for (auto mode : { EdgeMode::Slope12, EdgeMode::Slope24, EdgeMode::Shelf, EdgeMode::Slope48 })
    {
        // A new stage for each mode keeps filter history and slope changes out of the comparison.
        auto stage = preparedStage();
        EdgeSettings s;
        s.hpMode = s.lpMode = mode;
        // With a gain of 6 dB the shelf is not off through its gain, so its frequency at the range
        // end alone has to switch it off.
        s.hpEdge.shelfGain = s.lpEdge.shelfGain = 6.0f;
        juce::AudioBuffer<float> source (2, kBlock), buffer;
        fillNoise (source);
        buffer.makeCopyOf (source);
        runEdges (stage, buffer, s);
        EXPECT_TRUE (identical (source, buffer, 0) && identical (source, buffer, 1)) << static_cast<int> (mode);
    }

    // Here the corners lie well inside the range, so it is the 0 dB shelf gains that must switch
    // the edges off.
    trob::FilterStageSettings defaults;
    defaults.hpFreq = 80.0f;
    defaults.lpFreq = 5000.0f;
    defaults.hpMode = defaults.lpMode = EdgeMode::Shelf;
    defaults.hpEdge = defaults.lpEdge = { kButterworthQ, 0.0f };
    defaults.bells[0] = { 320.0f, 0.0f, 0.9f };
    defaults.bells[1] = { 1250.0f, 0.0f, 0.9f };

    auto stage = preparedStage();
    EqStage eq;
    eq.prepare (kRate);
    trob::GateFade gate;
    // The last argument is the fade time in milliseconds: 10 ms is 480 samples, less than one
    // block.
    gate.prepare (kRate, kBlock, 2, 0, 10.0f);
    juce::AudioBuffer<float> source (2, kBlock), buffer;
    // Each block gets its own noise, and the stage, bells and gate carry over, so a change that
    // only shows up after the first block is caught too.
    for (int block = 0; block < 4; ++block)
    {
        fillNoise (source, block);
        buffer.makeCopyOf (source);
        trob::runFilterStage (buffer, defaults, stage, eq, gate);
        ASSERT_TRUE (identical (source, buffer, 0) && identical (source, buffer, 1));
    }
}

TEST (BandPassStage, EdgeTurnsOnJustPastItsOffPoint)
{
    juce::AudioBuffer<float> source (2, kBlock), buffer;
    fillNoise (source);

    // Runs the settings through a new stage and reports whether channel 0 changed at all, so one
    // probe cannot influence the next.
    const auto changes = [&] (EdgeSettings s)
    {
        auto stage = preparedStage();
        buffer.makeCopyOf (source);
        runEdges (stage, buffer, s);
        return ! identical (source, buffer, 0);
    };

    EdgeSettings hp;
    hp.hpFreq = 20.1f;
    EXPECT_TRUE (changes (hp));

    EdgeSettings shelfOn;
    shelfOn.hpFreq = 1000.0f;
    shelfOn.hpMode = EdgeMode::Shelf;
    // The shelf's off point is a small band around 0 dB: 0.00005 still counts as off, while a
    // magnitude of 0.0001 is on, for a cut as well as a boost.
    shelfOn.hpEdge.shelfGain = 0.00005f;
    EXPECT_FALSE (changes (shelfOn));
    shelfOn.hpEdge.shelfGain = -0.0001f;
    EXPECT_TRUE (changes (shelfOn));
}

// Pairs a slope mode with its Butterworth order, at 6 dB per octave for each order.
struct SlopeCase
{
    EdgeMode mode;
    int order;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SlopeCase. Without it a failure would print the parameter as raw bytes.
void PrintTo (const SlopeCase& c, std::ostream* os)
{
    *os << 6 * c.order << " dB/oct (order " << c.order << ")";
}

class BandPassSlope : public ::testing::TestWithParam<SlopeCase>
{
};

TEST_P (BandPassSlope, CornerIsMinus3DbAndSlopeIsButterworth)
{
    const auto [mode, order] = GetParam();
    constexpr double corner = 1000.0;

    // The edge not under test keeps its range-end frequency and stays off, so each pass measures
    // one filter.
    for (const bool highPass : { true, false })
    {
        auto stage = preparedStage();
        EdgeSettings s;
        if (highPass)
        {
            s.hpFreq = (float) corner;
            s.hpMode = mode;
        }
        else
        {
            s.lpFreq = (float) corner;
            s.lpMode = mode;
        }
        // The measurements share one stage, so each starts with the ringing of the previous
        // frequency, which the settling time in sineGainDb removes.
        const auto measure = [&] (double f) { return sineGainDb (f, [&] (auto& b) { runEdges (stage, b, s); }); };

        // Holds for all three orders because a Butterworth cascade has half power at its corner.
        EXPECT_NEAR (measure (corner), -3.0103, 0.05) << (highPass ? "high-pass" : "low-pass");

        // Both probe points move into the stopband, down for the high-pass and up for the
        // low-pass.
        const double oneOctave = highPass ? corner / 2.0 : corner * 2.0;
        const double twoOctaves = highPass ? corner / 4.0 : corner * 4.0;
        const double near = measure (oneOctave), far = measure (twoOctaves);
        EXPECT_NEAR (near, butterworthDb (oneOctave, corner, order, highPass), 0.2);
        EXPECT_NEAR (far, butterworthDb (twoOctaves, corner, order, highPass), 0.3);
        if (highPass) // little frequency warping below the corner: the asymptote is 6 dB/oct per order
        {
            // For order 2 the points lie near -12.3 and -24.1 dB, a step of 11.8 against the ideal
            // 12.04. The low-pass is left out since warping steepens it: at order 8 its step from
            // 2 to 4 kHz is about 49.4 dB instead of 48.2, beyond this tolerance.
            EXPECT_NEAR (near - far, 6.0206 * order, 0.6);
        }
    }
}

// The generator is needed because test names may not contain the spaces and slashes that PrintTo
// writes. Order 8 becomes Slope48.
INSTANTIATE_TEST_SUITE_P (Slopes, BandPassSlope,
                          ::testing::Values (SlopeCase { EdgeMode::Slope12, 2 }, SlopeCase { EdgeMode::Slope24, 4 },
                                             SlopeCase { EdgeMode::Slope48, 8 }),
                          [] (const auto& testInfo) { return "Slope" + std::to_string (testInfo.param.order * 6); });

TEST (BandPassStage, ResonanceDoublingDoublesTheLastQAndLiftsTheCornerBy6Db)
{
    // Twice the Butterworth Q of 0.7071, so the factor applied to the last section is exactly the
    // 2 written out in the table below.
    const float resonance = 1.41421354f;
    struct Expected
    {
        EdgeMode mode;
        std::vector<float> qs;
    };
    // Each section's gain at the corner equals its Q, so the cascade's gain there is the product
    // of the Qs. For 24 dB that is 0.5412 * 1.3066 = 0.7071, or -3.01 dB; doubling only the last Q
    // gives 1.414, or +3.01 dB, and leaves the others at their Butterworth values.
    const Expected cases[] = {
        { EdgeMode::Slope12, { resonance } },
        { EdgeMode::Slope24, { 0.5411961f, 2.0f * 1.3065629f } },
        { EdgeMode::Slope48, { 0.5097956f, 0.6013449f, 0.8999762f, 2.0f * 2.5629156f } },
    };

    for (const auto& expected : cases)
    {
        auto stage = preparedStage();
        EdgeSettings s;
        s.lpFreq = 1000.0f;
        s.lpMode = expected.mode;
        s.lpEdge.resonance = resonance;
        juce::AudioBuffer<float> buffer (2, kBlock);
        // A silent block makes process set the Qs while leaving no signal in the filters before
        // the sine measurement.
        buffer.clear();
        runEdges (stage, buffer, s);
        // Sections are stored with the two channels interleaved, index = section * 2 + channel, so
        // the even entries are channel 0's cascade.
        for (size_t i = 0; i < expected.qs.size(); ++i)
            EXPECT_NEAR (stage.lp[i * 2].q, expected.qs[i], 1.0e-5f) << static_cast<int> (expected.mode) << " " << i;

        const double lifted = sineGainDb (1000.0, [&] (auto& b) { runEdges (stage, b, s); });
        EXPECT_NEAR (lifted, -3.0103 + 6.0206, 0.05) << static_cast<int> (expected.mode);
    }
}

TEST (BandPassStage, ShelfEdgesCutOutsideTheirCorner)
{
    // Both shelves run together: the high-pass edge sets the level below 500 Hz, the low-pass edge
    // the level above 4 kHz.
    auto stage = preparedStage();
    EdgeSettings s;
    s.hpFreq = 500.0f;
    s.hpMode = EdgeMode::Shelf;
    s.hpEdge.shelfGain = -12.0f;
    s.lpFreq = 4000.0f;
    s.lpMode = EdgeMode::Shelf;
    s.lpEdge.shelfGain = 6.0f;

    EXPECT_NEAR (sineGainDb (50.0, [&] (auto& b) { runEdges (stage, b, s); }), -12.0, 0.3);
    // 1500 Hz lies about one and a half octaves from either corner, where the skirts of both
    // shelves still reach a little, hence the wider tolerance.
    EXPECT_NEAR (sineGainDb (1500.0, [&] (auto& b) { runEdges (stage, b, s); }), 0.0, 1.0);
    EXPECT_NEAR (sineGainDb (16000.0, [&] (auto& b) { runEdges (stage, b, s); }), 6.0, 0.5);
}

TEST (BandPassStage, FiltersOnlyTheFirstTwoChannels)
{
    auto stage = preparedStage();
    EdgeSettings s;
    s.hpFreq = 300.0f;
    s.hpMode = EdgeMode::Slope24;
    s.lpFreq = 3000.0f;
    s.lpMode = EdgeMode::Slope48;

    juce::AudioBuffer<float> source (4, kBlock), buffer;
    fillNoise (source);
    // All four channels start out the same, so a later difference between them can only come from
    // the processing.
    for (int ch = 1; ch < 4; ++ch)
        source.copyFrom (ch, 0, source, 0, 0, kBlock);
    buffer.makeCopyOf (source);
    runEdges (stage, buffer, s);

    EXPECT_FALSE (identical (source, buffer, 0));
    // Exact equality holds only if both channels get the same coefficients and keep separate
    // state. Shared state would let one channel's samples leak into the other.
    for (int i = 0; i < kBlock; ++i)
        ASSERT_EQ (buffer.getSample (0, i), buffer.getSample (1, i));
    EXPECT_TRUE (identical (source, buffer, 2));
    EXPECT_TRUE (identical (source, buffer, 3));

    // A mono buffer runs through channel 0's sections only and sounds the same.
    auto mono = preparedStage();
    juce::AudioBuffer<float> monoBuffer (1, kBlock);
    monoBuffer.copyFrom (0, 0, source, 0, 0, kBlock);
    runEdges (mono, monoBuffer, s);
    EXPECT_TRUE (identical (monoBuffer, buffer, 0));
    // Index 1 is channel 1's first section. It stays at zero because a mono buffer has no samples
    // for it.
    EXPECT_EQ (mono.hp[1].ic1eq, 0.0f);
}

TEST (BandPassStage, SlopeChangeClearsTheSectionsItRepurposes)
{
    auto stage = preparedStage();
    EdgeSettings s;
    s.hpFreq = 200.0f;
    // The 48 dB slope uses all four sections, so each of them holds state that the slope changes
    // below must deal with.
    s.hpMode = EdgeMode::Slope48;
    juce::AudioBuffer<float> buffer (2, kBlock);
    fillNoise (buffer);
    runEdges (stage, buffer, s);
    // Without state in the filters, the checks for zero further down would prove nothing.
    ASSERT_NE (stage.hp[0].ic1eq, 0.0f);
    ASSERT_NE (stage.hp[2].ic1eq, 0.0f);

    // With both edges off nothing is tracked; the change to 24 is seen against 48 later.
    EdgeSettings off;
    // The frequencies stay at the range ends, so only the mode differs from the last block.
    off.hpMode = EdgeMode::Slope24;
    runEdges (stage, buffer, off);
    EXPECT_EQ (stage.prevHpMode, EdgeMode::Slope48);

    // 48 -> 24 clears sections 1 to 3 of both channels but keeps section 0 (checked before it runs).
    const float keptState = stage.hp[0].ic1eq;
    // A block without samples still runs the slope-change handling but no filtering, so the state
    // can be read just as the clearing left it.
    juce::AudioBuffer<float> empty (0, 0);
    s.hpMode = EdgeMode::Slope24;
    runEdges (stage, empty, s);
    EXPECT_EQ (stage.prevHpMode, EdgeMode::Slope24);
    EXPECT_EQ (stage.hp[0].ic1eq, keptState);
    // Indices 2 to 7 are sections 1 to 3 of both channels; 0 and 1 are section 0.
    for (size_t i = 2; i < stage.hp.size(); ++i)
        EXPECT_EQ (stage.hp[i].ic1eq, 0.0f) << i;

    // A filter slope to the shelf also clears section 0.
    s.hpMode = EdgeMode::Shelf;
    // The gain must be away from 0 dB, or the shelf would count as off and the mode change would
    // not be taken up.
    s.hpEdge.shelfGain = -6.0f;
    runEdges (stage, empty, s);
    EXPECT_EQ (stage.hp[0].ic1eq, 0.0f);
    EXPECT_EQ (stage.hp[1].ic1eq, 0.0f);
}

TEST (BandPassStage, CutoffsPastNyquistStayStable)
{
    // At 32 kHz and below, the top of the host range lies past Nyquist.
    for (const double rate : { 32000.0, 22050.0 })
        for (const bool highPass : { true, false })
            for (const float resonance : { 0.3f, 8.0f })
            {
                auto stage = preparedStage (rate);
                EdgeSettings s;
                if (highPass)
                {
                    // 19 kHz is past Nyquist at both rates, 16000 and 11025 Hz.
                    s.hpFreq = 19000.0f;
                    s.hpMode = EdgeMode::Slope48;
                    s.hpEdge.resonance = resonance;
                }
                else
                {
                    // Just under the 20 kHz off point, so the low-pass really runs with a cutoff
                    // the rate cannot represent.
                    s.lpFreq = 19990.0f;
                    s.lpMode = EdgeMode::Slope12;
                    s.lpEdge.resonance = resonance;
                }
                juce::AudioBuffer<float> buffer (2, kBlock);
                float peak = 0.0f;
                // 40 blocks are 20480 samples, 0.64 s at 32 kHz, which gives a slowly growing
                // instability time to show.
                for (int block = 0; block < 40; ++block)
                {
                    fillNoise (buffer, block);
                    runEdges (stage, buffer, s);
                    peak = std::max (peak, buffer.getMagnitude (0, kBlock));
                }
                EXPECT_TRUE (std::isfinite (peak)) << rate << " " << highPass << " " << resonance;
                // The noise peaks at 0.5, so this allows a gain of 200. It is a bound against
                // runaway growth, not a check of the response.
                EXPECT_LT (peak, 100.0f) << rate << " " << highPass << " " << resonance;
            }
}

//==============================================================================
EqStage preparedEq()
{
    EqStage eq;
    eq.prepare (kRate);
    return eq;
}

TEST (EqStage, BellsLiftAndCutAtTheirFrequency)
{
    struct Case
    {
        float gainDb;
        double expectedDb;
    };
    // -17.9 dB is the deepest case that must still be an ordinary bell; at -17.95 dB the notch
    // test below expects the switch.
    for (const auto& c : { Case { 6.0f, 6.0 }, Case { -12.0f, -12.0 }, Case { -17.9f, -17.9 } })
    {
        auto eq = preparedEq();
        // The second bell sits at 0 dB and is skipped, so the measured gain is the first bell's
        // alone.
        const EqStage::Bell bells[2] { { 1000.0f, c.gainDb, 0.9f }, { 4000.0f, 0.0f, 0.9f } };
        EXPECT_NEAR (sineGainDb (1000.0, [&] (auto& b) { eq.process (b, bells); }), c.expectedDb, 0.05);
        EXPECT_EQ (eq.bells[0].mode, cvn::dsp::SVF::Mode::Bell);
    }
}

TEST (EqStage, BottomOfTheGainRangeIsANotch)
{
    for (const float gainDb : { -17.95f, -18.0f })
    {
        auto eq = preparedEq();
        // The active bell is the second one, whose filters are entries 2 and 3, one for each
        // channel.
        const EqStage::Bell bells[2] { { 20.0f, 0.0f, 0.9f }, { 1000.0f, gainDb, 2.0f } };
        // An ordinary bell at these settings would reach only about -18 dB, so -60 can be met only
        // by a true notch.
        EXPECT_LT (sineGainDb (1000.0, [&] (auto& b) { eq.process (b, bells); }), -60.0);
        EXPECT_EQ (eq.bells[2].mode, cvn::dsp::SVF::Mode::Notch);
        EXPECT_EQ (eq.bells[3].mode, cvn::dsp::SVF::Mode::Notch);
    }
}

TEST (EqStage, ZeroGainBellIsSkippedAndComesBackFromSilence)
{
    auto eq = preparedEq();
    juce::AudioBuffer<float> source (2, kBlock), buffer;
    fillNoise (source);

    const EqStage::Bell off[2] { { 1000.0f, 0.0f, 0.9f }, { 3000.0f, 0.0f, 0.9f } };
    buffer.makeCopyOf (source);
    eq.process (buffer, off);
    EXPECT_TRUE (identical (source, buffer, 0) && identical (source, buffer, 1));

    const EqStage::Bell on[2] { { 1000.0f, 9.0f, 0.9f }, { 3000.0f, -9.0f, 0.9f } };
    buffer.makeCopyOf (source);
    eq.process (buffer, on);
    // Confirms that the bells hold signal, which the silence check at the end depends on.
    ASSERT_NE (eq.bells[0].ic1eq, 0.0f);

    // Off for a block (both bells), then back on over silence: nothing of the old signal rings on.
    buffer.makeCopyOf (source);
    eq.process (buffer, off);
    juce::AudioBuffer<float> silence (2, kBlock);
    // With zero input, a filter can only put out what its state still holds, so exact zero shows
    // that the state was cleared.
    silence.clear();
    eq.process (silence, on);
    EXPECT_EQ (silence.getMagnitude (0, 0, kBlock), 0.0f);
    EXPECT_EQ (silence.getMagnitude (1, 0, kBlock), 0.0f);
}

//==============================================================================
TEST (FilterStage, ReopenedStageStartsFromClearedFilters)
{
    auto stage = preparedStage();
    auto eq = preparedEq();
    trob::GateFade gate;
    // The fade has to be shorter than one block, so that a single block after switching off
    // completes it.
    gate.prepare (kRate, kBlock, 2, 0, 1.0f); // 48-sample fade

    trob::FilterStageSettings s;
    s.hpFreq = 400.0f;
    s.hpMode = EdgeMode::Slope48;
    s.bells[0] = { 2000.0f, 8.0f, 1.0f };

    juce::AudioBuffer<float> buffer (2, kBlock);
    fillNoise (buffer);
    trob::runFilterStage (buffer, s, stage, eq, gate);
    ASSERT_NE (stage.hp[0].ic1eq, 0.0f);

    // Closing takes two blocks: the first still filters while it fades, and the second finds the
    // stage closed.
    s.on = false;
    fillNoise (buffer);
    trob::runFilterStage (buffer, s, stage, eq, gate); // fades out within this block
    trob::runFilterStage (buffer, s, stage, eq, gate); // skipped
    EXPECT_FALSE (gate.running);

    s.on = true;
    // Silence on reopening leaves old filter state as the only possible source of sound, so a tail
    // from before the gap would show up here.
    buffer.clear();
    trob::runFilterStage (buffer, s, stage, eq, gate);
    EXPECT_EQ (buffer.getMagnitude (0, 0, kBlock), 0.0f);
    EXPECT_EQ (buffer.getMagnitude (1, 0, kBlock), 0.0f);
}

// Builds a tree with the "dry" prefix that bind is given later. Its values differ from one another
// and from the unbound defaults, so a handle bound to the wrong id shows up as a wrong number. The
// tree keeps a reference to host, which must outlive it.
std::unique_ptr<juce::AudioProcessorValueTreeState> dryStageTree (trob::test::TreeOwner& host)
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    // The order is part of the contract: the choice index is the raw value edgeModeFromRaw
    // decodes, so Shelf must stay at 2 and 48 dB at 3.
    const juce::StringArray slopes { "12 dB/oct", "24 dB/oct", "Shelf", "48 dB/oct" };
    const auto addFloat = [&] (const char* id, float lo, float hi, float value)
    { layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, id, lo, hi, value)); };
    addFloat ("dry_hp", 20.0f, 20000.0f, 150.0f);
    addFloat ("dry_lp", 20.0f, 20000.0f, 9000.0f);
    // Default index 3 selects 48 dB/oct, and index 1 on the next line selects 24 dB/oct.
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "dry_hp_slope", 1 }, "hs", slopes, 3));
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "dry_lp_slope", 1 }, "ls", slopes, 1));
    addFloat ("dry_eq1_freq", 20.0f, 20000.0f, 320.0f);
    addFloat ("dry_eq1_gain", -18.0f, 18.0f, 3.0f);
    addFloat ("dry_eq1_q", 0.3f, 8.0f, 1.5f);
    addFloat ("dry_eq2_freq", 20.0f, 20000.0f, 1250.0f);
    addFloat ("dry_eq2_gain", -18.0f, 18.0f, -4.0f);
    addFloat ("dry_eq2_q", 0.3f, 8.0f, 2.5f);
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "dry_eq_on", 1 }, "on", false));
    addFloat ("dry_hp_res", 0.3f, 8.0f, 1.2f);
    addFloat ("dry_lp_res", 0.3f, 8.0f, 0.5f);
    addFloat ("dry_hp_shelf", -18.0f, 18.0f, -7.0f);
    addFloat ("dry_lp_shelf", -18.0f, 18.0f, 5.0f);
    return std::make_unique<juce::AudioProcessorValueTreeState> (host, nullptr, "Parameters", std::move (layout));
}

TEST (FilterStage, HandlesReadTheStageParametersOrTheirDefaults)
{
    // Handles that were never bound must still give usable settings, with the edges at the range
    // ends and the stage on.
    const auto missing = trob::FilterStageHandles {}.read();
    EXPECT_EQ (missing.hpFreq, 20.0f);
    EXPECT_EQ (missing.lpFreq, 20000.0f);
    EXPECT_EQ (missing.hpMode, EdgeMode::Slope12);
    EXPECT_EQ (missing.lpEdge.resonance, kButterworthQ);
    EXPECT_EQ (missing.lpEdge.shelfGain, -6.0f);
    EXPECT_EQ (missing.bells[1].freq, 1000.0f);
    EXPECT_EQ (missing.bells[1].q, 0.9f);
    EXPECT_TRUE (missing.on);

    // Declared before the tree so that it is destroyed after it.
    trob::test::TreeOwner host;
    auto tree = dryStageTree (host);
    trob::FilterStage dry;
    dry.bind (*tree, "dry");
    const auto s = dry.handles.read();
    EXPECT_FLOAT_EQ (s.hpFreq, 150.0f);
    EXPECT_FLOAT_EQ (s.lpFreq, 9000.0f);
    EXPECT_EQ (s.hpMode, EdgeMode::Slope48);
    EXPECT_EQ (s.lpMode, EdgeMode::Slope24);
    EXPECT_FLOAT_EQ (s.hpEdge.resonance, 1.2f);
    EXPECT_FLOAT_EQ (s.hpEdge.shelfGain, -7.0f);
    EXPECT_FLOAT_EQ (s.lpEdge.resonance, 0.5f);
    EXPECT_FLOAT_EQ (s.lpEdge.shelfGain, 5.0f);
    EXPECT_FLOAT_EQ (s.bells[0].gain, 3.0f);
    EXPECT_FLOAT_EQ (s.bells[0].q, 1.5f);
    EXPECT_FLOAT_EQ (s.bells[1].freq, 1250.0f);
    EXPECT_FLOAT_EQ (s.bells[1].gain, -4.0f);
    EXPECT_FLOAT_EQ (s.bells[1].q, 2.5f);
    EXPECT_FALSE (s.on);

    // Switched off from the first block: the dry signal passes untouched.
    dry.prepare (kRate, kBlock, 2);
    juce::AudioBuffer<float> source (2, kBlock), buffer;
    fillNoise (source);
    buffer.makeCopyOf (source);
    dry.process (buffer, dry.handles.read());
    EXPECT_TRUE (identical (source, buffer, 0) && identical (source, buffer, 1));

    trob::test::setParam (*tree, "dry_eq_on", 1.0f);
    buffer.makeCopyOf (source);
    // The handles are read again for this block, which is how the changed parameter reaches the
    // stage without a new bind.
    dry.process (buffer, dry.handles.read());
    EXPECT_FALSE (identical (source, buffer, 0));
    EXPECT_TRUE (std::isfinite (buffer.getMagnitude (0, 0, kBlock)));
}
} // namespace
