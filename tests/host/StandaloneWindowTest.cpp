// The built Standalone as a user starts it: its window appears and paints,
// follows a resize of the window and quits cleanly when the window is asked
// to close, as a window manager asks.
#include <gtest/gtest.h>

#include "window/Pump.h"
#include "window/XInput.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
using trob::window::coloursIn;
using trob::window::waitUntil;

TEST (StandaloneWindow, OpensPaintsResizesAndQuitsOnClose)
{
    trob::window::XInput x;
    ASSERT_TRUE (x.isOpen()) << "needs an X display with XTEST (run under xvfb-run)";
    const juce::File app (TROB_STANDALONE_APP);
    ASSERT_TRUE (app.existsAsFile()) << app.getFullPathName();

    juce::ChildProcess process;
    ASSERT_TRUE (process.start (app.getFullPathName(), 0));
    unsigned long window = 0;
    ASSERT_TRUE (waitUntil ([&] { return (window = x.findTopLevel ("TROB")) != 0; }, 15000)) << "its window appears";

    // The window takes its size and the editor paints into it after it maps,
    // late on a busy machine: the checks wait for what shows.
    juce::Rectangle<int> area;
    EXPECT_TRUE (waitUntil ([&]
    {
        area = x.areaOf (window);
        return area.getWidth() >= 700 && coloursIn (x.grab (area)) > 16;
    }, 15000)) << "the editor painted";
    EXPECT_GE (area.getWidth(), 700);

    // A quarter larger; the window takes the size and the face fills it. The
    // request is sent again every second while the window has not grown, in
    // case the application's own first sizing undid it on a busy machine.
    const auto larger = [&] { x.resize (window, area.getWidth() * 5 / 4, area.getHeight() * 5 / 4); };
    larger();
    int looks = 0;
    juce::Rectangle<int> grown;
    int gainedColours = 0;
    EXPECT_TRUE (waitUntil ([&]
    {
        grown = x.areaOf (window);
        if (grown.getWidth() <= area.getWidth() + 100 && ++looks % 100 == 0)
            larger();
        const auto gained = grown.withTrimmedLeft (area.getWidth()).withTrimmedTop (area.getHeight() / 2);
        gainedColours = grown.getWidth() > area.getWidth() + 100 ? coloursIn (x.grab (gained)) : 0;
        return gainedColours > 4;
    }, 15000)) << "the area the window gained shows the editor: the window went from " << area.toString().toStdString()
               << " to " << grown.toString().toStdString() << ", the gained area holds " << gainedColours << " colours";

    // A window manager asks again when a close request goes unanswered; so does this.
    bool quit = false;
    for (int attempt = 0; attempt < 5 && ! quit; ++attempt)
    {
        x.requestClose (window);
        quit = process.waitForProcessToFinish (2000);
    }
    EXPECT_TRUE (quit) << "closing the window quits";
    if (process.isRunning())
        process.kill();
    EXPECT_EQ (process.getExitCode(), 0u);
}
} // namespace
