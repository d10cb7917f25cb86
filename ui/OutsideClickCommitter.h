// Watches every mouse press of the process while a type-in field is open and
// posts the field's commit when a press lands outside it, plus the deferred
// close that every type-in field of the controls shares.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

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
} // namespace trob
