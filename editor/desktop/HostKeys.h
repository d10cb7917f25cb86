// Where the keyboard goes while the editor sits in a host's window: to the
// host, unless one of the editor's pop-ups is open (a value type-in, the save
// dialog's name, a menu or a list). JUCE's X11 window takes the X input focus
// on every button press, so without this a click on a knob kept the host's
// shortcuts (Space, Ctrl+S, Ctrl+Q) from the host until the user clicked the
// host's title bar. A menu needs the keys as much as a field does: JUCE's
// pop-up menu closes itself once none of the program's windows holds the
// focus after one did.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace trob
{
// A text field on screen anywhere inside c, depth first.
juce::TextEditor* openFieldIn (juce::Component& c);

// A menu or list open on the desktop: a modal component in a window of its
// own (JUCE's pop-up menus are; a submenu belongs to its menu's).
juce::Component* openPopUp();

// Watches the mouse on an editor and its children. After each release or
// wheel step, and whenever the pop-up that was open goes, however it goes (an
// entry picked, Escape, a click outside, the host's window losing the focus),
// the editor's window hands the X focus back to the window of the host that
// held it when the pointer came in, if that is still there (else to the
// host's top-level window, as a window manager gives it), if the editor's
// windows hold it or nothing does, no pop-up is open and no mouse button is
// held. An opening field takes the focus itself (JUCE's keyboard focus asks
// the window for it); an opening menu gets it from the editor's window where
// no window of the program holds it. A window of the editor's own (the
// Standalone's, a test's) keeps what it has: there is no host to give the
// keys to. Without a window manager the keys follow the pointer and stay so
// (PointerRoot goes back as PointerRoot): the editor's window takes them
// while the pointer is on it, as every window there does. Keeping them out
// would mean taking key events out of the window's event mask, which JUCE's
// window sets for itself and its fields and the save dialog need, and
// putting them back for each of those before its first key: left as X
// gives it, and told in the README.
// A pop-up lives only while the editor's window shows and the program has
// the keys: once the window is unmapped, iconified or destroyed (with the
// host's), or another window has held the keys at two looks in a row with no
// press of the program's between them, the editor's pop-ups close as a
// dismissal closes them (a menu as Escape, a dialog as a click outside it, a
// field by losing the keyboard focus, which commits it), and the keys stay
// where the user or the window manager put them until the next press on the
// editor. Two looks: a window manager that focuses the host's window on a
// click in the editor does so before the editor sees the press, which takes
// the keys back. The pointer crossing another window on a server where the
// keys follow it moves no focus. Message thread only.
class HostKeys : private juce::MouseListener,
                 private juce::ComponentListener,
                 private juce::Timer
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

    // Never inside an event's own handling: the event may still open a field or a menu.
    void placeTheKeysAfterThisEvent();
    // Where the keys go now: kept for an open field or menu, taken for a menu
    // that has none, handed back to the host once no press is held.
    void placeTheKeys();
    void timerCallback() override;
    // Whichever pop-up is open now is the one whose going places the keys again.
    void watch (juce::Component* popUp);
    // While a pop-up is watched: whether its window still shows and the
    // program still has the keys; closes the editor's pop-ups when not.
    void lookAtTheWindowAndTheKeys();
    void dismissThePopUps();

    struct Looks : juce::Timer
    {
        explicit Looks (HostKeys& k) : keys (k) {}
        void timerCallback() override { keys.lookAtTheWindowAndTheKeys(); }
        HostKeys& keys;
    };

    juce::Component& editor;
    // The X window that held the focus when the pointer last came in from
    // outside the editor's window (PointerRoot on a server where the keys
    // follow the pointer); 0 while unknown.
    unsigned long heldBeforeEntering = 0;
    juce::Component::SafePointer<juce::Component> watched;
    bool placingPosted = false;
    // How often a placing of the keys waits for a held button's release.
    static constexpr int kHeldButtonLookMs = 50;

    // The editor's window and its parents up to the root, as they
    // were when the watched pop-up opened, and which of them the window
    // manager manages (WM_STATE; -1 for none): walked down from the root at
    // each look, so that no question goes to a window the host has destroyed.
    std::vector<unsigned long> ancestry;
    int managedInAncestry = -1;
    // Since the watched pop-up opened: the program held the keys at a look;
    // another window held them at the last look.
    bool programHeldTheKeys = false, elsewhereAtTheLastLook = false;
    // A pop-up closed because the keys went elsewhere or its window went:
    // nothing takes them (or asks the window) until the next press on the editor.
    bool keysLeftAlone = false;
    Looks looks { *this };
    static constexpr int kLookMs = 50;

    JUCE_DECLARE_WEAK_REFERENCEABLE (HostKeys)
    JUCE_DECLARE_NON_COPYABLE (HostKeys)
};
} // namespace trob
