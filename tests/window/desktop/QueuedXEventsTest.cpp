// An idle editor's window resized by another client while the editor's own
// X connection has already read the resize into Xlib's queue, as any Xlib
// call that waits for a reply does: the editor still follows it, though no
// further event ever reaches the socket that JUCE's message loop sleeps on.
#include <gtest/gtest.h>

#include "editor/EditorTestUtil.h"
#include "window/HostWindow.h"
#include "window/Pump.h"
#include "window/XInput.h"

namespace
{
using trob::window::waitUntil;

// A pointer query waits for the server's reply on JUCE's connection, and Xlib
// queues every event that came before it without dispatching any: what a
// tooltip's timer does several times a second.
void readAheadOnJucesConnection()
{
    [[maybe_unused]] const auto pointer = juce::Desktop::getMousePosition();
}

TEST (QueuedXEvents, AnIdleEditorFollowsAResizeThatXlibReadAhead)
{
    trob::window::XInput x;
    ASSERT_TRUE (x.isOpen()) << "needs an X display with XTEST (run under scripts/x-server.sh)";

    // No audio and the editor's clock standing still: nothing on the face
    // moves, so nothing repaints and no event of the editor's own comes back.
    trob::test::EditorRig rig;
    auto& editor = rig.open();
    trob::window::HostWindow window (editor, { 40, 40 });
    ASSERT_TRUE (waitUntil ([&] { return window.getPeer() != nullptr; }));
    const auto native = reinterpret_cast<unsigned long> (window.getPeer()->getNativeHandle());
    ASSERT_TRUE (waitUntil ([&] { return x.isViewable (window.getPeer()->getNativeHandle()) && ! editor.faceBounds.isEmpty(); }, 15000));
    trob::window::pump (500);

    const int widthBefore = editor.getWidth();
    x.resize (native, widthBefore * 5 / 4, editor.getHeight() * 5 / 4);
    readAheadOnJucesConnection();

    EXPECT_TRUE (waitUntil ([&] { return editor.getWidth() > widthBefore + 100; }, 3000))
        << "the editor stayed " << editor.getWidth() << " wide";
    rig.close();
}
} // namespace
