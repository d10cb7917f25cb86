// The editor's tick on a fake clock: the advanced section's animation under a
// stalled thread and a reversed click, meter ballistics, what a bypass change
// resets, the fade with its blink and bouncing mark, the drive glow, module
// dimming, the automatic frame-rate probe and the face's repaint throttle.
#include "EditorTickTestUtil.h"

#include "controls/AdvancedPanel.h"
#include "TestNames.h"

#include <algorithm>
#include <cmath>

namespace
{
using trob::test::TickedEditor;

class EditorTick : public TickedEditor
{
};

TEST_F (EditorTick, AStalledSecondAdvancesTheAdvancedSectionAQuarterOnly)
{
    ASSERT_TRUE (editor->advancedOpen);
    editor->toggleAdvanced(); // closing
    ASSERT_TRUE (editor->advancedAnimating);

    tick (1000);
    EXPECT_FLOAT_EQ (editor->advancedProgress, 0.75f);
    EXPECT_FLOAT_EQ (editor->advancedOpenAmount, 0.84375f); // smoothstep of 0.75
    EXPECT_TRUE (editor->advancedAnimating);
    EXPECT_EQ (editor->getHeight(), GainAudioProcessorEditor::designHeightFor (0.84375f));

    run (0.2);
    EXPECT_FALSE (editor->advancedAnimating);
    EXPECT_EQ (editor->advancedOpenAmount, 0.0f);
    EXPECT_EQ (editor->getHeight(), 358);
    EXPECT_EQ (editor->getWidth(), 700);
    ASSERT_NE (editor->advancedPanel, nullptr);
    EXPECT_FALSE (editor->advancedPanel->isVisible());
    EXPECT_DOUBLE_EQ (editor->getConstrainer()->getFixedAspectRatio(), 700.0 / 358.0);
}

TEST_F (EditorTick, ASecondClickWithinTheAnimationTurnsItBack)
{
    editor->applyScaledSize (1.5f, 683); // open, as the grip leaves it
    editor->gripDragEnded();
    editor->toggleAdvanced();
    for (int i = 0; i < 6; ++i)
        tick(); // 96 ms: about half way closed
    EXPECT_NEAR (editor->advancedProgress, 0.52f, 1e-4f);

    editor->toggleAdvanced();
    float lowest = editor->advancedProgress;
    for (int i = 0; i < 30 && editor->advancedAnimating; ++i)
    {
        tick();
        lowest = std::min (lowest, editor->advancedProgress);
    }
    EXPECT_GT (lowest, 0.4f) << "it turns round where it stands";
    EXPECT_FALSE (editor->advancedAnimating);
    EXPECT_TRUE (editor->advancedOpen);
    EXPECT_EQ (editor->advancedOpenAmount, 1.0f);
    EXPECT_FLOAT_EQ (editor->uiScale, 1.5f) << "the scale is held through the animation";
    EXPECT_EQ (editor->getHeight(), juce::roundToInt (683 * 1.5f));
    EXPECT_TRUE (editor->advancedPanel->isVisible());
}

TEST_F (EditorTick, MetersRiseAtOnceAndReleaseWithASixtyMillisecondConstant)
{
    struct Case
    {
        float peak, db;
        int lit;
    };
    for (const auto& c : { Case { 0.0f, -60.0f, 0 }, Case { 1.0f, 0.0f, 31 }, Case { 2.0f, 6.0206f, 34 } })
    {
        rig.processor->inputPeak = c.peak;
        rig.processor->outputPeak = c.peak;
        editor->inputMeter.setLevelDb (-60.0f);
        tick();
        EXPECT_NEAR (editor->inputMeter.levelDb, c.db, 1e-3f) << c.peak;
        EXPECT_EQ (editor->inputMeter.litSegments, c.lit) << c.peak;
        EXPECT_EQ (editor->outputMeter.litSegments, c.lit) << c.peak;
    }
    EXPECT_EQ (editor->inputReadout.displayText(), "6.0");

    // From 0 dB the level falls one time constant's share toward silence in 60 ms.
    rig.processor->inputPeak = 1.0f;
    editor->inputMeter.setLevelDb (-60.0f);
    tick();
    ASSERT_EQ (editor->inputMeter.levelDb, 0.0f);
    rig.processor->inputPeak = 0.0f;
    for (int i = 0; i < 4; ++i)
        tick (15);
    EXPECT_NEAR (editor->inputMeter.levelDb, -60.0f * (1.0f - std::exp (-1.0f)), 0.01f);
    run (1.0);
    EXPECT_NEAR (editor->inputMeter.levelDb, -60.0f, 1e-3f);
    EXPECT_EQ (editor->inputMeter.litSegments, 0);
    EXPECT_EQ (editor->inputReadout.displayText(), "-inf");
}

TEST_F (EditorTick, BypassResetsTheMetersAndParticlesAndStartsTheMarkOnTheKnob)
{
    rig.processor->inputPeak = 1.0f;
    rig.processor->outputPeak = 1.0f;
    tick();
    const auto readout = editor->inputReadout.lastText;
    ASSERT_EQ (readout, "0.0");
    editor->particles.charges.push_back ({});
    editor->particles.arcs.push_back ({});
    spyOnRepaints();

    setPlain ("bypass", 1.0f);
    tick (0); // no time passes, so the mark stays where the change put it
    EXPECT_EQ (editor->inputMeter.levelDb, -60.0f);
    EXPECT_EQ (editor->outputMeter.levelDb, -60.0f);
    EXPECT_EQ (editor->inputMeter.litSegments, 0);
    EXPECT_TRUE (editor->particles.charges.empty());
    EXPECT_TRUE (editor->particles.arcs.empty());
    EXPECT_EQ (editor->captionPos, juce::Point<float> (349.5f, 192.0f));
    EXPECT_EQ (editor->captionVelocity, juce::Point<float> (58.9f, -74.1f));
    EXPECT_EQ (editor->captionBounces, 0);
    EXPECT_GE (wholeRepaints, 1);

    // While bypassed the meters and readouts keep what the change left.
    tick();
    EXPECT_EQ (editor->inputMeter.levelDb, -60.0f);
    EXPECT_EQ (editor->inputReadout.lastText, readout);
    EXPECT_NEAR (editor->captionPos.x, 349.5f + 58.9f * 0.016f, 1e-3f);
    EXPECT_NEAR (editor->captionPos.y, 192.0f - 74.1f * 0.016f, 1e-3f);
}

TEST_F (EditorTick, BypassFadesInWithATimeConstantAndBouncesTheMarkOffTheWalls)
{
    setPlain ("bypass", 1.0f);
    tick (0);
    tick (16);
    EXPECT_NEAR (editor->bypassAmount, 1.0f - std::exp (-0.016f / 0.16f), 1e-5f);
    run (3.0);
    EXPECT_EQ (editor->bypassAmount, 1.0f) << "it snaps to the end";
    EXPECT_TRUE (editor->captionBouncing);
    EXPECT_GT (editor->captionBounces, 0);
    EXPECT_GE (editor->captionPos.x, 30.4f);
    EXPECT_LE (editor->captionPos.x, 669.6f);
    EXPECT_GE (editor->captionPos.y, 30.4f);
    EXPECT_LE (editor->captionPos.y, (float) GainAudioProcessorEditor::designHeightFor (1.0f) - 30.4f);

    // The caption is on for 0.68 s of every 1.15 s.
    int on = 0, steps = 0;
    for (; steps < 230; ++steps) // 2.3 s, two periods, in 10 ms ticks
    {
        tick (10);
        on += editor->blinkOn ? 1 : 0;
    }
    EXPECT_NEAR ((double) on / steps, 0.68 / 1.15, 0.02);

    // With the effects off the mark stands still.
    rig.processor->vfxEnabled = false;
    tick();
    const auto still = editor->captionPos;
    run (0.5);
    EXPECT_FALSE (editor->captionBouncing);
    EXPECT_EQ (editor->captionPos, still);

    // Off again: the fade runs out and the caption is reset.
    setPlain ("bypass", 0.0f);
    run (2.0);
    EXPECT_EQ (editor->bypassAmount, 0.0f);
    EXPECT_TRUE (editor->blinkOn);
    EXPECT_EQ (editor->blinkClock, 0.0);
}

TEST_F (EditorTick, DriveGlowFollowsTheDriveAndTheOutputLevel)
{
    rig.setPlain ("trob", 127.0f);
    editor->driveSlider.setValue (127.0, juce::dontSendNotification);
    rig.processor->outputPeak = 1.0f;
    tick();
    EXPECT_FLOAT_EQ (editor->driveGlow, 1.0f);
    EXPECT_FLOAT_EQ (editor->outputEnvelope, 1.0f);
    EXPECT_FLOAT_EQ (editor->driveHeat, 1.0f);
    run (1.0);
    EXPECT_EQ (editor->knobDisplay, 1.0f) << "the smoothed position arrives";

    // -30 dB is half the envelope's range; the fall is smoothed over 150 ms.
    rig.processor->outputPeak = std::pow (10.0f, -30.0f / 20.0f);
    tick (16);
    EXPECT_NEAR (editor->outputEnvelope, 1.0f - 0.5f * (1.0f - std::exp (-0.016f / 0.15f)), 1e-4f);
    run (2.0);
    EXPECT_NEAR (editor->outputEnvelope, 0.5f, 1e-4f);
    EXPECT_NEAR (editor->driveHeat, 0.5f, 1e-4f);

    // Shakes stay within their reach, and are off with the effects.
    float widest = 0.0f;
    rig.processor->outputPeak = 1.0f;
    for (int i = 0; i < 200; ++i)
    {
        tick();
        widest = std::max ({ widest, std::abs (editor->readoutShake.x), std::abs (editor->readoutShake.y) });
        ASSERT_LE (std::abs (editor->titleShake.x), 1.5715f);
    }
    EXPECT_GT (widest, 1.5f);
    EXPECT_LE (widest, 2.4375f);
    rig.processor->vfxEnabled = false;
    tick();
    EXPECT_EQ (editor->readoutShake, juce::Point<float>());
    EXPECT_EQ (editor->titleShake, juce::Point<float>());

    // Bypassed, nothing glows.
    setPlain ("bypass", 1.0f);
    tick();
    EXPECT_EQ (editor->driveHeat, 0.0f);
}

TEST_F (EditorTick, ASwitchedOffModuleDimsItsControls)
{
    ASSERT_TRUE (editor->advancedOpen);
    auto* disp = editor->knobFor ("disp");
    auto* shiftFreq = editor->knobFor ("shift_freq");
    ASSERT_NE (disp, nullptr);
    tick();
    EXPECT_FLOAT_EQ (disp->getAlpha(), 1.0f);

    setPlain ("disp_on", 0.0f);
    setPlain ("shift_on", 0.0f);
    for (int i = 0; i < 40; ++i)
    {
        tick();
        // The panel's switch animations step when it paints.
        trob::test::paintComponent (*editor->advancedPanel);
    }
    EXPECT_NEAR (disp->getAlpha(), 0.42f, 1.0f / 255.0f);
    EXPECT_NEAR (editor->knobFor ("disp_freq")->getAlpha(), 0.42f, 1.0f / 255.0f);
    EXPECT_NEAR (shiftFreq->getAlpha(), 0.42f, 1.0f / 255.0f);
    EXPECT_NEAR (editor->syncBadge.getAlpha(), 0.42f, 1.0f / 255.0f);
    EXPECT_FLOAT_EQ (editor->knobFor ("tight")->getAlpha(), 1.0f);
    EXPECT_FLOAT_EQ (editor->knobFor ("ts_amount")->getAlpha(), 1.0f);
}

struct ProbeCase
{
    int paints;
    double expectedHz;
};

class FrameRateProbe : public TickedEditor, public ::testing::WithParamInterface<ProbeCase>
{
};

TEST_P (FrameRateProbe, MeasuresTheDeliveredPaints)
{
    rig.processor->vfxFrameHz = 0;
    editor->autoFrameHz = 33.0;
    tick(); // starts the first probe
    ASSERT_TRUE (editor->rateProbing);
    EXPECT_EQ (editor->paintCount, 0);

    editor->paintCount = GetParam().paints;
    tick (1000);
    EXPECT_FALSE (editor->rateProbing);
    EXPECT_DOUBLE_EQ (editor->autoFrameHz, GetParam().expectedHz);
    EXPECT_NEAR (editor->probeEnd - editor->lastTickSeconds, 10.0, 1e-9);

    // Ten seconds later the next probe starts.
    tick (10000);
    EXPECT_TRUE (editor->rateProbing);
    EXPECT_EQ (editor->paintCount, 0);
}

INSTANTIATE_TEST_SUITE_P (Paints, FrameRateProbe,
                          ::testing::Values (ProbeCase { 50, 42.5 }, ProbeCase { 56, 60.0 }, ProbeCase { 5, 8.0 },
                                             ProbeCase { 3, 33.0 }),
                          [] (const auto& testInfo) { return trob::test::caseName (std::to_string (testInfo.param.paints), "paints"); });

class FaceRepaint : public TickedEditor
{
protected:
    // Ticks until the face has nothing left to move.
    void settle() { run (3.0); }
};

TEST_F (FaceRepaint, NothingRepaintsWhileNothingMovesWithTheEffectsOff)
{
    rig.processor->vfxEnabled = false;
    rig.processor->vfxFrameHz = 60;
    settle();
    spyOnRepaints();
    run (1.0);
    EXPECT_EQ (repaintCount(), 0);

    // A drive change repaints the knob area at the next tick.
    editor->driveSlider.setValue (100.0, juce::dontSendNotification);
    tick();
    ASSERT_EQ (repaintAreas.size(), 1u);
    EXPECT_EQ (repaintAreas[0], juce::Rectangle<int> (213, 31, 271, 328));
}

TEST_F (FaceRepaint, ALevelChangeBelowTheHeatRepaintsTheMetersOnly)
{
    rig.processor->vfxFrameHz = 60;
    editor->driveSlider.setValue (50.0, juce::dontSendNotification); // 39 %: no heat
    rig.processor->outputPeak = 0.5f;
    settle();
    spyOnRepaints();

    const juce::Rectangle<int> knobArea (213, 31, 271, 328);
    for (int i = 0; i < 60; ++i)
    {
        const float peak = (i % 2 == 0) ? 1.0f : 0.01f;
        rig.processor->inputPeak = peak;
        rig.processor->outputPeak = peak;
        tick();
    }
    EXPECT_EQ (wholeRepaints, 0);
    ASSERT_FALSE (repaintAreas.empty()) << "the meters follow the level";
    for (const auto& area : repaintAreas)
        EXPECT_FALSE (area.intersects (knobArea)) << area.toString() << " reaches into the drive face";

    // Above the cold range the same level changes heat the face, which then moves.
    editor->driveSlider.setValue (127.0, juce::dontSendNotification);
    tick();
    clearRepaints();
    for (int i = 0; i < 10; ++i)
    {
        rig.processor->outputPeak = (i % 2 == 0) ? 1.0f : 0.01f;
        tick();
    }
    EXPECT_TRUE (std::any_of (repaintAreas.begin(), repaintAreas.end(), [&] (auto a) { return a == knobArea; }));
}

TEST_F (FaceRepaint, AnIdleShakingFaceRepaintsAtTheChosenRate)
{
    rig.processor->vfxFrameHz = 5;
    editor->driveSlider.setValue (127.0, juce::dontSendNotification);
    rig.processor->outputPeak = 1.0f;
    settle();

    std::vector<double> frames;
    for (int i = 0; i < 125; ++i) // 2 s
    {
        const double before = editor->lastFrame.timeSeconds;
        tick();
        if (editor->lastFrame.timeSeconds != before)
            frames.push_back (editor->lastFrame.timeSeconds);
    }
    ASSERT_GE (frames.size(), 9u);
    for (size_t i = 1; i < frames.size(); ++i)
        EXPECT_NEAR (frames[i] - frames[i - 1], 0.192, 0.0011) << "every twelfth 16 ms tick (1/5 - 1/120 s)";
}

TEST_F (FaceRepaint, OnceTheOutputFallsSilentTheFaceStopsWithItsParticles)
{
    rig.processor->vfxFrameHz = 60;
    editor->driveSlider.setValue (127.0, juce::dontSendNotification);
    rig.processor->outputPeak = 1.0f;
    settle();
    ASSERT_FALSE (editor->particles.charges.empty());

    // The level's release takes the heat below the particles' least within half a second.
    rig.processor->inputPeak = 0.0f;
    rig.processor->outputPeak = 0.0f;
    run (0.5);
    ASSERT_TRUE (editor->particles.charges.empty());
    ASSERT_TRUE (editor->particles.arcs.empty());
    spyOnRepaints();
    run (1.0);
    const juce::Rectangle<int> knobArea (213, 31, 271, 328);
    EXPECT_EQ (wholeRepaints, 0);
    for (const auto& area : repaintAreas)
        EXPECT_FALSE (area.intersects (knobArea)) << area.toString() << ": the rest of the release shows nowhere";
}

// Over the darkened window only the mark moves: each frame repaints where it
// is and where it was last painted, however many ticks lie between frames,
// and leaves the drive face alone.
TEST_F (FaceRepaint, TheBouncingMarkRepaintsWhereItIsAndWhereItWasPainted)
{
    for (const int hz : { 60, 30, 5 })
    {
        SCOPED_TRACE (hz);
        rig.processor->vfxEnabled = true;
        rig.processor->vfxFrameHz = hz;
        setPlain ("bypass", 1.0f);
        settle();
        ASSERT_EQ (editor->bypassAmount, 1.0f);
        ASSERT_TRUE (editor->captionBouncing);
        spyOnRepaints();

        const juce::Rectangle<int> knobArea (213, 31, 271, 328);
        // Where the last frame before the spy painted it (the window holds only part of it at a wall).
        auto painted = editor->captionRepaintArea.getIntersection (editor->getLocalBounds());
        int frames = 0;
        for (int i = 0; i < 120; ++i)
        {
            clearRepaints();
            tick();
            if (repaintAreas.empty())
                continue;
            ++frames;
            EXPECT_EQ (wholeRepaints, 0);
            juce::RectangleList<int> covered;
            for (const auto& area : repaintAreas)
            {
                covered.add (area);
                EXPECT_NE (area, knobArea) << "the face did not change";
            }
            EXPECT_TRUE (covered.containsRectangle (painted)) << "where the mark was: " << painted.toString();
            painted = editor->pixelsCovering (editor->bypassMarkArea()).getIntersection (editor->getLocalBounds());
            EXPECT_TRUE (covered.containsRectangle (painted)) << "where the mark is: " << painted.toString();
            // The mark's own size, not a window's: at most a tenth of the window each.
            for (const auto& area : repaintAreas)
                EXPECT_LT (area.getWidth() * area.getHeight(), editor->getWidth() * editor->getHeight() / 10);
        }
        EXPECT_GE (frames, hz == 5 ? 8 : 50);
        setPlain ("bypass", 0.0f);
        settle();
    }
}

TEST_F (FaceRepaint, DirtyAreaScalesAndTakesTheWholeWindowWhileTheBypassFades)
{
    editor->setSize (1400, 1366); // scale 2
    rig.processor->vfxEnabled = false;
    settle();
    spyOnRepaints();
    editor->driveSlider.setValue (30.0, juce::dontSendNotification);
    tick();
    ASSERT_FALSE (repaintAreas.empty());
    EXPECT_EQ (repaintAreas.back(), juce::Rectangle<int> (426, 62, 542, 656));

    setPlain ("bypass", 1.0f);
    tick();
    clearRepaints();
    tick();
    ASSERT_FALSE (repaintAreas.empty());
    EXPECT_EQ (repaintAreas.back(), editor->getLocalBounds()) << "the whole window while the fade runs";
}
} // namespace
