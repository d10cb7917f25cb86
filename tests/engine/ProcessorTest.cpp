// The processor as a listener hears it: latency, bypass, the null path, the
// gains of the input, mix and output sections, the silence gate, TIGHT, and
// robustness over rates, block sizes and blocks longer than prepared.
#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "ProcessorTestUtil.h"
#include "TestSignals.h"
#include "store/FactoryPresets.h"
#include "engine/LoudnessMatch.h"
#include "engine/PluginProcessor.h"
#include "TestNames.h"

#include <memory>

namespace
{
using trob::test::fillNoise;
using trob::test::setPlain;

// Every macro at rest, soft clip off, full wet: the processed path is a pure delay.
std::unique_ptr<GainAudioProcessor> neutralProcessor (double rate, int block)
{
    auto p = std::make_unique<GainAudioProcessor>();
    for (const char* id : { "wd_wide", "buzz", "disp", "trob" })
        setPlain (*p, id, 0.0f);
    setPlain (*p, "softClip", 0.0f);
    setPlain (*p, "mix", 100.0f);
    p->prepareToPlay (rate, block);
    return p;
}

// Runs the whole signal through the processor in blocks of the given size.
void runInBlocks (GainAudioProcessor& p, juce::AudioBuffer<float>& signal, int block)
{
    juce::MidiBuffer midi;
    const int total = signal.getNumSamples();
    for (int start = 0; start < total; start += block)
    {
        const int n = std::min (block, total - start);
        juce::AudioBuffer<float> view (signal.getArrayOfWritePointers(), signal.getNumChannels(), start, n);
        p.processBlock (view, midi);
    }
}

double rmsRatioDb (const juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& in, int from, int to)
{
    double eo = 0.0, ei = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = from; i < to; ++i)
        {
            eo += juce::square ((double) out.getSample (ch, i));
            ei += juce::square ((double) in.getSample (ch, i));
        }
    return 10.0 * std::log10 (eo / ei);
}

//==============================================================================
struct LatencyCase
{
    double rate;
    int osOrder;
    int latency;
};

void PrintTo (const LatencyCase& c, std::ostream* os)
{
    *os << "osOrder " << c.osOrder << " at ";
    if (c.rate > 0.0)
        *os << c.rate / 1000.0 << " kHz";
    else
        *os << "rate " << c.rate << " Hz";
    *os << " -> " << c.latency << " samples";
}

class ProcessorLatency : public ::testing::TestWithParam<LatencyCase>
{
};

// The four look-ahead latencies, plus with oversampling the oversamplers' delays
// (four dynamics instances at 2x, the rack's four saturators and the fuzz saturator).
TEST_P (ProcessorLatency, IsTheLookAheadsAndTheOversamplersDelays)
{
    GainAudioProcessor p;
    p.osOrder = GetParam().osOrder;
    p.prepareToPlay (GetParam().rate, 512);
    EXPECT_EQ (p.getLatencySamples(), GetParam().latency);
}

INSTANTIATE_TEST_SUITE_P (RatesAndOversampling, ProcessorLatency,
                          ::testing::Values (LatencyCase { 44100.0, 0, 264 }, LatencyCase { 48000.0, 0, 288 },
                                             LatencyCase { 96000.0, 0, 576 }, LatencyCase { 44100.0, 1, 298 },
                                             LatencyCase { 48000.0, 1, 322 }, LatencyCase { 48000.0, 2, 327 },
                                             LatencyCase { 48000.0, 3, 332 }, LatencyCase { 48000.0, 4, 332 },
                                             LatencyCase { 96000.0, 1, 610 }, LatencyCase { 0.0, 0, 264 },
                                             LatencyCase { -1.0, 1, 298 }),
                          [] (const auto& testInfo)
                          {
                              return trob::test::caseName (trob::test::numberName (testInfo.param.rate) + "Hz",
                                                           "os" + std::to_string (testInfo.param.osOrder));
                          });

TEST (ProcessorLatency, NonPositiveBlockSizeStillPreparesEverything)
{
    auto p = neutralProcessor (0.0, 0);
    juce::AudioBuffer<float> buffer (2, 1024);
    fillNoise (buffer, 0.3f);
    runInBlocks (*p, buffer, 1024);
    EXPECT_TRUE (trob::test::allFinite (buffer));
}

//==============================================================================
TEST (ProcessorPath, BypassIsTheInputDelayedByTheLatency)
{
    GainAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    setPlain (p, "bypass", 1.0f);
    const int latency = p.getLatencySamples();
    ASSERT_EQ (latency, 288);

    juce::AudioBuffer<float> input (2, 4 * 512);
    fillNoise (input, 0.5f, 7);
    auto output = input;
    runInBlocks (p, output, 512);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < output.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (ch, i), i < latency ? 0.0f : input.getSample (ch, i - latency)) << i;
    EXPECT_FLOAT_EQ (p.outputPeak.load(), p.inputPeak.load());
}

// With every macro at rest, soft clip off and full wet, the processed path is
// the input delayed by exactly the reported latency (the silence gate's gain
// sits a rounding step below 1 once open).
TEST (ProcessorPath, NullTestAtRest)
{
    auto p = neutralProcessor (44100.0, 512);
    const int latency = p->getLatencySamples();
    juce::AudioBuffer<float> input (2, 44100 / 2);
    fillNoise (input, 0.25f, 11);
    auto output = input;
    runInBlocks (*p, output, 512);

    double worst = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 2048; i < output.getNumSamples(); ++i)
            worst = std::max (worst, (double) std::abs (output.getSample (ch, i) - input.getSample (ch, i - latency)));
    EXPECT_LT (worst, 1.0e-5);
}

// Each chain macro at full travel moves the sound well away from the plain delay.
TEST (ProcessorPath, EachMacroChangesTheSound)
{
    for (const char* macro : { "wd_wide", "buzz", "disp", "trob" })
    {
        auto p = neutralProcessor (44100.0, 512);
        setPlain (*p, macro, 127.0f);
        const int latency = p->getLatencySamples();
        juce::AudioBuffer<float> input (2, 16384);
        fillNoise (input, 0.25f, 17);
        auto output = input;
        runInBlocks (*p, output, 512);

        double diff = 0.0, ref = 0.0;
        for (int i = 8192; i < 16384; ++i)
        {
            diff += juce::square ((double) output.getSample (0, i) - input.getSample (0, i - latency));
            ref += juce::square ((double) input.getSample (0, i - latency));
        }
        EXPECT_GT (10.0 * std::log10 (diff / ref), -20.0) << macro;
    }
}

// Level of one frequency in channel 0 over [from, to), by correlation.
double toneLevel (const juce::AudioBuffer<float>& b, double hz, double rate, int from, int to)
{
    double re = 0.0, im = 0.0;
    for (int i = from; i < to; ++i)
    {
        const double w = juce::MathConstants<double>::twoPi * hz * i / rate;
        re += b.getSample (0, i) * std::cos (w);
        im += b.getSample (0, i) * std::sin (w);
    }
    return 2.0 * std::sqrt (re * re + im * im) / (to - from);
}

// SHIFT at the top of its free range moves a 1 kHz tone up by 1 kHz.
TEST (ProcessorPath, ShiftMovesATone)
{
    constexpr double rate = 48000.0;
    auto p = neutralProcessor (rate, 512);
    setPlain (*p, "shift", 127.0f);
    juce::AudioBuffer<float> signal (2, 24000);
    trob::test::fillSine (signal, 1000.0, rate, 0.25f);
    runInBlocks (*p, signal, 512);

    const double shifted = toneLevel (signal, 2000.0, rate, 12000, 24000);
    const double original = toneLevel (signal, 1000.0, rate, 12000, 24000);
    EXPECT_GT (trob::test::toDb (shifted / 0.25), -3.0);
    EXPECT_LT (trob::test::toDb (original / 0.25), -40.0);
}

TEST (ProcessorPath, InputGainMultipliesEverySample)
{
    auto p = neutralProcessor (44100.0, 256);
    setPlain (*p, "in_gain", 6.0f);
    const int latency = p->getLatencySamples();
    juce::AudioBuffer<float> input (2, 8192);
    fillNoise (input, 0.1f, 3);
    auto output = input;
    runInBlocks (*p, output, 256);

    for (int i = 4096; i < 8192; i += 97)
        EXPECT_NEAR (output.getSample (0, i), 1.9952623f * input.getSample (0, i - latency), 2.0e-6f) << i;
}

TEST (ProcessorPath, SoftClipMapsTwoToTanhOfTwo)
{
    auto p = neutralProcessor (44100.0, 512);
    setPlain (*p, "softClip", 1.0f);
    juce::AudioBuffer<float> buffer (2, 8192);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 2.0f, 8192);
    runInBlocks (*p, buffer, 512);
    EXPECT_NEAR (buffer.getSample (0, 8191), 0.9640276f, 1.0e-6f);
    EXPECT_NEAR (buffer.getSample (1, 8191), 0.9640276f, 1.0e-6f);
}

// The dry path is held back by the latency too: an impulse at mix 50 comes out
// once, at the latency, with no early copy of the dry path.
TEST (ProcessorPath, DryAndWetLineUpAtHalfMix)
{
    auto p = neutralProcessor (48000.0, 512);
    setPlain (*p, "mix", 50.0f);
    const int latency = p->getLatencySamples();
    juce::AudioBuffer<float> buffer (2, 2048);
    buffer.clear();
    buffer.setSample (0, 100, 1.0f);
    buffer.setSample (1, 100, 1.0f);
    runInBlocks (*p, buffer, 512);

    for (int i = 0; i < 2048; ++i)
    {
        const float allowed = i == 100 + latency ? 2.0f : 1.0e-6f;
        ASSERT_LT (std::abs (buffer.getSample (0, i)), allowed) << i;
    }
    EXPECT_GT (buffer.getSample (0, 100 + latency), 0.9f);
}

//==============================================================================
TEST (LevelMatch, PolynomialAtTheDesignPoints)
{
    using trob::LoudnessMatch;
    EXPECT_NEAR (LoudnessMatch::wetExcessDb (0, 0, 0, 0), 0.205177f, 1.0e-6f);
    EXPECT_NEAR (LoudnessMatch::wetExcessDb (127, 0, 0, 0), 6.65f, 0.01f);
    EXPECT_NEAR (LoudnessMatch::wetExcessDb (0, 127, 0, 0), 11.08f, 0.01f);
    EXPECT_NEAR (LoudnessMatch::wetExcessDb (0, 0, 0, 127), -2.387f, 0.01f);
    EXPECT_FLOAT_EQ (LoudnessMatch::wetExcessDb (-50, 0, 0, 0), 0.205177f); // clamped to rest
}

struct MatchCase
{
    const char* macro;
    float value;
    double gainDb;
};

void PrintTo (const MatchCase& c, std::ostream* os)
{
    if (c.macro != nullptr)
        *os << c.macro << " " << c.value;
    else
        *os << "defaults";
    *os << " at mix 0 -> " << c.gainDb << " dB";
}

class LevelMatchAtDryMix : public ::testing::TestWithParam<MatchCase>
{
};

// At mix 0 only the dry path is heard, raised by the level match once its gain has settled.
TEST_P (LevelMatchAtDryMix, DryPathIsRaisedByTheMatch)
{
    auto p = neutralProcessor (44100.0, 512);
    setPlain (*p, "mix", 0.0f);
    if (GetParam().macro != nullptr)
        setPlain (*p, GetParam().macro, GetParam().value);
    const int latency = p->getLatencySamples();
    juce::AudioBuffer<float> input (2, 22050);
    fillNoise (input, 0.1f, 5);
    auto output = input;
    runInBlocks (*p, output, 512);

    juce::AudioBuffer<float> delayed (2, 22050);
    delayed.clear();
    for (int ch = 0; ch < 2; ++ch)
        delayed.copyFrom (ch, latency, input, ch, 0, 22050 - latency);
    EXPECT_NEAR (rmsRatioDb (output, delayed, 16384, 22050), GetParam().gainDb, 0.01);
}

INSTANTIATE_TEST_SUITE_P (Macros, LevelMatchAtDryMix,
                          ::testing::Values (MatchCase { nullptr, 0.0f, 0.205177 }, // x1.0239
                                             MatchCase { "trob", 127.0f, 6.65 }, MatchCase { "buzz", 127.0f, 11.08 },
                                             MatchCase { "dry_gain", -6.0f, 0.205177 - 6.0 }),
                          [] (const auto& testInfo)
                          {
                              if (testInfo.param.macro == nullptr)
                                  return std::string ("neutral");
                              return trob::test::caseName (testInfo.param.macro, trob::test::numberName (testInfo.param.value));
                          });

// A dry-gain change reaches the dry path with a 30 ms time constant, whatever the block size.
TEST (LevelMatch, DryGainGlidesWithThirtyMillisecondTimeConstant)
{
    constexpr double rate = 48000.0;
    for (const int block : { 96, 480 })
    {
        auto p = neutralProcessor (rate, block);
        setPlain (*p, "mix", 0.0f);
        const int latency = p->getLatencySamples();
        juce::AudioBuffer<float> input (2, 48000);
        fillNoise (input, 0.2f, 6);
        auto output = input;

        const int settle = 24000; // a multiple of both block sizes
        juce::AudioBuffer<float> first (output.getArrayOfWritePointers(), 2, 0, settle);
        runInBlocks (*p, first, block);
        setPlain (*p, "dry_gain", -18.0f);
        juce::AudioBuffer<float> rest (output.getArrayOfWritePointers(), 2, settle, 48000 - settle);
        runInBlocks (*p, rest, block);

        const double g0 = std::pow (10.0, 0.205177 / 20.0), g1 = std::pow (10.0, (0.205177 - 18.0) / 20.0);
        const int i = settle + (int) (0.03 * rate) - 1; // last sample of the block that ends 30 ms later
        const double gain = output.getSample (0, i) / input.getSample (0, i - latency);
        EXPECT_NEAR (gain, g1 + (g0 - g1) * std::exp (-1.0), 1.0e-3) << block;
    }
}

// The solo modes keep one path at its share of the mix; at full wet they change nothing.
TEST (LevelMatch, SoloModesKeepOnePath)
{
    struct SoloCase
    {
        float mix;
        int solo;
        double gain; // output over the delayed input, once settled
    };
    const double match = std::pow (10.0, 0.205177 / 20.0);
    for (const auto& c : { SoloCase { 50.0f, 1, 0.5 * match }, SoloCase { 50.0f, 2, 0.5 }, SoloCase { 100.0f, 1, 1.0 } })
    {
        auto p = neutralProcessor (44100.0, 512);
        setPlain (*p, "mix", c.mix);
        p->soloMode = c.solo;
        const int latency = p->getLatencySamples();
        juce::AudioBuffer<float> input (2, 16384);
        fillNoise (input, 0.2f, 23);
        auto output = input;
        runInBlocks (*p, output, 512);

        // With both paths the same signal, the energy factor stays 1 (in-phase sum).
        const int i = 16000;
        EXPECT_NEAR (output.getSample (0, i) / input.getSample (0, i - latency), c.gain, 2.0e-3) << c.solo;
    }
}

//==============================================================================
// After a quarter second at or below -81 dBFS the input fades with a 120 ms time constant.
TEST (SilenceGate, HoldsAQuarterSecondThenReleases)
{
    constexpr double rate = 44100.0;
    constexpr int block = 441; // 10 ms
    auto p = neutralProcessor (rate, block);
    const int latency = p->getLatencySamples();

    const int loud = 13230, quiet = 44100;
    juce::AudioBuffer<float> input (2, loud + quiet);
    fillNoise (input, 0.5f, 9);
    const float quietLevel = std::pow (10.0f, -85.0f / 20.0f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = loud; i < loud + quiet; ++i)
            input.setSample (ch, i, quietLevel * (float) std::sin (0.05 * i));
    auto output = input;
    runInBlocks (*p, output, block);

    // Gain seen in a sample: output at i + latency over input at i.
    auto gain = [&] (double secondsAfterQuiet)
    {
        int i = loud + (int) (secondsAfterQuiet * rate);
        while (std::abs (input.getSample (0, i)) < 0.5f * quietLevel)
            ++i;
        return output.getSample (0, i + latency) / input.getSample (0, i);
    };
    EXPECT_NEAR (gain (0.2), 1.0, 1.0e-4);
    EXPECT_NEAR (gain (0.25 + 0.12), std::exp (-1.0), 0.04);
    EXPECT_LT (gain (0.25 + 0.6), 0.01);
}

// The nine gates fade over 120 ms (dynamics, carrying its 66-sample delay), 60 ms (DISP) and 10 ms.
TEST (ProcessorGates, FadeTimesAndDelay)
{
    GainAudioProcessor p;
    p.prepareToPlay (44100.0, 512);
    EXPECT_EQ (p.mbdGate.delaySamples, 66);
    EXPECT_FLOAT_EQ (p.mbdGate.step, 1.0f / 5292.0f);
    EXPECT_FLOAT_EQ (p.dispGate.step, 1.0f / 2646.0f);
    for (const auto* gate : { &p.outerEqGate, &p.fuzzEqGate, &p.shiftGate, &p.tsGate, &p.inStage.gate,
                              &p.outStage.gate, &p.dryStage.gate })
    {
        EXPECT_FLOAT_EQ (gate->step, 1.0f / 441.0f);
        EXPECT_EQ (gate->delaySamples, 0);
    }
}

// Switching the input stage off crossfades to the plain path over 10 ms.
TEST (ProcessorGates, InputStageFadesOutOverTenMilliseconds)
{
    constexpr double rate = 44100.0;
    auto p = neutralProcessor (rate, 441);
    setPlain (*p, "in_eq1_freq", 1000.0f);
    setPlain (*p, "in_eq1_gain", 12.0f);
    const int latency = p->getLatencySamples();
    juce::AudioBuffer<float> input (2, 44100);
    trob::test::fillSine (input, 1000.0, rate, 0.1f);
    auto output = input;

    const int switchAt = 22050;
    juce::AudioBuffer<float> first (output.getArrayOfWritePointers(), 2, 0, switchAt);
    runInBlocks (*p, first, 441);
    setPlain (*p, "in_eq_on", 0.0f);
    juce::AudioBuffer<float> rest (output.getArrayOfWritePointers(), 2, switchAt, 44100 - switchAt);
    runInBlocks (*p, rest, 441);

    auto deviation = [&] (int from, int to)
    {
        float worst = 0.0f;
        for (int i = from; i < to; ++i)
            worst = std::max (worst, std::abs (output.getSample (0, i) - input.getSample (0, i - latency)));
        return worst;
    };
    EXPECT_GT (deviation (switchAt + latency - 100, switchAt + latency), 0.1f); // still boosted
    EXPECT_GT (deviation (switchAt + latency + 300, switchAt + latency + 340), 0.01f);
    EXPECT_LT (deviation (switchAt + latency + 442, 44100), 1.0e-5f);
}

// A hit with a decaying tail: full TIGHT pulls the tail far down, the hit itself passes.
TEST (Tight, PullsDownTheTailAfterAHit)
{
    constexpr double rate = 44100.0;
    auto runWithTight = [&] (float tight, double from, double to)
    {
        auto p = neutralProcessor (rate, 441);
        setPlain (*p, "tight", tight);
        const int latency = p->getLatencySamples();
        juce::AudioBuffer<float> input (2, 44100);
        fillNoise (input, 0.8f, 19);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 441; i < 44100; ++i) // after 10 ms, a tail falling 60 dB per second
                input.setSample (ch, i, input.getSample (ch, i) * 0.3f * std::pow (10.0f, -3.0f * (float) i / 44100.0f));
        auto output = input;
        runInBlocks (*p, output, 441);
        double energy = 1.0e-30;
        for (int i = (int) (from * rate) + latency; i < (int) (to * rate) + latency; ++i)
            energy += juce::square ((double) output.getSample (0, i));
        return 10.0 * std::log10 (energy);
    };
    const double hitOpen = runWithTight (0.0f, 0.0, 0.01), hitTight = runWithTight (100.0f, 0.0, 0.01);
    const double tailOpen = runWithTight (0.0f, 0.2, 0.4), tailTight = runWithTight (100.0f, 0.2, 0.4);
    EXPECT_NEAR (hitTight, hitOpen, 1.0);
    EXPECT_LT (tailTight, tailOpen - 20.0);
}

TEST (Tight, CloseRateFollowsTheAmount)
{
    trob::TightFollower fast, slow;
    trob::TightState state;
    trob::TightExpander::prepare (fast, slow, state, 48000.0);
    juce::AudioBuffer<float> detector (2, 16), block (2, 16);
    detector.clear();
    block.clear();

    for (const auto& [amount, dbPerSecond] : { std::pair { 1.0f, 400.0f }, { 0.01f, 13.1f }, { 0.0f, 8.0f } })
    {
        trob::TightExpander::process (fast, slow, state, amount, detector, 2, block, 2, 16);
        EXPECT_NEAR (state.closeRate * 48000.0f, dbPerSecond, 0.05f) << amount;
    }
    EXPECT_EQ (state.steps, 2400); // 50 ms engage ramp
    EXPECT_NEAR (state.openRate * 96.0f, 72.0f, 1.0e-4f);
}

//==============================================================================
void applyFactoryDefault (GainAudioProcessor& p)
{
    for (const auto& v : trob::factoryPresets()[0].values)
        if (p.apvts.getParameter (v.id) != nullptr)
            setPlain (p, v.id, v.value);
}

class ProcessorRobustness : public ::testing::TestWithParam<double>
{
};

TEST_P (ProcessorRobustness, NoiseStaysFiniteAtEveryBlockSize)
{
    for (const int block : { 1, 17, 64, 512, 4096 })
    {
        GainAudioProcessor p;
        applyFactoryDefault (p);
        for (const char* id : { "wd_wide", "buzz", "trob" })
            setPlain (p, id, 127.0f);
        setPlain (p, "tight", 100.0f);
        setPlain (p, "mix", 60.0f);
        p.prepareToPlay (GetParam(), block);
        juce::AudioBuffer<float> buffer (2, std::max (3 * block, block == 1 ? 600 : 3000));
        fillNoise (buffer, 0.9f, 21);
        runInBlocks (p, buffer, block);
        EXPECT_TRUE (trob::test::allFinite (buffer)) << block;
        EXPECT_LT (buffer.getMagnitude (0, buffer.getNumSamples()), 10.0f) << block;
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, ProcessorRobustness, ::testing::Values (22050.0, 44100.0, 48000.0, 96000.0, 192000.0),
                          [] (const auto& testInfo) { return trob::test::numberName (testInfo.param) + "Hz"; });

// A host block longer than prepared goes through in slices, as if the host had sliced it.
TEST (ProcessorRobustness, BlockLongerThanPreparedEqualsSlicedBlocks)
{
    juce::AudioBuffer<float> input (2, 4096);
    fillNoise (input, 0.4f, 13);
    auto sliced = input, whole = input;

    auto a = neutralProcessor (48000.0, 512);
    auto b = neutralProcessor (48000.0, 512);
    for (auto* p : { a.get(), b.get() })
    {
        setPlain (*p, "trob", 127.0f);
        setPlain (*p, "mix", 70.0f);
    }
    runInBlocks (*a, sliced, 512);
    runInBlocks (*b, whole, 4096);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4096; ++i)
            ASSERT_EQ (whole.getSample (ch, i), sliced.getSample (ch, i)) << i;
}

// Mono and three-channel blocks (which the layout rule refuses) still go through safely.
TEST (ProcessorRobustness, OtherChannelCountsStayFinite)
{
    for (const int channels : { 1, 3 })
    {
        GainAudioProcessor p;
        for (const char* id : { "wd_wide", "buzz", "trob" })
            setPlain (p, id, 127.0f);
        setPlain (p, "mix", 50.0f);
        setPlain (p, "tight", 50.0f);
        p.prepareToPlay (44100.0, 512);
        juce::AudioBuffer<float> buffer (channels, 4096);
        fillNoise (buffer, 0.5f, 8);
        runInBlocks (p, buffer, 512);
        EXPECT_TRUE (trob::test::allFinite (buffer)) << channels;
        setPlain (p, "bypass", 1.0f);
        runInBlocks (p, buffer, 512);
        EXPECT_TRUE (trob::test::allFinite (buffer)) << channels;
    }
}

TEST (ProcessorRobustness, BlocksBeforePreparationAreSilenced)
{
    GainAudioProcessor p;
    juce::AudioBuffer<float> buffer (2, 2048);
    fillNoise (buffer, 0.5f, 4);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (0, 2048), 0.0f);
}

TEST (ProcessorRobustness, ProcessBlockAllocatesNothing)
{
    GainAudioProcessor p;
    for (const char* id : { "wd_wide", "buzz", "trob" })
        setPlain (p, id, 127.0f);
    setPlain (p, "tight", 80.0f);
    setPlain (p, "mix", 50.0f);
    setPlain (p, "fuzz_tone_on", 1.0f);
    p.prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512), longer (2, 2048);
    juce::MidiBuffer midi;
    fillNoise (buffer, 0.5f, 1);
    p.processBlock (buffer, midi);

    std::size_t allocations = 0;
    for (int k = 0; k < 8; ++k)
    {
        fillNoise (buffer, 0.5f, k + 2);
        fillNoise (longer, 0.5f, k + 20);
        setPlain (p, "trob", 60.0f + (float) k); // macro moves rewrite the mapped values
        const trob::test::ScopedAllocationCount count;
        p.processBlock (buffer, midi);
        p.processBlock (longer, midi); // longer than prepared: sliced

        allocations += count.count();
    }
    EXPECT_EQ (allocations, 0u);
}
} // namespace

namespace
{
// The processor keeps one SHIFT value per mode: leaving free mode and coming
// back brings the free value back, the synced value stays with sync mode.
TEST (ProcessorShiftSwap, EachModeKeepsItsOwnValue)
{
    GainAudioProcessor p;
    auto shift = [&] { return p.apvts.getRawParameterValue ("shift")->load(); };
    setPlain (p, "shift", 40.0f);
    setPlain (p, "shift_sync", 1.0f);
    setPlain (p, "shift", 90.0f);
    setPlain (p, "shift_sync", 0.0f);
    EXPECT_FLOAT_EQ (shift(), 40.0f);
    setPlain (p, "shift_sync", 1.0f);
    EXPECT_FLOAT_EQ (shift(), 90.0f);
}
} // namespace
