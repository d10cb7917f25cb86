// The preset strip in a real window: the list menu loads a preset (the
// controls glide to its values), and the save dialog takes a typed name and
// writes the preset file into the user's preset folder.
#include "window/WindowFixture.h"

#include "editor/PresetBrowser.h"
#include "editor/SavePresetDialog.h"

namespace
{
using trob::window::WindowRig;

// Adds one precondition to the window fixture: the editor has a preset strip, so the cases may
// dereference it unchecked.
class WindowPresetScenario : public trob::window::WindowFixture
{
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        // A fatal assertion in the base set-up returns from that function alone. Without this
        // check the next line would go on to use an editor that may not have opened.
        if (HasFatalFailure())
            return;
        ASSERT_NE (rig.editor().presetBrowser, nullptr);
    }
};

TEST_F (WindowPresetScenario, TheListMenuLoadsAPreset)
{
    auto& store = *rig.processor().presetManager;
    const int index = rig.rig.addPreset ("Window Load", { { "trob", 90.0f }, { "buzz", 12.0f }, { "wd_wide", 100.0f } });
    ASSERT_GE (index, 0);
    auto& strip = *rig.editor().presetBrowser;

    rig.click (strip.pill);
    ASSERT_TRUE (rig.clickMenuItem ("Window Load")) << "the list shows the user's preset";
    EXPECT_TRUE (WindowRig::waitUntil ([&] { return ! WindowRig::menuShowing(); }));
    // The index is tested first: a negative one cast to size_t would reach far past the end of the
    // list.
    ASSERT_TRUE (WindowRig::waitUntil ([&] { return store.currentIndex >= 0
                                                   && store.presets[(size_t) store.currentIndex].name == "Window Load"; }));
    // Each control is polled for up to two seconds, since it reaches its value gradually. The
    // bindings are copied under their own names because C++17 lambdas cannot capture structured
    // bindings directly.
    for (const auto& [id, value] : { std::pair { "trob", 90.0f }, std::pair { "buzz", 12.0f }, std::pair { "wd_wide", 100.0f } })
        EXPECT_TRUE (WindowRig::waitUntil ([&, id = id, value = value] { return std::abs (rig.plain (id) - value) < 0.01f; }, 2000))
            << id << " glides to the preset's value, got " << rig.plain (id);
    EXPECT_TRUE (WindowRig::waitUntil ([&] { return strip.pill.text == "Window Load"; })) << strip.pill.text;
}

// Looks through the editor's direct children only, and a dialog that is hidden counts as none.
// Null therefore serves both the wait for opening and the wait for closing.
SavePresetDialog* openDialogOf (juce::Component& editor)
{
    for (auto* child : editor.getChildren())
        if (auto* dialog = dynamic_cast<SavePresetDialog*> (child); dialog != nullptr && dialog->isShowing())
            return dialog;
    return nullptr;
}

TEST_F (WindowPresetScenario, TheSaveDialogTakesATypedNameAndWritesTheFile)
{
    auto& e = rig.editor();
    auto& strip = *e.presetBrowser;
    const auto folder = PresetManager::getPresetDir();
    // Fatal, and ahead of the save, so that a folder outside the test's home ends the case before
    // a file is written there.
    ASSERT_TRUE (folder.isAChildOf (rig.rig.home.home)) << "presets land in the test's own home";
    rig.rig.setPlain ("trob", 77.0f);

    rig.click (strip.saveButton);
    SavePresetDialog* dialog = nullptr;
    // The condition stores the pointer as it tests it, so the dialog is set once the wait
    // succeeds.
    ASSERT_TRUE (WindowRig::waitUntil ([&] { return (dialog = openDialogOf (e)) != nullptr; })) << "the dialog opens";
    ASSERT_TRUE (WindowRig::waitUntil ([&] { return dialog->nameEditor.hasKeyboardFocus (true); })) << "its name field has the keys";

    rig.typeText ("Window Save");
    // The keys reach the field on later turns of the loop, late on a busy machine.
    WindowRig::waitUntil ([&] { return dialog->nameEditor.getText() == "Window Save"; });
    // The wait's own result is dropped; this comparison fails in its place and prints the text
    // that did arrive.
    EXPECT_EQ (dialog->nameEditor.getText(), "Window Save");
    rig.pressKey ("Return");
    EXPECT_TRUE (WindowRig::waitUntil ([&] { return openDialogOf (e) == nullptr; })) << "a good save closes the dialog";

    const auto file = folder.getChildFile ("Window Save.xml");
    EXPECT_TRUE (file.existsAsFile()) << "the preset file appears";
    auto& store = *rig.processor().presetManager;
    ASSERT_GE (store.currentIndex, 0);
    EXPECT_EQ (store.presets[(size_t) store.currentIndex].name, "Window Save") << "the saved preset is the current one";
    // Read from the stored preset, not from the live parameter, which would be 77 whether or not
    // the save had kept it.
    const auto stored = store.valueInCurrentPreset ("trob");
    ASSERT_TRUE (stored.has_value());
    EXPECT_NEAR (*stored, 77.0f, 0.01f) << "it holds the drive as set";
}
} // namespace
