// The save dialog opened from the preset strip inside a real editor over a
// processor with its store, in a temporary home: save, overwrite, set as
// default with and without a name, cancel, Escape, and saves that fail.
#include "EditorTestUtil.h"

#include "editor/PresetBrowser.h"
#include "editor/SavePresetDialog.h"
#include "look/TrobFonts.h"
#include "PostedMessages.h"

#include <unistd.h>

using namespace trob::test;

namespace
{
void pump()
{
    trob::test::runPostedMessages();
}

struct DialogRig : EditorRig
{
    DialogRig()
    {
        auto& window = open();
        window.setSize (700, 358);
        strip = std::make_unique<PresetBrowser> (store());
        strip->setScheme (cvn::getScheme (0));
        window.addAndMakeVisible (*strip);
    }
    ~DialogRig()
    {
        if (dialog != nullptr)
            dialog->exitModalState (0);
        pump();
        strip.reset();
    }

    PresetManager& store() { return *processor->presetManager; }
    juce::File presetFile (const juce::String& name) const
    {
        return PresetManager::getPresetDir().getChildFile (name + ".xml");
    }

    SavePresetDialog& openDialog()
    {
        strip->saveButton.onClick();
        for (auto* child : editor->getChildren())
            if (auto* d = dynamic_cast<SavePresetDialog*> (child))
                dialog = d;
        EXPECT_NE (dialog.getComponent(), nullptr);
        return *dialog;
    }

    // True once the modal state ended and the dialog deleted itself.
    bool closed()
    {
        pump();
        return dialog == nullptr;
    }

    std::unique_ptr<PresetBrowser> strip;
    juce::Component::SafePointer<SavePresetDialog> dialog;
};
} // namespace

TEST (SavePresetDialog, CoversTheWindowWithACentredCardAndIsModal)
{
    DialogRig rig;
    auto& d = rig.openDialog();
    EXPECT_EQ (d.getBounds(), rig.editor->getLocalBounds());
    EXPECT_TRUE (d.isCurrentlyModal());
    // Above every other child; only the tooltip window stays on top of everything.
    const auto& children = rig.editor->getChildren();
    for (int i = children.indexOf (&d) + 1; i < children.size(); ++i)
        EXPECT_NE (dynamic_cast<juce::TooltipWindow*> (children[i]), nullptr);

    const int x0 = (700 - 320) / 2, y0 = (358 - 236) / 2;
    EXPECT_EQ (d.cardBounds(), juce::Rectangle<int> (x0, y0, 320, 236));
    EXPECT_EQ (d.nameEditor.getBounds(), juce::Rectangle<int> (x0 + 28, y0 + 72, 264, 32));
    EXPECT_EQ (d.saveButton.getBounds(), juce::Rectangle<int> (x0 + 60, y0 + 136, 92, 34));
    EXPECT_EQ (d.cancelButton.getBounds(), juce::Rectangle<int> (x0 + 168, y0 + 136, 92, 34));
    EXPECT_EQ (d.defaultButton.getBounds(), juce::Rectangle<int> (x0 + 90, y0 + 180, 140, 22));
    // The message's lines lie between the field and the buttons.
    for (int line = 0; line < SavePresetDialog::maxMessageLines; ++line)
    {
        EXPECT_GE (d.messageLineArea (line).getY(), d.nameEditor.getBottom()) << line;
        EXPECT_LE (d.messageLineArea (line).getBottom(), d.saveButton.getY()) << line;
    }

    // The dim overlay around the card, the card in the scheme's panel colour.
    juce::Image image (juce::Image::ARGB, 700, 358, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        d.paint (g);
    }
    EXPECT_EQ (image.getPixelAt (5, 5).getAlpha(), 0x9E);
    EXPECT_EQ (image.getPixelAt (x0 + 10, y0 + 200), cvn::getScheme (0)->panel);
}

TEST (SavePresetDialog, SaveStoresTheTrimmedNameLoadsItAndCloses)
{
    DialogRig rig;
    rig.setPlain ("buzz", 101.0f);
    auto& d = rig.openDialog();
    d.nameEditor.setText ("  My Sound  ");
    d.saveButton.onClick();
    EXPECT_TRUE (rig.closed());
    ASSERT_TRUE (rig.presetFile ("My Sound").existsAsFile());
    auto& store = rig.store();
    ASSERT_GE (store.currentIndex, 0);
    EXPECT_EQ (store.presets[(size_t) store.currentIndex].name, "My Sound");
    EXPECT_FALSE (store.modified);

    // The same name again asks, then overwrites that preset: one entry, the new sound.
    rig.setPlain ("buzz", 12.0f);
    auto& again = rig.openDialog();
    again.nameEditor.setText ("My Sound", false);
    again.textEditorReturnKeyPressed (again.nameEditor);
    ASSERT_FALSE (rig.closed());
    EXPECT_EQ (again.errorText, "Press SAVE again to replace \"MY SOUND\"") << "Return is SAVE's press";
    again.textEditorReturnKeyPressed (again.nameEditor);
    EXPECT_TRUE (rig.closed());
    EXPECT_EQ (std::count_if (store.presets.begin(), store.presets.end(),
                              [] (const PresetManager::Preset& p) { return p.name == "My Sound"; }), 1);
    const auto stored = store.valueInCurrentPreset ("buzz");
    ASSERT_TRUE (stored.has_value());
    EXPECT_FLOAT_EQ (*stored, 12.0f);
}

// Typed characters a preset name may not hold are dropped: the dialog says
// what the name becomes and saves it at the next press, or says why nothing
// can be saved and never closes.
TEST (SavePresetDialog, ANameThatLosesCharactersSaysWhatIsSavedOrWhyNothingIs)
{
    // The letters named: é and ü are letters too, and no preset name holds them.
    const juce::String allowed (juce::CharPointer_UTF8 ("A\xe2\x80\x93Z and a\xe2\x80\x93z, digits, spaces and _-()[]"));
    struct Case { const char* typed; juce::String message; const char* saved; };
    const Case cases[] {
        { "a/b", "Press SAVE again to save as \"ab\"\nNames take " + allowed, "ab" },
        { "../evil", "Press SAVE again to save as \"evil\"\nNames take " + allowed, "evil" },
        { "bass: 2", "Press SAVE again to save as \"bass 2\"\nNames take " + allowed, "bass 2" },
        { "Default!", "Press SAVE again to replace \"DEFAULT\"\nNames take " + allowed, "Default" },
        { "..", "Nothing saved: use " + allowed, nullptr },
        { "\xc3\xa9\xe2\x82\xac\xc3\xbc", "Nothing saved: use " + allowed, nullptr },
        { "   ", "Type a name: " + allowed, nullptr },
    };
    const auto font = SavePresetDialog::captionFont();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        DialogRig rig;
        const auto before = juce::File (PresetManager::getPresetDir())
                                .findChildFiles (juce::File::findFiles, false, "*").size();
        auto& d = rig.openDialog();
        d.nameEditor.setText (juce::String::fromUTF8 (c.typed), false);
        d.commit();
        ASSERT_FALSE (rig.closed());
        EXPECT_EQ (d.errorText, c.message);
        for (const auto& line : juce::StringArray::fromLines (d.errorText))
            EXPECT_LE (font.getStringWidthFloat (line), (float) d.messageLineArea (0).getWidth()) << line;
        EXPECT_EQ (PresetManager::getPresetDir().findChildFiles (juce::File::findFiles, false, "*").size(), before)
            << "nothing written yet";

        d.commit();
        if (c.saved == nullptr)
        {
            EXPECT_FALSE (rig.closed()) << "nothing saved";
            EXPECT_EQ (d.errorText, c.message);
            EXPECT_EQ (PresetManager::getPresetDir().findChildFiles (juce::File::findFiles, false, "*").size(),
                       before);
            continue;
        }
        EXPECT_TRUE (rig.closed());
        EXPECT_TRUE (rig.presetFile (c.saved).existsAsFile());
        auto& store = rig.store();
        ASSERT_GE (store.currentIndex, 0);
        EXPECT_EQ (store.presets[(size_t) store.currentIndex].name, c.saved);
    }
    EXPECT_FALSE (PresetManager::getPresetDir().getParentDirectory().getChildFile ("evil.xml").exists());

    const auto readme = juce::File (TROB_SOURCE_ROOT).getChildFile ("README.md").loadFileAsString();
    EXPECT_TRUE (readme.contains (juce::CharPointer_UTF8 ("A\xe2\x80\x93Z and a\xe2\x80\x93z, digits, spaces and `_-()[]`")))
        << "the README lists what the dialog says";
}

// A factory preset is a preset like any other: its name, in any case, asks
// before the save replaces it, through SAVE and through SET AS DEFAULT.
TEST (SavePresetDialog, TheNameOfAFactoryPresetAsksBeforeReplacingIt)
{
    for (const bool viaDefault : { false, true })
    {
        SCOPED_TRACE (viaDefault ? "set as default" : "save");
        DialogRig rig;
        const auto file = rig.presetFile ("Default");
        ASSERT_TRUE (file.existsAsFile());
        const auto factoryText = file.loadFileAsString();
        rig.setPlain ("buzz", 77.0f);

        auto& d = rig.openDialog();
        d.nameEditor.setText ("Default", false);
        const auto press = [&] { viaDefault ? d.defaultButton.onClick() : d.commit(); };
        press();
        ASSERT_FALSE (rig.closed());
        EXPECT_EQ (d.errorText, viaDefault ? "Press SET AS DEFAULT again to replace \"DEFAULT\""
                                           : "Press SAVE again to replace \"DEFAULT\"");
        EXPECT_EQ (file.loadFileAsString(), factoryText) << "nothing replaced yet";
        press();
        EXPECT_TRUE (rig.closed());
        EXPECT_NE (file.loadFileAsString(), factoryText);
        EXPECT_FLOAT_EQ (*rig.store().valueInCurrentPreset ("buzz"), 77.0f);
    }
}

// A question belongs to the button that asked it: after SAVE asked, SET AS
// DEFAULT asks its own before it replaces the preset and points the default
// at it, and the other way round.
TEST (SavePresetDialog, EachButtonAsksItsOwnQuestionBeforeReplacing)
{
    struct Case { const char* name; bool askFirstWithDefault; };
    const Case cases[] { { "SAVE, then SET AS DEFAULT", false }, { "SET AS DEFAULT, then SAVE", true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DialogRig rig;
        const auto file = rig.presetFile ("Tectonic Thump");
        ASSERT_TRUE (file.existsAsFile());
        const auto factoryText = file.loadFileAsString();
        rig.prefs->set (trob::prefs::defaultPreset, juce::String ("Default"));
        rig.setPlain ("buzz", 77.0f);

        auto& d = rig.openDialog();
        d.nameEditor.setText ("tectonic thump", false);
        const auto pressFirst = [&] { c.askFirstWithDefault ? d.defaultButton.onClick() : d.saveButton.onClick(); };
        const auto pressOther = [&] { c.askFirstWithDefault ? d.saveButton.onClick() : d.defaultButton.onClick(); };

        // Each question names the button to press again, and fits the card's line.
        const auto asks = [&d] (const char* button)
        {
            EXPECT_EQ (d.errorText, "Press " + juce::String (button) + " again to replace \"TECTONIC THUMP\"");
            EXPECT_LE (SavePresetDialog::captionFont().getStringWidthFloat (d.errorText),
                       (float) d.messageLineArea (0).getWidth());
        };
        const char* const first = c.askFirstWithDefault ? "SET AS DEFAULT" : "SAVE";
        const char* const other = c.askFirstWithDefault ? "SAVE" : "SET AS DEFAULT";
        pressFirst();
        ASSERT_FALSE (rig.closed());
        asks (first);
        pressOther();
        ASSERT_FALSE (rig.closed()) << "the other button asks first";
        asks (other);
        EXPECT_EQ (file.loadFileAsString(), factoryText) << "nothing replaced yet";
        EXPECT_EQ (rig.prefs->get (trob::prefs::defaultPreset), "Default") << "no new default yet";

        // Its own question spent: the first button asks again, the second goes ahead.
        pressFirst();
        ASSERT_FALSE (rig.closed());
        EXPECT_EQ (file.loadFileAsString(), factoryText);
        pressFirst();
        EXPECT_TRUE (rig.closed());
        EXPECT_NE (file.loadFileAsString(), factoryText);
        EXPECT_EQ (rig.prefs->get (trob::prefs::defaultPreset), c.askFirstWithDefault ? "Tectonic Thump" : "Default");
    }
}

TEST (SavePresetDialog, CancelAndEscapeCloseWithoutSaving)
{
    DialogRig rig;
    const auto before = rig.store().presets.size();
    for (int way = 0; way < 3; ++way)
    {
        auto& d = rig.openDialog();
        d.nameEditor.setText ("Never");
        if (way == 0)
            d.cancelButton.onClick();
        else if (way == 1)
            d.textEditorEscapeKeyPressed (d.nameEditor);
        else
            d.inputAttemptWhenModal(); // a click elsewhere while it is modal
        EXPECT_TRUE (rig.closed()) << way;
    }
    EXPECT_FALSE (rig.presetFile ("Never").exists());
    EXPECT_EQ (rig.store().presets.size(), before);
}

TEST (SavePresetDialog, SetAsDefaultWithAnEmptyFieldPointsAtTheLoadedPreset)
{
    DialogRig rig;
    auto& store = rig.store();
    store.loadPreset (2);
    const auto loaded = store.presets[2].name;
    const auto before = store.presets.size();

    auto& d = rig.openDialog();
    d.defaultButton.onClick();
    EXPECT_TRUE (rig.closed());
    EXPECT_EQ (rig.prefs->get (trob::prefs::defaultPreset), loaded);
    EXPECT_EQ (store.presets.size(), before) << "no preset file written";

    // With a name: saved first, then made the default under the name the store kept.
    auto& named = rig.openDialog();
    named.nameEditor.setText (" Start Here ");
    named.defaultButton.onClick();
    EXPECT_TRUE (rig.closed());
    EXPECT_TRUE (rig.presetFile ("Start Here").existsAsFile());
    EXPECT_EQ (rig.prefs->get (trob::prefs::defaultPreset), "Start Here");

    // Nothing loaded and no name: nothing written, the dialog closes.
    store.currentIndex = -1;
    rig.prefs->set (trob::prefs::defaultPreset, juce::String ("Kept"));
    rig.openDialog().defaultButton.onClick();
    EXPECT_TRUE (rig.closed());
    EXPECT_EQ (rig.prefs->get (trob::prefs::defaultPreset), "Kept");
}

TEST (SavePresetDialog, AFailedSaveKeepsTheDialogOpenWithAnErrorAndClaimsNothing)
{
    DialogRig rig;
    auto& store = rig.store();
    store.loadPreset (0);
    rig.prefs->set (trob::prefs::defaultPreset, juce::String ("Kept"));
    const auto dir = PresetManager::getPresetDir();
    const bool asRoot = geteuid() == 0; // a read-only folder does not stop root

    struct Case { const char* what; juce::String name; };
    const Case cases[] { { "filtered to nothing", "///***" }, { "cannot be written", "Blocked" } };
    for (const auto& c : cases)
    {
        if (c.name == "Blocked")
        {
            if (asRoot)
            {
                // A folder that cannot be removed stands where the file would go.
                ASSERT_TRUE (dir.getChildFile ("Blocked.xml").getChildFile ("keep").create());
            }
            else
                ASSERT_TRUE (dir.setReadOnly (true, false));
        }

        auto& d = rig.openDialog();
        d.nameEditor.setText (c.name, false);
        d.commit();
        EXPECT_FALSE (rig.closed()) << c.what;
        EXPECT_FALSE (d.errorText.isEmpty()) << c.what;
        EXPECT_EQ (store.currentIndex, 0) << c.what;

        d.defaultButton.onClick();
        EXPECT_FALSE (rig.closed()) << c.what;
        EXPECT_EQ (rig.prefs->get (trob::prefs::defaultPreset), "Kept") << c.what;

        // Typing clears the error; a name that works then saves and closes.
        d.nameEditor.setText ("Fine Name " + juce::String (c.what), true);
        pump();
        EXPECT_TRUE (d.errorText.isEmpty()) << c.what;
        if (c.name == "Blocked")
        {
            if (asRoot)
                dir.getChildFile ("Blocked.xml").deleteRecursively();
            else
                dir.setReadOnly (false, false);
        }
        d.commit();
        EXPECT_TRUE (rig.closed()) << c.what;
        EXPECT_FALSE (rig.presetFile ("Blocked").existsAsFile());
        store.loadPreset (0);
    }
}

TEST (SavePresetDialog, ClosingTheWindowWhileOpenSavesNothingAndFreesTheDialog)
{
    DialogRig rig;
    auto& d = rig.openDialog();
    d.nameEditor.setText ("Unsaved");
    rig.strip.reset();
    rig.close();
    EXPECT_TRUE (rig.closed());
    EXPECT_FALSE (rig.presetFile ("Unsaved").exists());
}

// Layout passes while the dialog is open (a host resize to another shape, a
// scale change, the end of the ADVANCED animation) bring many controls to
// the front: none of them above the dialog, whose dimming follows the size.
TEST (SavePresetDialog, StaysOnTopAndCoversTheWindowThroughLayoutPasses)
{
    DialogRig rig;
    auto& dialog = rig.openDialog();
    auto& editor = *rig.editor;
    for (const auto size : { juce::Point<int> (1000, 800), juce::Point<int> (1050, 1025), juce::Point<int> (490, 250) })
    {
        SCOPED_TRACE (size.toString());
        editor.setSize (size.x, size.y);
        EXPECT_EQ (dialog.getBounds(), editor.getLocalBounds());
        EXPECT_EQ (editor.getChildren().getLast(), &dialog);
    }
    editor.toggleAdvanced();
    EXPECT_EQ (editor.getChildren().getLast(), &dialog);
    const auto centre = editor.advancedToggle.getBoundsInParent().getCentre();
    EXPECT_TRUE (dialog.getBoundsInParent().contains (centre)) << "a click on the toggle's place reaches the dialog";
}

TEST (SavePresetDialog, NoEditorAboveTheStripOpensNothing)
{
    EditorRig rig;
    PresetBrowser strip (*rig.processor->presetManager);
    juce::Component parent;
    parent.setSize (700, 358);
    parent.addAndMakeVisible (strip);
    strip.showSaveDialog();
    EXPECT_EQ (parent.getNumChildComponents(), 1);
}

TEST (SavePresetDialog, ANameDifferingOnlyInCaseAsksBeforeReplacingThatPreset)
{
    DialogRig rig;
    auto& store = rig.store();
    rig.setPlain ("buzz", 101.0f);
    auto& first = rig.openDialog();
    first.nameEditor.setText ("My Bass 1");
    first.commit();
    ASSERT_TRUE (rig.closed());

    rig.setPlain ("buzz", 12.0f);
    for (const bool viaDefault : { false, true })
    {
        auto& d = rig.openDialog();
        d.nameEditor.setText ("my bass 1", false);
        viaDefault ? d.defaultButton.onClick() : d.commit();
        EXPECT_FALSE (rig.closed()) << "asks first";
        EXPECT_TRUE (d.errorText.contains ("\"MY BASS 1\"")) << d.errorText;
        EXPECT_FLOAT_EQ (*store.valueInCurrentPreset ("buzz"), 101.0f) << "nothing replaced yet";

        // Another name clears the question; back to the variant, it asks again.
        d.nameEditor.setText ("my bass 2", true);
        d.nameEditor.setText ("my bass 1", true);
        pump(); // the field reports its changes from the message loop
        EXPECT_TRUE (d.errorText.isEmpty());
        if (! viaDefault)
        {
            d.commit();
            EXPECT_FALSE (rig.closed()) << "asks again after the name changed";
            d.cancelButton.onClick();
            EXPECT_TRUE (rig.closed());
            continue;
        }
        d.defaultButton.onClick();
        EXPECT_FALSE (rig.closed());
        d.defaultButton.onClick(); // the same press again replaces it
        EXPECT_TRUE (rig.closed());
    }

    EXPECT_FALSE (rig.presetFile ("my bass 1").existsAsFile());
    int entries = 0;
    for (const auto& p : store.presets)
        entries += p.name.equalsIgnoreCase ("my bass 1") ? 1 : 0;
    EXPECT_EQ (entries, 1);
    ASSERT_GE (store.currentIndex, 0);
    EXPECT_EQ (store.presets[(size_t) store.currentIndex].name, "My Bass 1");
    EXPECT_FLOAT_EQ (*store.valueInCurrentPreset ("buzz"), 12.0f);
    EXPECT_EQ (rig.prefs->get (trob::prefs::defaultPreset), "My Bass 1");
}

TEST (SavePresetDialog, ANameTooLongIsTypedInFullAndRefusedWithTheReason)
{
    DialogRig rig;
    const auto before = rig.store().presets.size();
    auto& d = rig.openDialog();
    const auto name = juce::String::repeatedString ("Long ", 60).trim(); // 299 characters
    d.nameEditor.insertTextAtCaret (name);
    pump(); // the field reports its change from the message loop
    EXPECT_EQ (d.nameEditor.getText(), name) << "the field takes any length";
    d.commit();
    EXPECT_FALSE (rig.closed());
    EXPECT_TRUE (d.errorText.containsIgnoreCase ("too long")) << d.errorText;
    EXPECT_EQ (rig.store().presets.size(), before);

    // Every reason fits the card's line.
    const auto font = SavePresetDialog::captionFont();
    EXPECT_LE (font.getStringWidthFloat (d.errorText), (float) SavePresetDialog::cardWidth) << d.errorText;
    d.nameEditor.setText ("///", false);
    d.commit();
    EXPECT_FALSE (d.errorText.isEmpty());
    EXPECT_LE (font.getStringWidthFloat (d.errorText), (float) SavePresetDialog::cardWidth) << d.errorText;
}
