// The editor opening inside a host's window that lays out the window holding
// the editor only on a later turn of its loop than the one that maps it (GTK
// leaves the holder outside the window at its first size meanwhile; on a busy
// machine for several of the editor's ticks). At a scale kept from an earlier
// session that the screen holds only without the host's menu bar, the editor
// fits itself to the screen with the menu bar once the host has laid it out,
// not to what it saw before.
#include "window/WindowRig.h"

#include "editor/PluginEditor.h"
#include "store/TrobPrefs.h"

#include <gtest/gtest.h>

// After JUCE's headers: Xlib's macros would rename names of theirs.
#include <X11/Xlib.h>

namespace
{
using trob::window::WindowRig;

TEST (EditorInAHostWindowLaidOutLate, FitsTheScreenWithTheHostsMenuBar)
{
    WindowRig rig;
    ASSERT_TRUE (rig.input.isOpen()) << "needs an X display with XTEST (run under scripts/x-server.sh)";
    const auto* screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (screen, nullptr);
    const int screenHeight = screen->userArea.getHeight();

    juce::SharedResourcePointer<TrobPrefs> prefs;
    const auto keptScale = prefs->get (trob::prefs::editorScale);
    const auto keptOpen = prefs->get (trob::prefs::advancedOpen);
    prefs->set (trob::prefs::editorScale, 2.5);
    prefs->set (trob::prefs::advancedOpen, true);

    auto& e = rig.rig.open();
    ASSERT_GE (e.getHeight(), screenHeight - 2) << "the kept scale asks for the whole screen's height";

    // The host's window as large as the editor asked plus the menu bar, the
    // holder still outside it at its first size.
    constexpr int kMenuBar = 25;
    Display* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);
    const auto top = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, static_cast<unsigned int> (e.getWidth()),
                                          static_cast<unsigned int> (e.getHeight() + kMenuBar), 0, 0, 0);
    const auto holder = XCreateSimpleWindow (display, top, -1, kMenuBar - 1, 200, 200, 0, 0, 0);
    XMapWindow (display, holder);
    XMapWindow (display, top);
    XSync (display, False);

    // As the plug-in wrappers do: the editor inside a component of their own.
    juce::Component content;
    content.addAndMakeVisible (e);
    content.setSize (e.getWidth(), e.getHeight());
    content.addToDesktop (0, reinterpret_cast<void*> (static_cast<juce::pointer_sized_uint> (holder)));
    content.setVisible (true);
    EXPECT_TRUE (WindowRig::waitUntil ([&]
    {
        return e.getPeer() != nullptr && rig.input.isViewable (e.getPeer()->getNativeHandle());
    }, 15000)) << "the editor's window shows";
    EXPECT_TRUE (WindowRig::waitForTimerTicks (20)) << "the editor ticked while the host had not laid out";

    XMoveResizeWindow (display, holder, 0, kMenuBar, static_cast<unsigned int> (e.getWidth()),
                       static_cast<unsigned int> (e.getHeight()));
    XSync (display, False);
    EXPECT_TRUE (WindowRig::waitUntil ([&] { return e.getHeight() + kMenuBar <= screenHeight; }, 5000))
        << "the editor is " << e.getHeight() << " high under a menu bar of " << kMenuBar << " on a screen "
        << screenHeight << " high";

    content.removeFromDesktop();
    rig.rig.close();
    XDestroyWindow (display, top);
    XCloseDisplay (display);
    prefs->set (trob::prefs::editorScale, keptScale);
    prefs->set (trob::prefs::advancedOpen, keptOpen);
}
} // namespace
