// The window repaints only the parts of the editor that change: after any
// run of such partial repaints the screen must show what one repaint of the
// whole window shows for the same state. A part left out (a trail of the
// bouncing mark, a streak or a glow cut at a region's edge, a meter segment
// left lit) shows as a difference.
#include "window/WindowRig.h"

#include "TestNames.h"
#include "UiTestUtil.h"

#include <gtest/gtest.h>

namespace
{
using trob::window::WindowRig;

struct Scene
{
    const char* name;
    double scale;
    bool bypassed;
    int frameHz;
};

class WindowRepaint : public ::testing::TestWithParam<Scene>
{
protected:
    juce::Image grabEditor (GainAudioProcessorEditor& e)
    {
        const auto area = juce::Desktop::getInstance().getDisplays().logicalToPhysical (e.getScreenBounds());
        return rig.input.grab (area);
    }

    static bool same (const juce::Image& a, const juce::Image& b)
    {
        return a.isValid() && b.isValid() && a.getBounds() == b.getBounds() && countDiffering (a, b, 0) == 0;
    }

    // Pixels that differ by more than tolerance in any channel.
    static int countDiffering (const juce::Image& a, const juce::Image& b, int tolerance)
    {
        int n = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                n += trob::test::closeTo (a.getPixelAt (x, y), b.getPixelAt (x, y), tolerance) ? 0 : 1;
        return n;
    }

    // The screen once every paint asked for has been done and has reached it:
    // the same picture three turns running.
    juce::Image settledPicture (GainAudioProcessorEditor& e)
    {
        juce::Image previous, now;
        int steadyTurns = 0;
        const bool settled = WindowRig::waitUntil (
            [&]
            {
                if (auto* peer = e.getPeer())
                    peer->performAnyPendingRepaintsNow();
                now = grabEditor (e);
                steadyTurns = same (now, previous) ? steadyTurns + 1 : 0;
                previous = now;
                return steadyTurns >= 3;
            });
        EXPECT_TRUE (settled) << "the window kept changing after its tick stopped";
        return now;
    }

    WindowRig rig;
};

TEST_P (WindowRepaint, PartialRepaintsLeaveWhatAWholeRepaintShows)
{
    const auto& scene = GetParam();
    ASSERT_TRUE (rig.input.isOpen()) << "needs an X display with XTEST (run under scripts/x-server.sh)";
    rig.rig.prefs->set (trob::prefs::advancedOpen, true);
    rig.rig.prefs->set (trob::prefs::editorScale, scene.scale);
    auto& p = rig.processor();
    p.vfxEnabled = true;
    p.vfxFrameHz = scene.frameHz;
    auto& e = rig.open();
    // The pointer away from every control, so nothing shows a hover.
    rig.input.moveTo ({ 1900, 1260 });
    e.driveSlider.setValue (127.0, juce::sendNotificationSync);
    if (scene.bypassed)
        p.apvts.getParameter ("bypass")->setValueNotifyingHost (1.0f);

    // Frames of partial repaints: meters, analyser, particles and shakes, or
    // the caption's blink and the mark's bounce over the darkened window.
    if (scene.bypassed)
    {
        ASSERT_TRUE (WindowRig::waitUntil ([&] { return e.bypassAmount == 1.0f; }, 15000))
            << "the fade has settled: only parts repaint";
        ASSERT_TRUE (e.captionBouncing);
    }
    const int paintsBefore = e.paintCount, frames = scene.frameHz >= 30 ? 40 : 8;
    ASSERT_TRUE (WindowRig::waitUntil ([&] { return e.paintCount > paintsBefore + frames; }, 15000));
    if (scene.bypassed)
    {
        ASSERT_EQ (e.bypassAmount, 1.0f);
    }
    else
    {
        ASSERT_GT (e.particles.charges.size(), 0u) << "the particles move";
    }

    // The state stops at a tick that repainted: ticks between frames move
    // what the next frame shows. The screen shows the last partial repaints.
    e.stopTimer();
    ASSERT_TRUE (WindowRig::waitUntil (
        [&]
        {
            const double lastFrame = e.lastFrame.timeSeconds;
            e.timerCallback();
            return e.lastFrame.timeSeconds != lastFrame;
        }));
    const auto partial = settledPicture (e);

    const int paintsBeforeWhole = e.paintCount;
    e.repaint();
    ASSERT_TRUE (WindowRig::waitUntil ([&] { return e.paintCount > paintsBeforeWhole; }));
    const auto whole = settledPicture (e);

    ASSERT_EQ (partial.getBounds(), whole.getBounds());
    // A part left out shows at the whole contrast of what moved away (a
    // trail of the mark, a streak's glow cut off): no pixel may differ by a
    // quarter of the range. The edges of shapes drawn through a partial clip
    // differ by up to an eighth in JUCE's software renderer, before and after
    // the window learnt to repaint parts.
    EXPECT_EQ (countDiffering (partial, whole, 64), 0);
    rig.close();
}

INSTANTIATE_TEST_SUITE_P (Scenes, WindowRepaint,
                          ::testing::Values (Scene { "Playing", 1.0, false, 60 }, Scene { "PlayingAtScale1_5", 1.5, false, 60 },
                                             Scene { "Bypassed", 1.0, true, 60 }, Scene { "BypassedAt5Hz", 1.0, true, 5 },
                                             Scene { "BypassedAtScale1_5", 1.5, true, 60 }),
                          [] (const auto& tested) { return trob::test::caseName (tested.param.name); });
} // namespace
