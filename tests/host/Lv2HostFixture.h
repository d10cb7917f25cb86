// The LV2 editor in a real LV2 host (jalv.gtk3 or jalv.qt5, which embed the
// plug-in's window through suil) on a dummy JACK server of the test's own,
// on the bare X server or under Openbox: the host started and stopped, its
// window and the plug-in's view in it found, and where the face's parts show.
#pragma once

#include <gtest/gtest.h>

#include "ConfigureLog.h"
#include "Dock.h"
#include "DummyJackServer.h"
#include "FaceFit.h"
#include "StoredPreferences.h"
#include "TestNames.h"
#include "WindowManager.h"
#include "window/Pump.h"
#include "window/XInput.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <ostream>

namespace trob::host
{
using trob::window::coloursIn;
using trob::window::waitUntil;

inline constexpr const char* kPluginUri = "https://corvane.audio/plugins/trob";
// The face's design heights, the advanced section open and closed.
inline constexpr int kOpenHeight = 683, kClosedHeight = 358;

struct HostCase
{
    const char* program;
    bool underWindowManager;
};

inline void PrintTo (const HostCase& c, std::ostream* out)
{
    *out << c.program << (c.underWindowManager ? " under openbox" : " on the bare X server");
}

// A case's name in the test's listing: the host, and "_openbox" under a window manager.
inline std::string hostCaseName (const ::testing::TestParamInfo<HostCase>& tested)
{
    return trob::test::labelName (tested.param.program) + (tested.param.underWindowManager ? "_openbox" : "");
}

// The four hosts a case runs in.
inline auto everyHost()
{
    return ::testing::Values (HostCase { "jalv.gtk3", false }, HostCase { "jalv.qt5", false },
                              HostCase { "jalv.gtk3", true }, HostCase { "jalv.qt5", true });
}

// The window scale the plug-in keeps for its next window (1 when none is stored).
inline double storedScale() { return storedScale (1.0); }

// A scale chosen in an earlier session, as the plug-in stores it.
inline void storeScale (double scale)
{
    ASSERT_TRUE (preferencesFile().getParentDirectory().createDirectory());
    ASSERT_TRUE (preferencesFile().replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                                    "  <VALUE name=\"factorySeeded\" val=\"1\"/>\n"
                                                    "  <VALUE name=\"editorScale\" val=\""
                                                    + juce::String (scale) + "\"/>\n</PROPERTIES>\n"));
}

// An area's width and height.
inline juce::Point<int> sizeOf (juce::Rectangle<int> area) { return { area.getWidth(), area.getHeight() }; }

// Where a point of the face (in design units) shows in a view that holds the
// whole face of the given design height at the largest scale that fits, centred.
inline juce::Point<int> facePointIn (juce::Rectangle<int> view, int faceHeight, juce::Point<float> design)
{
    const float s = std::min (static_cast<float> (view.getWidth()) / static_cast<float> (kFaceDesignWidth),
                              static_cast<float> (view.getHeight()) / static_cast<float> (faceHeight));
    const juce::Point<int> origin ((view.getWidth() - juce::roundToInt (static_cast<float> (kFaceDesignWidth) * s)) / 2,
                                   (view.getHeight() - juce::roundToInt (static_cast<float> (faceHeight) * s)) / 2);
    return view.getPosition() + origin + (design * s).roundToInt();
}

class Lv2HostWindow : public ::testing::TestWithParam<HostCase>
{
protected:
    // The plug-in's view inside the host's window, found once the host shows it.
    juce::Rectangle<int> viewArea() { return x.areaOf (x.largestInnermost (topLevel)); }

    // A click on the arrow under the drive dial, which opens or closes the
    // advanced section, in a view that shows a face of the given design height.
    void clickTheArrow (int faceHeight)
    {
        x.moveTo (facePointIn (viewArea(), faceHeight, { 349.0f, 341.0f }));
        trob::window::pump (50);
        x.button (1, true);
        trob::window::pump (30);
        x.button (1, false);
    }

    // What the host shows around the view's container (a menu bar), once
    // neither the window nor the container has changed size for a few turns
    // and the view lies within its container (jalv.qt5 may hold the container
    // smaller than the view asked for; the view then takes the container's
    // size, on a later turn).
    juce::Point<int> aroundTheView()
    {
        juce::Point<int> around (-1, -1);
        int sameLooks = 0;
        waitUntil ([&]
        {
            const auto inner = x.largestInnermost (topLevel);
            const auto container = x.areaOf (x.parentOf (inner));
            const auto now = sizeOf (x.areaOf (topLevel)) - sizeOf (container);
            sameLooks = now == around && container.contains (x.areaOf (inner)) ? sameLooks + 1 : 0;
            around = now;
            return around.x >= 0 && around.y >= 0 && sameLooks >= 20;
        }, 15000);
        return around;
    }

    // The test's own JACK server and the host on it, with the built bundle and
    // no other, in the test's own home; the host's window once the plug-in's
    // view in it has painted. Skips when a host program is missing.
    void startHost (juce::Rectangle<int>& firstView)
    {
        const auto hostProgram = programOnPath (GetParam().program);
        if (! hostProgram.existsAsFile() || ! DummyJackServer::program().existsAsFile())
            GTEST_SKIP() << GetParam().program << " or jackd is not installed (scripts/setup.sh installs both)";
        if (GetParam().underWindowManager && ! WindowManager::program().existsAsFile())
            GTEST_SKIP() << "openbox is not installed (scripts/setup.sh installs it)";
        ASSERT_TRUE (x.isOpen()) << "needs an X display with XTEST (run under scripts/x-server.sh)";
        if (GetParam().underWindowManager)
        {
            windowManager = std::make_unique<WindowManager>();
            ASSERT_TRUE (windowManager->isRunning()) << "openbox did not take the display\n" << windowManager->logTail();
            if (dockHeight > 0)
            {
                const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
                ASSERT_NE (display, nullptr);
                dock = std::make_unique<Dock> (display->totalArea, dockHeight);
                ASSERT_TRUE (dock->waitUntilReserved()) << "openbox left no room for the dock";
            }
        }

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

    // The host started as for a case that toggles the section: at scale 1
    // with the section open (a fatal failure where it is not), and what the
    // host shows around the view.
    void startHostOpenAtScaleOne (juce::Point<int>& around)
    {
        juce::Rectangle<int> first;
        startHost (first);
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ (first.getHeight(), kOpenHeight) << "opens at scale 1 with the section open";
        around = aroundTheView();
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
            text << "\n--- " << GetParam().program << " ---\n" << host->logTail();
        if (jack != nullptr && ! jack->isRunning())
            text << "\n--- jackd ---\n" << jack->logTail();
        return text;
    }

    // A panel along the screen's bottom this many pixels high, under a
    // window manager, when set before the host starts.
    int dockHeight = 0;

    trob::window::XInput x;
    std::unique_ptr<WindowManager> windowManager;
    std::unique_ptr<Dock> dock;
    std::unique_ptr<DummyJackServer> jack;
    std::unique_ptr<ChildProcess> host;
    unsigned long topLevel = 0;
};
} // namespace trob::host
