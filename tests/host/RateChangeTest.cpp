// The built VST3 bundle prepared again and again at another rate after loud
// audio, the way a host does when the project rate or the audio device changes:
// JUCE's VST3 hosting keeps the instance across prepareToPlay, so whatever the
// plug-in tuned at the old rate meets the new one. (JUCE's LV2 hosting makes a
// new instance instead.)
#include <gtest/gtest.h>

#include "HostUtil.h"
#include "TestSignals.h"

#include <ostream>
#include <string>

namespace
{
using trob::host::findByName;
using trob::host::Format;
using trob::host::loadPlugin;

constexpr int kBlock = 512;
// Full-scale noise for this long lets DISP's envelope lift the cascade to its top (about 55 ms).
constexpr double kSecondsPerRate = 0.06;

// The macros and DISP FREQ at the ends of their ranges (normalised), the soft clip off.
struct Extremes
{
    const char* name;
    float wide, fuzz, disp, trob, shift, dispFreq;
};

void PrintTo (const Extremes& e, std::ostream* os) { *os << e.name; }

constexpr Extremes kExtremes[] = {
    { "AllTopDispFreqTop", 1, 1, 1, 1, 1, 1 },
    { "AllTopDispFreqBottom", 1, 1, 1, 1, 1, 0 },
    { "AllBottomDispFreqTop", 0, 0, 0, 0, 0, 1 },
    { "DispAloneAtTop", 0, 0, 1, 0, 0, 1 },
};

class HostRateChange : public ::testing::TestWithParam<Extremes>
{
};

TEST_P (HostRateChange, EveryRateToEveryOtherStaysBoundedAndUnguarded)
{
    const auto& settings = GetParam();
    auto plugin = loadPlugin (Format::Vst3, trob::test::kHostRates[0], kBlock);
    ASSERT_NE (plugin, nullptr) << "could not load the VST3 bundle";
    const std::pair<const char*, float> values[] = { { "WIDE", settings.wide },    { "FUZZ", settings.fuzz },
                                                     { "DISP", settings.disp },    { "TROB", settings.trob },
                                                     { "SHIFT", settings.shift },  { "DISP FREQ", settings.dispFreq },
                                                     { "soft clip", 0.0f } };
    for (const auto& [name, value] : values)
    {
        auto* param = findByName (*plugin, name);
        ASSERT_NE (param, nullptr) << name;
        param->setValueNotifyingHost (value);
    }

    juce::Random random (43);
    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer midi;
    double previous = 0.0;
    for (const double rate : trob::test::everyRateChange())
    {
        SCOPED_TRACE (std::to_string (static_cast<int> (previous)) + " Hz to " + std::to_string (static_cast<int> (rate))
                      + " Hz");
        plugin->releaseResources();
        plugin->prepareToPlay (rate, kBlock);
        // Loud noise through these settings never comes out as exact silence once the latency has passed.
        trob::test::OutputWatch watch;
        watch.watchSilence (plugin->getLatencySamples() + kBlock);
        for (int done = 0; done < static_cast<int> (kSecondsPerRate * rate); done += kBlock)
        {
            trob::test::fillNoise (buffer, random, 1.0f);
            plugin->processBlock (buffer, midi);
            watch.add (buffer);
        }
        ASSERT_EQ (watch.fault(), "");
        previous = rate;
    }
    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (MacroAndDispFreqEnds, HostRateChange, ::testing::ValuesIn (kExtremes),
                          [] (const auto& tested) { return std::string (tested.param.name); });
} // namespace
