// The live spectrum behind the EQ curve: calibration of a full-scale sine, the
// tilt, the points a low sample rate leaves without bins, the ballistics, the
// source the tap is asked for, the dry view's level, and frames from a tap that
// is written by a render thread or whose counter stands near its wrap.
#include "editor/LiveSpectrum.h"

#include "engine/LoudnessMatch.h"
#include "engine/PluginProcessor.h"
#include "ScopedTestHome.h"
#include "store/TrobPrefs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
namespace spectrum = trob::spectrum;
using Source = trob::SpectrumTap::Source;

constexpr int kPoints = EqCurve::kSpectrumPoints;
constexpr float kFloor = EqCurve::kSpectrumFloorDb;

std::vector<float> sine (double hz, double rate, int n, float amplitude = 1.0f, int offset = 0)
{
    std::vector<float> s ((size_t) n);
    for (int i = 0; i < n; ++i)
        s[(size_t) i] = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * (double) (i + offset) / rate);
    return s;
}

// The display point nearest a frequency.
int pointNear (double hz)
{
    return juce::roundToInt (std::log10 (hz / 20.0) * (kPoints - 1) / 3.0);
}

class LiveSpectrumTest : public ::testing::Test
{
protected:
    trob::test::ScopedTestHome home;
    juce::SharedResourcePointer<TrobPrefs> prefs;
    GainAudioProcessor processor;
    EqCurve curve { processor.apvts };
    trob::SpectrumTap& tap = processor.spectrumTap;

    void SetUp() override
    {
        curve.setSize (400, 200);
        curve.tap = &tap;
        curve.rebind (false, false); // the input view
    }

    // Feeds the tap with a mono signal at the point it was asked for.
    void push (const std::vector<float>& mono, Source source)
    {
        juce::AudioBuffer<float> buffer (2, (int) mono.size());
        for (int ch = 0; ch < 2 && ! mono.empty(); ++ch)
            buffer.copyFrom (ch, 0, mono.data(), (int) mono.size());
        tap.push (buffer, buffer.getNumSamples(), source);
    }

    // Analyses one block until the display has settled.
    void settleOn (const std::vector<float>& block, double rate)
    {
        spectrum::prepareTable (curve, rate);
        for (int i = 0; i < 60; ++i)
            spectrum::analyseFrame (curve, block.data(), 0.05f);
    }

    void setPlain (const char* id, float v)
    {
        auto* p = processor.apvts.getParameter (id);
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (p->convertTo0to1 (v));
    }
};

TEST_F (LiveSpectrumTest, TableSpansTwentyHertzToTwentyKilohertzWithTheTilt)
{
    spectrum::prepareTable (curve, 48000.0);
    const auto& first = curve.binTable.front();
    const auto& last = curve.binTable.back();
    EXPECT_NEAR (first.frequency, 20.0, 1e-9);
    EXPECT_NEAR (last.frequency, 20000.0, 1e-6);
    EXPECT_NEAR (first.tiltDb, -25.40f, 0.01f);
    EXPECT_NEAR (last.tiltDb, 19.45f, 0.01f);
    EXPECT_NEAR (curve.binTable[(size_t) pointNear (1000.0)].tiltDb, 0.0f, 0.12f);
    EXPECT_EQ (curve.binTableRate, 48000.0);

    // A rate that is not known yet builds the table for 48 kHz.
    EqCurve other { processor.apvts };
    spectrum::prepareTable (other, 0.0);
    EXPECT_EQ (other.binTableRate, 48000.0);
    EXPECT_EQ (other.binTable[100].centreBin, curve.binTable[100].centreBin);
}

TEST_F (LiveSpectrumTest, FullScaleSineReadsAboutZeroDecibelsAtItsPoint)
{
    settleOn (sine (1000.0, 48000.0, spectrum::kFrameSamples), 48000.0);
    const int k = pointNear (1000.0);

    // The calibration: a full-scale sine is unit power at its own point.
    EXPECT_NEAR (10.0f * std::log10 (curve.binPower[(size_t) k]), 0.0f, 1.0f);
    // The display: the smoothing across neighbouring points shares a pure
    // tone with them, so its own point shows it a few dB down.
    EXPECT_NEAR (curve.bins[(size_t) k], 0.0f, 4.0f);
    const auto peak = std::max_element (curve.bins.begin(), curve.bins.end()) - curve.bins.begin();
    EXPECT_NEAR ((double) peak, (double) k, 1.0);
    // Far from the tone the floor shows through.
    EXPECT_EQ (curve.bins[(size_t) pointNear (100.0)], kFloor);
    EXPECT_TRUE (curve.hasSpectrum);
}

TEST_F (LiveSpectrumTest, NothingAboveNyquistAtThirtyTwoKilohertz)
{
    spectrum::prepareTable (curve, 32000.0);
    for (int i = 0; i < kPoints; ++i)
    {
        const auto& p = curve.binTable[(size_t) i];
        if (p.frequency >= 16000.0)
        {
            EXPECT_EQ (p.centreBin, -1) << p.frequency;
            EXPECT_LT (p.highestBin, p.lowestBin) << p.frequency;
        }
        else
        {
            EXPECT_GE (p.centreBin, 0) << p.frequency;
            EXPECT_LE (p.highestBin, 2047) << p.frequency;
        }
    }

    // White noise: the points above 16 kHz (past the one that borrows from its
    // neighbour below in the smoothing) stay at the floor.
    juce::Random random (7);
    std::vector<float> noise ((size_t) spectrum::kFrameSamples);
    for (auto& s : noise)
        s = random.nextFloat() * 2.0f - 1.0f;
    settleOn (noise, 32000.0);
    int firstEmpty = -1;
    for (int i = 0; i < kPoints; ++i)
        if (curve.binTable[(size_t) i].centreBin < 0)
        {
            firstEmpty = i;
            break;
        }
    ASSERT_GT (firstEmpty, 0);
    EXPECT_GT (curve.bins[(size_t) firstEmpty - 1], kFloor);
    for (int i = firstEmpty + 1; i < kPoints; ++i)
        EXPECT_EQ (curve.bins[(size_t) i], kFloor) << curve.binTable[(size_t) i].frequency;

    // At 44.1 kHz every point up to 20 kHz has bins.
    spectrum::prepareTable (curve, 44100.0);
    for (const auto& p : curve.binTable)
        EXPECT_GE (p.centreBin, 0) << p.frequency;
}

TEST_F (LiveSpectrumTest, RisesInFiftyMillisecondsAndFallsAtFortyTwoDecibelsASecond)
{
    const auto tone = sine (1000.0, 48000.0, spectrum::kFrameSamples);
    const int k = pointNear (1000.0);
    spectrum::prepareTable (curve, 48000.0);

    spectrum::analyseFrame (curve, tone.data(), 0.05f);
    const float firstStep = curve.bins[(size_t) k];
    settleOn (tone, 48000.0);
    const float settled = curve.bins[(size_t) k];
    // One time constant covers 1 - 1/e of the way up from the floor.
    EXPECT_NEAR (firstStep, kFloor + (settled - kFloor) * (1.0f - std::exp (-1.0f)), 0.05f);

    // Without frames the display falls by 42 dB a second, dt at most 0.25 s a step.
    EXPECT_TRUE (spectrum::decayDisplay (curve, 0.1f));
    EXPECT_NEAR (curve.bins[(size_t) k], settled - 4.2f, 1e-4f);
    spectrum::decayDisplay (curve, 1.0f);
    EXPECT_NEAR (curve.bins[(size_t) k], settled - 4.2f - 10.5f, 1e-4f);
    // Moves of a quarter dB or less are not a change worth a repaint.
    EXPECT_FALSE (spectrum::decayDisplay (curve, 0.005f));
    for (int i = 0; i < 20; ++i)
        spectrum::decayDisplay (curve, 0.25f);
    for (float v : curve.bins)
        EXPECT_EQ (v, kFloor);
}

TEST_F (LiveSpectrumTest, StepAsksForTheShownPointAndReleasesTheTapWhenNotWanted)
{
    spectrum::step (curve, 0.016f, true);
    EXPECT_EQ (tap.requestedSource.load(), (int) Source::input);
    curve.rebind (false, true);
    spectrum::step (curve, 0.016f, true);
    EXPECT_EQ (tap.requestedSource.load(), (int) Source::output);
    curve.rebind (true, false);
    spectrum::step (curve, 0.016f, true);
    EXPECT_EQ (tap.requestedSource.load(), (int) Source::dry);

    // Until the tap holds a whole frame of the requested point nothing is drawn.
    curve.rebind (false, false);
    spectrum::step (curve, 0.016f, true);
    push (sine (1000.0, 48000.0, 2048), Source::input);
    spectrum::step (curve, 0.016f, true);
    EXPECT_FALSE (curve.hasSpectrum);
    push (sine (1000.0, 48000.0, 2048, 1.0f, 2048), Source::input);
    curve.spectrumDirty = false;
    spectrum::step (curve, 0.016f, true);
    EXPECT_TRUE (curve.hasSpectrum);
    EXPECT_TRUE (curve.spectrumDirty);
    EXPECT_GT (curve.bins[(size_t) pointNear (1000.0)], kFloor + 10.0f);

    // Bypassed or closed: the tap is released and the display reset once.
    spectrum::step (curve, 0.016f, false);
    EXPECT_EQ (tap.requestedSource.load(), (int) Source::none);
    EXPECT_FALSE (curve.hasSpectrum);
    for (float v : curve.bins)
        EXPECT_EQ (v, kFloor);
    curve.spectrumDirty = false;
    spectrum::step (curve, 0.016f, false);
    EXPECT_FALSE (curve.spectrumDirty);

    // Without a tap the step does nothing.
    curve.tap = nullptr;
    tap.requestSource (Source::output);
    spectrum::step (curve, 0.016f, true);
    EXPECT_EQ (tap.requestedSource.load(), (int) Source::output);
}

TEST_F (LiveSpectrumTest, ASwitchedViewDrawsNothingFromTheClearedRing)
{
    const int k = pointNear (1000.0);
    spectrum::step (curve, 0.016f, true);
    for (int i = 0; i < 2; ++i)
        push (sine (1000.0, 48000.0, 4096, 1.0f, i * 4096), Source::input);
    for (int i = 0; i < 40; ++i)
        spectrum::step (curve, 0.05f, true);
    ASSERT_GT (curve.bins[(size_t) k], -10.0f);

    // The output view starts from the floor. The ring still holds the input's
    // samples until the audio thread clears it at its next block for the new
    // point, and then less than a frame of it: nothing is drawn meanwhile.
    curve.rebind (false, true);
    spectrum::step (curve, 0.05f, true);
    EXPECT_EQ (curve.bins[(size_t) k], kFloor) << "not drawn from the old point's samples";
    EXPECT_FALSE (curve.hasSpectrum);
    push (sine (1000.0, 48000.0, 1024), Source::output);
    EXPECT_LT (tap.writePos.load(), 4096u);
    spectrum::step (curve, 0.05f, true);
    EXPECT_EQ (curve.bins[(size_t) k], kFloor) << "nor from a cleared ring";
    for (int i = 0; i < 3; ++i)
        push (sine (1000.0, 48000.0, 1024, 1.0f, 1024 * (i + 1)), Source::output);
    spectrum::step (curve, 0.05f, true);
    EXPECT_GT (curve.bins[(size_t) k], -40.0f) << "a whole frame of the new point is drawn";
    EXPECT_TRUE (curve.hasSpectrum);
}

TEST_F (LiveSpectrumTest, DryViewShowsTheDryPathAtItsLevelInTheMix)
{
    for (const char* id : { "trob", "buzz", "wd_wide", "disp" })
        setPlain (id, 0.0f);
    setPlain ("dry_gain", 0.0f);
    const float match = trob::LoudnessMatch::wetExcessDb (0.0f, 0.0f, 0.0f, 0.0f);

    setPlain ("mix", 100.0f);
    EXPECT_NEAR (spectrum::dryViewOffsetDb (curve), -100.0f + match, 1e-3f);
    setPlain ("mix", 50.0f);
    EXPECT_NEAR (spectrum::dryViewOffsetDb (curve), 20.0f * std::log10 (0.5f) + match, 1e-3f);
    setPlain ("dry_gain", -6.0f);
    EXPECT_NEAR (spectrum::dryViewOffsetDb (curve), 20.0f * std::log10 (0.5f) + match - 6.0f, 1e-2f);

    // With MIX at 100 the dry spectrum sits at the floor, whatever plays.
    setPlain ("mix", 100.0f);
    curve.rebind (true, false);
    spectrum::step (curve, 0.016f, true);
    for (int i = 0; i < 4; ++i)
        push (sine (1000.0, 48000.0, 4096), Source::dry);
    for (int i = 0; i < 40; ++i)
        spectrum::step (curve, 0.05f, true);
    EXPECT_TRUE (curve.hasSpectrum);
    for (float v : curve.bins)
        EXPECT_EQ (v, kFloor);

    // A lower dry level pulls the display down at once; a higher one rises through the smoothing.
    setPlain ("mix", 0.0f);
    for (int i = 0; i < 60; ++i)
        spectrum::step (curve, 0.05f, true);
    const int k = pointNear (1000.0);
    const float full = curve.bins[(size_t) k];
    setPlain ("mix", 90.0f); // -20 dB
    const float before = curve.spectrumOffsetDb;
    spectrum::step (curve, 0.0f, true);
    EXPECT_NEAR (curve.spectrumOffsetDb - before, -20.0f, 1e-3f);
    EXPECT_NEAR (curve.bins[(size_t) k], full - 20.0f, 1e-3f);
}

TEST_F (LiveSpectrumTest, CounterNearItsWrapKeepsDeliveringFrames)
{
    tap.requestSource (Source::input);
    push ({}, Source::input); // the tap takes the source, clearing the ring
    const std::uint64_t nearWrap = std::numeric_limits<std::uint64_t>::max() - 3000;
    tap.writePos.store (nearWrap);
    tap.reservedEnd.store (nearWrap);

    spectrum::prepareTable (curve, 48000.0);
    int frames = 0;
    for (int block = 0; block < 8; ++block)
    {
        push (sine (1000.0, 48000.0, 1024, 1.0f, block * 1024), Source::input);
        spectrum::step (curve, 0.05f, true);
        frames += curve.hasSpectrum ? 1 : 0;
    }
    EXPECT_LT (tap.writePos.load(), nearWrap); // it did wrap
    EXPECT_GE (frames, 4);
    EXPECT_GT (curve.bins[(size_t) pointNear (1000.0)], -10.0f);
}

TEST_F (LiveSpectrumTest, NonFiniteSamplesShowAsSilenceAndDoNotStick)
{
    auto tone = sine (1000.0, 48000.0, spectrum::kFrameSamples);
    settleOn (tone, 48000.0);
    auto broken = tone;
    broken[100] = std::numeric_limits<float>::quiet_NaN();
    broken[200] = std::numeric_limits<float>::infinity();
    spectrum::analyseFrame (curve, broken.data(), 0.05f);
    for (float v : curve.bins)
        EXPECT_TRUE (std::isfinite (v));
    settleOn (tone, 48000.0);
    EXPECT_NEAR (curve.bins[(size_t) pointNear (1000.0)], 0.0f, 4.0f);
}

TEST_F (LiveSpectrumTest, RenderThreadFeedsTheDisplayWithoutTornFrames)
{
    processor.prepareToPlay (48000.0, 512);
    curve.sampleRate = 48000.0;
    spectrum::step (curve, 0.016f, true); // asks for the input point

    std::atomic<bool> running { true };
    std::atomic<int> blocksRendered { 0 };
    std::thread render ([this, &running, &blocksRendered]
    {
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;
        int offset = 0;
        while (running.load())
        {
            const auto tone = sine (1000.0, 48000.0, 512, 0.5f, offset);
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, tone.data(), 512);
            processor.processBlock (block, midi);
            offset += 512;
            blocksRendered.fetch_add (1);
        }
    });

    // Counted in rendered blocks, not in time: a busy machine may run either
    // thread slowly. Each step comes after a new block; 2000 blocks are 21 s
    // of sound, far more than a frame needs.
    int frames = 0, stepped = -1;
    while (frames < 40 && blocksRendered.load() < 2000)
    {
        const int rendered = blocksRendered.load();
        if (rendered == stepped)
        {
            std::this_thread::yield();
            continue;
        }
        stepped = rendered;
        spectrum::step (curve, 0.016f, true);
        frames += curve.hasSpectrum ? 1 : 0;
    }
    running = false;
    render.join();
    processor.releaseResources();

    ASSERT_GT (frames, 0);
    for (float v : curve.bins)
        ASSERT_TRUE (std::isfinite (v));
    const int k = pointNear (1000.0);
    const auto peak = std::max_element (curve.bins.begin(), curve.bins.end()) - curve.bins.begin();
    EXPECT_NEAR ((double) peak, (double) k, 2.0);
}
} // namespace
