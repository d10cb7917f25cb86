// The whole processor's sound at every factory preset and with every macro at
// full travel, against a stored render of a fixed signal: speed work may not
// move the output by more than -100 dB of its level.
// TROB_WRITE_SOUND_REFERENCE=1 rewrites the stored render from the code under
// test (only after a change that is meant to alter the sound).
#include <gtest/gtest.h>

#include "ProcessorTestUtil.h"
#include "store/FactoryPresets.h"
#include "engine/PluginProcessor.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#ifndef TROB_TEST_DATA_DIR
#error "TROB_TEST_DATA_DIR names the folder of the stored renders"
#endif

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kRenderBlocks = 48;   // 24 576 samples (0.512 s): LFOs, envelopes and glides all move
constexpr int kKeepEvery = 12;      // the stored render keeps every twelfth sample
constexpr double kToleranceDb = -100.0;
constexpr int kNumCases = trob::kNumFactoryPresets + 1;

juce::File referenceFile()
{
    return juce::File (TROB_TEST_DATA_DIR).getChildFile ("ProcessorSound.f32");
}

using trob::test::setPlain;

// Drum-like hits (decaying noise over a falling tone) every eighth of a second,
// a quiet sine sweep under them and a stretch of silence at the end, so level
// detectors, gates and tails all act.
void fillSignal (juce::AudioBuffer<float>& signal)
{
    juce::Random random (20261215);
    const int total = signal.getNumSamples();
    const int silenceFrom = total - total / 8;
    double phase = 0.0;
    for (int i = 0; i < total; ++i)
    {
        const int sinceHit = i % 6000;
        const double t = sinceHit / kRate;
        const double hit = std::exp (-t * 30.0) * 0.7;
        const double tone = std::sin (juce::MathConstants<double>::twoPi * (60.0 + 140.0 * std::exp (-t * 40.0)) * t);
        phase += juce::MathConstants<double>::twoPi * (100.0 + 8000.0 * i / total) / kRate;
        const double sweep = 0.1 * std::sin (phase);
        for (int ch = 0; ch < 2; ++ch)
        {
            const double noise = 2.0 * random.nextDouble() - 1.0;
            const double x = i >= silenceFrom ? 0.0 : hit * (0.6 * tone + 0.4 * noise) + sweep * (ch == 0 ? 1.0 : 0.7);
            signal.setSample (ch, i, static_cast<float> (x));
        }
    }
}

// One case rendered from a fresh processor: its stored samples, channel by channel.
std::vector<float> render (int caseIndex)
{
    GainAudioProcessor p;
    const auto& preset = trob::factoryPresets()[static_cast<size_t> (caseIndex % trob::kNumFactoryPresets)];
    for (const auto& v : preset.values)
        setPlain (p, v.id, v.value);
    if (caseIndex == trob::kNumFactoryPresets)
        for (const char* id : { "wd_wide", "buzz", "disp", "shift", "trob" })
            setPlain (p, id, 127.0f);
    p.osOrder = 0;
    p.setRateAndBufferSizeDetails (kRate, kBlock);
    p.prepareToPlay (kRate, kBlock);

    juce::AudioBuffer<float> signal (2, kBlock * kRenderBlocks);
    fillSignal (signal);
    juce::MidiBuffer midi;
    for (int b = 0; b < kRenderBlocks; ++b)
    {
        juce::AudioBuffer<float> view (signal.getArrayOfWritePointers(), 2, b * kBlock, kBlock);
        p.processBlock (view, midi);
    }

    std::vector<float> kept;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < signal.getNumSamples(); i += kKeepEvery)
            kept.push_back (signal.getSample (ch, i));
    return kept;
}

std::string caseName (int caseIndex)
{
    return caseIndex < trob::kNumFactoryPresets ? trob::factoryPresets()[static_cast<size_t> (caseIndex)].name
                                                : "every macro at 127";
}

TEST (ProcessorSound, EveryFactoryPresetMatchesTheStoredRender)
{
    const size_t perCase = 2 * static_cast<size_t> ((kBlock * kRenderBlocks + kKeepEvery - 1) / kKeepEvery);

    if (std::getenv ("TROB_WRITE_SOUND_REFERENCE") != nullptr)
    {
        juce::MemoryBlock data;
        for (int c = 0; c < kNumCases; ++c)
        {
            const auto kept = render (c);
            data.append (kept.data(), kept.size() * sizeof (float));
        }
        ASSERT_TRUE (referenceFile().replaceWithData (data.getData(), data.getSize()));
        GTEST_SKIP() << "wrote " << referenceFile().getFullPathName();
    }

    juce::MemoryBlock stored;
    ASSERT_TRUE (referenceFile().loadFileAsData (stored)) << referenceFile().getFullPathName();
    ASSERT_EQ (stored.getSize(), perCase * kNumCases * sizeof (float));
    const auto* reference = static_cast<const float*> (stored.getData());

    for (int c = 0; c < kNumCases; ++c)
    {
        SCOPED_TRACE (caseName (c));
        const auto kept = render (c);
        ASSERT_EQ (kept.size(), perCase);
        const float* ref = reference + perCase * static_cast<size_t> (c);
        double diffEnergy = 0.0, refEnergy = 0.0, worstDiff = 0.0, refPeak = 0.0;
        for (size_t i = 0; i < perCase; ++i)
        {
            ASSERT_TRUE (std::isfinite (kept[i])) << "sample " << i;
            const double d = (double) kept[i] - (double) ref[i];
            diffEnergy += d * d;
            refEnergy += (double) ref[i] * ref[i];
            worstDiff = std::max (worstDiff, std::abs (d));
            refPeak = std::max (refPeak, std::abs ((double) ref[i]));
        }
        ASSERT_GT (refEnergy, 0.0) << "the stored render is silent";
        const double floorDb = -300.0;
        const auto db = [&] (double ratio) { return ratio > 0.0 ? 20.0 * std::log10 (ratio) : floorDb; };
        EXPECT_LE (db (std::sqrt (diffEnergy / refEnergy)), kToleranceDb) << "difference against the level";
        EXPECT_LE (db (worstDiff / refPeak), kToleranceDb) << "worst sample against the peak";
    }
}
} // namespace
