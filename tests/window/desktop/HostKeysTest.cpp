// The editor inside a host's window, as LV2 and VST3 hosts embed it: a plain
// X window of the test's own holds the keyboard focus, as a host's window does
// before the user clicks on the plug-in. A click, drag, wheel step or
// double-click reset on a knob leaves the focus there; a field, the save
// dialog or a menu that opens takes it, and gives it back when it closes.
#include "window/WindowRig.h"

#include "PostedMessages.h"
#include "editor/PluginEditor.h"
#include "editor/PresetBrowser.h"
#include "editor/SavePresetDialog.h"
#include "engine/PluginProcessor.h"
#include "store/ParamIds.h"
#include "store/PresetManager.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cmath>

namespace
{
using trob::window::WindowRig;

class EditorInAHostWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (rig.input.isOpen()) << "needs an X display with XTEST (run under scripts/x-server.sh)";
        display = XOpenDisplay (nullptr);
        ASSERT_NE (display, nullptr);
        host = XCreateSimpleWindow (display, DefaultRootWindow (display), 40, 40, 900, 800, 0, 0, 0);
        XMapWindow (display, host);
        XSync (display, False);
        ASSERT_TRUE (WindowRig::waitUntil ([&] { return rig.input.isViewable (hostHandle()); }, 15000));

        // As the LV2 and VST3 wrappers do: the editor inside a component of
        // their own, which goes into the host's window.
        auto& e = rig.rig.open();
        content.addAndMakeVisible (e);
        content.setSize (e.getWidth(), e.getHeight());
        content.addToDesktop (0, hostHandle());
        content.setVisible (true);
        ASSERT_TRUE (WindowRig::waitUntil ([&]
        {
            return e.getPeer() != nullptr && rig.input.isViewable (e.getPeer()->getNativeHandle())
                   && ! e.faceBounds.isEmpty();
        }, 15000)) << "the editor painted inside the host's window";

        XSetInputFocus (display, host, RevertToParent, CurrentTime);
        XSync (display, False);
        trob::test::runPostedMessages();
        ASSERT_TRUE (hostHasTheKeys());
    }

    void TearDown() override
    {
        rig.close();
        content.removeFromDesktop();
        if (display != nullptr)
        {
            if (host != 0)
                XDestroyWindow (display, host);
            XCloseDisplay (display);
        }
    }

    void* hostHandle() const { return reinterpret_cast<void*> (static_cast<juce::pointer_sized_uint> (host)); }

    ::Window focused() const
    {
        ::Window w = None;
        int revert = 0;
        XGetInputFocus (display, &w, &revert);
        return w;
    }
    bool hostHasTheKeys() const { return focused() == host; }
    // The editor's window or one of the program's menu windows.
    bool programHasTheKeys() const
    {
        const auto w = focused();
        for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
            if (static_cast<::Window> (reinterpret_cast<juce::pointer_sized_uint> (
                    juce::ComponentPeer::getPeer (i)->getNativeHandle()))
                == w)
                return true;
        return false;
    }
    bool editorHasTheKeys() const
    {
        auto* peer = rig.rig.editor != nullptr ? rig.rig.editor->getPeer() : nullptr;
        return peer != nullptr
               && focused() == static_cast<::Window> (reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle()));
    }

    WindowRig rig;
    juce::Component content;
    Display* display = nullptr;
    ::Window host = 0;
};

// Every press and release of these is waited for until the editor saw it:
// the window has taken the focus by then, if it takes it at all.
TEST_F (EditorInAHostWindow, AGestureOnAKnobLeavesTheKeysWithTheHost)
{
    auto& knob = *rig.editor().knobs[0];
    const auto centre = knob.getLocalBounds().toFloat().getCentre();
    struct Gesture
    {
        const char* name;
        std::function<void()> make;
    };
    const Gesture gestures[] = {
        { "a plain click", [&] { rig.click (knob); } },
        { "a drag", [&] { rig.drag (knob, centre, { 0.0f, -40.0f }); } },
        { "a double-click reset", [&] { rig.doubleClick (knob); } },
        { "a wheel step on the FUZZ TONE pad", [&]
          {
              auto& pad = *rig.editor().fuzzTonePad;
              const float before = rig.plain (trob::ids::fuzzToneWidth);
              rig.moveTo (pad);
              rig.input.button (4, true);
              rig.input.button (4, false);
              EXPECT_TRUE (WindowRig::waitUntil ([&] { return rig.plain (trob::ids::fuzzToneWidth) != before; }))
                  << "the step reached the pad";
          } },
    };
    for (const auto& gesture : gestures)
    {
        SCOPED_TRACE (gesture.name);
        gesture.make();
        EXPECT_TRUE (WindowRig::waitUntil ([&] { return hostHasTheKeys(); })) << "the focus is on window " << focused();
    }
}

// Each field opens after a plain click has given the keys back: the window
// takes them again for the field, and the field keeps them while it is open.
TEST_F (EditorInAHostWindow, AFieldTakesTheKeysAndGivesThemBackWhenItCloses)
{
    auto& knob = *rig.editor().knobs[0];
    const auto fieldHasTheKeys = [&] { return knob.valueEditor != nullptr && knob.valueEditor->hasKeyboardFocus (true); };
    struct Closing
    {
        const char* name;
        std::function<void()> close;
    };
    const Closing closings[] = {
        { "Return", [&] { rig.pressKey ("Return"); } },
        { "Escape", [&] { rig.pressKey ("Escape"); } },
        { "a press outside it, on the face", [&] { rig.click (*rig.editor().knobs[1]); } },
    };
    for (const auto& closing : closings)
    {
        SCOPED_TRACE (closing.name);
        rig.click (knob);
        ASSERT_TRUE (WindowRig::waitUntil ([&] { return hostHasTheKeys(); })) << "the focus is on window " << focused();
        rig.click (knob, 3);
        ASSERT_TRUE (WindowRig::waitUntil (fieldHasTheKeys)) << "the right-click opens a focused field";
        EXPECT_TRUE (editorHasTheKeys()) << "the focus is on window " << focused();

        rig.typeText ("40");
        closing.close();
        EXPECT_TRUE (WindowRig::waitUntil ([&] { return knob.valueEditor == nullptr; })) << "the field closed";
        EXPECT_TRUE (WindowRig::waitUntil ([&] { return hostHasTheKeys(); })) << "the focus is on window " << focused();
    }
    EXPECT_NEAR (rig.plain ("buzz"), 0.40f * 127.0f, 0.6f) << "the typed value reached the parameter";
}

// A user comes from another application's window, which has the keys, and
// clicks on TROB: the keys go to the host's window as a window manager gives
// them, with WM_TAKE_FOCUS to a host that asks for it (GTK takes keys only on
// the focus window it picks itself).
TEST_F (EditorInAHostWindow, AClickComingFromAnotherWindowGivesTheHostItsKeysAsAWindowManagerWould)
{
    Atom takeFocus = XInternAtom (display, "WM_TAKE_FOCUS", False);
    XSetWMProtocols (display, host, &takeFocus, 1);
    const ::Window elsewhere = XCreateSimpleWindow (display, DefaultRootWindow (display), 1200, 40, 200, 200, 0, 0, 0);
    XMapWindow (display, elsewhere);
    XSync (display, False);
    ASSERT_TRUE (WindowRig::waitUntil ([&]
    { return rig.input.isViewable (reinterpret_cast<void*> (static_cast<juce::pointer_sized_uint> (elsewhere))); }));
    rig.input.moveTo ({ 1300, 140 });
    XSetInputFocus (display, elsewhere, RevertToParent, CurrentTime);
    XSync (display, False);

    rig.click (*rig.editor().knobs[0]);
    bool offered = false;
    EXPECT_TRUE (WindowRig::waitUntil ([&]
    {
        XEvent event;
        XSync (display, False);
        while (XCheckTypedWindowEvent (display, host, ClientMessage, &event))
            offered = offered || (event.xclient.format == 32 && static_cast<Atom> (event.xclient.data.l[0]) == takeFocus);
        return offered && hostHasTheKeys();
    })) << "the focus is on window " << focused() << (offered ? "" : "; no WM_TAKE_FOCUS came");
    XDestroyWindow (display, elsewhere);
}

// The X errors a window gone raises (BadWindow, BadMatch, BadDrawable) on
// any connection in the process, the editor's (JUCE's) among them, while one
// of these is alive. Not the others: JUCE 7.0.5 raises BadAtom on a server
// without a window manager whenever a window of its moves (its isMinimised
// asks for WM_STATE, which no client has made an atom there).
class CountedXErrors
{
public:
    CountedXErrors() { previous = XSetErrorHandler (&count); }
    ~CountedXErrors() { XSetErrorHandler (previous); }
    int seen() const { return errors; }

private:
    static int count (Display*, XErrorEvent* error)
    {
        if (error->error_code == BadWindow || error->error_code == BadMatch || error->error_code == BadDrawable)
            ++errors;
        return 0;
    }
    static inline int errors = 0;
    XErrorHandler previous = nullptr;
};

// The window of the host's that held the keys when the pointer came in (a
// toolkit's own focus window) is destroyed before the click: the keys go
// back to the host's top-level window, and nothing asks the server about
// the window that is gone.
TEST_F (EditorInAHostWindow, AHostWindowDestroyedAfterThePointerCameInLeavesTheKeysWithTheHostWithoutAnXError)
{
    ::Window focusWindow = XCreateSimpleWindow (display, host, 0, 0, 10, 10, 0, 0, 0);
    XMapWindow (display, focusWindow);
    XSync (display, False);
    ASSERT_TRUE (WindowRig::waitUntil ([&]
    { return rig.input.isViewable (reinterpret_cast<void*> (static_cast<juce::pointer_sized_uint> (focusWindow))); }));
    rig.input.moveTo ({ 5, 5 });
    XSetInputFocus (display, focusWindow, RevertToParent, CurrentTime);
    XSync (display, False);
    auto& knob = *rig.editor().knobs[0];
    rig.moveTo (knob);
    ASSERT_TRUE (WindowRig::waitUntil ([&] { return knob.isMouseOver(); })) << "the editor saw the pointer come in";

    const CountedXErrors errors;
    XDestroyWindow (display, focusWindow);
    XSync (display, False);
    for (int click = 0; click < 3; ++click)
    {
        rig.click (knob);
        EXPECT_TRUE (WindowRig::waitUntil ([&] { return hostHasTheKeys(); })) << "the focus is on window " << focused();
    }
    XSync (display, False);
    EXPECT_EQ (errors.seen(), 0) << "X errors from asking after the destroyed window";
}

// A menu's own window held the keys when the pointer came back onto the
// face (a window manager may focus it; JUCE does on a press in it): once the
// menu has gone, however it went, the clicks that follow hand the keys to the
// host without asking the server after the menu's window. An X error there
// is no small thing: a host whose toolkit treats X errors as fatal (Ardour's
// GTK) quits on it.
TEST_F (EditorInAHostWindow, AMenuWindowThatHeldTheKeysIsNeverAskedAfterOnceItHasGone)
{
    auto& e = rig.editor();
    auto& knob = *e.knobs[0];
    rig.click (e.settingsCog);
    juce::Component* item = nullptr;
    ASSERT_TRUE (WindowRig::waitUntil ([&] { return (item = WindowRig::findMenuItem ("Show tooltips")) != nullptr; }))
        << "the menu opened";
    auto* menuPeer = item->getPeer();
    ASSERT_NE (menuPeer, nullptr);
    const auto menuWindow = static_cast<::Window> (reinterpret_cast<juce::pointer_sized_uint> (menuPeer->getNativeHandle()));
    rig.moveTo (*item);
    XSetInputFocus (display, menuWindow, RevertToParent, CurrentTime);
    XSync (display, False);
    ASSERT_TRUE (WindowRig::waitUntil ([&] { return focused() == menuWindow; }));
    rig.moveTo (knob);
    ASSERT_TRUE (WindowRig::waitUntil ([&] { return knob.isMouseOver(); })) << "the editor saw the pointer come in";

    juce::PopupMenu::dismissAllActiveMenus();
    ASSERT_TRUE (WindowRig::waitUntil ([] { return ! WindowRig::menuShowing(); })) << "the menu closed";
    WindowRig::pump (100);
    const CountedXErrors errors;
    for (int click = 0; click < 3; ++click)
    {
        rig.click (knob);
        EXPECT_TRUE (WindowRig::waitUntil ([&] { return hostHasTheKeys(); })) << "the focus is on window " << focused();
    }
    XSync (display, False);
    EXPECT_EQ (errors.seen(), 0) << "X errors from asking after the menu's window";
}

// Without a window manager the keys follow the pointer (the focus is
// PointerRoot), as the README says: a click on a knob, and a field that
// opened and closed, leave them following it, so that the host's window
// takes them again once the pointer is over it.
TEST_F (EditorInAHostWindow, OnAServerWhereTheKeysFollowThePointerTheyStillFollowItAfterAClickAndAField)
{
    rig.input.moveTo ({ 5, 5 });
    XSetInputFocus (display, PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync (display, False);
    auto& knob = *rig.editor().knobs[0];
    rig.moveTo (knob);
    ASSERT_TRUE (WindowRig::waitUntil ([&] { return knob.isMouseOver(); })) << "the editor saw the pointer come in";

    rig.click (knob);
    EXPECT_TRUE (WindowRig::waitUntil ([&] { return focused() == PointerRoot; })) << "the focus is on window " << focused();
    rig.click (knob, 3);
    ASSERT_TRUE (WindowRig::waitUntil ([&] { return knob.valueEditor != nullptr && knob.valueEditor->hasKeyboardFocus (true); }))
        << "the right-click opens a focused field";
    EXPECT_TRUE (editorHasTheKeys()) << "the focus is on window " << focused();
    rig.pressKey ("Escape");
    EXPECT_TRUE (WindowRig::waitUntil ([&] { return knob.valueEditor == nullptr; })) << "the field closed";
    EXPECT_TRUE (WindowRig::waitUntil ([&] { return focused() == PointerRoot; })) << "the focus is on window " << focused();
}

// The save dialog keeps the keys for its name while it is open, closed by
// Escape or by its CANCEL button.
TEST_F (EditorInAHostWindow, TheSaveDialogHoldsTheKeysWhileItIsOpen)
{
    auto& e = rig.editor();
    const auto dialogOpen = [&]() -> SavePresetDialog*
    {
        for (auto* child : e.getChildren())
            if (auto* dialog = dynamic_cast<SavePresetDialog*> (child); dialog != nullptr && dialog->isShowing())
                return dialog;
        return nullptr;
    };
    for (const bool byCancel : { false, true })
    {
        SCOPED_TRACE (byCancel ? "CANCEL" : "Escape");
        rig.click (e.presetBrowser->saveButton);
        SavePresetDialog* dialog = nullptr;
        ASSERT_TRUE (WindowRig::waitUntil ([&]
        { return (dialog = dialogOpen()) != nullptr && dialog->nameEditor.hasKeyboardFocus (true); }))
            << "the dialog opens with its name field focused";
        EXPECT_TRUE (editorHasTheKeys()) << "the focus is on window " << focused();
        rig.typeText ("Kept");
        EXPECT_TRUE (WindowRig::waitUntil ([&] { return dialog->nameEditor.getText() == "Kept"; })) << "the name takes the keys";
        EXPECT_TRUE (editorHasTheKeys()) << "the focus is on window " << focused();

        if (byCancel)
            rig.click (dialog->cancelButton);
        else
            rig.pressKey ("Escape");
        EXPECT_TRUE (WindowRig::waitUntil ([&] { return dialogOpen() == nullptr; })) << "the dialog closed";
        EXPECT_TRUE (WindowRig::waitUntil ([&] { return hostHasTheKeys(); })) << "the focus is on window " << focused();
    }
}

// The settings menu and the preset list, each opened five times in a row and
// closed each way a user closes a menu. While open, each stays open (JUCE's
// menu closes itself once no window of the program holds the focus after one
// did) and the program has the keys, so Escape reaches it; once closed,
// however that came about, the host has them back.
TEST_F (EditorInAHostWindow, EachMenuStaysOpenWithTheKeysAndGivesThemBackHoweverItCloses)
{
    auto& e = rig.editor();
    auto& presets = *rig.processor().presetManager;
    struct Closing
    {
        const char* name;
        std::function<void()> close;
        std::function<bool()> done; // what the closing did, beyond closing
    };
    const auto pick = [&] (const char* entry) { return [this, entry] { ASSERT_TRUE (rig.clickMenuItem (entry)) << entry; }; };
    const auto nothingMore = [] { return true; };
    const std::function<void()> escape = [&] { rig.pressKey ("Escape"); };
    const std::function<void()> clickOutside = [&] { rig.click (*e.knobs[1]); };
    // The user turns to another of the host's windows.
    const std::function<void()> hostTakesTheFocus = [&]
    {
        XSetInputFocus (display, host, RevertToParent, CurrentTime);
        XSync (display, False);
    };
    const bool tooltipsBefore = e.tooltipWindow != nullptr;
    struct Menu
    {
        const char* name;
        juce::Component& opener;
        std::vector<Closing> closings;
    };
    const Menu menus[] = {
        { "the settings menu", e.settingsCog,
          { { "Escape", escape, nothingMore },
            { "an entry picked", pick ("Show tooltips"), [&] { return (e.tooltipWindow != nullptr) != tooltipsBefore; } },
            { "a click outside it", clickOutside, nothingMore },
            { "a submenu's entry picked", [&] { ASSERT_TRUE (rig.clickMenuItem ("Oversampling")); pick ("4x")(); },
              [&] { return rig.processor().osOrder.load() == 2; } },
            { "the host's window taking the focus", hostTakesTheFocus, nothingMore } } },
        { "the preset list", e.presetBrowser->pill,
          { { "an entry picked", pick ("Tectonic Thump"), [&] { return presets.currentName() == "Tectonic Thump"; } },
            { "Escape", escape, nothingMore },
            { "the host's window taking the focus", hostTakesTheFocus, nothingMore },
            { "a click outside it", clickOutside, nothingMore },
            { "another entry picked", pick ("Kaboom Casserole"),
              [&] { return presets.currentName() == "Kaboom Casserole"; } } } },
    };
    for (const auto& menu : menus)
    {
        int opening = 0;
        for (const auto& closing : menu.closings)
        {
            SCOPED_TRACE (std::string (menu.name) + ", opening " + std::to_string (++opening) + ", closed by "
                          + closing.name);
            rig.click (menu.opener);
            ASSERT_TRUE (WindowRig::waitUntil ([] { return WindowRig::menuShowing(); })) << "the menu opened";
            // Longer than the menu takes to close itself when the keys go.
            WindowRig::pump (600);
            ASSERT_TRUE (WindowRig::menuShowing()) << "the menu closed by itself; the focus is on window " << focused();
            EXPECT_TRUE (programHasTheKeys()) << "the focus is on window " << focused();

            closing.close();
            EXPECT_TRUE (WindowRig::waitUntil ([] { return ! WindowRig::menuShowing(); })) << "the menu closed";
            EXPECT_TRUE (WindowRig::waitUntil (closing.done)) << "what the closing does";
            EXPECT_TRUE (WindowRig::waitUntil ([&] { return hostHasTheKeys(); })) << "the focus is on window " << focused();
        }
    }
}
} // namespace

// Each pop-up lives only while its window shows and the program has the
// keys: the host's window unmapped, or another top-level window taking the
// keys (the user turning to another program, as a window manager hands them
// over), closes it as a dismissal does (a menu as Escape, the save dialog as
// CANCEL, a type-in as a click outside, committing what was typed). The keys
// stay where they went, with no X error from a window that cannot take them;
// while the keys follow the pointer, a pointer passing over another window on
// its way to a submenu leaves the menu open.
TEST_F (EditorInAHostWindow, EachPopUpClosesWhenItsWindowGoesOrAnotherWindowTakesTheKeysAndLeavesThemThere)
{
    auto& e = rig.editor();
    auto& knob = *e.knobs[0];
    auto& presets = *rig.processor().presetManager;
    const ::Window elsewhere = XCreateSimpleWindow (display, DefaultRootWindow (display), 1200, 40, 200, 200, 0, 0, 0);
    XMapWindow (display, elsewhere);
    XSync (display, False);
    const auto handleOf = [] (::Window w) { return reinterpret_cast<void*> (static_cast<juce::pointer_sized_uint> (w)); };
    ASSERT_TRUE (WindowRig::waitUntil ([&] { return rig.input.isViewable (handleOf (elsewhere)); }));
    const auto dialogOpen = [&]() -> SavePresetDialog*
    {
        for (auto* child : e.getChildren())
            if (auto* dialog = dynamic_cast<SavePresetDialog*> (child); dialog != nullptr && dialog->isShowing())
                return dialog;
        return nullptr;
    };
    const auto fieldOpen = [&] { return knob.valueEditor != nullptr && knob.valueEditor->hasKeyboardFocus (true); };
    const auto openMenu = [&] (juce::Component& opener)
    {
        return [&rig = rig, &opener]
        {
            rig.click (opener);
            ASSERT_TRUE (WindowRig::waitUntil ([] { return WindowRig::menuShowing(); })) << "the menu opened";
        };
    };
    float typedValue = 0.0f; // what the type-in was given last

    struct PopUp
    {
        const char* name;
        std::function<void()> open;
        std::function<bool()> gone; // closed, and closed as a dismissal closes it
    };
    const PopUp popUps[] = {
        { "the settings menu", openMenu (e.settingsCog), [] { return ! WindowRig::menuShowing(); } },
        { "the Oversampling submenu",
          [&]
          {
              openMenu (e.settingsCog)();
              juce::Component* item = nullptr;
              ASSERT_TRUE (WindowRig::waitUntil ([&] { return (item = WindowRig::findMenuItem ("Oversampling")) != nullptr; }));
              rig.moveTo (*item);
              ASSERT_TRUE (WindowRig::waitUntil ([] { return WindowRig::findMenuItem ("4x") != nullptr; }))
                  << "the submenu opened";
          },
          [&] { return ! WindowRig::menuShowing() && rig.processor().osOrder.load() == 0; } },
        { "the preset list", openMenu (e.presetBrowser->pill), [] { return ! WindowRig::menuShowing(); } },
        { "the save dialog",
          [&]
          {
              rig.click (e.presetBrowser->saveButton);
              ASSERT_TRUE (WindowRig::waitUntil ([&]
              { return dialogOpen() != nullptr && dialogOpen()->nameEditor.hasKeyboardFocus (true); }))
                  << "the dialog opens with its name field focused";
              rig.typeText ("Kept");
              ASSERT_TRUE (WindowRig::waitUntil ([&] { return dialogOpen()->nameEditor.getText() == "Kept"; }));
          },
          [&] { return dialogOpen() == nullptr && presets.existingPresetFor ("Kept").isEmpty(); } },
        { "a type-in",
          [&]
          {
              rig.click (knob, 3);
              ASSERT_TRUE (WindowRig::waitUntil (fieldOpen)) << "the right-click opens a focused field";
              typedValue = typedValue == 40.0f ? 60.0f : 40.0f;
              rig.typeText (juce::String (juce::roundToInt (typedValue)));
              ASSERT_TRUE (WindowRig::waitUntil ([&]
              { return knob.valueEditor != nullptr && knob.valueEditor->getText() == juce::String (juce::roundToInt (typedValue)); }));
          },
          [&]
          {
              return knob.valueEditor == nullptr
                     && std::abs (rig.plain ("buzz") - typedValue / 100.0f * 127.0f) < 0.6f;
          } },
    };

    struct Turn
    {
        const char* name;
        std::function<void()> make;
        std::function<bool()> keysWhereTheyWent;
        std::function<void()> undo;
    };
    const auto backToTheHost = [&]
    {
        XSetInputFocus (display, host, RevertToParent, CurrentTime);
        XSync (display, False);
    };
    const Turn turns[] = {
        { "the host's window unmapped",
          [&]
          {
              XUnmapWindow (display, host);
              XSync (display, False);
          },
          [&] { return ! programHasTheKeys(); },
          [&]
          {
              XMapWindow (display, host);
              XSync (display, False);
              ASSERT_TRUE (WindowRig::waitUntil ([&] { return rig.input.isViewable (hostHandle()); }, 15000));
              ASSERT_TRUE (WindowRig::waitUntil ([&] { return rig.input.isViewable (e.getPeer()->getNativeHandle()); }, 15000));
              backToTheHost();
          } },
        { "another program's window taking the keys",
          [&]
          {
              XSetInputFocus (display, elsewhere, RevertToParent, CurrentTime);
              XSync (display, False);
          },
          [&] { return focused() == elsewhere; }, backToTheHost },
    };

    const CountedXErrors errors;
    for (const auto& turn : turns)
        for (const auto& popUp : popUps)
        {
            SCOPED_TRACE (std::string (popUp.name) + ", then " + turn.name);
            ASSERT_TRUE (WindowRig::waitUntil ([&] { return hostHasTheKeys(); })) << "the focus is on window " << focused();
            popUp.open();
            if (HasFatalFailure())
                return;
            // Longer than a menu takes to close itself when the keys go.
            WindowRig::pump (300);
            EXPECT_TRUE (programHasTheKeys()) << "the pop-up holds the keys; the focus is on window " << focused();

            turn.make();
            EXPECT_TRUE (WindowRig::waitUntil (popUp.gone)) << "the pop-up closed as dismissed";
            WindowRig::pump (400);
            EXPECT_TRUE (turn.keysWhereTheyWent()) << "the focus is on window " << focused();
            turn.undo();
            if (! popUp.gone())
            {
                // Closed for the next case, so that one failure stays one.
                juce::PopupMenu::dismissAllActiveMenus();
                if (auto* dialog = dialogOpen())
                    dialog->exitModalState (0);
                knob.valueEditor.reset();
                WindowRig::waitUntil ([&] { return popUp.gone(); }, 2000);
                backToTheHost();
            }
        }

    // The keys follow the pointer: on its way to the submenu it crosses another window.
    XSetInputFocus (display, PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync (display, False);
    rig.moveTo (e.settingsCog);
    ASSERT_TRUE (WindowRig::waitUntil ([&] { return e.settingsCog.isMouseOver(); }));
    openMenu (e.settingsCog)();
    rig.input.moveTo ({ 1300, 140 });
    WindowRig::pump (300);
    juce::Component* item = nullptr;
    ASSERT_TRUE (WindowRig::waitUntil ([&] { return (item = WindowRig::findMenuItem ("Oversampling")) != nullptr; }));
    rig.moveTo (*item);
    EXPECT_TRUE (WindowRig::waitUntil ([] { return WindowRig::findMenuItem ("4x") != nullptr; }))
        << "the menu stayed open and showed its submenu";
    WindowRig::pump (300);
    EXPECT_TRUE (WindowRig::menuShowing());
    rig.pressKey ("Escape");
    EXPECT_TRUE (WindowRig::waitUntil ([] { return ! WindowRig::menuShowing(); }));

    XSync (display, False);
    EXPECT_EQ (errors.seen(), 0) << "X errors from setting the focus on a window that cannot take it";
    XDestroyWindow (display, elsewhere);
    // The next case's editor opens where the pointer rests: not under it, with the keys on no window.
    rig.input.moveTo ({ 5, 5 });
    backToTheHost();
}
