// The small one-line text field a control opens over itself so that a value can
// be typed instead of dragged, and the parser of the frequency texts typed into it.
#pragma once

#include "look/ColorScheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class OutsideClickCommitter;

namespace trob
{

// Return, a click outside the field or the loss of keyboard focus commits the text
// once; Escape cancels. The field is closed at once but leaves the screen only when
// a posted job has run, never inside its own key or focus handling.
class InlineTypeIn
{
public:
    // The set of characters the field accepts.
    static constexpr const char* allowedCharacters = "0123456789.,kKhHzZ ";

    InlineTypeIn();
    ~InlineTypeIn();

    // Opens a field over area (owner's coordinates, moved and shrunk to lie inside the
    // owner) showing initialText, all selected; an open field is discarded uncommitted.
    void open (juce::Component& owner, juce::Rectangle<int> area, const juce::String& initialText,
               const cvn::ColorScheme& scheme, std::function<void (const juce::String&)> onCommit);

    // Closes the open field, committing its text or not; does nothing when no field is
    // open or the owner has gone. Called by the field's own callbacks.
    void finish (juce::Component::SafePointer<juce::Component> owner, bool commit);

    bool isOpen() const { return editor != nullptr; }
    juce::TextEditor* getEditor() const { return editor.get(); }
    OutsideClickCommitter* getOutsideWatcher() const { return outsideWatcher.get(); }

private:
    std::unique_ptr<juce::TextEditor> editor;
    // Counts the fields opened: a commit posted by a press outside one field
    // carries its count and does nothing once another field has opened.
    juce::uint32 fieldsOpened = 0;
    std::unique_ptr<OutsideClickCommitter> outsideWatcher;
    std::function<void (const juce::String&)> onCommit;

    JUCE_DECLARE_NON_COPYABLE (InlineTypeIn)
};

// The frequency in Hz a typed text denotes ("440", "1.5k", "2 kHz", "1,5 KHZ"), or
// fallback when it holds no positive number. Every "k" multiplies by 1000 and is
// removed before the number is read, so "1k5" reads as 15000.
float parseHzText (const juce::String& text, float fallback);

} // namespace trob
