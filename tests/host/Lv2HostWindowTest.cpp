// The LV2 editor in the LV2 hosts people run: jalv (GTK and Qt, which embed
// the plug-in's window through suil) on a dummy JACK server of the test's own,
// both started and stopped here. The window opens showing the whole face, and
// after the window is resized to shapes other than the face's (with xdotool,
// as a user's window manager would) the whole face shows at the largest scale
// that fits, centred on the background. When the advanced section opens or
// closes, the host's window takes the face's new size. A value typed into the
// editor reaches the plug-in, with and without a window manager.
#include <gtest/gtest.h>

#include "DummyJackServer.h"
#include "FaceFit.h"
#include "TestNames.h"
#include "WindowManager.h"
#include "window/Pump.h"
#include "window/XInput.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <memory>

namespace
{
using trob::host::ChildProcess;
using trob::host::DummyJackServer;
using trob::host::programOnPath;
using trob::window::coloursIn;
using trob::window::waitUntil;

constexpr const char* kPluginUri = "https://corvane.audio/plugins/trob";

class Lv2HostWindow : public ::testing::TestWithParam<const char*>
{
protected:
    // The plug-in's view inside the host's window, found once the host shows it.
    juce::Rectangle<int> viewArea() { return x.areaOf (x.largestInnermost (topLevel)); }

    // The test's own JACK server and the host on it, with the built bundle and
    // no other, in the test's own home; the host's window once the plug-in's
    // view in it has painted. Skips when a host program is missing.
    void startHost (juce::Rectangle<int>& firstView)
    {
        const auto hostProgram = programOnPath (GetParam());
        if (! hostProgram.existsAsFile() || ! DummyJackServer::program().existsAsFile())
            GTEST_SKIP() << GetParam() << " or jackd is not installed (scripts/setup.sh installs both)";
        ASSERT_TRUE (x.isOpen()) << "needs an X display with XTEST (run under xvfb-run)";

        // The test's own home (from the test main), the built bundle and no
        // other, and a JACK server no one else uses.
        const juce::File home (juce::SystemStats::getEnvironmentVariable ("HOME", {}));
        jack = std::make_unique<DummyJackServer> (512);
        const bool answering = jack->waitUntilAnswering (30000);
        if (! answering && jack->refusal().isNotEmpty())
            GTEST_SKIP() << "JACK would not start a server of the test's own: " << jack->refusal();
        ASSERT_TRUE (answering) << "the JACK server did not start" << diagnostics();

        // The client's name is one of the server's own (jalv.qt5 takes the
        // plug-in's whatever it is asked).
        auto environment = jack->clientEnvironment();
        environment.set ("LV2_PATH", juce::File (TROB_LV2_BUNDLE).getParentDirectory().getFullPathName());
        environment.set ("NO_AT_BRIDGE", "1");
        const juce::StringArray arguments { "--jack-name", jack->clientName ("host"), kPluginUri };

        // The host maps its window, then the plug-in's view inside it maps and
        // paints, late on a busy machine: waited for by what shows. A host whose
        // client JACK refused is started again.
        juce::String refused;
        for (int attempt = 0; attempt < DummyJackServer::kJoinAttempts; ++attempt)
        {
            host.reset();
            host = std::make_unique<ChildProcess> (hostProgram, arguments, environment, home.getChildFile ("host.log"));
            topLevel = 0;
            const bool ended = waitUntil ([&]
            {
                if (! host->isRunning() || DummyJackServer::clientRefusal (host->output()).isNotEmpty())
                    return true;
                if (topLevel == 0)
                    topLevel = x.findTopLevelOf (host->processId());
                firstView = viewArea();
                return firstView.getWidth() > 100 && coloursIn (x.grab (firstView)) > 16;
            }, 30000);
            refused = DummyJackServer::clientRefusal (host->output());
            if (refused.isEmpty())
            {
                ASSERT_TRUE (ended && host->isRunning()) << "the host showed no painted plug-in view" << diagnostics();
                return;
            }
        }
        GTEST_SKIP() << "JACK refused the host's client " << DummyJackServer::kJoinAttempts << " times: " << refused;
    }

    // Stops the host and its server, as the end of a case does.
    void stopHost()
    {
        host.reset();
        jack.reset();
        topLevel = 0;
    }

    // The end of the host's output, and the server's when it is not running.
    juce::String diagnostics()
    {
        juce::String text;
        if (host != nullptr)
            text << "\n--- " << GetParam() << " ---\n" << host->logTail();
        if (jack != nullptr && ! jack->isRunning())
            text << "\n--- jackd ---\n" << jack->logTail();
        return text;
    }

    trob::window::XInput x;
    std::unique_ptr<DummyJackServer> jack;
    std::unique_ptr<ChildProcess> host;
    unsigned long topLevel = 0;
};

TEST_P (Lv2HostWindow, TheWholeFaceShowsAtTheFirstSizeAndAfterTheWindowTakesOtherShapes)
{
    const auto xdotool = programOnPath ("xdotool");
    ASSERT_TRUE (xdotool.existsAsFile()) << "xdotool is not installed (scripts/setup.sh installs it)";
    juce::Rectangle<int> first;
    startHost (first);
    if (IsSkipped() || HasFatalFailure())
        return;

    // The first size: the face's own at scale 1, all of it in view once painted.
    EXPECT_EQ (first.getWidth(), trob::host::kFaceDesignWidth) << "opens at scale 1";
    const int faceHeight = first.getHeight();
    EXPECT_TRUE (faceHeight == 358 || faceHeight == 683) << "the face's height at scale 1, closed or open: " << faceHeight;
    EXPECT_TRUE (waitUntil ([&] { return trob::host::lookAtFace (x.grab (first), faceHeight).holds(); }, 15000))
        << "the whole face shows at the first size";

    // Each request as a user's drag of the window's corner would make it. A
    // toolkit may keep the window at least as large as the view first asked
    // for (GTK does: 1400 x 500 ends at 1400 x 708 there), so what is checked
    // is the shape the view ends at, which differs from the face's either way.
    auto previous = first;
    for (const auto request : { juce::Point<int> (1400, 500), juce::Point<int> (500, 1000) })
    {
        SCOPED_TRACE ("window resized to " + request.toString().toStdString());
        juce::ChildProcess resize;
        ASSERT_TRUE (resize.start (juce::StringArray { xdotool.getFullPathName(), "windowsize", juce::String (topLevel),
                                                       juce::String (request.x), juce::String (request.y) }, 0));
        ASSERT_TRUE (resize.waitForProcessToFinish (60000));

        // The view follows the window on a later turn of the host's loop, and
        // paints after that: looked at until it holds, then checked.
        juce::Rectangle<int> area;
        trob::host::FaceInWindow shown;
        const bool held = waitUntil ([&]
        {
            area = viewArea();
            if (area.getWidth() < 100 || area.getWidth() != x.areaOf (topLevel).getWidth()
                || area.withPosition (0, 0) == previous.withPosition (0, 0))
                return false;
            return (shown = trob::host::lookAtFace (x.grab (area), faceHeight)).holds();
        }, 6000);
        SCOPED_TRACE ("the view ended at " + area.toString().toStdString());
        ASSERT_NE (area.withPosition (0, 0), previous.withPosition (0, 0)) << "the view did not follow the window" << diagnostics();
        const double aspect = static_cast<double> (area.getWidth()) / static_cast<double> (area.getHeight());
        EXPECT_GT (std::abs (aspect - static_cast<double> (trob::host::kFaceDesignWidth) / faceHeight), 0.1)
            << "the view took another shape than the face's";
        EXPECT_TRUE (held) << diagnostics();
        EXPECT_TRUE (shown.left) << "left of the face";
        EXPECT_TRUE (shown.right) << "right of the face";
        EXPECT_TRUE (shown.above) << "above the face";
        EXPECT_TRUE (shown.below) << "below the face";
        EXPECT_GT (shown.bottomRowColours, 4) << "the bottom row shows";
        previous = area;
    }

    host->stop();
    jack->stop();
}

// The arrow under the drive dial closes the advanced section and opens it
// again; each time the host's window takes the face's new height (the view
// 683 and 358 high at scale 1, the host's menu bar around it unchanged), so
// the face fills the view with no empty band above or below it.
TEST_P (Lv2HostWindow, TheWindowTakesTheFacesSizeWhenTheAdvancedSectionOpensAndCloses)
{
    juce::Rectangle<int> first;
    startHost (first);
    if (IsSkipped() || HasFatalFailure())
        return;

    constexpr int kOpenHeight = 683, kClosedHeight = 358;
    ASSERT_EQ (first.getWidth(), trob::host::kFaceDesignWidth) << "opens at scale 1";
    ASSERT_TRUE (first.getHeight() == kOpenHeight || first.getHeight() == kClosedHeight) << first.getHeight();
    const auto around = x.areaOf (topLevel).getHeight() - first.getHeight();

    int expected = first.getHeight();
    for (int toggle = 0; toggle < 2; ++toggle)
    {
        // The arrow's centre, in the face's design units, at scale 1 from the view's corner.
        const auto view = viewArea();
        x.moveTo (view.getPosition() + juce::Point<int> (349, 341));
        trob::window::pump (50);
        x.button (1, true);
        trob::window::pump (30);
        x.button (1, false);
        expected = expected == kOpenHeight ? kClosedHeight : kOpenHeight;
        SCOPED_TRACE (juce::String (expected == kOpenHeight ? "opened" : "closed").toStdString());

        // The section's animation, then the host's window following it: waited for by what shows.
        juce::Rectangle<int> area;
        const bool followed = waitUntil ([&]
        {
            area = viewArea();
            return x.areaOf (topLevel).getHeight() == expected + around && area.getHeight() == expected
                && trob::host::lookAtFace (x.grab (area), expected).holds();
        }, 15000);
        EXPECT_TRUE (followed) << "the host's window is " << x.areaOf (topLevel).toString() << ", the view "
                               << area.toString() << ", the face " << expected << " high" << diagnostics();
        EXPECT_EQ (area.getWidth(), trob::host::kFaceDesignWidth);
        if (! followed)
            break;
    }

    host->stop();
    jack->stop();
}

// On a bare server and under a window manager, which moves the keyboard
// focus between the host's window and the plug-in's as it pleases: the
// drive's percentage, double-clicked as the first thing in a new window,
// takes "50" and Return (the keys reach the field, not whichever button had
// the focus), and shows 50 when its field opens again; a Return after a click
// that opens no field presses nothing (no menu opens).
TEST_P (Lv2HostWindow, AValueTypedIntoThePercentageReachesThePlugInWithAndWithoutAWindowManager)
{
    for (const bool managed : { false, true })
    {
        SCOPED_TRACE (managed ? "under Openbox" : "on a bare X server");
        std::unique_ptr<trob::host::WindowManager> manager;
        if (managed)
        {
            if (! trob::host::WindowManager::program().existsAsFile())
                GTEST_SKIP() << "openbox is not installed (scripts/setup.sh installs it)";
            manager = std::make_unique<trob::host::WindowManager>();
            ASSERT_TRUE (manager->isRunning()) << "Openbox did not take the display\n" << manager->logTail();
        }
        juce::Rectangle<int> first;
        startHost (first);
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ (first.getWidth(), trob::host::kFaceDesignWidth) << "opens at scale 1";

        // The percentage's centre, and the title, where a click opens nothing
        // and no tooltip shows, in the face's design units from the view's corner.
        trob::host::DrivePercentage percentage { x, first.getPosition() + juce::Point<int> (350, 292) };
        const auto title = first.getPosition() + juce::Point<int> (350, 110);

        EXPECT_TRUE (percentage.type ({ "5", "0", "Return" })) << "the field opened" << diagnostics();
        EXPECT_EQ (percentage.shown ("50"), "50") << diagnostics();

        // A click that opens no field, then Return: no button is pressed.
        x.clickAt (title, 1);
        x.tap ({ "Return" });
        EXPECT_FALSE (waitUntil ([&] { return x.popupsShown (60) > 0; }, 1500))
            << "a menu opened on a Return with no field open" << diagnostics();
        x.tap ({ "Escape" });

        stopHost();
    }
}

INSTANTIATE_TEST_SUITE_P (Hosts, Lv2HostWindow, ::testing::Values ("jalv.gtk3", "jalv.qt5"),
                          [] (const auto& tested) { return trob::test::labelName (tested.param); });
} // namespace
