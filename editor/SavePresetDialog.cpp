// The save dialog: construction and colours, the save and set-as-default
// steps, keys, layout and painting of the card.
#include "editor/SavePresetDialog.h"

#include "store/PresetManager.h"
#include "store/TrobPrefs.h"
#include "look/Drawing.h"
#include "look/TrobFonts.h"
#include "look/TrobLnF.h"

namespace
{
const juce::Colour kDimOverlay = juce::Colour (0x9E000000);

// The characters a preset name may hold, in the words the README uses: the
// letters are the unaccented ones only.
const juce::String kAllowedCharacters =
    juce::String (juce::CharPointer_UTF8 ("A\xe2\x80\x93Z and a\xe2\x80\x93z, digits, spaces and _-()[]"));
const juce::String kNothingUsable = "Nothing saved: use " + kAllowedCharacters;

void colourButton (juce::TextButton& button, juce::Colour face, float onBrightening, juce::Colour text, juce::Colour textOn)
{
    button.setColour (juce::TextButton::buttonColourId, face);
    button.setColour (juce::TextButton::buttonOnColourId, face.brighter (onBrightening));
    button.setColour (juce::TextButton::textColourOffId, text);
    button.setColour (juce::TextButton::textColourOnId, textOn);
}

// Why the store's last save failed, in words that fit the card.
juce::String saveFailureText (const PresetManager& store)
{
    using Failure = PresetManager::SaveFailure;
    switch (store.lastSaveFailure)
    {
        case Failure::noUsableCharacters: return kNothingUsable;
        case Failure::nameTooLong:
            return "Name too long: " + juce::String (PresetManager::maxNameLength()) + " characters at most";
        case Failure::notWritten: return "The preset folder cannot be written to";
        case Failure::none: break;
    }
    return "Could not save this preset";
}

juce::String currentPresetName (const PresetManager& store)
{
    const int c = store.currentIndex;
    return c >= 0 && c < (int) store.presets.size() ? store.presets[(size_t) c].name : juce::String();
}
} // namespace

SavePresetDialog::SavePresetDialog (const cvn::ColorScheme* schemeToUse)
    : scheme (schemeToUse != nullptr ? schemeToUse : cvn::getScheme (0))
{
    const auto& s = *scheme;

    addAndMakeVisible (nameEditor);
    nameEditor.setFont (TrobFonts::ui (14.0f, false));
    nameEditor.setJustification (juce::Justification::centredLeft);
    nameEditor.setIndents (10, 6);
    nameEditor.setSelectAllWhenFocused (true);
    nameEditor.addListener (this);
    nameEditor.setColour (juce::TextEditor::backgroundColourId, s.bg);
    nameEditor.setColour (juce::TextEditor::textColourId, s.text);
    nameEditor.setColour (juce::TextEditor::outlineColourId, s.dim);
    nameEditor.setColour (juce::TextEditor::focusedOutlineColourId, s.primary);
    nameEditor.setColour (juce::TextEditor::highlightColourId, s.primary.withAlpha ((juce::uint8) 0x59));
    nameEditor.setColour (juce::CaretComponent::caretColourId, s.primary);

    for (auto* button : { &saveButton, &cancelButton })
    {
        colourButton (*button, s.panelAccent, 0.2f, s.primary, s.primary);
        addAndMakeVisible (button);
    }
    saveButton.onClick = [this] { commit(); };
    cancelButton.onClick = [this] { exitModalState (0); };

    // Its caption is chosen for the face the look fills, which never holds the focus.
    colourButton (defaultButton, s.bg, 0.15f, trob::readableOn (TrobLnF::unfocusedButtonFace (s.bg), s.dim), s.primary);
    // The keys stay with the name field whichever button is clicked.
    for (auto* button : { &saveButton, &cancelButton, &defaultButton })
        button->setWantsKeyboardFocus (false);
    defaultButton.setTooltip ("Saves under the name above and makes it the preset a new instance of TROB opens with. "
                              "Leave the name empty to point the default at the preset already loaded");
    addAndMakeVisible (defaultButton);
    defaultButton.onClick = [this] { setAsDefault(); };
}

SavePresetDialog::~SavePresetDialog()
{
    nameEditor.removeListener (this);
}

SavePresetDialog* SavePresetDialog::openOver (juce::Component& window, PresetManager& store, const cvn::ColorScheme* scheme)
{
    auto* dialog = new SavePresetDialog (scheme);
    dialog->onSave = [&store] (const juce::String& name)
    {
        return store.saveUserPreset (name) ? juce::String() : saveFailureText (store);
    };
    dialog->existingPresetFor = [&store] (const juce::String& name) { return store.existingPresetFor (name); };
    dialog->onSetDefault = [&store] (const juce::String& name)
    {
        if (name.isNotEmpty() && ! store.saveUserPreset (name))
            return saveFailureText (store);
        // After a save this is the name the store kept; with no name typed it
        // is the preset already loaded.
        const auto target = currentPresetName (store);
        if (target.isNotEmpty())
        {
            juce::SharedResourcePointer<TrobPrefs> prefs;
            prefs->set (trob::prefs::defaultPreset, target);
        }
        return juce::String();
    };

    dialog->setBounds (window.getLocalBounds());
    // Above every control that a layout pass brings to the front, so no click
    // meant for the card lands on one of them.
    dialog->setAlwaysOnTop (true);
    window.addAndMakeVisible (dialog);
    dialog->toFront (true);

    // The window may go first: the dialog then waits, orphaned, for this
    // callback, which the end of the modal state always runs.
    juce::Component::SafePointer<SavePresetDialog> safe (dialog);
    dialog->enterModalState (true, juce::ModalCallbackFunction::create ([safe] (int) { delete safe.getComponent(); }),
                             false);
    return dialog;
}

void SavePresetDialog::showError (const juce::String& text)
{
    errorText = text;
    repaint();
}

bool SavePresetDialog::saveAgreed (const juce::String& name, SaveAction action)
{
    const auto kept = PresetManager::cleanedName (name);
    if (kept.isEmpty())
    {
        showError (kNothingUsable);
        return false;
    }
    if (confirmation == Confirmation { name, action })
        return true;

    const auto existing = existingPresetFor ? existingPresetFor (name) : juce::String();
    // The question names the button that asked, the one to press again.
    const auto& asking = action == SaveAction::save ? saveButton : defaultButton;
    const auto pressAgain = "Press " + asking.getButtonText() + " again to ";
    juce::String question;
    if (existing.isNotEmpty())
        question = pressAgain + "replace \"" + existing.toUpperCase() + "\"";
    else if (kept != name)
        question = pressAgain + "save as \"" + kept + "\"";
    else
        return true;
    if (kept != name)
        question << "\nNames take " << kAllowedCharacters;

    // The question belongs to the button that asked: the other one asks its own.
    confirmation = { name, action };
    showError (question);
    return false;
}

void SavePresetDialog::commit() { finish (SaveAction::save); }

void SavePresetDialog::setAsDefault() { finish (SaveAction::setAsDefault); }

void SavePresetDialog::finish (SaveAction action)
{
    const auto name = trimmedName();
    if (name.isEmpty() && action == SaveAction::save)
    {
        showError ("Type a name: " + kAllowedCharacters);
        return;
    }
    // With no name typed, SET AS DEFAULT saves nothing: there is nothing to ask.
    if (name.isNotEmpty() && ! saveAgreed (name, action))
        return;
    if (const auto& handler = action == SaveAction::save ? onSave : onSetDefault)
    {
        const auto problem = handler (name);
        if (problem.isNotEmpty())
        {
            showError (problem);
            return;
        }
    }
    exitModalState (1);
}

juce::Rectangle<int> SavePresetDialog::cardBounds() const
{
    return { (getWidth() - cardWidth) / 2, (getHeight() - cardHeight) / 2, cardWidth, cardHeight };
}

void SavePresetDialog::visibilityChanged()
{
    if (isVisible())
        nameEditor.grabKeyboardFocus();
}

void SavePresetDialog::parentSizeChanged()
{
    if (auto* window = getParentComponent())
        setBounds (window->getLocalBounds());
}

void SavePresetDialog::resized()
{
    const auto card = cardBounds();
    const int x0 = card.getX(), y0 = card.getY();
    nameEditor.setBounds (x0 + 28, y0 + 72, 264, 32);
    saveButton.setBounds (x0 + 60, y0 + 136, 92, 34);
    cancelButton.setBounds (x0 + 168, y0 + 136, 92, 34);
    defaultButton.setBounds (x0 + 90, y0 + 180, 140, 22);
}

void SavePresetDialog::paint (juce::Graphics& g)
{
    const auto& s = *scheme;
    g.fillAll (kDimOverlay);

    const auto card = cardBounds().toFloat();
    const auto outline = cvn::ui::chamferPath (card, 14.0f, 0.0f, 14.0f, 0.0f);
    g.setColour (s.panel);
    g.fillPath (outline);
    g.setColour (s.primary);
    g.strokePath (outline, juce::PathStrokeType (1.6f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    g.setColour (s.text);
    g.setFont (titleFont());
    g.drawText ("SAVE PRESET", titleArea(), juce::Justification::centredTop, true);

    g.setColour (s.dim);
    g.setFont (captionFont());
    g.drawText ("PRESET NAME", captionArea(), juce::Justification::centred, true);

    // In the gap between the field and the buttons, a line at a time.
    if (errorText.isNotEmpty())
    {
        g.setColour (s.primary);
        const auto lines = juce::StringArray::fromLines (errorText);
        for (int i = 0; i < juce::jmin (lines.size(), maxMessageLines); ++i)
            g.drawText (lines[i], messageLineArea (i), juce::Justification::centred, true);
    }
}

void SavePresetDialog::inputAttemptWhenModal() { exitModalState (0); }

void SavePresetDialog::textEditorTextChanged (juce::TextEditor&)
{
    confirmation = {};
    if (errorText.isNotEmpty())
        showError ({});
}

void SavePresetDialog::textEditorReturnKeyPressed (juce::TextEditor&) { commit(); }

void SavePresetDialog::textEditorEscapeKeyPressed (juce::TextEditor&) { exitModalState (0); }

juce::Font SavePresetDialog::titleFont() { return TrobFonts::display (20.0f); }
juce::Font SavePresetDialog::captionFont() { return TrobFonts::ui (11.0f, true); }

juce::Rectangle<int> SavePresetDialog::titleArea() const
{
    const auto card = cardBounds();
    return { card.getX(), card.getY() + 14, cardWidth, 26 };
}

juce::Rectangle<int> SavePresetDialog::messageLineArea (int line) const
{
    const auto card = cardBounds();
    return { card.getX(), card.getY() + 105 + 14 * line, cardWidth, 16 };
}

juce::Rectangle<int> SavePresetDialog::captionArea() const
{
    const auto card = cardBounds();
    return { card.getX(), card.getY() + 52, cardWidth, 18 };
}
