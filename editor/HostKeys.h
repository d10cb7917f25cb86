// Where the keyboard goes while the editor sits in a host's window: to the
// host, unless a text field of the editor (a value type-in, the save dialog's
// name) is open. JUCE's X11 window takes the X input focus on every button
// press, so without this a click on a knob kept the host's shortcuts (Space,
// Ctrl+S, Ctrl+Q) from the host until the user clicked the host's title bar.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace trob
{
// A text field on screen anywhere inside c, depth first.
juce::TextEditor* openFieldIn (juce::Component& c);

// Watches the presses on an editor and its children. After each press,
// release or wheel step, and whenever the field that was open goes, the
// editor's window hands the X focus back to the window of the host that held
// it when the pointer came in (else to the host's top-level window, as a
// window manager gives it), if the editor's window holds it and no field is
// open. An opening field takes the focus itself (JUCE's keyboard focus asks
// the window for it). A window of the editor's own (the Standalone's, a
// test's) keeps what it has: there is no host to give the keys to. Message
// thread only.
class HostKeys : private juce::MouseListener,
                 private juce::ComponentListener
{
public:
    explicit HostKeys (juce::Component& editorToWatch);
    ~HostKeys() override;

private:
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    void componentVisibilityChanged (juce::Component&) override;
    void componentParentHierarchyChanged (juce::Component&) override;
    void componentBeingDeleted (juce::Component&) override;

    // Never inside an event's own handling: the press may still open a field.
    void settleLater();
    void settle();
    void watchField (juce::TextEditor* field);

    juce::Component& editor;
    // The X window that held the focus when the pointer last came in from
    // outside the editor's window (PointerRoot on a server where the keys
    // follow the pointer); 0 while unknown.
    unsigned long heldBeforeEntering = 0;
    juce::Component::SafePointer<juce::TextEditor> watchedField;
    bool settlePosted = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (HostKeys)
    JUCE_DECLARE_NON_COPYABLE (HostKeys)
};
} // namespace trob
