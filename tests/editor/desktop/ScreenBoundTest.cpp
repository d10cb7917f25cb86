// The window within the screen's work area: the largest scale that fits an
// area with a frame, and the editor (built without a window, on a work area
// the test gives it) opening, growing with the advanced section and following
// the corner grip no further than that area.
#include "editor/EditorTestUtil.h"
#include "UiTestUtil.h"

#include "editor/desktop/ScreenBound.h"

namespace
{
using trob::test::EditorRig;

// The work area every editor of the test sees, in place of the displays'.
struct ScopedWorkArea
{
    explicit ScopedWorkArea (juce::Rectangle<int> area)
    {
        trob::setWorkAreaSourceForTesting ([area] { return std::optional<juce::Rectangle<int>> (area); });
    }
    ~ScopedWorkArea() { trob::setWorkAreaSourceForTesting ({}); }
    ScopedWorkArea (const ScopedWorkArea&) = delete;
    ScopedWorkArea& operator= (const ScopedWorkArea&) = delete;
};

bool fits (juce::Rectangle<int> area, juce::BorderSize<int> frame, int h, float s)
{
    return juce::roundToInt (700.0f * s) + frame.getLeftAndRight() <= area.getWidth()
           && juce::roundToInt (static_cast<float> (h) * s) + frame.getTopAndBottom() <= area.getHeight();
}

TEST (ScreenBound, LargestScaleThatFitsTheAreaWithItsFrame)
{
    const juce::BorderSize<int> none, standalone (60, 4, 4, 4);
    const struct
    {
        const char* what;
        juce::Rectangle<int> area;
        juce::BorderSize<int> frame;
        int height;
        float scale;
    } cases[] = {
        { "open on 1920 x 1200", { 0, 0, 1920, 1200 }, none, 683, 1200.0f / 683.0f },
        { "open with the Standalone's frame", { 0, 0, 1920, 1200 }, standalone, 683, 1136.0f / 683.0f },
        { "closed, held by the width", { 0, 0, 1920, 1200 }, standalone, 358, 2.5f },
        { "closed from a corner at 609, 230", { 609, 230, 1311, 970 }, standalone, 358, 1303.0f / 700.0f },
        { "a second display to the right", { 1920, 0, 1280, 1024 }, none, 683, 1024.0f / 683.0f },
        { "a screen smaller than the smallest window", { 0, 0, 640, 480 }, standalone, 683, 0.7f },
        { "a screen larger than the largest window", { 0, 0, 5120, 2880 }, standalone, 683, 2.5f },
        { "no room at all", { 0, 0, 0, 0 }, standalone, 358, 0.7f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const float s = trob::largestScaleWithin (c.area, c.frame, 700, c.height, 0.7f, 2.5f);
        EXPECT_NEAR (s, c.scale, 1.0e-5f);
        if (s > 0.7f)
        {
            EXPECT_TRUE (fits (c.area, c.frame, c.height, s));
        }
        if (s < 2.5f && s > 0.7f)
        {
            EXPECT_FALSE (fits (c.area, c.frame, c.height, s + 0.002f)) << "the largest that fits";
        }
    }
}

// The work area around a window: the desktop's cut to the monitor that holds
// most of the window (the nearest where none holds any, the first where the
// window is not on screen yet), the whole monitor where the desktop tells
// none or none of it on that monitor.
TEST (ScreenBound, TheWorkAreaIsTheDesktopsWithinTheWindowsMonitor)
{
    using Area = juce::Rectangle<int>;
    const std::vector<Area> two { { 0, 0, 1920, 1080 }, { 1920, 0, 1280, 1024 } };
    // A panel along the bottom of the first monitor: the work area a manager
    // tells over both then ends above it on both.
    const Area panelled { 0, 0, 3200, 1032 };
    const struct
    {
        const char* what;
        std::vector<Area> monitors;
        std::optional<Area> desktop;
        Area window;
        std::optional<Area> expected;
    } cases[] = {
        { "one monitor, a panel at the bottom", { two[0] }, Area (0, 0, 1920, 1032), { 100, 100, 700, 683 },
          Area (0, 0, 1920, 1032) },
        { "one monitor, no work area told", { two[0] }, std::nullopt, { 100, 100, 700, 683 }, two[0] },
        { "a panel at the top and at the left", { two[0] }, Area (60, 32, 1860, 1048), { 100, 100, 700, 683 },
          Area (60, 32, 1860, 1048) },
        { "a work area larger than the monitor", { two[0] }, Area (-50, -50, 4000, 4000), { 100, 100, 700, 683 }, two[0] },
        { "a work area beside the monitor", { two[0] }, Area (1920, 0, 100, 100), { 100, 100, 700, 683 }, two[0] },
        { "on the first of two", two, panelled, { 100, 100, 700, 683 }, Area (0, 0, 1920, 1032) },
        { "on the second of two", two, panelled, { 2000, 100, 700, 683 }, Area (1920, 0, 1280, 1024) },
        { "mostly on the second", two, panelled, { 1800, 100, 700, 683 }, Area (1920, 0, 1280, 1024) },
        { "mostly on the first", two, panelled, { 1500, 100, 700, 683 }, Area (0, 0, 1920, 1032) },
        { "off both, nearest the second", two, panelled, { 3300, 100, 700, 683 }, Area (1920, 0, 1280, 1024) },
        { "below both, nearest the first", two, panelled, { 100, 1500, 700, 683 }, Area (0, 0, 1920, 1032) },
        { "not on screen yet: the primary", { two[1], two[0] }, panelled, {}, Area (1920, 0, 1280, 1024) },
        { "an empty monitor passed over", { Area(), two[0] }, std::nullopt, {}, two[0] },
        { "no monitor", {}, panelled, { 100, 100, 700, 683 }, std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto found = trob::workAreaAround (c.window, c.monitors, c.desktop);
        ASSERT_EQ (found.has_value(), c.expected.has_value());
        if (found)
        {
            EXPECT_EQ (found->toString(), c.expected->toString());
        }
    }
}

// The window opens within the work area: at the kept scale where it fits, at
// the largest that fits where not; in a window of its own, with the frame.
TEST (ScreenBound, TheWindowOpensWithinTheWorkArea)
{
    const ScopedWorkArea screen ({ 0, 0, 1920, 1200 });
    const struct
    {
        bool open;
        double kept;
        int width, height;
    } cases[] = { { true, 2.5, 1230, 1200 }, { false, 2.5, 1750, 895 }, { true, 1.5, 1050, 1024 }, { true, 1.8, 1230, 1200 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << (c.open ? "open" : "closed") << " at " << c.kept);
        EditorRig rig;
        rig.prefs->set (trob::prefs::advancedOpen, c.open);
        rig.prefs->set (trob::prefs::editorScale, c.kept);
        auto& editor = rig.open();
        EXPECT_EQ (editor.getWidth(), c.width);
        EXPECT_EQ (editor.getHeight(), c.height);
        EXPECT_DOUBLE_EQ (rig.prefs->get (trob::prefs::editorScale), c.kept) << "the scale kept stays";

        // Put into a window of its own: its title bar and border count too.
        juce::DocumentWindow window ("TROB", juce::Colours::black, 0, false);
        window.setContentNonOwned (&editor, true);
        const auto frame = window.getContentComponentBorder();
        EXPECT_EQ (editor.frameAround(), frame);
        EXPECT_LE (editor.getHeight() + frame.getTopAndBottom(), 1200);
        EXPECT_LE (editor.getWidth() + frame.getLeftAndRight(), 1920);
        if (c.height == 1200)
        {
            EXPECT_EQ (editor.getHeight() + frame.getTopAndBottom(), 1200) << "the largest that fits";
        }
        window.clearContentComponent();
    }
}

// Opening the section grows the window no further than the work area: the
// animation holds the largest scale that fits the open face. Closing it again
// keeps that scale for every frame, however late the ticks come, and takes
// the closed face's, the one chosen, in one step at the end.
TEST (ScreenBound, OpeningTheSectionKeepsTheWindowWithinTheWorkArea)
{
    trob::test::ScopedFakeClock clock;
    const ScopedWorkArea screen ({ 0, 0, 1920, 1200 });
    EditorRig rig;
    rig.prefs->set (trob::prefs::advancedOpen, false);
    rig.prefs->set (trob::prefs::editorScale, 2.5);
    auto& editor = rig.open();
    editor.stopTimer();
    ASSERT_EQ (editor.getHeight(), 895);

    editor.toggleAdvanced();
    EXPECT_NEAR (editor.advancedAnimScale, 1200.0f / 683.0f, 1.0e-5f);
    for (int i = 0; i < 200 && editor.advancedAnimating; ++i)
    {
        clock.advance (16);
        editor.timerCallback();
        EXPECT_LE (editor.getHeight(), 1200);
    }
    ASSERT_FALSE (editor.advancedAnimating);
    EXPECT_EQ (editor.getWidth(), 1230);
    EXPECT_EQ (editor.getHeight(), 1200);

    editor.toggleAdvanced();
    for (int i = 0; i < 200 && editor.advancedAnimating; ++i)
    {
        clock.advance (i == 0 ? 50 : 16);
        editor.timerCallback();
        EXPECT_LE (editor.getHeight(), 1200) << "tick " << i;
        EXPECT_LE (editor.getWidth(), 1920) << "tick " << i;
    }
    EXPECT_FALSE (editor.advancedAnimating);
    EXPECT_EQ (editor.getWidth(), 1750) << "the closed face at the chosen scale";
    EXPECT_EQ (editor.getHeight(), 895);
}

// The corner grip stops where the window, growing from its top-left corner,
// would leave the work area.
TEST (ScreenBound, TheGripStopsAtTheEdgeOfTheWorkArea)
{
    const ScopedWorkArea screen ({ 0, 0, 1600, 1000 });
    EditorRig rig;
    auto& editor = rig.open();
    ASSERT_EQ (editor.getHeight(), 683);
    editor.setTopLeftPosition (200, 100);
    for (int asked = 733; asked <= 983; asked += 50)
    {
        editor.resizeGrip.onHeightChange (asked);
        EXPECT_LE (editor.getBottom(), 1000) << asked;
    }
    EXPECT_EQ (editor.getBottom(), 1000) << "the grip follows up to the edge";
    editor.resizeGrip.onDragEnd();
    EXPECT_NEAR (rig.prefs->get (trob::prefs::editorScale), 900.0 / 683.0, 1.0e-5) << "the largest that fits is kept";

    editor.resizeGrip.onHeightChange (800);
    EXPECT_EQ (editor.getHeight(), 800) << "and follows back";
}
} // namespace
