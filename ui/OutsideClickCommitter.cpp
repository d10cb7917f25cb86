#include "ui/OutsideClickCommitter.h"

OutsideClickCommitter::OutsideClickCommitter (juce::Component* watchedField, std::function<void()> onOutside)
    : watched (watchedField), onOutsideClick (std::move (onOutside))
{
    for (const auto& source : juce::Desktop::getInstance().getMouseSources())
        if (source.isDragging())
            openingPress = std::max (openingPress, source.getLastMouseDownTime());
    juce::Desktop::getInstance().addGlobalMouseListener (this);
}

OutsideClickCommitter::~OutsideClickCommitter()
{
    juce::Desktop::getInstance().removeGlobalMouseListener (this);
}

void OutsideClickCommitter::mouseDown (const juce::MouseEvent& e)
{
    if (! onOutsideClick)
        return;
    if (openingPress != juce::Time() && e.eventTime == openingPress)
        return;

    if (watched != nullptr)
    {
        const auto press = e.getScreenPosition();
        if (watched->getScreenBounds().contains (press))
            return;
    }

    juce::MessageManager::callAsync (onOutsideClick);
}

namespace trob
{
void destroyFieldLater (std::unique_ptr<juce::TextEditor> field, juce::Component::SafePointer<juce::Component> owner)
{
    if (field == nullptr)
        return;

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
} // namespace trob
