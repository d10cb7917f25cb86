// Every module in the registry, built through its record: silence stays
// silent, output stays finite at the parameter corners and at every common
// rate, channels beyond the second pass untouched, and only the multiband
// dynamics reports a latency.
#include <gtest/gtest.h>

#include "ParamTree.h"
#include "TestSignals.h"
#include "dsp/Processor.h"

namespace
{
constexpr int kMultibandDynamicsType = 3;
constexpr int kBlock = 512;
constexpr int kChannels = 4;

// Modules whose design reaches channels beyond the second: the utility's gain
// stage covers every channel, and the chorus oversampler runs the whole buffer.
bool mayTouchExtraChannels (const cvn::dsp::EffectInfo& info)
{
    return info.key == "utility" || info.key == "chorus";
}

struct Built
{
    explicit Built (const cvn::dsp::EffectInfo& info) : checkExtraChannels (! mayTouchExtraChannels (info))
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        info.addParams (layout, "m_");
        tree = std::make_unique<juce::AudioProcessorValueTreeState> (owner, nullptr, "T", std::move (layout));
        module = info.create (*tree, "m_");
    }

    // Every parameter to one end of its range (0 or 1 normalised).
    void setAll (float normalised)
    {
        for (auto* p : owner.getParameters())
            p->setValueNotifyingHost (normalised);
    }

    // Runs blocks of the given source on channels 0 and 1 and noise on the
    // rest; checks the extra channels and returns the largest output of the first two.
    float run (double seconds, double rate, bool silent)
    {
        juce::AudioBuffer<float> buffer (kChannels, kBlock), untouched (kChannels, kBlock);
        float peak = 0.0f;
        for (int block = 0; block * kBlock < seconds * rate; ++block)
        {
            trob::test::fillNoise (buffer, 0.5f, block);
            if (silent)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.clear (ch, 0, kBlock);
            untouched.makeCopyOf (buffer);
            module->process (buffer);
            for (int ch = 2; checkExtraChannels && ch < kChannels; ++ch)
                for (int i = 0; i < kBlock; ++i)
                    if (buffer.getSample (ch, i) != untouched.getSample (ch, i))
                    {
                        ADD_FAILURE() << "channel " << ch << " changed";
                        return peak;
                    }
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < kBlock; ++i)
                {
                    const float y = buffer.getSample (ch, i);
                    peak = std::isfinite (y) ? juce::jmax (peak, std::abs (y)) : std::numeric_limits<float>::infinity();
                }
        }
        return peak;
    }

    bool checkExtraChannels;
    trob::test::TreeOwner owner;
    std::unique_ptr<juce::AudioProcessorValueTreeState> tree;
    std::unique_ptr<cvn::Processor> module;
};

std::vector<cvn::dsp::EffectInfo> effects() { return cvn::dsp::allEffects(); }

TEST (ModuleLibrary, SilenceInGivesSilenceOut)
{
    for (const auto& info : effects())
    {
        // The redux module's bit reduction shifts silence to a DC level by design.
        if (info.key == "redux")
            continue;
        SCOPED_TRACE (info.displayName.toStdString());
        Built built (info);
        built.module->prepare ({ 48000.0, kBlock, kChannels });
        EXPECT_LT (built.run (0.5, 48000.0, true), 1.0e-9f);
    }
}

TEST (ModuleLibrary, OutputStaysFiniteAtParameterCornersAndEveryRate)
{
    for (const auto& info : effects())
        for (double rate : { 22050.0, 32000.0, 44100.0, 48000.0, 96000.0 })
        {
            SCOPED_TRACE (info.displayName.toStdString() + " at " + std::to_string (rate));
            Built built (info);
            built.module->prepare ({ rate, kBlock, kChannels });
            EXPECT_TRUE (std::isfinite (built.run (0.1, rate, false))) << "defaults";
            built.setAll (0.0f);
            EXPECT_TRUE (std::isfinite (built.run (0.25, rate, false))) << "all at minimum";
            built.setAll (1.0f);
            EXPECT_TRUE (std::isfinite (built.run (0.25, rate, false))) << "all at maximum";
            built.module->reset();
            EXPECT_TRUE (std::isfinite (built.run (0.1, rate, false))) << "after reset";
        }
}

// One instance of each module prepared again at another rate after loud noise,
// through a walk from every rate straight to every other, with its parameters
// at their defaults and at either end of their ranges: a tuning kept from the
// old rate must not carry over and run away in the new stream.
TEST (ModuleLibrary, PreparedAgainAtEveryOtherRateStaysBounded)
{
    constexpr int kBlocksPerRate = 8;
    for (const auto& info : effects())
        for (const float end : { -1.0f, 0.0f, 1.0f })
        {
            Built built (info);
            if (end >= 0.0f)
                built.setAll (end);
            double previous = 0.0;
            for (const double rate : trob::test::everyRateChange())
            {
                SCOPED_TRACE (info.displayName.toStdString() + (end < 0.0f ? " at defaults" : end > 0.0f ? " at maximum" : " at minimum")
                              + ", " + std::to_string (static_cast<int> (previous)) + " Hz to "
                              + std::to_string (static_cast<int> (rate)) + " Hz");
                built.module->prepare ({ rate, kBlock, kChannels });
                built.module->reset(); // as the owners do, the disperser's among them
                const float peak = built.run (kBlocksPerRate * kBlock / rate, rate, false);
                ASSERT_LT (peak, trob::test::kRunawayPeak) << juce::Decibels::gainToDecibels (peak) << " dBFS";
                previous = rate;
            }
        }
}

TEST (ModuleLibrary, OnlyTheMultibandDynamicsReportsLatency)
{
    for (const auto& info : effects())
    {
        if (info.type == kMultibandDynamicsType)
            continue;
        SCOPED_TRACE (info.displayName.toStdString());
        Built built (info);
        built.module->prepare ({ 48000.0, kBlock, 2 });
        EXPECT_EQ (built.module->latencySamples(), 0);
    }
}
} // namespace
