// What oversampling does to time: the reported latency is the processed
// path's real delay at every oversampling order, rate and macro setting, and
// the dry path of the mix lines up with it, so half mix does not comb.
#include <gtest/gtest.h>

#include "ProcessorTestUtil.h"
#include "ScopedTestHome.h"
#include "TestSignals.h"
#include "engine/PluginProcessor.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int kBlock = 512;
constexpr int kMaxOsOrder = 4;
const char* const kMacroIds[] = { "wd_wide", "buzz", "disp", "trob", "shift" };

using trob::test::setPlain;

enum class Setting { defaultPreset, macrosFull };

std::string settingName (Setting s) { return s == Setting::defaultPreset ? "default preset" : "every macro at 127"; }

std::unique_ptr<GainAudioProcessor> makeProcessor (double rate, int osOrder, Setting setting, float mix)
{
    auto p = std::make_unique<GainAudioProcessor>();
    if (setting == Setting::macrosFull)
        for (const char* id : kMacroIds)
            setPlain (*p, id, 127.0f);
    setPlain (*p, "mix", mix);
    p->osOrder = osOrder;
    p->prepareToPlay (rate, kBlock);
    return p;
}

void render (GainAudioProcessor& p, juce::AudioBuffer<float>& signal)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < signal.getNumSamples(); start += kBlock)
    {
        juce::AudioBuffer<float> view (signal.getArrayOfWritePointers(), 2, start,
                                       std::min (kBlock, signal.getNumSamples() - start));
        p.processBlock (view, midi);
    }
}

// The click's response alone: two identical instances hear the same quiet
// noise bed (which holds the input gate open), one of them with a click on
// top; the difference of their outputs is what the click caused. The click is
// quiet enough that the compressors and saturators stay close to linear, so
// the response has the same shape at every order.
std::vector<float> clickResponse (double rate, int osOrder, Setting setting, int& latency)
{
    const int clickAt = static_cast<int> (rate * 0.5);
    const int length = clickAt + static_cast<int> (rate * 0.1);
    juce::AudioBuffer<float> bed (2, length), withClick (2, length);
    trob::test::fillNoise (bed, 0.001f, 7);
    withClick.makeCopyOf (bed);
    for (int ch = 0; ch < 2; ++ch)
        withClick.setSample (ch, clickAt, withClick.getSample (ch, clickAt) + 0.02f);

    auto a = makeProcessor (rate, osOrder, setting, 100.0f);
    auto b = makeProcessor (rate, osOrder, setting, 100.0f);
    latency = a->getLatencySamples();
    render (*a, bed);
    render (*b, withClick);

    return trob::test::lowPassedDifference (withClick.getReadPointer (0), bed.getReadPointer (0), clickAt, length);
}

// The 1 kHz level of the output's last quarter second, in dB.
double toneLevelDb (double rate, int osOrder, Setting setting, float mix)
{
    const int length = static_cast<int> (rate * 0.75);
    juce::AudioBuffer<float> signal (2, length);
    trob::test::fillSine (signal, 1000.0, rate, 0.1f);
    auto p = makeProcessor (rate, osOrder, setting, mix);
    render (*p, signal);

    const int from = length - static_cast<int> (rate * 0.25);
    double re = 0.0, im = 0.0;
    for (int i = from; i < length; ++i)
    {
        const double w = juce::MathConstants<double>::twoPi * 1000.0 * i / rate;
        re += signal.getSample (0, i) * std::cos (w);
        im += signal.getSample (0, i) * std::sin (w);
    }
    return trob::test::toDb (2.0 * std::sqrt (re * re + im * im) / (length - from));
}

class ProcessorOversampling : public ::testing::TestWithParam<std::tuple<double, Setting>>
{
protected:
    double rate() const { return std::get<0> (GetParam()); }
    Setting setting() const { return std::get<1> (GetParam()); }
    const trob::test::ScopedTestHome home;
};

// Every macro at rest, soft clip off: at every order the output is the input
// delayed by the reported latency (the open silence gate sits a rounding step below 1).
TEST (ProcessorOversamplingAtRest, PathIsTheInputDelayedByTheReportedLatency)
{
    const trob::test::ScopedTestHome home;
    for (int order = 0; order <= kMaxOsOrder; ++order)
    {
        SCOPED_TRACE ("osOrder " + std::to_string (order));
        auto p = std::make_unique<GainAudioProcessor>();
        for (const char* id : { "wd_wide", "buzz", "disp", "trob" })
            setPlain (*p, id, 0.0f);
        setPlain (*p, "softClip", 0.0f);
        p->osOrder = order;
        p->prepareToPlay (48000.0, kBlock);
        const int latency = p->getLatencySamples();

        juce::AudioBuffer<float> input (2, 24000);
        trob::test::fillNoise (input, 0.25f, 11);
        auto output = input;
        render (*p, output);
        double worst = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 2048; i < output.getNumSamples(); ++i)
                worst = std::max (worst, static_cast<double> (std::abs (output.getSample (ch, i)
                                                                        - input.getSample (ch, i - latency))));
        EXPECT_LT (worst, 1.0e-5);
    }
}

// At the default preset; with every macro up, noise-driven stages (the fuzz
// vocoder, modulated chorus) make a click's response differ run to run in shape,
// so there the half-mix test below is the measure.
class ProcessorOversamplingClick : public ::testing::TestWithParam<double>
{
protected:
    const trob::test::ScopedTestHome home;
};

TEST_P (ProcessorOversamplingClick, ClickComesOutAtTheReportedLatencyAtEveryOrder)
{
    int latency0 = 0;
    const auto response0 = clickResponse (GetParam(), 0, Setting::defaultPreset, latency0);
    for (int order = 1; order <= kMaxOsOrder; ++order)
    {
        int latency = 0;
        const auto response = clickResponse (GetParam(), order, Setting::defaultPreset, latency);
        const int lag = trob::test::lagBetween (response0, response);
        std::printf ("  %.1f kHz osOrder %d: latency %d (%d at osOrder 0), the click %d samples later\n",
                     GetParam() / 1000.0, order, latency, latency0, lag);
        EXPECT_NEAR (lag, latency - latency0, 1) << "osOrder " << order;
    }
}

TEST_P (ProcessorOversampling, HalfMixCombsNoMoreThanWithoutOversampling)
{
    const auto combDb = [this] (int order)
    {
        const double dry = toneLevelDb (rate(), order, setting(), 0.0f);
        const double wet = toneLevelDb (rate(), order, setting(), 100.0f);
        const double half = toneLevelDb (rate(), order, setting(), 50.0f);
        return half - 0.5 * (dry + wet);
    };
    const double reference = combDb (0);
    for (int order = 1; order <= kMaxOsOrder; ++order)
    {
        const double comb = combDb (order);
        std::printf ("  %s %.1f kHz osOrder %d: half mix %.2f dB against %.2f dB at osOrder 0\n",
                     settingName (setting()).c_str(), rate() / 1000.0, order, comb, reference);
        EXPECT_GT (comb, reference - 0.5) << "osOrder " << order;
    }
}

// A click's low-passed response at one setting (the other macros at rest, so
// the TROB chain and the engine dynamics are what it goes through), with the
// latency reported there; MIX 100 gives the processed path, MIX 0 the dry one.
struct Response
{
    std::vector<float> samples;
    int reported = 0;
};

// Small enough that the compressors and saturators at full TROB stay close to
// linear: a louder click is shaped differently at each order, which moves the
// correlation peak without any change of latency.
constexpr float kClick = 0.002f;

// The click comes in silence, as a host's latency check sends it. Over a noise
// bed the upward compression of full TROB turns part of the click's response
// into a change of gain on the bed; the 2x dynamics detect the bed a little
// differently, so that part moves the correlation peak by up to a sample
// either way with the bed's seed, though no delay changes. The silence gate
// opens on the click's own block, which scales the click and shapes nothing.
Response trobClickResponse (double rate, int osOrder, float trob, float mix)
{
    const int clickAt = static_cast<int> (rate * 0.5);
    const int length = clickAt + static_cast<int> (rate * 0.05);
    juce::AudioBuffer<float> silence (2, length), withClick (2, length);
    silence.clear();
    withClick.clear();
    for (int ch = 0; ch < 2; ++ch)
        withClick.setSample (ch, clickAt, kClick);

    Response result;
    std::unique_ptr<GainAudioProcessor> instances[2];
    for (auto& p : instances)
    {
        p = std::make_unique<GainAudioProcessor>();
        for (const char* id : { "wd_wide", "buzz", "disp" })
            setPlain (*p, id, 0.0f);
        setPlain (*p, "trob", trob);
        setPlain (*p, "mix", mix);
        p->osOrder = osOrder;
        p->prepareToPlay (rate, kBlock);
    }
    result.reported = instances[0]->getLatencySamples();
    render (*instances[0], silence);
    render (*instances[1], withClick);
    result.samples = trob::test::lowPassedDifference (withClick.getReadPointer (0), silence.getReadPointer (0), clickAt, length);
    return result;
}

class ProcessorClickDelay : public ::testing::TestWithParam<std::tuple<double, float>>
{
protected:
    const trob::test::ScopedTestHome home;
};

// Without oversampling every delay is whole and the processed path is the
// reference: at a higher order the click must come out later by exactly the
// growth of the reported latency, to within half a sample, and the dry path
// by exactly the reported latency.
TEST_P (ProcessorClickDelay, ClickLandsWithinHalfASampleOfTheReportedLatency)
{
    const double rate = std::get<0> (GetParam());
    const float trob = std::get<1> (GetParam());
    const auto reference = trobClickResponse (rate, 0, trob, 100.0f);
    const auto click = trob::test::lowPassedClick (kClick, static_cast<int> (rate * 0.05));
    constexpr int kSearch = 96;
    for (int order = 0; order <= kMaxOsOrder; ++order)
    {
        const auto wet = trobClickResponse (rate, order, trob, 100.0f);
        const auto dry = trobClickResponse (rate, order, trob, 0.0f);
        const double wetDelay = reference.reported + trob::test::fractionalLag (reference.samples, wet.samples, kSearch);
        const double dryDelay = trob::test::fractionalLag (click, dry.samples, dry.reported + kSearch);
        std::printf ("  %.1f kHz TROB %.0f osOrder %d: reported %d, processed path %.2f, dry path %.2f\n",
                     rate / 1000.0, trob, order, wet.reported, wetDelay, dryDelay);
        EXPECT_NEAR (wetDelay, wet.reported, 0.5) << "osOrder " << order;
        EXPECT_NEAR (dryDelay, dry.reported, 0.5) << "osOrder " << order;
        EXPECT_NEAR (wetDelay, dryDelay, 0.5) << "osOrder " << order;
    }
}

INSTANTIATE_TEST_SUITE_P (RatesAndTrob, ProcessorClickDelay,
                          ::testing::Combine (::testing::Values (44100.0, 48000.0, 96000.0),
                                              ::testing::Values (0.0f, 44.0f, 127.0f)),
                          [] (const auto& testCase)
                          {
                              return std::to_string (static_cast<int> (std::get<0> (testCase.param))) + "_Trob"
                                     + std::to_string (static_cast<int> (std::get<1> (testCase.param)));
                          });

INSTANTIATE_TEST_SUITE_P (Rates, ProcessorOversamplingClick, ::testing::Values (44100.0, 48000.0, 96000.0),
                          [] (const auto& testCase) { return std::to_string (static_cast<int> (testCase.param)); });

INSTANTIATE_TEST_SUITE_P (RatesAndSettings, ProcessorOversampling,
                          ::testing::Combine (::testing::Values (44100.0, 48000.0, 96000.0),
                                              ::testing::Values (Setting::defaultPreset, Setting::macrosFull)),
                          [] (const auto& testCase)
                          {
                              return std::to_string (static_cast<int> (std::get<0> (testCase.param))) + "_"
                                     + (std::get<1> (testCase.param) == Setting::defaultPreset ? "Default" : "MacrosFull");
                          });
} // namespace
