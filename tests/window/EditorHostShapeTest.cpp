// The editor in a real window that a host resizes to shapes other than the
// face's: the whole face fits, centred, the rest in the background colour,
// and every control stays inside the window and answers the mouse. The save
// dialog stays on top of a window that changes size under it, and closing one
// window leaves another window's menu open.
#include "window/WindowFixture.h"

#include "UiTestUtil.h"

#include "editor/PresetBrowser.h"
#include "editor/SavePresetDialog.h"
#include "store/TrobPrefs.h"
#include "window/HostWindow.h"

namespace
{
using trob::window::WindowRig;

class WindowHostShape : public trob::window::WindowFixture
{
protected:
    // Every control showing in the editor lies inside its window.
    static void expectEveryControlInside (GainAudioProcessorEditor& e)
    {
        const auto window = e.getLocalBounds();
        for (auto* child : e.getChildren())
            if (child->isVisible())
            {
                EXPECT_TRUE (window.contains (child->getBoundsInParent()))
                    << child->getName() << " " << typeid (*child).name() << " at "
                    << child->getBoundsInParent().toString() << " outside " << window.toString();
            }
    }

    static int faceHeight (const GainAudioProcessorEditor& e)
    {
        return GainAudioProcessorEditor::designHeightFor (e.advancedOpenAmount);
    }
};

SavePresetDialog* openDialogOf (juce::Component& editor)
{
    for (auto* child : editor.getChildren())
        if (auto* dialog = dynamic_cast<SavePresetDialog*> (child); dialog != nullptr && dialog->isShowing())
            return dialog;
    return nullptr;
}

// How many popup menu windows show on the screen.
int menusShowing()
{
    int n = 0;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c != nullptr && c->isShowing())
            if (auto* handler = c->getAccessibilityHandler(); handler != nullptr && handler->getRole() == juce::AccessibilityRole::popupMenu)
                ++n;
    return n;
}

TEST_F (WindowHostShape, EveryShapeShowsTheWholeFaceCentredOnTheBackground)
{
    auto& e = rig.editor();
    const auto& bg = (e.scheme != nullptr ? *e.scheme : *cvn::getScheme (0)).bg;
    // The sizes real hosts gave, open and closed: too short, too narrow, too wide.
    const juce::Point<int> shapes[] = { { 900, 600 }, { 850, 1000 }, { 1200, 900 }, { 1000, 800 } };
    for (const bool open : { true, false })
    {
        if (e.advancedOpen != open)
        {
            rig.click (e.advancedToggle);
            ASSERT_TRUE (WindowRig::waitUntil ([&] { return ! e.advancedAnimating; })) << "the section settles";
        }
        for (const auto size : shapes)
        {
            SCOPED_TRACE (testing::Message() << size.x << " x " << size.y << (open ? " open" : " closed"));
            e.setSize (size.x, size.y); // as a host does, past the editor's own limits
            WindowRig::pump (80);
            ASSERT_EQ (e.getWidth(), size.x);
            ASSERT_EQ (e.getHeight(), size.y);

            const int h = faceHeight (e);
            const float fit = std::min (static_cast<float> (size.x) / 700.0f, static_cast<float> (size.y) / static_cast<float> (h));
            EXPECT_FLOAT_EQ (e.uiScale, juce::jlimit (0.7f, 2.5f, fit)) << "the largest scale that fits both ways";
            const auto face = e.pixelsCovering ({ 0.0f, 0.0f, 700.0f, static_cast<float> (h) });
            EXPECT_TRUE (e.getLocalBounds().contains (face)) << face.toString();
            EXPECT_NEAR (face.getX(), size.x - face.getRight(), 2) << "centred across";
            EXPECT_NEAR (face.getY(), size.y - face.getBottom(), 2) << "centred down";
            expectEveryControlInside (e);

            // What the window shows beside the face is the background colour.
            const auto image = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
            const juce::Point<int> margin = face.getX() > 4 ? juce::Point<int> (face.getX() / 2, size.y / 2)
                                                            : juce::Point<int> (size.x / 2, face.getY() / 2);
            EXPECT_EQ (image.getPixelAt (margin.x, margin.y).withAlpha (1.0f), bg.withAlpha (1.0f)) << margin.toString();
        }
    }

    // The bottom row answers the mouse where it now is.
    const bool before = e.advancedOpen;
    rig.click (e.advancedToggle);
    EXPECT_NE (e.advancedOpen, before) << "the ADVANCED toggle takes the click";
}

// A host that resizes the window on its own (a fit at opening, a clamp, a
// size on its way to the editor's) leaves the scale stored for the next
// window. A resize made while the user holds a mouse button outside the face,
// as on a window manager's frame, is the user's choice: the scale the fit
// gives is kept, so the corner grip is not the only way to choose a size.
TEST_F (WindowHostShape, OnlyAResizeTheUserDragsIsKeptForTheNextWindow)
{
    auto& e = rig.editor();
    const juce::SharedResourcePointer<TrobPrefs> prefs;
    const double chosen = prefs->get (trob::prefs::editorScale);
    const juce::Point<int> shapes[] = { { 1000, 800 }, { 600, 1400 } };
    for (const auto size : shapes)
    {
        SCOPED_TRACE (testing::Message() << "the host alone, " << size.x << " x " << size.y);
        e.setSize (size.x, size.y);
        WindowRig::pump (80);
        EXPECT_DOUBLE_EQ (prefs->get (trob::prefs::editorScale), chosen);
    }

    // The button held on the screen's corner, outside every window.
    const juce::Point<int> frame (1, 1);
    ASSERT_FALSE (e.getScreenBounds().contains (frame));
    rig.input.moveTo (frame);
    ASSERT_TRUE (WindowRig::waitUntil ([] { return juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse() == nullptr; }))
        << "the pointer left the window";
    rig.input.button (1, true);
    for (const auto size : shapes)
    {
        SCOPED_TRACE (testing::Message() << "dragged by the user, " << size.x << " x " << size.y);
        e.setSize (size.x, size.y);
        WindowRig::pump (80);
        const float fit = std::min (static_cast<float> (size.x) / 700.0f,
                                    static_cast<float> (size.y) / static_cast<float> (faceHeight (e)));
        EXPECT_NEAR (prefs->get (trob::prefs::editorScale), juce::jlimit (0.7f, 2.5f, fit), 1e-3);
    }
    rig.input.button (1, false);
}

// Right after a click on the arrow, while the section's animation runs, the
// user takes the window's frame (the button held outside every window, as on
// a window manager's frame) and the host hands the editor the window's new
// size. The rest of the animation plays inside that size: the editor keeps
// it (a frame of the animation giving the editor the face's size asks the
// host for it, and jalv.qt5 gave its container that size inside the window
// the user held), shows the closed face at the largest scale that fits it,
// and keeps that scale for the next window.
TEST_F (WindowHostShape, ASizeTheUserDragsWhileTheSectionClosesIsKept)
{
    auto& e = rig.editor();
    if (! e.advancedOpen)
    {
        rig.click (e.advancedToggle);
        ASSERT_TRUE (WindowRig::waitUntil ([&] { return ! e.advancedAnimating; })) << "the section settles open";
    }
    const juce::Point<int> frame (1, 1);
    ASSERT_FALSE (e.getScreenBounds().contains (frame));

    // The animation runs on the editor's clock, stepped here by hand, so that
    // the press and the size land while it runs however slowly the machine
    // carries out the ticks.
    trob::test::ScopedFakeClock clock;
    const auto tickedAtClock = [&] { return e.lastTickSeconds == static_cast<double> (clock.ms()) * 0.001; };
    ASSERT_TRUE (WindowRig::waitUntil (tickedAtClock)) << "the editor's tick reads the clock";
    rig.click (e.advancedToggle);
    ASSERT_TRUE (WindowRig::waitUntil ([&] { return e.advancedAnimating; })) << "the section closes";
    clock.advance (40);
    ASSERT_TRUE (WindowRig::waitUntil (tickedAtClock));
    ASSERT_TRUE (e.advancedAnimating) << "one step into the animation";
    rig.input.moveTo (frame);
    rig.input.button (1, true);
    const juce::Point<int> dragged (900, 700);
    e.setSize (dragged.x, dragged.y); // as the host does, from the window the user resizes
    for (int step = 0; step < 20 && e.advancedAnimating; ++step)
    {
        clock.advance (40);
        ASSERT_TRUE (WindowRig::waitUntil (tickedAtClock)) << "a tick at step " << step;
    }
    const bool settled = ! e.advancedAnimating;
    WindowRig::pump (80);
    rig.input.button (1, false);
    ASSERT_TRUE (settled) << "the section closed";
    ASSERT_FALSE (e.advancedOpen);

    EXPECT_EQ (e.getWidth(), dragged.x) << "the editor kept the size the user gave the window";
    EXPECT_EQ (e.getHeight(), dragged.y) << "the editor kept the size the user gave the window";
    const float fit = std::min (static_cast<float> (dragged.x) / 700.0f, static_cast<float> (dragged.y) / 358.0f);
    EXPECT_FLOAT_EQ (e.uiScale, fit) << "the closed face at the largest scale that fits";
    const juce::SharedResourcePointer<TrobPrefs> prefs;
    EXPECT_NEAR (prefs->get (trob::prefs::editorScale), fit, 1e-3) << "the scale kept for the next window";
}

TEST_F (WindowHostShape, SaveDialogStaysOnTopOfAResizedWindowWithTheKeys)
{
    auto& e = rig.editor();
    ASSERT_NE (e.presetBrowser, nullptr);
    rig.click (e.presetBrowser->saveButton);
    SavePresetDialog* dialog = nullptr;
    ASSERT_TRUE (WindowRig::waitUntil ([&] { return (dialog = openDialogOf (e)) != nullptr; }));
    ASSERT_TRUE (WindowRig::waitUntil ([&] { return dialog->nameEditor.hasKeyboardFocus (true); }));

    // A host resize, then a scale change: each runs a layout pass.
    for (const auto size : { juce::Point<int> (1000, 800), juce::Point<int> (1050, 1025) })
    {
        SCOPED_TRACE (size.toString());
        e.setSize (size.x, size.y);
        WindowRig::pump (80);
        ASSERT_EQ (openDialogOf (e), dialog);
        EXPECT_EQ (dialog->getBounds(), e.getLocalBounds()) << "the dimming covers the window at its size";
        EXPECT_EQ (e.getChildren().getLast(), dialog) << "nothing is brought above the dialog";
        EXPECT_TRUE (dialog->nameEditor.hasKeyboardFocus (true)) << "the name field keeps the keys";
    }

    // A click where the ADVANCED toggle lies reaches the dialog's dimming, not the toggle.
    const bool open = e.advancedOpen;
    rig.click (e.advancedToggle);
    EXPECT_EQ (openDialogOf (e), dialog) << "the dialog stays open";
    EXPECT_EQ (e.advancedOpen, open);
    rig.typeText ("Still Here");
    // The keys reach the field on later turns of the loop, late on a busy machine.
    WindowRig::waitUntil ([&] { return dialog->nameEditor.getText() == "Still Here"; });
    EXPECT_EQ (dialog->nameEditor.getText(), "Still Here");

    rig.pressKey ("Escape");
    EXPECT_TRUE (WindowRig::waitUntil ([&] { return openDialogOf (e) == nullptr; }));
}

TEST_F (WindowHostShape, ClosingAnotherWindowLeavesThisWindowsMenuOpen)
{
    auto& e = rig.editor();
    rig.click (e.settingsCog);
    ASSERT_TRUE (WindowRig::waitUntil ([] { return menusShowing() == 1; }));
    ASSERT_TRUE (e.settingsCog.menuOpen);

    {
        // A second instance beside the first, its own settings menu open too.
        auto processor = std::make_unique<GainAudioProcessor>();
        auto other = std::make_unique<GainAudioProcessorEditor> (*processor);
        auto window = std::make_unique<trob::window::HostWindow> (*other, juce::Point<int> (900, 40));
        ASSERT_TRUE (WindowRig::waitUntil ([&] { return other->isShowing(); }));
        other->openSettingsMenu();
        ASSERT_TRUE (WindowRig::waitUntil ([] { return menusShowing() == 2; }));

        // The host closes the second window: its editor goes first.
        other.reset();
        window.reset();
    }

    EXPECT_TRUE (WindowRig::waitUntil ([] { return menusShowing() == 1; })) << "the second window's menu is gone";
    // A menu closes itself from its timer once no window of the process has
    // the focus: give that check its turns after the server's focus moved.
    ASSERT_TRUE (WindowRig::waitForTimerTicks (5));
    EXPECT_EQ (menusShowing(), 1) << "this window's menu stays open";
    EXPECT_TRUE (e.settingsCog.menuOpen);
    EXPECT_NE (WindowRig::findMenuItem ("Themes"), nullptr);
}
} // namespace
