// One processor prepared again at another rate after it has played loud audio,
// as hosts do when the project rate or the audio device changes (the VST3
// wrappers keep the instance across prepareToPlay): nothing may carry a tuning
// of the old rate into the new stream, where it would run away.
#include <gtest/gtest.h>

#include "ProcessorTestUtil.h"
#include "ScopedTestHome.h"
#include "TestSignals.h"
#include "engine/PluginProcessor.h"

#include <ostream>
#include <string>

namespace
{
using trob::test::setPlain;

const char* const kMacroIds[] = { "wd_wide", "buzz", "disp", "trob", "shift" };
constexpr float kMacroTop = 127.0f;
constexpr float kDispFreqBottom = 70.0f;
constexpr float kDispFreqTop = 18500.0f;

// Streams blocks of noise (or silence, with amplitude 0) through the processor into the watch.
void render (GainAudioProcessor& p, juce::Random& random, float amplitude, int block, int numSamples,
             trob::test::OutputWatch& watch)
{
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (int done = 0; done < numSamples; done += block)
    {
        trob::test::fillNoise (buffer, random, amplitude);
        p.processBlock (buffer, midi);
        watch.add (buffer);
    }
}

// The order of the report: 192 kHz first gave +690 dBFS, 96 kHz +225 dBFS.
class ProcessorRateChangeAfterAFastStream : public ::testing::TestWithParam<double>
{
};

// DISP at the top with its frequency at the top places sections up to 0.49 of
// the first rate; at 48 kHz those frequencies lie beyond Nyquist.
TEST_P (ProcessorRateChangeAfterAFastStream, DispAtTheTopStaysBoundedAt48k)
{
    const trob::test::ScopedTestHome home;
    GainAudioProcessor p;
    setPlain (p, "disp", kMacroTop);
    setPlain (p, "disp_freq", kDispFreqTop);
    setPlain (p, "softClip", 0.0f);

    juce::Random random (39);
    trob::test::OutputWatch before, after;
    p.prepareToPlay (GetParam(), 512);
    render (p, random, 0.4354f, 512, 2 * static_cast<int> (GetParam()), before);
    render (p, random, 0.0f, 512, static_cast<int> (GetParam()), before);
    EXPECT_EQ (before.fault(), "");

    p.releaseResources();
    p.prepareToPlay (48000.0, 1024);
    render (p, random, 0.4354f, 512, 512, after);
    after.addGuardTrips (p.nonFiniteBlocks.load());
    EXPECT_EQ (after.fault(), "");
    EXPECT_GT (after.peak(), 0.01f) << "DISP let the noise through";
}

INSTANTIATE_TEST_SUITE_P (FirstRates, ProcessorRateChangeAfterAFastStream, ::testing::Values (192000.0, 96000.0),
                          [] (const auto& tested) { return std::to_string (static_cast<int> (tested.param)); });

// Settings at the ends of the macros and of DISP FREQ, the soft clip off.
struct Extremes
{
    const char* name;
    float macros[5]; // in the order of kMacroIds
    float dispFreq;
};

void PrintTo (const Extremes& e, std::ostream* os) { *os << e.name; }

constexpr Extremes kExtremes[] = {
    { "AllTopDispFreqTop", { 127, 127, 127, 127, 127 }, kDispFreqTop },
    { "AllTopDispFreqBottom", { 127, 127, 127, 127, 127 }, kDispFreqBottom },
    { "AllBottomDispFreqTop", { 0, 0, 0, 0, 0 }, kDispFreqTop },
    { "AllBottomDispFreqBottom", { 0, 0, 0, 0, 0 }, kDispFreqBottom },
    { "WideAloneAtTop", { 127, 0, 0, 0, 0 }, kDispFreqTop },
    { "FuzzAloneAtTop", { 0, 127, 0, 0, 0 }, kDispFreqTop },
    { "DispAloneAtTop", { 0, 0, 127, 0, 0 }, kDispFreqTop },
    { "TrobAloneAtTop", { 0, 0, 0, 127, 0 }, kDispFreqTop },
    { "ShiftAloneAtTop", { 0, 0, 0, 0, 127 }, kDispFreqTop },
};

class ProcessorRateChange : public ::testing::TestWithParam<Extremes>
{
};

// One instance through a walk of preparations that goes from every rate
// straight to every other, full-scale noise at each before the next: long
// enough for DISP's envelope to lift the cascade to its top (about 55 ms) and
// for the chains to take their settings.
TEST_P (ProcessorRateChange, EveryRateToEveryOtherStaysBounded)
{
    constexpr int kBlock = 512;
    constexpr double kSecondsPerRate = 0.06;
    const auto& settings = GetParam();
    const trob::test::ScopedTestHome home;
    GainAudioProcessor p;
    for (size_t m = 0; m < std::size (kMacroIds); ++m)
        setPlain (p, kMacroIds[m], settings.macros[m]);
    setPlain (p, "disp_freq", settings.dispFreq);
    setPlain (p, "softClip", 0.0f);

    juce::Random random (7);
    double previous = 0.0;
    for (const double rate : trob::test::everyRateChange())
    {
        SCOPED_TRACE (std::to_string (static_cast<int> (previous)) + " Hz to " + std::to_string (static_cast<int> (rate))
                      + " Hz");
        trob::test::OutputWatch watch;
        const int guardBefore = p.nonFiniteBlocks.load();
        p.prepareToPlay (rate, kBlock);
        render (p, random, 1.0f, kBlock, static_cast<int> (kSecondsPerRate * rate), watch);
        watch.addGuardTrips (p.nonFiniteBlocks.load() - guardBefore);
        ASSERT_EQ (watch.fault(), "");
        previous = rate;
    }
}

INSTANTIATE_TEST_SUITE_P (MacroAndDispFreqEnds, ProcessorRateChange, ::testing::ValuesIn (kExtremes),
                          [] (const auto& tested) { return std::string (tested.param.name); });
} // namespace
