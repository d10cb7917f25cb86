// Layout and sizing: the scale from a host resize, sizes at a stored scale,
// the corner grip (window size, and the scale stored once when the drag
// ends), the grip's own size, the knobs' size classes and the ADVANCED toggle.
#include "EditorTestUtil.h"
#include "UiTestUtil.h"

using trob::test::EditorRig;

namespace
{
TEST (EditorLayout, HostSizeOfTheFacesShapeSetsTheScale)
{
    EditorRig rig;
    auto& editor = rig.open();
    const struct
    {
        int width;
        float scale;
        int grip;
    } cases[] = { { 1400, 2.0f, 28 }, { 300, 0.7f, 12 }, { 2000, 2.5f, 35 }, { 700, 1.0f, 14 }, { 490, 0.7f, 12 },
                  { 1750, 2.5f, 35 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        editor.setSize (c.width, juce::roundToInt (683.0f * static_cast<float> (c.width) / 700.0f));
        EXPECT_FLOAT_EQ (editor.uiScale, c.scale);
        EXPECT_EQ (editor.resizeGrip.getWidth(), c.grip);
        EXPECT_EQ (editor.resizeGrip.getBounds(),
                   juce::Rectangle<int> (editor.getWidth() - c.grip, editor.getHeight() - c.grip, c.grip, c.grip));
        EXPECT_TRUE (editor.resizeGrip.getTransform().isIdentity());
        // Every placed child shares the design transform; the face fills
        // the window wherever its scale can reach the window's size.
        if (c.width >= 490 && c.width <= 1750)
        {
            EXPECT_EQ (editor.faceOrigin, juce::Point<int>());
        }
        EXPECT_EQ (editor.settingsCog.getTransform(), juce::AffineTransform::scale (c.scale).translated (editor.faceOrigin.toFloat()));
    }
}

// A host gives the window another shape than the face's: the largest scale
// at which all of the face fits, the face centred, every control inside.
TEST (EditorLayout, HostSizeOfAnotherShapeFitsTheWholeFaceCentred)
{
    EditorRig rig;
    auto& editor = rig.open();
    ASSERT_TRUE (editor.advancedOpen);
    const struct
    {
        int width, height;
        float scale;
        juce::Point<int> origin;
    } cases[] = { { 900, 600, 600.0f / 683.0f, { 142, 0 } },   // too short: the bottom row was cut
                  { 850, 1000, 850.0f / 700.0f, { 0, 85 } },   // too narrow: the right column was gone
                  { 1200, 900, 900.0f / 683.0f, { 139, 0 } },
                  { 1000, 800, 800.0f / 683.0f, { 90, 0 } } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.width << " x " << c.height);
        editor.setSize (c.width, c.height);
        EXPECT_FLOAT_EQ (editor.uiScale, c.scale);
        EXPECT_EQ (editor.faceOrigin, c.origin);
        for (auto* child : editor.getChildren())
            if (child->isVisible())
            {
                EXPECT_TRUE (editor.getLocalBounds().contains (child->getBoundsInParent())) << child->getBoundsInParent().toString();
            }
        // The face's pixels and the design units meet at the origin.
        EXPECT_EQ (editor.designPointAt (c.origin), juce::Point<int>());
        const auto gain = editor.knobFor ("in_gain")->getBoundsInParent();
        EXPECT_NEAR (gain.getX(), 170.0f * c.scale + (float) c.origin.x, 1.0f);
        EXPECT_NEAR (gain.getY(), 299.0f * c.scale + (float) c.origin.y, 1.0f);
    }
}

TEST (EditorLayout, ClosedAtOneAndAHalf)
{
    EditorRig rig;
    rig.prefs->set (trob::prefs::advancedOpen, false);
    rig.prefs->set (trob::prefs::editorScale, 1.5);
    auto& editor = rig.open();
    EXPECT_EQ (editor.getWidth(), 1050);
    EXPECT_EQ (editor.getHeight(), 537);
    EXPECT_FLOAT_EQ (editor.uiScale, 1.5f);
    // The advanced-section controls are hidden while closed.
    EXPECT_FALSE (editor.syncBadge.isVisible());
    EXPECT_FALSE (editor.knobFor ("shift")->isVisible());
    EXPECT_TRUE (editor.knobFor ("buzz")->isVisible());
}

TEST (EditorLayout, GripDragRescalesAndStoresTheScaleWhenTheDragEnds)
{
    EditorRig rig;
    auto& editor = rig.open();
    ASSERT_EQ (editor.getHeight(), 683);
    auto& grip = editor.resizeGrip;
    trob::test::SyntheticMouse mouse (grip);

    // The mouse moves on the screen while the grip moves with the window:
    // each event is given in the grip's coordinates at that moment.
    const juce::Point<int> pressScreen = grip.getScreenPosition() + juce::Point<int> (5, 5);
    auto local = [&grip] (juce::Point<int> screen) { return (screen - grip.getScreenPosition()).toFloat(); };
    mouse.down (local (pressScreen));
    for (int dy = 20; dy <= 100; dy += 20)
    {
        mouse.drag (local (pressScreen + juce::Point<int> (0, dy)));
        EXPECT_DOUBLE_EQ (rig.prefs->get (trob::prefs::editorScale), 1.0) << "nothing stored during the drag";
    }
    EXPECT_EQ (editor.getWidth(), 802);
    EXPECT_EQ (editor.getHeight(), 783);
    EXPECT_NEAR (editor.uiScale, 783.0f / 683.0f, 1.0e-6f);
    mouse.up (local (pressScreen + juce::Point<int> (0, 100)));
    EXPECT_NEAR (rig.prefs->get (trob::prefs::editorScale), 783.0 / 683.0, 1.0e-6);

    // A step below 0.0005 leaves the window alone and still stores the scale.
    const float before = editor.uiScale;
    editor.gripHeightDragged (editor.getHeight() + 0);
    EXPECT_EQ (editor.getHeight(), 783);
    EXPECT_FLOAT_EQ (editor.uiScale, before);
}

TEST (EditorLayout, DesignHeightAndScaledSizes)
{
    EXPECT_EQ (GainAudioProcessorEditor::designHeightFor (0.0f), 358);
    EXPECT_EQ (GainAudioProcessorEditor::designHeightFor (1.0f), 683);
    EXPECT_EQ (GainAudioProcessorEditor::designHeightFor (0.5f), 520);

    EditorRig rig;
    auto& editor = rig.open();
    editor.applyScaledSize (0.7f, 683);
    EXPECT_EQ (editor.getBounds().getWidth(), 490);
    EXPECT_EQ (editor.getHeight(), 478);
    EXPECT_FLOAT_EQ (editor.uiScale, 0.7f) << "the layout pass keeps the scale it was given";
    editor.applySteadyLimits (358);
    EXPECT_EQ (editor.getConstrainer()->getMinimumHeight(), 250);
    EXPECT_EQ (editor.getConstrainer()->getMaximumHeight(), 895);
    EXPECT_DOUBLE_EQ (editor.getConstrainer()->getFixedAspectRatio(), 700.0 / 358.0);
}

TEST (EditorLayout, KnobSizeClassesAndPlacement)
{
    EditorRig rig;
    auto& editor = rig.open();
    const struct
    {
        const char* id;
        float arc, top, height, font;
        juce::Rectangle<int> bounds;
    } cases[] = {
        { "buzz", 51.0f, 105.2595f, 20.0f, 22.0f, { 14, 138, 140, 126 } },
        { "wd_wide", 51.0f, 105.2595f, 20.0f, 22.0f, { 547, 138, 140, 126 } },
        { "shift", 28.5f, 66.48325f, 15.0f, 16.5f, { 258, 558, 85, 82 } },
        { "tight", 28.5f, 66.48325f, 15.0f, 16.5f, { 609, 398, 85, 82 } },
        { "in_gain", 17.0f, 36.0865f, 11.0f, 11.0f, { 170, 299, 42, 48 } },
        { "out_lp", 22.0f, 52.259f, 12.0f, 13.0f, { 380, 234, 64, 65 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto* knob = editor.knobFor (c.id);
        ASSERT_NE (knob, nullptr);
        const auto layout = knob->layout();
        EXPECT_FLOAT_EQ (layout.arcRadius, c.arc);
        EXPECT_FLOAT_EQ (layout.labelTop, c.top);
        EXPECT_FLOAT_EQ (layout.labelHeight, c.height);
        EXPECT_FLOAT_EQ (layout.labelFontSize, c.font);
        EXPECT_EQ (knob->getBounds(), c.bounds);
    }
    // The grip stays on top of every control; only the tooltip window, which
    // keeps itself always on top, may sit above it.
    int top = editor.getNumChildComponents() - 1;
    if (editor.getChildComponent (top) == editor.tooltipWindow.get())
        --top;
    EXPECT_EQ (editor.getChildComponent (top), &editor.resizeGrip);
}

TEST (EditorLayout, AdvancedToggleAnimatesAtAHeldScaleAndAClickReversesIt)
{
    EditorRig rig;
    rig.prefs->set (trob::prefs::editorScale, 1.5); // chosen in an earlier session
    auto& editor = rig.open();
    editor.setSize (1100, 1000); // a host's other shape: scale 1.464 there
    ASSERT_TRUE (editor.advancedOpen);
    ASSERT_LT (editor.uiScale, 1.47f);

    editor.advancedToggle.onClick();
    EXPECT_FALSE (editor.advancedOpen);
    EXPECT_FALSE (editor.advancedToggle.open);
    EXPECT_TRUE (editor.advancedAnimating);
    EXPECT_FLOAT_EQ (editor.advancedAnimScale, 1.5f) << "the chosen scale, not the host's fit";
    EXPECT_FALSE (rig.prefs->get (trob::prefs::advancedOpen));
    auto* limits = editor.getConstrainer();
    EXPECT_EQ (limits->getMinimumHeight(), 250);
    EXPECT_EQ (limits->getMaximumHeight(), 1707);
    EXPECT_DOUBLE_EQ (limits->getFixedAspectRatio(), 0.0);
    EXPECT_TRUE (editor.syncBadge.isVisible()) << "the section's controls stay while it closes";

    // A second click during the animation turns only the target round.
    editor.uiScale = 2.0f;
    editor.toggleAdvanced();
    EXPECT_TRUE (editor.advancedOpen);
    EXPECT_TRUE (editor.advancedAnimating);
    EXPECT_FLOAT_EQ (editor.advancedAnimScale, 1.5f);
    EXPECT_TRUE (rig.prefs->get (trob::prefs::advancedOpen));
}
} // namespace

namespace
{
// The preset strip sits in the top bar; the FUZZ TONE pad belongs to the
// advanced section and shows only with it.
TEST (EditorLayout, PresetStripAndFuzzTonePadPlacement)
{
    for (const bool open : { true, false })
    {
        SCOPED_TRACE (open);
        EditorRig rig;
        rig.prefs->set (trob::prefs::advancedOpen, open);
        auto& editor = rig.open();
        ASSERT_NE (editor.presetBrowser, nullptr);
        ASSERT_NE (editor.fuzzTonePad, nullptr);
        EXPECT_EQ (editor.presetBrowser->getBounds(), juce::Rectangle<int> (222, 4, 256, 21));
        EXPECT_TRUE (editor.presetBrowser->isVisible());
        EXPECT_EQ (editor.fuzzTonePad->getBounds(), juce::Rectangle<int> (6, 364, 158, 150));
        EXPECT_EQ (editor.fuzzTonePad->isVisible(), open);
        EXPECT_EQ (editor.fuzzTonePad->scheme, editor.scheme);
        EXPECT_TRUE (editor.fuzzTonePad->getTooltip().startsWith ("FUZZ TONE - "));
    }
}
} // namespace
