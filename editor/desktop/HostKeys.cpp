// The host's keys: when the editor's window hands the X input focus back, and
// to which of the host's windows. The X side goes through JUCE's own
// connection and its lock (JUCE_GUI_BASICS_INCLUDE_XHEADERS, as in
// QueuedXEvents.cpp); every call is on the message thread.
#if defined (__linux__) || defined (__FreeBSD__) || defined (__NetBSD__) || defined (__OpenBSD__)
 #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1 // before JUCE's platform macros exist
#endif
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/desktop/HostKeys.h"

#include "editor/desktop/QueuedXEvents.h"
#include "editor/desktop/XWindowsAround.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace
{
#if JUCE_LINUX || JUCE_BSD
::Window windowOf (juce::ComponentPeer& peer)
{
    return static_cast<::Window> (reinterpret_cast<juce::pointer_sized_uint> (peer.getNativeHandle()));
}

// The X input focus and the windows it may go to, as JUCE's connection sees
// them: read, moved (through x) and offered. Callers hold JUCE's X lock.
struct FocusOnTheServer
{
    juce::XWindowSystem& windows;
    ::Display* display;
    juce::X11Symbols& x;

    ::Window focus() const
    {
        ::Window focused = None;
        int revert = 0;
        x.xGetInputFocus (display, &focused, &revert);
        return focused;
    }

    // Whether the window's client asks for the focus by WM_TAKE_FOCUS
    // (GTK and Qt do): it then puts the focus on a window of its choice.
    bool takesFocusByMessage (::Window w) const
    {
        const Atom protocols = x.xInternAtom (display, "WM_PROTOCOLS", True);
        const Atom takeFocus = x.xInternAtom (display, "WM_TAKE_FOCUS", True);
        if (protocols == None || takeFocus == None)
            return false;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        bool listed = false;
        if (x.xGetWindowProperty (display, w, protocols, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data)
                == Success
            && type == XA_ATOM && format == 32 && data != nullptr)
        {
            const auto* atoms = reinterpret_cast<const Atom*> (data);
            listed = std::find (atoms, atoms + count, takeFocus) != atoms + count;
        }
        if (data != nullptr)
            x.xFree (data);
        return listed;
    }

    // What a window manager sends a client whose window it focuses.
    void offerFocus (::Window w) const
    {
        XEvent message {};
        message.xclient.type = ClientMessage;
        message.xclient.window = w;
        message.xclient.message_type = x.xInternAtom (display, "WM_PROTOCOLS", False);
        message.xclient.format = 32;
        message.xclient.data.l[0] = static_cast<long> (x.xInternAtom (display, "WM_TAKE_FOCUS", False));
        message.xclient.data.l[1] = CurrentTime;
        x.xSendEvent (display, w, False, NoEventMask, &message);
    }

    // Whether w is outer or lies inside it, looked for from outer down: it
    // asks nothing of w itself, which may be gone (a window the host or a
    // closing menu has since destroyed), where a walk up from w would raise
    // BadWindow, and a host whose toolkit takes X errors for fatal (Ardour's
    // GTK) quits on one.
    bool holds (::Window outer, ::Window w) const
    {
        if (w == None || w == PointerRoot)
            return false;
        if (outer == w)
            return true;
        ::Window root = None, parent = None, *children = nullptr;
        unsigned int count = 0;
        if (x.xQueryTree (display, outer, &root, &parent, &children, &count) == 0)
            return false;
        bool found = false;
        for (unsigned int i = 0; i < count && ! found; ++i)
            found = holds (children[i], w);
        if (children != nullptr)
            x.xFree (children);
        return found;
    }

    // One of the program's pop-up windows (a menu, perhaps still closing),
    // which JUCE makes without windows inside.
    static bool isOnAPopUp (::Window w)
    {
        for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
        {
            auto* peer = juce::ComponentPeer::getPeer (i);
            if ((peer->getStyleFlags() & juce::ComponentPeer::windowIsTemporary) != 0 && windowOf (*peer) == w)
                return true;
        }
        return false;
    }

    // Whether w is the program's own: own, a window inside it or a pop-up.
    bool isOurs (::Window own, ::Window w) const { return holds (own, w) || isOnAPopUp (w); }

    // Where X puts the focus when the window that held it goes (a menu's,
    // which took it on a click).
    bool isNowhere (::Window w) const { return w == None || w == DefaultRootWindow (display); }

    // A window and its parents, innermost first, the root last; empty when
    // the server cannot tell. managed: the index of the one that carries
    // WM_STATE, -1 for none. Only for a window known to be there.
    std::vector<unsigned long> ancestryOf (::Window w, int& managed) const
    {
        std::vector<unsigned long> chain;
        managed = -1;
        for (int depth = 0; depth < 64; ++depth)
        {
            chain.push_back (w);
            if (managed < 0 && trob::isManagedOn (display, w))
                managed = static_cast<int> (chain.size()) - 1;
            ::Window root = None, parent = None, *children = nullptr;
            unsigned int count = 0;
            if (x.xQueryTree (display, w, &root, &parent, &children, &count) == 0)
                return {};
            if (children != nullptr)
                x.xFree (children);
            if (parent == None || w == root)
                return chain;
            w = parent;
        }
        return {};
    }

    // Whether each window of an ancestry is still a child of the next, asked
    // from the root down: a window the host has destroyed (and every window
    // inside it) is found missing without a question to it.
    bool stillStands (const std::vector<unsigned long>& ancestry) const
    {
        if (ancestry.empty())
            return false;
        for (size_t i = ancestry.size() - 1; i > 0; --i)
        {
            ::Window root = None, parent = None, *children = nullptr;
            unsigned int count = 0;
            if (x.xQueryTree (display, static_cast<::Window> (ancestry[i]), &root, &parent, &children, &count) == 0)
                return false;
            const auto inner = static_cast<::Window> (ancestry[i - 1]);
            const bool there = children != nullptr && std::find (children, children + count, inner) != children + count;
            if (children != nullptr)
                x.xFree (children);
            if (! there)
                return false;
        }
        return true;
    }

    // A window manager's iconified top-level window (one that keeps it mapped).
    bool isIconic (::Window w) const
    {
        const Atom wmState = x.xInternAtom (display, "WM_STATE", True);
        if (wmState == None)
            return false;
        const juce::XWindowSystemUtilities::GetXProperty state (display, w, wmState, 0, 1, false, wmState);
        return state.success && state.actualFormat == 32 && state.numItems >= 1
               && *reinterpret_cast<const long*> (state.data) == IconicState;
    }
};

std::optional<FocusOnTheServer> focusOnTheServer()
{
    auto* windows = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windows != nullptr ? windows->getDisplay() : nullptr;
    if (display == nullptr)
        return std::nullopt;
    return FocusOnTheServer { *windows, display, *juce::X11Symbols::getInstance() };
}

bool sitsInAHostWindow (juce::ComponentPeer& peer)
{
    return trob::XWindowsAround (peer.getNativeHandle()).hostWindow() != None;
}

unsigned long focusHolder (juce::ComponentPeer& peer, unsigned long known)
{
    const auto server = focusOnTheServer();
    if (! server.has_value())
        return known;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    // Never a window of the program's own: a menu's is destroyed as it closes.
    const auto focused = server->focus();
    return server->isOurs (windowOf (peer), focused) || server->isNowhere (focused)
               ? known
               : static_cast<unsigned long> (focused);
}

// The keys go where they were before the pointer came in: PointerRoot on a
// server where they follow the pointer, a window of the host's (a toolkit's
// own focus window) while it is still there. Else (the host's window had no
// focus yet when the pointer came in) they go to the host's window as a
// window manager gives them: GTK takes keys only on the focus window it
// picks itself when asked by WM_TAKE_FOCUS.
void handKeysBack (juce::ComponentPeer& peer, unsigned long heldBefore)
{
    const auto server = focusOnTheServer();
    if (! server.has_value())
        return;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    // The host may destroy or unmap any of its windows at any time (the one
    // that held the keys, or all of them as it closes). With the server held,
    // no other client's request comes between what is found here and the
    // focus set on it: no BadWindow or BadMatch from a window gone meanwhile.
    server->x.xGrabServer (server->display);
    const auto release = [&] { server->x.xUngrabServer (server->display); server->x.xFlush (server->display); };
    const trob::XWindowsAround windows (peer.getNativeHandle());
    const auto own = windows.own;
    const auto host = windows.hostWindow();
    const auto focused = server->focus();
    if (host == None
        || ! (server->isOurs (own, focused) || server->isNowhere (focused)))
    {
        release();
        return;
    }

    auto target = host;
    const auto held = static_cast<::Window> (heldBefore);
    if (held == PointerRoot)
        target = PointerRoot;
    else if (server->holds (host, held) && ! server->holds (own, held) && windows.isViewable (held))
        target = held;
    // X refuses the focus to a window not shown (BadMatch), and a host whose
    // toolkit takes X errors for fatal quits on one: an unmapped or iconified
    // host's window gets the keys from the window manager when it shows again.
    if (target != PointerRoot && ! windows.isViewable (target))
    {
        release();
        return;
    }
    server->x.xSetInputFocus (server->display, target, target == PointerRoot ? RevertToPointerRoot : RevertToParent,
                            CurrentTime);
    if (target == host && server->takesFocusByMessage (host))
        server->offerFocus (host);
    release();
}

// A pop-up opened by a click that had already given the keys back (the
// press's placing of the keys came before the release that opens it): the editor's
// window takes them again, unless one of the program's windows holds them.
void takeKeysFor (juce::ComponentPeer& peer)
{
    const auto server = focusOnTheServer();
    if (! server.has_value())
        return;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        const auto focused = server->focus();
        if (server->isOurs (windowOf (peer), focused))
            return;
    }
    peer.grabFocus();
}
#endif
} // namespace

namespace trob
{
juce::TextEditor* openFieldIn (juce::Component& c)
{
    for (auto* child : c.getChildren())
    {
        if (auto* field = dynamic_cast<juce::TextEditor*> (child); field != nullptr && field->isShowing())
            return field;
        if (auto* inner = openFieldIn (*child))
            return inner;
    }
    return nullptr;
}

juce::Component* openPopUp()
{
    auto& modal = *juce::ModalComponentManager::getInstance();
    for (int i = modal.getNumModalComponents(); --i >= 0;)
        if (auto* c = modal.getModalComponent (i); c != nullptr && c->isOnDesktop() && c->isVisible())
            return c;
    return nullptr;
}

HostKeys::HostKeys (juce::Component& editorToWatch) : editor (editorToWatch)
{
    editor.addMouseListener (this, true);
}

HostKeys::~HostKeys()
{
    watch (nullptr);
    editor.removeMouseListener (this);
}

void HostKeys::mouseEnter (const juce::MouseEvent&)
{
#if JUCE_LINUX || JUCE_BSD
    if (auto* peer = editor.getPeer())
        heldBeforeEntering = focusHolder (*peer, heldBeforeEntering);
#endif
}

void HostKeys::mouseDown (const juce::MouseEvent&) { keysLeftAlone = false; }

void HostKeys::mouseUp (const juce::MouseEvent&) { placeTheKeysAfterThisEvent(); }

void HostKeys::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) { placeTheKeysAfterThisEvent(); }

void HostKeys::componentVisibilityChanged (juce::Component&) { placeTheKeysAfterThisEvent(); }

void HostKeys::componentParentHierarchyChanged (juce::Component&) { placeTheKeysAfterThisEvent(); }

void HostKeys::componentBeingDeleted (juce::Component&) { placeTheKeysAfterThisEvent(); }

void HostKeys::placeTheKeysAfterThisEvent()
{
    if (placingPosted)
        return;
    placingPosted = true;
    juce::MessageManager::callAsync ([self = juce::WeakReference<HostKeys> (this)]
    {
        if (auto* keys = self.get())
        {
            keys->placingPosted = false;
            keys->placeTheKeys();
        }
    });
}

void HostKeys::timerCallback()
{
    stopTimer();
    placeTheKeys();
}

void HostKeys::placeTheKeys()
{
#if JUCE_LINUX || JUCE_BSD
    // The window may be gone with the host's (no question may go to it), or
    // another window took the keys: they stay where they are.
    if (keysLeftAlone)
    {
        watch (nullptr);
        return;
    }
    auto* peer = editor.getPeer();
    if (peer == nullptr || ! sitsInAHostWindow (*peer))
        return;

    // JUCE's window learns from an event that it took the focus. Were the
    // focus to go back before it saw that event, it would think itself
    // without the focus and, when it next gains it, take the keys from
    // whatever holds them (a field that has just opened) for the editor.
    const juce::WeakReference<HostKeys> self (this);
    trob::dispatchXEventsUpToNow();
    if (self == nullptr)
        return;

    // An open field or menu keeps the keys; its going places them again.
    if (auto* field = openFieldIn (editor))
    {
        watch (field);
        return;
    }
    auto* stillThere = editor.getPeer();
    if (auto* popUp = openPopUp())
    {
        watch (popUp);
        if (stillThere != nullptr)
            takeKeysFor (*stillThere);
        return;
    }
    watch (nullptr);
    // A press still held may open a menu on its release, and JUCE's menu
    // closes at once in a program that has just lost the focus: the keys go
    // back once the press is over, wherever it was released. JUCE's own
    // count of presses, not its modifier flags: those follow the pointer's
    // state as the server reports it, which a window manager that holds a
    // click back shows as no button at all.
    if (juce::Desktop::getInstance().getNumDraggingMouseSources() > 0)
    {
        startTimer (kHeldButtonLookMs);
        return;
    }
    if (stillThere != nullptr)
        handKeysBack (*stillThere, heldBeforeEntering);
#endif
}

void HostKeys::watch (juce::Component* popUp)
{
    if (watched.getComponent() == popUp)
        return;
    if (auto* previous = watched.getComponent())
        previous->removeComponentListener (this);
    watched = popUp;
    looks.stopTimer();
    if (popUp == nullptr)
        return;
    popUp->addComponentListener (this);
#if JUCE_LINUX || JUCE_BSD
    programHeldTheKeys = elsewhereAtTheLastLook = false;
    ancestry.clear();
    auto* peer = editor.getPeer();
    const auto server = focusOnTheServer();
    if (peer == nullptr || ! server.has_value())
        return;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        ancestry = server->ancestryOf (windowOf (*peer), managedInAncestry);
    }
    looks.startTimer (kLookMs);
#endif
}

void HostKeys::lookAtTheWindowAndTheKeys()
{
#if JUCE_LINUX || JUCE_BSD
    if (watched == nullptr)
    {
        looks.stopTimer();
        return;
    }
    // A press waiting in the queue may have taken the keys back already.
    const juce::WeakReference<HostKeys> self (this);
    trob::dispatchXEventsUpToNow();
    if (self == nullptr || watched == nullptr)
        return;

    auto* peer = editor.getPeer();
    bool shows = peer != nullptr && editor.isShowing() && ! ancestry.empty();
    bool elsewhere = false;
    if (shows)
    {
        const auto server = focusOnTheServer();
        if (! server.has_value())
            return;
        juce::XWindowSystemUtilities::ScopedXLock lock;
        // Held, so that no window found here goes before it is asked about.
        server->x.xGrabServer (server->display);
        const auto own = windowOf (*peer);
        // A window JUCE made again for the editor is there: its parents are asked anew.
        if (static_cast<::Window> (ancestry.front()) != own)
            ancestry = server->ancestryOf (own, managedInAncestry);
        shows = ! ancestry.empty() && server->stillStands (ancestry)
                && isViewableOn (server->display, own)
                && (managedInAncestry < 0
                    || ! server->isIconic (static_cast<::Window> (ancestry[static_cast<size_t> (managedInAncestry)])));
        if (shows)
        {
            const auto focused = server->focus();
            if (server->isOurs (own, focused))
                programHeldTheKeys = true;
            else
                elsewhere = programHeldTheKeys && focused != PointerRoot && ! server->isNowhere (focused)
                            && juce::Desktop::getInstance().getNumDraggingMouseSources() == 0;
        }
        server->x.xUngrabServer (server->display);
        server->x.xFlush (server->display);
    }
    const bool twice = elsewhere && elsewhereAtTheLastLook;
    elsewhereAtTheLastLook = elsewhere;
    if (shows && ! twice)
        return;
    keysLeftAlone = true;
    dismissThePopUps();
#endif
}

void HostKeys::dismissThePopUps()
{
    looks.stopTimer();
    auto& top = *editor.getTopLevelComponent();
    // What holds the keyboard focus in the window loses it, as when the
    // window loses the keys (a field commits): so a closing menu gives it
    // to no one, and takes no keys back for the window.
    if (auto* focused = juce::Component::getCurrentlyFocusedComponent();
        focused != nullptr && (focused == &top || top.isParentOf (focused)))
        focused->giveAwayKeyboardFocus();

    // The editor's own: its menus are drawn with its look, its dialogs lie inside it.
    juce::Array<juce::Component::SafePointer<juce::Component>> open;
    auto& modal = *juce::ModalComponentManager::getInstance();
    for (int i = modal.getNumModalComponents(); --i >= 0;)
        if (auto* c = modal.getModalComponent (i);
            c != nullptr
            && ((c->isOnDesktop() && &c->getLookAndFeel() == &editor.getLookAndFeel()) || top.isParentOf (c)))
            open.add (c);
    for (auto& c : open)
        if (auto* popUp = c.getComponent())
        {
            if (popUp->isOnDesktop())
                popUp->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
            else
                popUp->inputAttemptWhenModal();
        }
}
} // namespace trob
