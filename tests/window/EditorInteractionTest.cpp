// The editor in a real window, operated as a user would: drags, double-clicks,
// typed values, the settings menu, the advanced section, the resize grip and
// tooltips, each step checked against the parameters and files it changes,
// while another thread renders noise through the processor.
#include "window/WindowFixture.h"

#include "SchemeLookup.h"
#include "controls/AdvancedPanel.h"
#include "controls/EqCurve.h"

namespace
{
using trob::window::WindowRig;

// Each scenario drives the window through the rig's mouse and keys, then polls for the result with
// waitUntil, because the effect of an input may arrive on a later turn of the message loop. The
// parameter values are read back in plain units through rig.plain.
class WindowScenario : public trob::window::WindowFixture
{
protected:
    // Runs after every scenario, so a test whose own checks pass still fails if no audio block was
    // rendered beside it. The base teardown goes first, and the rig's block count is read after
    // it.
    void TearDown() override
    {
        WindowFixture::TearDown();
        EXPECT_GT (rig.blocksRendered(), 0);
    }

    // getDefaultValue gives the normalised 0 to 1 value, and convertFrom0to1 maps it to the
    // parameter's own range, so the result compares directly with rig.plain. The id must name an
    // existing parameter, as the pointer is not checked.
    float defaultOf (const char* id)
    {
        auto* p = rig.processor().apvts.getParameter (id);
        return p->convertFrom0to1 (p->getDefaultValue());
    }
};

TEST_F (WindowScenario, DragsTwoKnobsAndDoubleClickResetsThem)
{
    auto& e = rig.editor();
    struct Case
    {
        int slot;
        const char* id;
        float dy;
    };
    // Screen y grows downwards, so -60 is an upward drag and 40 a downward one.
    for (const auto& c : { Case { 0, "buzz", -60.0f }, Case { 1, "wd_wide", 40.0f } })
    {
        SCOPED_TRACE (c.id);
        auto& knob = *e.knobs[c.slot];
        const float before = rig.plain (c.id);
        // The knob has to start at its default: only then does returning to this value after the
        // double-click prove a reset.
        ASSERT_FLOAT_EQ (before, defaultOf (c.id));

        rig.drag (knob, knob.getLocalBounds().toFloat().getCentre(), { 0.0f, c.dy });
        const float dragged = rig.plain (c.id);
        if (c.dy < 0.0f)
            EXPECT_GT (dragged, before + 5.0f) << "an upward drag raises the value";
        else
            EXPECT_LT (dragged, before - 5.0f) << "a downward drag lowers the value";
        EXPECT_FALSE (knob.isGestureOpen()) << "the release closes the gesture";

        rig.doubleClick (knob);
        // The value glides back over several turns, so it is polled until it equals the starting
        // value exactly.
        EXPECT_TRUE (WindowRig::waitUntil ([&] { return rig.plain (c.id) == before; }, 2000))
            << "the double-click glides back to the default, got " << rig.plain (c.id);
    }
}

// X11 reports each notch of a wheel as a press and release of button 4
// (up) or 5 (down): each notch over an EQ cut moves its slope one step.
TEST_F (WindowScenario, EachWheelNotchOverAnEqCutStepsItsSlopeOnce)
{
    auto& e = rig.editor();
    ASSERT_NE (e.advancedPanel, nullptr);
    auto& curve = e.advancedPanel->eqCurve;
    ASSERT_TRUE (curve.isShowing()) << "the advanced section is open by default";
    // The curve edits one stage at a time and the stage's prefix forms the parameter ids: with the
    // dry stage showing, the slope is "dry_lp_slope".
    const juce::String stage = curve.isShowingDry() ? "dry" : curve.isShowingOutput() ? "out" : "in";
    const auto id = stage + "_lp_slope";
    // The parameters are set directly, then the curve is refreshed from them so that nodePos below
    // gives the node's current place. Starting at slope12 leaves room for two steps up.
    rig.rig.setPlain ((stage + "_lp").toRawUTF8(), 2000.0f);
    rig.rig.setPlain (id.toRawUTF8(), (float) trob::eqmodel::slope12);
    curve.refreshFromParams();

    // The notches are sent only once the curve reports the node as hovered.
    rig.moveTo (curve, curve.nodePos (EqCurve::lowPassNode, curve.plotArea()));
    ASSERT_TRUE (WindowRig::waitUntil ([&] { return curve.getHoverNode() == EqCurve::lowPassNode; }));
    struct Notch { int button; int slope; };
    // From slope12 the two upward notches give slope24 and slope48, and the downward one returns
    // to slope24, so both directions are covered.
    for (const auto& notch : { Notch { 4, trob::eqmodel::slope24 }, Notch { 4, trob::eqmodel::slope48 },
                               Notch { 5, trob::eqmodel::slope24 } })
    {
        rig.input.button (notch.button, true);
        rig.input.button (notch.button, false);
        EXPECT_TRUE (WindowRig::waitUntil ([&] { return (int) rig.plain (id.toRawUTF8()) == notch.slope; }))
            << "button " << notch.button << " gives " << rig.plain (id.toRawUTF8()) << ", not " << notch.slope;
    }
}

TEST_F (WindowScenario, RightClickTypesAValueAndReturnCommitsIt)
{
    auto& knob = *rig.editor().knobs[0];
    rig.click (knob, 3);
    // Typed keys go to whatever holds the focus, so the field must have it before the text is
    // sent.
    ASSERT_TRUE (WindowRig::waitUntil ([&] { return knob.valueEditor != nullptr && knob.valueEditor->hasKeyboardFocus (true); }))
        << "the right-click opens a focused field";

    rig.typeText ("40");
    rig.pressKey ("Return");
    EXPECT_TRUE (WindowRig::waitUntil ([&] { return knob.valueEditor == nullptr; })) << "Return closes the field";
    // 0.40 * 127 is 50.8, and the tolerance accepts 50.2 to 51.4, so a value rounded to 51 passes.
    EXPECT_NEAR (rig.plain ("buzz"), 0.40f * 127.0f, 0.6f) << "40 % of the knob's range";
}

TEST_F (WindowScenario, SettingsMenuPicksAThemeAndAnOversamplingOrder)
{
    auto& e = rig.editor();
    // Looked up by name, so the test does not depend on the order of the schemes.
    const int voidIndex = trob::test::schemeIndexNamed ("VOID");
    ASSERT_GE (voidIndex, 0);

    rig.click (e.settingsCog);
    ASSERT_TRUE (WindowRig::waitUntil ([] { return WindowRig::menuShowing(); })) << "the cog opens the menu";
    ASSERT_TRUE (rig.clickMenuItem ("Themes"));
    ASSERT_TRUE (rig.clickMenuItem ("VOID"));
    EXPECT_TRUE (WindowRig::waitUntil ([&] { return rig.processor().activeSchemeIndex.load() == voidIndex; }));
    EXPECT_TRUE (WindowRig::waitUntil ([] { return ! WindowRig::menuShowing(); })) << "a pick closes the menu";
    EXPECT_EQ (rig.rig.prefs->get (trob::prefs::themeName), "VOID") << "the theme is remembered";
    EXPECT_FALSE (e.settingsCog.menuOpen);

    const int blocks = rig.blocksRendered();
    rig.click (e.settingsCog);
    ASSERT_TRUE (rig.clickMenuItem ("Oversampling"));
    ASSERT_TRUE (rig.clickMenuItem ("4x"));
    // The order is an exponent of two: 4x is order 2.
    EXPECT_TRUE (WindowRig::waitUntil ([&] { return rig.processor().osOrder == 2; }));
    EXPECT_TRUE (WindowRig::waitUntil ([&] { return rig.blocksRendered() > blocks + 10; }))
        << "rendering carries on at the new order";
}

TEST_F (WindowScenario, ResizeGripDragScalesTheWindowAndStoresTheScale)
{
    auto& e = rig.editor();
    const int w0 = e.getWidth();
    const int h0 = e.getHeight();
    // Starting at the design width means starting at scale 1, which the pixel threshold below
    // relies on.
    ASSERT_EQ (w0, GainAudioProcessorEditor::designWidth);

    auto& grip = e.resizeGrip;
    // The drag is purely vertical, yet the width must follow: a quarter more of a 700 pixel width
    // is 175, well past the 100 pixels waited for.
    rig.drag (grip, grip.getLocalBounds().toFloat().getCentre(), { 0.0f, 0.25f * static_cast<float> (h0) }, 12);
    EXPECT_TRUE (WindowRig::waitUntil ([&] { return e.getWidth() > w0 + 100; }))
        << "a quarter of the height down makes the window about a quarter larger, got " << e.getWidth();
    EXPECT_NEAR (static_cast<double> (e.getWidth()) / e.getHeight(), static_cast<double> (w0) / h0, 0.01)
        << "the face keeps its proportions";
    // The top-level window's width includes its border, which is taken off before comparing it
    // with the editor's.
    EXPECT_EQ (rig.topLevel().getWidth() - rig.topLevel().getContentComponentBorder().getLeftAndRight(), e.getWidth())
        << "the window follows its content";
    EXPECT_NEAR (rig.rig.prefs->get (trob::prefs::editorScale), e.uiScale, 1.0e-6) << "stored when the drag ends";
    // The scale is the width over the design width: 875 over 700 gives 1.25.
    EXPECT_NEAR (e.uiScale, static_cast<float> (e.getWidth()) / GainAudioProcessorEditor::designWidth, 0.01f);
}

TEST_F (WindowScenario, HoverShowsTheKnobsTooltip)
{
    auto& e = rig.editor();
    ASSERT_NE (e.tooltipWindow, nullptr) << "tooltips are on by default";
    auto& knob = *e.knobs[1];
    // Two different points, so the pointer moves within the knob wherever it stood before.
    rig.moveTo (knob, knob.getLocalBounds().toFloat().getCentre() + juce::Point<float> (3.0f, 0.0f));
    rig.moveTo (knob);
    EXPECT_TRUE (WindowRig::waitUntil ([&] { return e.tooltipWindow->isVisible(); }, 3000)) << "the tip appears";
    auto* under = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
    ASSERT_NE (under, nullptr);
    // The component under the pointer may be the knob itself or a child of it.
    EXPECT_TRUE (under == &knob || knob.isParentOf (under));
    EXPECT_TRUE (knob.getTooltip().contains ("stereo width")) << knob.getTooltip();

    // Moving off to an empty part of the face hides it again.
    rig.moveTo (e, { 350.0f, 20.0f });
    EXPECT_TRUE (WindowRig::waitUntil ([&] { return ! e.tooltipWindow->isVisible(); }, 3000));
}
} // namespace
