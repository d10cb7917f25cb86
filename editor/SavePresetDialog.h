// The modal save dialog: dims the whole window and shows a card with a name
// field, SAVE, CANCEL and SET AS DEFAULT. A save that fails keeps the dialog
// open with a short message that says why; a name that is already a preset's,
// in any letter case, asks first whether to replace that preset, and a name
// that loses characters it may not hold asks first, naming what is kept.
#pragma once

#include "look/ColorScheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class PresetManager;

class SavePresetDialog : public juce::Component,
                         public juce::TextEditor::Listener
{
public:
    static constexpr int cardWidth = 320;
    static constexpr int cardHeight = 236;

    // scheme null means registry entry 0. Does not size or show itself.
    explicit SavePresetDialog (const cvn::ColorScheme* scheme);
    ~SavePresetDialog() override;

    // Creates a dialog over the whole of window (its own pixels, no scale),
    // wired to the store, on top and modal; it deletes itself when the modal
    // state ends, also when the window goes first.
    static SavePresetDialog* openOver (juce::Component& window, PresetManager& store, const cvn::ColorScheme* scheme);

    // SAVE or Return: an empty trimmed name, or one with no character a
    // preset name may hold, saves nothing and says so; a save that fails
    // shows the message and keeps the dialog open. A name that would replace
    // a preset, or lose characters, asks first, naming the button to press
    // again: the same press again, with the name unchanged, saves.
    void commit();
    // SET AS DEFAULT: closes unless the save of a typed name failed or asks
    // first, as above.
    void setAsDefault();

    juce::Rectangle<int> cardBounds() const;
    // The title "SAVE PRESET" and the caption "PRESET NAME" (and each line
    // of the message, in the caption's font), each across the card's width.
    static juce::Font titleFont();
    static juce::Font captionFont();
    juce::Rectangle<int> titleArea() const;
    juce::Rectangle<int> captionArea() const;
    static constexpr int maxMessageLines = 2;
    juce::Rectangle<int> messageLineArea (int line) const;
    juce::String trimmedName() const { return nameEditor.getText().trim(); }

    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;
    // Keeps the dimming over the whole window when the window is resized.
    void parentSizeChanged() override;
    void inputAttemptWhenModal() override;
    void textEditorTextChanged (juce::TextEditor&) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;

    // Each returns why it could not do what was asked, in plain words, or
    // nothing when it did; a reason keeps the dialog open and is shown.
    std::function<juce::String (const juce::String&)> onSave;
    std::function<juce::String (const juce::String&)> onSetDefault;
    // The existing preset a save under the name would replace, under its own
    // name; empty for none.
    std::function<juce::String (const juce::String&)> existingPresetFor;
    const cvn::ColorScheme* scheme;
    juce::TextEditor nameEditor;
    juce::TextButton saveButton { "SAVE" };
    juce::TextButton cancelButton { "CANCEL" };
    juce::TextButton defaultButton { "SET AS DEFAULT" };
    juce::String errorText; // empty while there is nothing to report; a line break between lines

    // The two presses that save a typed name.
    enum class SaveAction
    {
        save,
        setAsDefault
    };
    // The save that was asked about: the name and the button that asked. Only
    // the same button with the same name goes ahead; an edit of the name
    // clears it.
    struct Confirmation
    {
        juce::String name;
        SaveAction action = SaveAction::save;
        bool operator== (const Confirmation& other) const { return name == other.name && action == other.action; }
    };
    Confirmation confirmation;

private:
    void showError (const juce::String& text);
    // False, with the reason or the question shown, while the name holds no
    // usable character, or would replace a preset or lose characters and that
    // has not been asked for this name and this button yet.
    bool saveAgreed (const juce::String& name, SaveAction action);
    // SAVE and SET AS DEFAULT: the checks, the question, the handler, closing.
    void finish (SaveAction action);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SavePresetDialog)
};
