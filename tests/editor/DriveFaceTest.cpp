// The drive face: pixel drags at any scale, hover and press states, the
// double-click return to the preset's value, and the type-in field with its
// texts, its bounded length, its strict reading of numbers, its commits and its deferred close, which must
// survive every trigger firing at once and the window closing under it.
#include "EditorTickTestUtil.h"

#include <cmath>
#include <functional>

namespace
{
using trob::test::SyntheticMouse;

class DriveFace : public trob::test::TickedEditor
{
protected:
    const juce::Rectangle<int> valueText { 318, 246, 64, 46 };

    void SetUp() override
    {
        TickedEditor::SetUp();
        // What the face painting writes at every paint.
        editor->faceBounds = { 291, 134, 116, 116 };
        editor->valueTextBounds = valueText;
    }

    // A pixel position for a design point at the current scale.
    juce::Point<float> px (float x, float y) const { return { x * editor->uiScale, y * editor->uiScale }; }

    void setDrive (double v)
    {
        editor->driveSlider.setValue (v, juce::sendNotificationSync);
        pumpMessages();
    }
    double drive() const { return editor->driveSlider.getValue(); }

    // "trob" moves in whole steps: where a computed drive value lands.
    double onGrid (double v) const
    {
        return rig.processor->apvts.getParameter ("trob")->getNormalisableRange().snapToLegalValue ((float) v);
    }

    juce::TextEditor* field() const { return editor->driveValueEditor.get(); }

    void openField()
    {
        SyntheticMouse mouse (*editor);
        mouse.down (px (350.0f, 260.0f), SyntheticMouse::right());
        mouse.up (px (350.0f, 260.0f));
    }

    void type (const juce::String& text)
    {
        for (auto c : text)
            field()->keyPressed (juce::KeyPress (0, {}, c));
    }

    void press (int keyCode) { field()->keyPressed (juce::KeyPress (keyCode)); }
};

TEST_F (DriveFace, DragMovesByPixelsWhateverTheScale)
{
    editor->setSize (1400, 1366); // scale 2
    ASSERT_FLOAT_EQ (editor->uiScale, 2.0f);
    struct Case
    {
        double from;
        float up;
        double expected;
    };
    for (const auto& c : { Case { 20.0, 100.0f, 83.5 }, Case { 120.0, 100.0f, 127.0 }, Case { 20.0, -100.0f, 0.0 } })
    {
        setDrive (c.from);
        SyntheticMouse mouse (*editor);
        const auto start = px (349.0f, 192.0f);
        mouse.down (start);
        EXPECT_TRUE (editor->dragging);
        mouse.drag (start - juce::Point<float> (0.0f, c.up));
        EXPECT_DOUBLE_EQ (drive(), onGrid (c.expected)) << c.from << " by " << c.up;
        mouse.up (start);
        EXPECT_FALSE (editor->dragging);
    }

    // The value reaches the host parameter as it is dragged.
    EXPECT_NEAR (rig.plain ("trob"), 0.0f, 1e-4f);
}

// Each edit of the drive face is one change gesture of "trob" with every value
// of the edit inside it, which a host takes as an edit of its session: a drag
// from press to release, a double-click reset, a typed value.
TEST_F (DriveFace, EveryEditIsOneHostGestureAroundItsValues)
{
    struct GestureSpy : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override { changes += open ? 1 : 0; strays += open ? 0 : 1; }
        void parameterGestureChanged (int, bool starting) override
        {
            open = starting;
            ++(starting ? begins : ends);
        }
        bool open = false;
        int begins = 0, ends = 0, changes = 0, strays = 0;
    };
    auto* trob = rig.processor->apvts.getParameter ("trob");
    const auto drag = [&]
    {
        SyntheticMouse mouse (*editor);
        const auto start = px (349.0f, 192.0f);
        mouse.down (start);
        mouse.drag (start - juce::Point<float> (0.0f, 10.0f));
        mouse.drag (start - juce::Point<float> (0.0f, 30.0f));
        mouse.up (start);
    };
    const auto reset = [&]
    {
        SyntheticMouse mouse (*editor);
        mouse.doubleClick (px (349.0f, 192.0f));
    };
    const auto typed = [&]
    {
        openField();
        press (juce::KeyPress::deleteKey);
        type ("50");
        press (juce::KeyPress::returnKey);
    };
    const auto click = [&]
    {
        SyntheticMouse mouse (*editor);
        mouse.click (px (349.0f, 192.0f));
    };
    const auto stored = rig.processor->presetManager->valueInCurrentPreset ("trob");
    ASSERT_TRUE (stored.has_value());
    struct Case
    {
        const char* what;
        std::function<void()> edit;
        double from;
        bool moves; // an edit that leaves the drive where it is tells the host nothing
    };
    const Case cases[] = {
        { "a drag", drag, 20.0, true },
        { "a double-click reset", reset, 20.0, true },
        { "a typed value", typed, 20.0, true },
        { "a double-click reset to the drive it has", reset, onGrid (*stored), false },
        { "a typed value the drive has", typed, onGrid (50.0 * 127.0 / 100.0), false },
        { "a click", click, 20.0, false },
    };
    for (const auto& c : cases)
    {
        setDrive (c.from);
        GestureSpy spy;
        trob->addListener (&spy);
        c.edit();
        pumpMessages();
        trob->removeListener (&spy);
        EXPECT_EQ (spy.begins, c.moves ? 1 : 0) << c.what;
        EXPECT_EQ (spy.ends, spy.begins) << c.what;
        EXPECT_EQ (spy.changes > 0, c.moves) << c.what;
        EXPECT_EQ (spy.strays, 0) << c.what << ": values outside the gesture";
        EXPECT_EQ (drive() != c.from, c.moves) << c.what;
    }
}

TEST_F (DriveFace, DragKeepsGoingOutsideTheFaceAndPressesElsewhereDoNothing)
{
    setDrive (50.0);
    SyntheticMouse mouse (*editor);
    mouse.down ({ 20.0f, 300.0f }); // outside the face
    EXPECT_FALSE (editor->dragging);
    mouse.drag ({ 20.0f, 200.0f });
    EXPECT_DOUBLE_EQ (drive(), 50.0);
    mouse.up ({ 20.0f, 200.0f });

    mouse.down ({ 300.0f, 240.0f });
    mouse.drag ({ 650.0f, 220.0f }); // far right of the face, 20 px up
    EXPECT_DOUBLE_EQ (drive(), onGrid (50.0 + 20.0 * 0.635));
    mouse.drag ({ 650.0f, 200.0f });
    EXPECT_DOUBLE_EQ (drive(), onGrid (50.0 + 40.0 * 0.635));
    mouse.up ({ 650.0f, 200.0f });
    pumpMessages();
    EXPECT_FLOAT_EQ (rig.plain ("trob"), 75.0f);
}

TEST_F (DriveFace, HoverAndPressRetargetTheirAnimations)
{
    SyntheticMouse mouse (*editor);
    mouse.move ({ 350.0f, 190.0f });
    EXPECT_TRUE (editor->faceHover);
    EXPECT_TRUE (editor->faceHoverAnim.target);
    EXPECT_EQ (editor->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::UpDownResizeCursor));
    mouse.down ({ 350.0f, 190.0f });
    EXPECT_TRUE (editor->facePressAnim.target);
    tick (100);
    EXPECT_FLOAT_EQ (editor->faceHoverAnim.progress, 1.0f);
    EXPECT_FLOAT_EQ (editor->facePressAnim.progress, 1.0f);
    EXPECT_FLOAT_EQ (editor->lastFrame.highlight, 1.0f);
    mouse.up ({ 350.0f, 190.0f });
    EXPECT_FALSE (editor->facePressAnim.target);

    // The left edge is inside, the right edge (x 407) is not.
    mouse.move ({ 291.0f, 134.0f });
    EXPECT_TRUE (editor->faceHover);
    mouse.move ({ 407.0f, 200.0f });
    EXPECT_FALSE (editor->faceHover);
    EXPECT_EQ (editor->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
    mouse.move ({ 350.0f, 190.0f });
    mouse.exit ({ 350.0f, 190.0f });
    EXPECT_FALSE (editor->faceHover);
    EXPECT_FALSE (editor->faceHoverAnim.target);
}

TEST_F (DriveFace, DoubleClickReturnsToTheCurrentPresetsDrive)
{
    SyntheticMouse mouse (*editor);
    setDrive (30.0);
    rig.processor->presetManager->currentIndex = -1; // no current preset
    mouse.doubleClick ({ 350.0f, 190.0f });
    pumpMessages();
    EXPECT_DOUBLE_EQ (drive(), 30.0) << "no current preset: the drive stays";

    const int index = rig.addPreset ("Ninety", { { "trob", 90.0f } });
    rig.processor->presetManager->loadPreset (index);
    run (0.5); // any glides run out
    setDrive (30.0);
    mouse.doubleClick ({ 350.0f, 190.0f });
    pumpMessages();
    EXPECT_DOUBLE_EQ (drive(), 90.0);
    EXPECT_NEAR (rig.plain ("trob"), 90.0f, 1e-3f);
    EXPECT_EQ (field(), nullptr);

    // On the value text a double-click opens the type-in instead.
    mouse.doubleClick ({ 330.0f, 260.0f });
    ASSERT_NE (field(), nullptr);
    EXPECT_EQ (field()->getText(), "71"); // 90 of 127
}

TEST_F (DriveFace, TypeInShowsTheWholePercentage)
{
    struct Case
    {
        double drive;
        const char* text;
    };
    for (const auto& c : { Case { 127.0, "100" }, Case { 0.0, "0" }, Case { 63.5, "50" }, Case { 8.89, "7" } })
    {
        setDrive (c.drive);
        openField();
        ASSERT_NE (field(), nullptr);
        EXPECT_EQ (field()->getText(), c.text);
        EXPECT_EQ (field()->getHighlightedText(), c.text) << "typing replaces it";
        EXPECT_EQ (field()->getBounds(), valueText);
        press (juce::KeyPress::escapeKey);
        pumpMessages();
        EXPECT_EQ (field(), nullptr);
    }

    // A right press on the face opens it too; elsewhere it does nothing.
    SyntheticMouse mouse (*editor);
    mouse.down ({ 20.0f, 20.0f }, SyntheticMouse::right());
    mouse.up ({ 20.0f, 20.0f });
    EXPECT_EQ (field(), nullptr);
    mouse.down ({ 300.0f, 140.0f }, SyntheticMouse::right());
    mouse.up ({ 300.0f, 140.0f });
    EXPECT_NE (field(), nullptr);
}

TEST_F (DriveFace, TypedPercentagesCommitOnTheDriveScale)
{
    constexpr double unchanged = -1.0;
    struct Case
    {
        const char* typed;
        double expected; // unchanged: the drive stays at 40
    };
    for (const auto& c : { Case { "150", 127.0 }, Case { "999", 127.0 }, Case { "50", 63.5 }, Case { "7", 8.89 },
                           Case { "0", 0.0 },
                           // a decimal is rounded to the nearest whole percent, halves away from zero
                           Case { "12.5", 13 * 1.27 }, Case { "12,4", 12 * 1.27 }, Case { "99.5", 127.0 },
                           Case { "0.4", 0.0 }, Case { "50 %", 63.5 }, Case { ".5", 1.27 },
                           // a sign is honoured, then the result is kept within 0 .. 100 %
                           Case { "-5", 0.0 }, Case { "+40", 50.8 }, Case { "-0.4", 0.0 },
                           // text that does not read as a number, empty text included, changes nothing
                           Case { "", unchanged }, Case { "   ", unchanged }, Case { " % ", unchanged },
                           Case { "abc", unchanged }, Case { "12abc", unchanged }, Case { "1.2.3", unchanged },
                           Case { "-", unchanged }, Case { ".", unchanged }, Case { "%", unchanged },
                           Case { "5-", unchanged }, Case { "1e2", unchanged }, Case { "nan", unchanged },
                           Case { "inf", unchanged }, Case { "1 2", unchanged } })
    {
        setDrive (40.0);
        openField();
        ASSERT_NE (field(), nullptr);
        press (juce::KeyPress::deleteKey); // clears the selected text
        type (c.typed);
        EXPECT_EQ (field()->getText(), c.typed);
        press (juce::KeyPress::returnKey);
        pumpMessages();
        EXPECT_EQ (field(), nullptr) << c.typed;
        const double expected = c.expected == unchanged ? 40.0 : onGrid (c.expected);
        EXPECT_DOUBLE_EQ (drive(), expected) << '"' << c.typed << '"';
        EXPECT_FLOAT_EQ (rig.plain ("trob"), (float) expected) << '"' << c.typed << '"';
    }
}

TEST_F (DriveFace, LettersTypedOverTheShownValueChangeNothingAndTheTextIsBounded)
{
    setDrive (40.0);
    openField();
    type ("abc"); // replaces the selected "31"
    EXPECT_EQ (field()->getText(), "abc");
    press (juce::KeyPress::returnKey);
    pumpMessages();
    EXPECT_DOUBLE_EQ (drive(), 40.0);

    openField();
    press (juce::KeyPress::deleteKey);
    type ("1234567890123456");
    EXPECT_EQ (field()->getText(), "123456789012");
    field()->insertTextAtCaret ("999"); // a paste meets the same bound
    EXPECT_EQ (field()->getText(), "123456789012");
}

// What a user does to clear the field before typing, then thinks better of it.
TEST_F (DriveFace, AFieldEmptiedAndCommittedLeavesTheDriveWhereItIs)
{
    setDrive (40.0);
    SyntheticMouse mouse (*editor);
    mouse.doubleClick ({ 330.0f, 260.0f }); // on the percentage text
    ASSERT_NE (field(), nullptr);
    field()->keyPressed (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0));
    press (juce::KeyPress::backspaceKey);
    ASSERT_EQ (field()->getText(), "");
    press (juce::KeyPress::returnKey);
    pumpMessages();
    EXPECT_EQ (field(), nullptr);
    EXPECT_DOUBLE_EQ (drive(), 40.0);
    EXPECT_FLOAT_EQ (rig.plain ("trob"), 40.0f);
}

TEST_F (DriveFace, EscapeChangesNothingAndAPressOutsideCommits)
{
    setDrive (40.0);
    openField();
    type ("90");
    press (juce::KeyPress::escapeKey);
    pumpMessages();
    EXPECT_EQ (field(), nullptr);
    EXPECT_DOUBLE_EQ (drive(), 40.0);

    openField();
    type ("50");
    ASSERT_NE (editor->driveEditorCommitter, nullptr);
    SyntheticMouse mouse (*editor);
    const auto outside = mouse.event ({ 300.0f, 150.0f }, juce::ModifierKeys::leftButtonModifier, 1);
    editor->driveEditorCommitter->mouseDown (outside);
    mouse.down ({ 300.0f, 150.0f }); // the editor ignores the press itself
    EXPECT_FALSE (editor->dragging);
    mouse.up ({ 300.0f, 150.0f });
    pumpMessages();
    EXPECT_EQ (field(), nullptr);
    EXPECT_DOUBLE_EQ (drive(), onGrid (63.5));
    EXPECT_EQ (editor->driveEditorCommitter, nullptr);
}

TEST_F (DriveFace, EveryTriggerAtOnceCommitsOnceAndNeverDestroysTheFieldInItsOwnCallback)
{
    setDrive (10.0);
    openField();
    auto* shown = field();
    type ("50");
    press (juce::KeyPress::returnKey);
    press (juce::KeyPress::escapeKey);
    shown->focusLost (juce::Component::focusChangedDirectly);
    editor->driveEditorCommitter->mouseDown (SyntheticMouse (*editor).event ({ 5.0f, 5.0f }, {}, 1));
    tick(); // all within one tick
    pumpMessages();
    EXPECT_EQ (field(), nullptr);
    EXPECT_DOUBLE_EQ (drive(), onGrid (63.5)) << "Return came first and committed";
    EXPECT_EQ (editor->getIndexOfChildComponent (shown), -1) << "gone once its posted job ran";

    // A field closed while its Escape is still posted: the Escape must not
    // close the field opened after it.
    openField();
    auto* first = field();
    type ("20");
    press (juce::KeyPress::escapeKey);
    editor->commitDriveValueEditor();
    EXPECT_DOUBLE_EQ (drive(), onGrid (25.4));
    openField();
    auto* second = field();
    ASSERT_NE (second, nullptr);
    EXPECT_NE (second, first);
    pumpMessages();
    EXPECT_EQ (field(), second);
}

TEST_F (DriveFace, TriggersPostedBeforeTheWindowClosesDoNothing)
{
    openField();
    type ("99");
    press (juce::KeyPress::returnKey);
    field()->focusLost (juce::Component::focusChangedDirectly);
    editor->driveEditorCommitter->mouseDown (SyntheticMouse (*editor).event ({ 5.0f, 5.0f }, {}, 1));
    const float atClose = rig.plain ("trob");
    rig.close();
    editor = nullptr;
    pumpMessages(); // every posted trigger finds the window gone
    EXPECT_EQ (rig.plain ("trob"), atClose);

    // And a field that was closed, with its destruction still posted, when the window went.
    rig.open();
    editor = rig.editor.get();
    editor->stopTimer();
    editor->valueTextBounds = valueText;
    editor->faceBounds = { 291, 134, 116, 116 };
    openField();
    press (juce::KeyPress::returnKey);
    pumpMessages();
    openField();
    press (juce::KeyPress::escapeKey);
    editor->commitDriveValueEditor(); // closes it at once; its Escape is still posted
    const float atSecondClose = rig.plain ("trob");
    rig.close();
    editor = nullptr;
    pumpMessages();
    EXPECT_EQ (rig.plain ("trob"), atSecondClose);
}
} // namespace
