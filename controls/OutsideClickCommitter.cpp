/*
 * Commits a type-in field when the mouse is pressed elsewhere, and manages the life of such fields
 * from creation to deferred destruction. A control creates its field in a slot, colours it and
 * arms it; Return, Escape, focus loss and outside presses then all pass one guard that checks the
 * slot before acting. Closing empties the slot first, which disables that guard, and leaves the
 * destruction to a posted job, because the field's own callback may still be running. The watcher
 * points at the field without owning it, so the closing functions drop the watcher first.
 */
#include "controls/OutsideClickCommitter.h"

OutsideClickCommitter::OutsideClickCommitter (juce::Component* watchedField, std::function<void()> onOutside)
    : watched (watchedField), onOutsideClick (std::move (onOutside))
{
    // A field is often opened by a press that is still held. The latest press time among the held
    // mouse sources is kept; it stays at the default Time when no button is down.
    for (const auto& source : juce::Desktop::getInstance().getMouseSources())
        if (source.isDragging())
            openingPress = std::max (openingPress, source.getLastMouseDownTime());
    juce::Desktop::getInstance().addGlobalMouseListener (this);
}

OutsideClickCommitter::~OutsideClickCommitter()
{
    // The desktop keeps only a pointer to the listener, so it must be removed before this object
    // goes.
    juce::Desktop::getInstance().removeGlobalMouseListener (this);
}

void OutsideClickCommitter::mouseDown (const juce::MouseEvent& e)
{
    if (! onOutsideClick)
        return;
    // Without this test, the press that opened the field would count as a press outside it and
    // commit at once.
    if (openingPress != juce::Time() && e.eventTime == openingPress)
        return;

    if (watched != nullptr)
    {
        // A global listener receives events of many components, so both sides are compared in
        // screen coordinates. With no watched field, each press counts as outside.
        const auto press = e.getScreenPosition();
        if (watched->getScreenBounds().contains (press))
            return;
    }

    // The job may run after this watcher is gone, so the callback must check for itself that its
    // field is still open.
    juce::MessageManager::callAsync (onOutsideClick);
}

namespace trob
{
void destroyFieldLater (std::unique_ptr<juce::TextEditor> field, juce::Component::SafePointer<juce::Component> owner)
{
    if (field == nullptr)
        return;

    // Shared ownership makes the job copyable, as the std::function that stores it requires.
    std::shared_ptr<juce::TextEditor> held (field.release());
    const bool posted = juce::MessageManager::callAsync ([held, owner]
    {
        // The field's callbacks may still hold references to the owner; none
        // of them may fire while it goes.
        held->onReturnKey = nullptr;
        held->onEscapeKey = nullptr;
        held->onFocusLost = nullptr;
        held->onTextChange = nullptr;
        if (auto* parent = held->getParentComponent())
            parent->removeChildComponent (held.get());
        if (auto* c = owner.getComponent())
            c->repaint();
    });
    juce::ignoreUnused (posted); // a dropped job destroys the field with its capture
}

juce::TextEditor& createValueField (std::unique_ptr<juce::TextEditor>& slot, juce::Component& owner,
                                    juce::Rectangle<int> bounds, const juce::String& text)
{
    slot = std::make_unique<juce::TextEditor>();
    auto& field = *slot;
    owner.addAndMakeVisible (field);
    field.setBounds (bounds);
    field.setText (text, false);
    field.selectAll();
    field.setBorder (juce::BorderSize<int> (0));
    return field;
}

void setValueFieldColours (juce::TextEditor& field, const ValueFieldColours& colours)
{
    field.setColour (juce::TextEditor::backgroundColourId, colours.background);
    field.setColour (juce::TextEditor::textColourId, colours.text);
    field.setColour (juce::TextEditor::highlightColourId, colours.highlight);
    field.setColour (juce::TextEditor::highlightedTextColourId, colours.highlightedText);
    field.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    field.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    if (colours.caret.has_value())
        field.setColour (juce::CaretComponent::caretColourId, *colours.caret);
    field.applyColourToAllText (colours.text);
}

void armValueField (juce::Component& owner, std::unique_ptr<juce::TextEditor>& slot,
                    std::unique_ptr<OutsideClickCommitter>& watcher, std::function<void()> commit,
                    std::function<void()> cancel)
{
    jassert (slot != nullptr);
    auto& field = *slot;
    const juce::Component::SafePointer<juce::Component> safeOwner (&owner);
    const juce::Component::SafePointer<juce::TextEditor> self (&field);
    auto* const current = &slot; // read only while the owner, which holds it, exists
    // Wraps an action so that it runs only for this field. The slot's address is kept, not its
    // content, so the guard sees the slot as it is when the callback fires; the slot must
    // therefore stay at the same address while the owner lives.
    const auto whileOpen = [safeOwner, self, current] (std::function<void()> action)
    {
        return [safeOwner, self, current, action = std::move (action)]
        {
            // The order matters: the slot may be read only once the owner is known to exist.
            // Without the test of self, a destroyed field's null pointer would equal an empty slot
            // and the action would run.
            if (safeOwner != nullptr && self != nullptr && current->get() == self.getComponent())
                action();
        };
    };

    const std::function<void()> commitThis = whileOpen (std::move (commit));
    field.onReturnKey = commitThis;
    field.onFocusLost = commitThis;
    field.onEscapeKey = whileOpen (std::move (cancel));

    if (field.isShowing())
        field.grabKeyboardFocus();
    watcher = std::make_unique<OutsideClickCommitter> (&field, commitThis);
}

void closeValueField (juce::Component& owner, std::unique_ptr<juce::TextEditor>& slot,
                      std::unique_ptr<OutsideClickCommitter>& watcher)
{
    watcher.reset();
    // Moving the field out empties the slot at once, so a focus loss that follows finds no match
    // in the guard and does not commit again.
    destroyFieldLater (std::move (slot), juce::Component::SafePointer<juce::Component> (&owner));
    slot.reset();
    owner.repaint();
}

void discardValueField (std::unique_ptr<juce::TextEditor>& slot, std::unique_ptr<OutsideClickCommitter>& watcher)
{
    watcher.reset();
    // An empty slot is normal here: the field may have been closed earlier or never opened.
    if (slot == nullptr)
        return;
    slot->onFocusLost = nullptr;
    slot->onReturnKey = nullptr;
    slot->onEscapeKey = nullptr;
    slot.reset();
}
} // namespace trob
