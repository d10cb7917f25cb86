// Where the keys go. A window that gains the keyboard focus, or a click that
// lands on no value field, hands the focus to the first component inside
// that wants it; a host's window manager moves the focus in and out of a
// plug-in's window at any moment. So nothing inside the editor but an open
// value field (and the save dialog's name field) may take the focus (the
// editor keeps it itself otherwise): a Return or a space must never press
// whichever button took it last.
#include "EditorTestUtil.h"

#include "editor/PresetBrowser.h"
#include "editor/SavePresetDialog.h"
#include "PostedMessages.h"

#include <functional>

namespace
{
// Every component inside root that would take the keyboard focus, in the
// order a window hands it out.
std::vector<juce::Component*> focusTakers (juce::Component& root)
{
    return juce::KeyboardFocusTraverser().getAllComponents (&root);
}

// The text fields open anywhere inside root.
std::vector<juce::TextEditor*> openFields (juce::Component& root)
{
    std::vector<juce::TextEditor*> found;
    for (auto* child : root.getChildren())
    {
        if (auto* field = dynamic_cast<juce::TextEditor*> (child))
            found.push_back (field);
        for (auto* inner : openFields (*child))
            found.push_back (inner);
    }
    return found;
}

juce::String describe (const std::vector<juce::Component*>& components)
{
    juce::StringArray names;
    for (auto* c : components)
        names.add (c->getName().isNotEmpty() ? c->getName() : juce::String (typeid (*c).name()));
    return names.joinIntoString (", ");
}

struct KeyboardFocus : ::testing::Test
{
    void SetUp() override
    {
        editor = &rig.open();
        editor->setSize (700, 683);
        editor->toggleAdvanced();
    }
    void TearDown() override { trob::test::runPostedMessages(); }

    trob::test::EditorRig rig;
    GainAudioProcessorEditor* editor = nullptr;
};

TEST_F (KeyboardFocus, NoComponentOfTheEditorTakesTheKeysWhileNoFieldIsOpen)
{
    const auto takers = focusTakers (*editor);
    EXPECT_TRUE (takers.empty()) << "would take the keys: " << describe (takers);
    EXPECT_EQ (juce::KeyboardFocusTraverser().getDefaultComponent (editor), nullptr);
}

// Each value field, once open, is the one component that takes the keys, so a
// window that regains the focus gives it back to the field.
TEST_F (KeyboardFocus, AnOpenValueFieldIsTheOnlyComponentThatTakesTheKeys)
{
    struct Case
    {
        const char* name;
        std::function<void()> open;
    };
    const Case cases[] = {
        { "drive percentage", [&] { editor->showDriveValueEditor(); } },
        { "knob text", [&] { editor->knobs[0]->showValueEditor(); } },
        { "MIX", [&] { editor->mixSlider->showEditor(); } },
        { "EQ point", [&] { editor->advancedPanel->eqCurve.showFreqTypeIn (1); } },
        { "FUZZ TONE point", [&] { editor->fuzzTonePad->showFreqTypeIn(); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.open();
        const auto fields = openFields (*editor);
        ASSERT_EQ (fields.size(), 1u);
        const auto takers = focusTakers (*editor);
        EXPECT_EQ (takers, std::vector<juce::Component*> { fields.front() }) << "would take the keys: " << describe (takers);
        fields.front()->onEscapeKey();
        trob::test::runPostedMessages();
    }
}

// The dialog's buttons leave the keys with the name field, whichever is clicked.
TEST_F (KeyboardFocus, TheSaveDialogGivesTheKeysToItsNameFieldAlone)
{
    PresetBrowser strip (*rig.processor->presetManager);
    strip.setScheme (cvn::getScheme (0));
    editor->addAndMakeVisible (strip);
    strip.saveButton.onClick();
    SavePresetDialog* dialog = nullptr;
    for (auto* child : editor->getChildren())
        if (auto* d = dynamic_cast<SavePresetDialog*> (child))
            dialog = d;
    ASSERT_NE (dialog, nullptr);

    const auto takers = focusTakers (*editor);
    EXPECT_EQ (takers, std::vector<juce::Component*> { &dialog->nameEditor }) << "would take the keys: " << describe (takers);
    dialog->exitModalState (0);
    trob::test::runPostedMessages();
}
} // namespace
