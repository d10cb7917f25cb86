// Watches every mouse press of the process while a type-in field is open and
// posts the field's commit when a press lands outside it, plus the rest that
// every value field of the controls shares: its making, colours, key and focus
// wiring and its deferred close.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

class OutsideClickCommitter : public juce::MouseListener
{
public:
    // Registers itself with the desktop for the whole of its life.
    OutsideClickCommitter (juce::Component* watchedField, std::function<void()> onOutside);
    ~OutsideClickCommitter() override;

    // A press outside the field's screen area posts a copy of the callback to
    // the message loop; the press itself goes on to its own target. The press
    // that opened the field (still being handed to the desktop's listeners
    // when the field's owner creates this) is not one.
    void mouseDown (const juce::MouseEvent& e) override;

    juce::Component* watched = nullptr;
    std::function<void()> onOutsideClick;
    juce::Time openingPress;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OutsideClickCommitter)
};

namespace trob
{
// Takes a field out of its owner's hands without destroying it: the field may
// be the one whose key or focus callback is running. A posted job destroys it
// and repaints the owner, if the owner still exists; when nothing can be
// posted any more the field goes at once.
void destroyFieldLater (std::unique_ptr<juce::TextEditor> field, juce::Component::SafePointer<juce::Component> owner);

// A control's value field lives in slot, a member of its owner, with the
// watcher of presses outside it beside it.

// Makes the field in an empty slot: a child of owner at bounds (owner's
// coordinates), borderless, showing text all selected.
juce::TextEditor& createValueField (std::unique_ptr<juce::TextEditor>& slot, juce::Component& owner,
                                    juce::Rectangle<int> bounds, const juce::String& text);

// Outlines are always transparent; text colours the text already there too.
// Without a caret colour the look-and-feel's stays.
struct ValueFieldColours
{
    juce::Colour background, text, highlight, highlightedText;
    std::optional<juce::Colour> caret;
};
void setValueFieldColours (juce::TextEditor& field, const ValueFieldColours& colours);

// Return, the loss of focus and a press outside the field commit, Escape
// cancels; each acts only while the owner exists and this very field is still
// the one in slot (a field already closed, waiting for its destruction, does
// nothing). Takes the keyboard focus when the field is on screen.
void armValueField (juce::Component& owner, std::unique_ptr<juce::TextEditor>& slot,
                    std::unique_ptr<OutsideClickCommitter>& watcher, std::function<void()> commit,
                    std::function<void()> cancel);

// Empties slot, usually from inside the field's own key or focus callback:
// the field goes on a later turn of the message loop. Repaints the owner.
void closeValueField (juce::Component& owner, std::unique_ptr<juce::TextEditor>& slot,
                      std::unique_ptr<OutsideClickCommitter>& watcher);

// For the owner's destructor: the field goes at once, none of its callbacks
// firing on the way.
void discardValueField (std::unique_ptr<juce::TextEditor>& slot, std::unique_ptr<OutsideClickCommitter>& watcher);
} // namespace trob
