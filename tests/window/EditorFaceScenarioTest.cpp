// The drive face and the advanced section in a real window: the face's drag,
// its double-click return to the preset's value and its typed value; the
// ADVANCED toggle's animation closing and opening the window, remembered.
#include "window/WindowFixture.h"

#include "UiTestUtil.h"

#include <vector>

namespace
{
using trob::window::WindowRig;

using WindowFaceScenario = trob::window::WindowFixture;

TEST_F (WindowFaceScenario, DriveFaceDragsReturnsToThePresetAndTakesATypedValue)
{
    auto& e = rig.editor();
    auto& store = *rig.processor().presetManager;
    const int index = rig.rig.addPreset ("Window Drive", { { "trob", 30.0f } });
    ASSERT_GE (index, 0);
    store.loadPreset (index);
    ASSERT_TRUE (WindowRig::waitUntil ([&] { return std::abs (rig.plain ("trob") - 30.0f) < 0.01f; }, 2000));
    ASSERT_FALSE (e.faceBounds.isEmpty()) << "the face has been painted and knows its area";

    // The face in the editor's pixels.
    const auto centre = e.faceBounds.toFloat().getCentre() * e.uiScale;
    rig.drag (e, centre, { 0.0f, -80.0f });
    EXPECT_TRUE (WindowRig::waitUntil ([&] { return rig.plain ("trob") > 70.0f; }, 2000))
        << "80 pixels up add about 51 of 127, got " << rig.plain ("trob");
    EXPECT_NEAR (rig.plain ("trob"), 30.0f + 80.0f * 127.0f / 200.0f, 2.0f);

    rig.doubleClick (e, centre);
    EXPECT_TRUE (WindowRig::waitUntil ([&] { return std::abs (rig.plain ("trob") - 30.0f) < 0.01f; }, 2000))
        << "the double-click returns to the preset's drive, got " << rig.plain ("trob");

    rig.click (e, centre, 3);
    ASSERT_TRUE (WindowRig::waitUntil ([&] { return e.driveValueEditor != nullptr && e.driveValueEditor->hasKeyboardFocus (true); }))
        << "the right-click opens the drive's field";
    rig.typeText ("50");
    rig.pressKey ("Return");
    EXPECT_TRUE (WindowRig::waitUntil ([&] { return e.driveValueEditor == nullptr; }));
    EXPECT_TRUE (WindowRig::waitUntil ([&] { return std::abs (rig.plain ("trob") - 63.5f) < 0.6f; }, 2000))
        << "50 % of the drive, got " << rig.plain ("trob");
}

TEST_F (WindowFaceScenario, AdvancedToggleAnimatesTheWindowClosedAndOpenAgain)
{
    auto& e = rig.editor();
    ASSERT_TRUE (e.advancedOpen) << "open by default";
    const int openHeight = GainAudioProcessorEditor::closedHeight + GainAudioProcessorEditor::advancedHeight;
    ASSERT_EQ (e.getHeight(), openHeight);

    // The animation runs on the editor's clock, stepped here by hand: the
    // timer's ticks only carry each step out, however late they come.
    trob::test::ScopedFakeClock clock;
    const auto tickedAtClock = [&] { return e.lastTickSeconds == static_cast<double> (clock.ms()) * 0.001; };
    ASSERT_TRUE (WindowRig::waitUntil (tickedAtClock)) << "the editor's tick reads the clock";

    for (const bool opening : { false, true })
    {
        SCOPED_TRACE (opening ? "opening" : "closing");
        const int target = opening ? openHeight : GainAudioProcessorEditor::closedHeight;
        rig.click (e.advancedToggle);
        ASSERT_TRUE (WindowRig::waitUntil ([&] { return e.advancedAnimating; })) << "the click starts the animation";
        EXPECT_EQ (e.getHeight(), opening ? GainAudioProcessorEditor::closedHeight : openHeight)
            << "the window has not moved while the clock stood";

        // 40 ms a step: the 0.2 s animation shows four heights between (and
        // may take a fifth step at the end when its float steps sum short).
        std::vector<int> between;
        for (int step = 0; step < 20 && e.advancedAnimating; ++step)
        {
            const int before = e.getHeight();
            clock.advance (40);
            ASSERT_TRUE (WindowRig::waitUntil (tickedAtClock)) << "a tick at step " << step;
            const int h = e.getHeight();
            EXPECT_TRUE (h == target || (opening ? h > before : h < before))
                << "step " << step << " from " << before << " to " << h;
            if (h > GainAudioProcessorEditor::closedHeight && h < openHeight)
                between.push_back (h);
        }
        EXPECT_FALSE (e.advancedAnimating) << "the animation ends";
        EXPECT_EQ (e.getHeight(), target) << "at the section's height";
        EXPECT_EQ (between.size(), 4u) << "the window moved through the heights between";
        EXPECT_EQ (e.getWidth(), GainAudioProcessorEditor::designWidth) << "the width stays";
        EXPECT_EQ (rig.topLevel().getHeight() - rig.topLevel().getContentComponentBorder().getTopAndBottom(), target)
            << "the window follows";
        EXPECT_EQ (e.advancedPanel->isVisible(), opening);
        EXPECT_EQ (rig.rig.prefs->get (trob::prefs::advancedOpen), opening) << "remembered";
    }
}
} // namespace
