// The built Standalone as a user starts it: its window appears and paints,
// follows a resize of the window and quits cleanly when the window is asked
// to close, as a window manager asks.
#include <gtest/gtest.h>

#include "window/XInput.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
using trob::window::coloursIn;

bool waitFor (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::Thread::sleep (20);
    }
    return true;
}

TEST (StandaloneWindow, OpensPaintsResizesAndQuitsOnClose)
{
    trob::window::XInput x;
    ASSERT_TRUE (x.isOpen()) << "needs an X display with XTEST (run under xvfb-run)";
    const juce::File app (TROB_STANDALONE_APP);
    ASSERT_TRUE (app.existsAsFile()) << app.getFullPathName();

    juce::ChildProcess process;
    ASSERT_TRUE (process.start (app.getFullPathName(), 0));
    unsigned long window = 0;
    ASSERT_TRUE (waitFor ([&] { return (window = x.findTopLevel ("TROB")) != 0; }, 15000)) << "its window appears";
    juce::Thread::sleep (1000);

    const auto area = x.areaOf (window);
    EXPECT_GE (area.getWidth(), 700);
    // A busy machine paints late: the checks wait for what shows.
    EXPECT_TRUE (waitFor ([&] { return coloursIn (x.grab (area)) > 16; }, 15000)) << "the editor painted";

    // A quarter larger; the window takes the size and the face fills it.
    x.resize (window, area.getWidth() * 5 / 4, area.getHeight() * 5 / 4);
    ASSERT_TRUE (waitFor ([&] { return x.areaOf (window).getWidth() > area.getWidth() + 100; }, 5000));
    juce::Thread::sleep (800);
    const auto grown = x.areaOf (window);
    const auto gained = grown.withTrimmedLeft (area.getWidth()).withTrimmedTop (area.getHeight() / 2);
    EXPECT_TRUE (waitFor ([&] { return coloursIn (x.grab (gained)) > 4; }, 15000))
        << "the area the window gained shows the editor";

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
