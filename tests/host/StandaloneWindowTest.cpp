// The built Standalone as a user starts it: its window appears and paints,
// follows a resize of the window, shows the whole face centred in the theme's
// background in a window of any shape, starts again at the size its frame was
// dragged to, stays within the screen under a window manager (its corner
// grip and the window's own corner alike), and within the work area a
// desktop's panels leave at every size it takes, keeps a value
// typed into the editor under one, starts on a settings file of its own that
// is damaged and keeps one it wrote, and quits cleanly when the window is
// asked to close, as a window manager asks, on a bare server too.
#include <gtest/gtest.h>

#include "FaceFit.h"
#include "StandaloneSettings.h"
#include "StoredPreferences.h"
#include "window/Pump.h"
#include "window/XInput.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <vector>

// After JUCE's headers: Xlib's macros would rename names of theirs.
#include "host/ConfigureLog.h"
#include "host/Dock.h"
#include "host/WindowManager.h"
#include "window/RootWorkArea.h"

namespace
{
using trob::host::ConfigureLog;
using trob::window::coloursIn;
using trob::window::waitUntil;

// One run of the application, in the test's own home.
struct RunningStandalone
{
    explicit RunningStandalone (trob::window::XInput& xInput) : x (xInput) {}
    ~RunningStandalone()
    {
        if (process.isRunning())
            process.kill();
    }

    // Starts it and waits until its window has appeared and the editor painted
    // into it, late on a busy machine.
    void start()
    {
        const juce::File app (TROB_STANDALONE_APP);
        ASSERT_TRUE (app.existsAsFile()) << app.getFullPathName();
        ASSERT_TRUE (process.start (app.getFullPathName(), 0));
        ASSERT_TRUE (waitUntil ([&] { return (window = x.findTopLevel ("TROB")) != 0; }, 15000)) << "its window appears";
        EXPECT_TRUE (waitUntil ([&]
        {
            area = x.areaOf (window);
            return area.getWidth() >= 700 && coloursIn (x.grab (area)) > 16;
        }, 15000)) << "the editor painted";
    }

    // Gives the window an area, as a window manager does, again every second
    // while it has not taken it (the application's own first sizing may undo
    // it on a busy machine); true once the window holds it for half a second.
    bool giveArea (juce::Rectangle<int> wanted)
    {
        int looks = 0, heldLooks = 0;
        x.setArea (window, wanted);
        return waitUntil ([&]
        {
            area = x.areaOf (window);
            heldLooks = area == wanted ? heldLooks + 1 : 0;
            if (heldLooks == 0 && ++looks % 100 == 0)
                x.setArea (window, wanted);
            return heldLooks >= 50;
        }, 8000);
    }

    // The window's area once the same area has shown for half a second.
    juce::Rectangle<int> settledArea()
    {
        int heldLooks = 0;
        auto previous = x.areaOf (window);
        waitUntil ([&]
        {
            area = x.areaOf (window);
            heldLooks = area == previous ? heldLooks + 1 : 0;
            previous = area;
            return heldLooks >= 50;
        }, 15000);
        return area;
    }

    // A window manager asks again when a close request goes unanswered; so does this.
    void closeAndExpectAQuit()
    {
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

    trob::window::XInput& x;
    juce::ChildProcess process;
    unsigned long window = 0;
    juce::Rectangle<int> area;
};

TEST (StandaloneWindow, OpensPaintsResizesAndQuitsOnClose)
{
    trob::window::XInput x;
    ASSERT_TRUE (x.isOpen()) << "needs an X display with XTEST (run under scripts/x-server.sh)";
    RunningStandalone app (x);
    app.start();
    const auto area = app.area;
    EXPECT_GE (area.getWidth(), 700);

    // A quarter larger; the window takes the size and the face fills it. The
    // request is sent again every second while the window has not grown, in
    // case the application's own first sizing undid it on a busy machine.
    const auto larger = [&] { x.resize (app.window, area.getWidth() * 5 / 4, area.getHeight() * 5 / 4); };
    larger();
    int looks = 0;
    juce::Rectangle<int> grown;
    int gainedColours = 0;
    EXPECT_TRUE (waitUntil ([&]
    {
        grown = x.areaOf (app.window);
        if (grown.getWidth() <= area.getWidth() + 100 && ++looks % 100 == 0)
            larger();
        const auto gained = grown.withTrimmedLeft (area.getWidth()).withTrimmedTop (area.getHeight() / 2);
        gainedColours = grown.getWidth() > area.getWidth() + 100 ? coloursIn (x.grab (gained)) : 0;
        return gainedColours > 4;
    }, 15000)) << "the area the window gained shows the editor: the window went from " << area.toString().toStdString()
               << " to " << grown.toString().toStdString() << ", the gained area holds " << gainedColours << " colours";

    app.closeAndExpectAQuit();
}

// Whether the X server knows the atom by that name yet.
bool serverKnows (const char* name)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    const bool known = XInternAtom (display, name, True) != None;
    XCloseDisplay (display);
    return known;
}

// A bare server, where no window manager created the protocol names before
// the Standalone connected: one close request sent to its window quits it, as
// its own close button does.
TEST (StandaloneWindow, OnABareServerOneCloseRequestQuits)
{
    // Before anything of the test's own: a client that creates the names
    // would hide what the Standalone does without them.
    if (serverKnows ("WM_DELETE_WINDOW") || serverKnows ("WM_PROTOCOLS"))
        GTEST_SKIP() << "the server knows the protocol names already (run the case on a server of its own, as CTest does)";
    trob::window::XInput x;
    ASSERT_TRUE (x.isOpen()) << "needs an X display with XTEST (run under scripts/x-server.sh)";
    RunningStandalone app (x);
    app.start();
    ASSERT_FALSE (HasFatalFailure());

    x.requestClose (app.window);
    EXPECT_TRUE (app.process.waitForProcessToFinish (30000)) << "one close request quits the Standalone";
    if (app.process.isRunning())
        app.process.kill();
    EXPECT_EQ (app.process.getExitCode(), 0u);
}

// A window manager may give the window any shape (a maximised window, a
// tiling layout, xdotool windowsize): the window keeps it, the editor fills
// it, and the face shows whole at the largest scale that fits, centred, with
// the theme's background around it; none of the Standalone's own grey shows.
TEST (StandaloneWindow, AWindowOfAnyShapeShowsTheWholeFaceCentredInTheBackground)
{
    trob::window::XInput x;
    ASSERT_TRUE (x.isOpen()) << "needs an X display with XTEST (run under scripts/x-server.sh)";
    // Off every window below, so that no tooltip covers what is looked at.
    x.moveTo ({ 1919, 1279 });
    RunningStandalone app (x);
    app.start();

    const auto grey = juce::LookAndFeel_V4().findColour (juce::ResizableWindow::backgroundColourId);
    // The window's own frame and title bar, and the Standalone's notice under
    // it, lie within these edges.
    constexpr int kFrame = 6, kTop = 64;
    struct Case { int width, height; bool wide; };
    for (const auto& c : { Case { 1691, 996, true }, Case { 1852, 1066, true }, Case { 900, 1250, false } })
    {
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height));
        const juce::Rectangle<int> wanted (0, 0, c.width, c.height);
        ASSERT_TRUE (app.giveArea (wanted)) << "the window keeps the shape it was given; it holds "
                                            << app.area.toString().toStdString();

        // The editor repaints at its new size after the resize arrives.
        juce::Image shot;
        int greyPixels = -1;
        waitUntil ([&]
        {
            shot = x.grab (wanted);
            greyPixels = 0;
            for (int y = kTop; y < shot.getHeight() - kFrame; y += 2)
                for (int px = kFrame; px < shot.getWidth() - kFrame; px += 2)
                    greyPixels += shot.getPixelAt (px, y) == grey ? 1 : 0;
            return greyPixels == 0;
        }, 5000);
        EXPECT_EQ (greyPixels, 0) << "pixels of the Standalone's grey in the window";
        if (! c.wide)
            continue;

        // A row through the advanced section: the background reaches in
        // equally far from both sides.
        const int row = shot.getHeight() * 3 / 4;
        const auto background = shot.getPixelAt (kFrame, row);
        int left = kFrame, right = shot.getWidth() - 1 - kFrame;
        while (left < right && shot.getPixelAt (left, row) == background)
            ++left;
        while (right > left && shot.getPixelAt (right, row) == background)
            --right;
        const int leftBand = left - kFrame, rightBand = shot.getWidth() - 1 - kFrame - right;
        EXPECT_GT (leftBand, 100) << "a window wider than the face shows background beside it";
        EXPECT_NEAR (leftBand, rightBand, 3) << "the face is centred";
    }

    app.closeAndExpectAQuit();
}

// Dragging the window's frame (its corner, beyond the editor's own grip)
// resizes the face, and the next start opens at that size.
TEST (StandaloneWindow, ASizeDraggedWithTheFrameComesBackAtTheNextStart)
{
    trob::window::XInput x;
    ASSERT_TRUE (x.isOpen()) << "needs an X display with XTEST (run under scripts/x-server.sh)";
    juce::Rectangle<int> dragged;
    {
        RunningStandalone app (x);
        app.start();
        ASSERT_TRUE (app.giveArea (app.area.withPosition (0, 0)));
        const auto corner = app.area.getBottomRight() - juce::Point<int> (2, 2);
        const juce::Point<int> by (145, 141);
        x.moveTo (corner);
        x.button (1, true);
        for (int step = 1; step <= 10; ++step)
            x.moveTo (corner + by * step / 10);
        x.button (1, false);
        const auto wanted = app.area.getWidth() + by.x;
        EXPECT_TRUE (waitUntil ([&]
        {
            dragged = x.areaOf (app.window);
            return std::abs (dragged.getWidth() - wanted) <= 3;
        }, 8000)) << "the drag resized the window to " << dragged.toString().toStdString();
        app.closeAndExpectAQuit();
    }

    RunningStandalone again (x);
    again.start();
    EXPECT_NEAR (again.area.getWidth(), dragged.getWidth(), 2) << again.area.toString().toStdString();
    EXPECT_NEAR (again.area.getHeight(), dragged.getHeight(), 2) << again.area.toString().toStdString();
    again.closeAndExpectAQuit();
}

// The settings file JUCE's Standalone application reads at start, before any
// code of the plug-in's: a damaged one (text its XML parser never finishes,
// in the file or in the audio set-up kept in it) is replaced by the defaults
// and the window appears; one the application wrote, the audio device picked
// in it, is left as it is and its values are kept, whatever characters the
// device's name holds (an ALSA device described as "Ctl\001char" had the
// file removed at the next start, its set-up with it).
TEST (StandaloneWindow, StartsOnADamagedSettingsFileAndKeepsOneItWrote)
{
    trob::window::XInput x;
    ASSERT_TRUE (x.isOpen()) << "needs an X display with XTEST (run under scripts/x-server.sh)";
    const auto options = trob::test::standaloneSettingsOptions();
    const auto file = options.getDefaultFile();
    const juce::String recentFile ("/nowhere/recent.trobstate");

    struct Written
    {
        juce::MemoryBlock bytes;
        juce::String setupText;
    };
    // The file as the application writes it, with an output device of that name.
    const auto writtenWith = [&] (const juce::String& deviceName)
    {
        juce::XmlElement setup ("DEVICESETUP");
        setup.setAttribute ("deviceType", "ALSA");
        setup.setAttribute ("audioOutputDeviceName", deviceName);
        Written written { {}, setup.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()) };
        {
            juce::PropertiesFile settings (options);
            settings.setValue ("audioSetup", &setup);
            settings.setValue ("lastStateFile", recentFile);
            EXPECT_TRUE (settings.save()) << file.getFullPathName();
        }
        EXPECT_TRUE (file.loadFileAsData (written.bytes));
        return written;
    };
    const auto valid = writtenWith ("TROB test output");
    const auto control = writtenWith ("Ctl" + juce::String::charToString (1) + "char");
    const auto specials = writtenWith (juce::String (juce::CharPointer_UTF8 ("A&B <x> \"q\" \xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac")));

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        juce::String setupText; // kept when not empty
    };
    const juce::String damagedSetup = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PROPERTIES>\r\n"
                                      "  <VALUE name=\"audioSetup\" val=\"&lt;DEVICESETUP&gt;&lt;?p?&gt;x&lt;/DEVICESETUP&gt;\"/>\r\n"
                                      "</PROPERTIES>\r\n";
    const Case cases[] = {
        { "text after an instruction", juce::MemoryBlock ("<PROPERTIES><?p?>x</PROPERTIES>", 31), {} },
        { "an audio set-up of text after an instruction",
          juce::MemoryBlock (damagedSetup.toRawUTF8(), damagedSetup.getNumBytesAsUTF8()), {} },
        { "as the application wrote it", valid.bytes, valid.setupText },
        { "a device named with a control character", control.bytes, control.setupText },
        { "a device named with XML's specials", specials.bytes, specials.setupText },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const bool kept = c.setupText.isNotEmpty();
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        RunningStandalone app (x);
        ASSERT_NO_FATAL_FAILURE (app.start());
        juce::MemoryBlock onStart;
        file.loadFileAsData (onStart);
        EXPECT_EQ (onStart == c.bytes, kept) << "the file is left as it is while the application runs";
        app.closeAndExpectAQuit();

        // What the application holds, saved as it quits.
        juce::PropertiesFile saved (options);
        EXPECT_EQ (saved.getValue ("audioSetup") == (kept ? c.setupText : valid.setupText), kept)
            << saved.getValue ("audioSetup");
        EXPECT_EQ (saved.getValue ("lastStateFile") == recentFile, kept);
    }
}

// The scale the Standalone keeps in its preferences file (0 if none).
double keptScale() { return trob::host::storedScale (0.0); }

// A display with Openbox running on it, and the screen's area.
struct UnderAWindowManager
{
    trob::window::XInput x;
    std::optional<trob::host::WindowManager> manager;
    juce::Rectangle<int> screen;

    // A fatal failure when the display, Openbox or the screen is missing.
    void start()
    {
        ASSERT_TRUE (x.isOpen()) << "needs an X display with XTEST (run under scripts/x-server.sh)";
        ASSERT_TRUE (trob::host::WindowManager::program().existsAsFile()) << "needs openbox";
        manager.emplace();
        ASSERT_TRUE (manager->isRunning()) << manager->logTail();
        const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
        ASSERT_NE (display, nullptr);
        screen = display->totalArea;
    }
};

// Under a window manager, on a screen its panels leave whole: the corner grip
// dragged to the screen's corner stops where the window would leave the
// screen, opening the advanced section then keeps the window on the screen,
// and the next start opens within it at the largest scale that fits.
TEST (StandaloneWindow, UnderAWindowManagerTheWindowStaysWithinTheScreen)
{
    UnderAWindowManager wm;
    ASSERT_NO_FATAL_FAILURE (wm.start());
    auto& x = wm.x;
    const auto screen = wm.screen;

    auto within = [&] (juce::Rectangle<int> area) { return screen.contains (area); };

    juce::BorderSize<int> frame;
    {
        RunningStandalone app (x);
        app.start();
        // A first start, the section open at scale 1: what the window holds
        // beyond the face is its frame, as wide on every side but the top,
        // which holds the title bar and the Standalone's notice.
        const auto first = app.settledArea();
        const int side = (first.getWidth() - 700) / 2;
        frame = { first.getHeight() - 683 - side, side, side, side };
        ASSERT_GE (side, 0) << first.toString().toStdString();
        ASSERT_GE (frame.getTop(), side) << first.toString().toStdString();
        auto editorAt = [&] (juce::Rectangle<int> window) { return frame.subtractedFrom (window); };
        auto click = [&] (juce::Point<int> at)
        {
            x.moveTo (at);
            x.button (1, true);
            x.button (1, false);
        };

        // ADVANCED, at the middle of its design area (291, 332, 116, 18).
        click (editorAt (first).getPosition() + juce::Point<int> (349, 341));
        ASSERT_TRUE (waitUntil ([&] { return x.areaOf (app.window).getHeight() == 358 + frame.getTopAndBottom(); }, 15000))
            << "the section closes: the window holds " << x.areaOf (app.window).toString().toStdString();
        const auto closed = app.settledArea();

        // The window in the middle of the screen, where the screen's edge, not
        // the largest scale, stops the grip, and stops it at a scale the open
        // face does not fit on the screen at; as a user would move it there (a
        // busy window manager may have placed it in the screen's corner).
        ASSERT_TRUE (app.giveArea (closed.withCentre (screen.getCentre())))
            << "the window moved: " << app.area.toString().toStdString();
        const auto placed = app.area;

        // The grip, to the screen's bottom-right corner.
        const auto grip = editorAt (placed).getBottomRight() - juce::Point<int> (4, 4);
        const auto corner = screen.getBottomRight() - juce::Point<int> (1, 1);
        x.moveTo (grip);
        x.button (1, true);
        for (int step = 1; step <= 20; ++step)
            x.moveTo (grip + (corner - grip) * step / 20);
        x.button (1, false);
        const auto gripped = app.settledArea();
        EXPECT_TRUE (within (gripped)) << "the grip took the window to " << gripped.toString().toStdString();
        EXPECT_LE (std::min (screen.getRight() - gripped.getRight(), screen.getBottom() - gripped.getBottom()), 1)
            << "the grip stops at the screen's edge, not before: " << gripped.toString().toStdString();
        // The preferences file is written as each value is set.
        const double gripScale = static_cast<double> (gripped.getWidth() - frame.getLeftAndRight()) / 700.0;
        EXPECT_TRUE (waitUntil ([&] { return std::abs (keptScale() - gripScale) < 0.003; }, 5000))
            << "the scale kept, " << keptScale() << ", is the largest that fits where the grip stopped, " << gripScale;

        // The section opens again: the window grows no further than the screen.
        click (editorAt (gripped).getPosition() + juce::Point<int> (349, 341) * (gripped.getWidth() - frame.getLeftAndRight()) / 700);
        juce::Rectangle<int> outside;
        ASSERT_TRUE (waitUntil ([&]
        {
            const auto now = x.areaOf (app.window);
            outside = within (now) ? outside : now;
            return now.getHeight() > gripped.getHeight() + 100;
        }, 15000)) << "the section opens: the window holds " << x.areaOf (app.window).toString().toStdString();
        const auto opened = app.settledArea();
        EXPECT_TRUE (outside.isEmpty()) << "the window grew past the screen: " << outside.toString().toStdString();
        EXPECT_TRUE (within (opened)) << "opening the section took the window to " << opened.toString().toStdString();
        app.closeAndExpectAQuit();
    }

    // The next start: within the screen, at the largest scale that fits the open face.
    RunningStandalone again (x);
    again.start();
    const auto reopened = again.settledArea();
    EXPECT_TRUE (within (reopened)) << "the window reopened at " << reopened.toString().toStdString();
    const int faceHeight = reopened.getHeight() - frame.getTopAndBottom();
    const int faceWidth = reopened.getWidth() - frame.getLeftAndRight();
    EXPECT_NEAR (faceHeight, juce::roundToInt (683.0 * faceWidth / 700.0), 2) << "the face's own shape";
    EXPECT_GE (reopened.getHeight(), screen.getHeight() - 2) << "the largest scale that fits: " << reopened.toString().toStdString();
    again.closeAndExpectAQuit();
}

// Where ADVANCED shows in the Standalone's window (its area on the screen,
// without a manager's frame) holding a face of the given size. The face fills
// the window's width less its border, which is as wide at the bottom; the
// notice and any title bar lie above the face.
juce::Point<int> advancedButton (juce::Rectangle<int> window, int faceWidth, int faceHeight)
{
    const int side = (window.getWidth() - faceWidth) / 2;
    const float s = static_cast<float> (faceWidth) / 700.0f;
    const juce::Point<int> faceAt (window.getX() + side, window.getBottom() - side - faceHeight);
    return faceAt + (juce::Point<float> (349.0f, 341.0f) * s).roundToInt();
}

// On a bare server, where each size the Standalone asks for is the size its
// window takes: the section closed at the largest scale, opened (at the
// smaller scale the open face fits the screen at) and closed again. While it
// closes, no size or place the window is given reaches past the screen, and
// it ends at the closed face's size at the scale it had.
TEST (StandaloneWindow, ClosingTheSectionAsksForNoSizePastTheScreen)
{
    trob::window::XInput x;
    ASSERT_TRUE (x.isOpen()) << "needs an X display with XTEST (run under scripts/x-server.sh)";
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    const auto screen = display->userArea;
    ASSERT_TRUE (trob::host::storePreferences (2.5, false));
    x.moveTo (screen.getBottomRight() - juce::Point<int> (1, 1));
    RunningStandalone app (x);
    app.start();
    ASSERT_FALSE (HasFatalFailure());

    const auto closed = app.settledArea();
    ASSERT_GE (closed.getWidth(), 1750) << "the window opens at scale 2.5: " << closed.toString().toStdString();
    const juce::Point<int> around (closed.getWidth() - 1750, closed.getHeight() - 895);

    x.clickAt (advancedButton (closed, 1750, 895), 1);
    ASSERT_TRUE (waitUntil ([&] { return x.areaOf (app.window).getHeight() > closed.getHeight() + 100; }, 15000))
        << "the section opens: the window holds " << x.areaOf (app.window).toString().toStdString();
    const auto opened = app.settledArea();
    const int openWidth = opened.getWidth() - around.x;
    ASSERT_LT (openWidth, 1700) << "the open face is held to the screen: " << opened.toString().toStdString();
    ASSERT_TRUE (screen.contains (opened)) << opened.toString().toStdString();

    ConfigureLog log (app.window);
    x.clickAt (advancedButton (opened, openWidth, opened.getHeight() - around.y), 1);
    const juce::Point<int> closedSize (closed.getWidth(), closed.getHeight());
    EXPECT_TRUE (waitUntil ([&]
    {
        log.read();
        return x.areaOf (app.window).getHeight() == closed.getHeight();
    }, 15000)) << "the section closes: the window holds " << x.areaOf (app.window).toString().toStdString();
    const auto ended = app.settledArea();
    log.read();
    EXPECT_EQ (juce::Point<int> (ended.getWidth(), ended.getHeight()), closedSize)
        << "the closed face at the scale it had: " << ended.toString().toStdString();
    EXPECT_FALSE (log.areas.empty()) << "the window was resized";
    for (const auto& area : log.areas)
        EXPECT_TRUE (screen.contains (area)) << "the window took " << area.toString().toStdString() << " on a screen of "
                                             << screen.toString().toStdString();
    app.closeAndExpectAQuit();
}

// A desktop whose panels take part of the screen, at the largest scale with
// the section closed: the section opened and closed again. Every size and
// place the window takes on the way, with the manager's frame where there is
// one, lies within the work area the desktop tells, and the open face fills
// it from top to bottom. On a bare server the test tells a work area itself,
// as a manager would, for the second of two desktops, the current one (a
// panel at the top and one at the bottom); under Openbox a dock at the
// bottom reserves its height.
TEST (StandaloneWindow, WithPanelsOnTheScreenEverySizeTheWindowTakesLiesWithinTheWorkArea)
{
    for (const bool underManager : { false, true })
    {
        SCOPED_TRACE (underManager ? "under Openbox, with a dock" : "on a bare server that tells a work area");
        trob::window::XInput x;
        ASSERT_TRUE (x.isOpen()) << "needs an X display with XTEST (run under scripts/x-server.sh)";
        if (underManager && ! trob::host::WindowManager::program().existsAsFile())
            GTEST_SKIP() << "openbox is not installed (scripts/setup.sh installs it)";
        const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
        ASSERT_NE (display, nullptr);
        const auto screen = display->totalArea;

        trob::window::RootWorkArea root;
        ASSERT_TRUE (root.isOpen());
        std::optional<trob::host::WindowManager> manager;
        std::optional<trob::host::Dock> dock;
        juce::Rectangle<int> workArea;
        if (underManager)
        {
            manager.emplace();
            ASSERT_TRUE (manager->isRunning()) << manager->logTail();
            dock.emplace (screen, 48);
            ASSERT_TRUE (dock->waitUntilReserved()) << "the manager's work area: "
                                                    << root.current().value_or (juce::Rectangle<int>()).toString();
            workArea = dock->workArea();
        }
        else
        {
            workArea = screen.withTrimmedTop (30).withTrimmedBottom (48);
            root.set ("_NET_WORKAREA", { 0, 0, screen.getWidth(), screen.getHeight(), workArea.getX(), workArea.getY(),
                                         workArea.getWidth(), workArea.getHeight() });
            root.set ("_NET_NUMBER_OF_DESKTOPS", { 2 });
            root.set ("_NET_CURRENT_DESKTOP", { 1 });
        }

        ASSERT_TRUE (trob::host::storePreferences (2.5, false));
        x.moveTo (workArea.getBottomRight() - juce::Point<int> (1, 1));
        RunningStandalone app (x);
        app.start();
        ASSERT_FALSE (HasFatalFailure());
        const auto closed = app.settledArea();
        ASSERT_GE (closed.getWidth(), 1750) << "the window opens at scale 2.5: " << closed.toString().toStdString();
        const juce::Point<int> around (closed.getWidth() - 1750, closed.getHeight() - 895);
        // The window with the manager's frame around it.
        const auto outer = underManager ? x.parentOf (app.window) : app.window;
        ASSERT_NE (outer, 0ul);
        EXPECT_TRUE (workArea.contains (x.areaOf (outer))) << "the window opened at " << x.areaOf (outer).toString().toStdString();

        ConfigureLog log (outer);
        x.clickAt (advancedButton (closed, 1750, 895), 1);
        EXPECT_TRUE (waitUntil ([&]
        {
            log.read();
            return x.areaOf (app.window).getHeight() > closed.getHeight() + 100;
        }, 15000)) << "the section opens: the window holds " << x.areaOf (app.window).toString().toStdString();
        const auto opened = app.settledArea();
        const auto openedOuter = x.areaOf (outer);
        EXPECT_TRUE (workArea.contains (openedOuter)) << "opened, the window lies at " << openedOuter.toString().toStdString();
        EXPECT_GE (openedOuter.getHeight(), workArea.getHeight() - 2)
            << "the largest scale that fits: " << openedOuter.toString().toStdString();

        const int openWidth = opened.getWidth() - around.x;
        x.clickAt (advancedButton (opened, openWidth, opened.getHeight() - around.y), 1);
        EXPECT_TRUE (waitUntil ([&]
        {
            log.read();
            return x.areaOf (app.window).getHeight() == closed.getHeight();
        }, 15000)) << "the section closes: the window holds " << x.areaOf (app.window).toString().toStdString();
        app.settledArea();
        log.read();
        EXPECT_TRUE (workArea.contains (x.areaOf (outer))) << "closed, the window lies at " << x.areaOf (outer).toString().toStdString();

        EXPECT_GT (log.areas.size(), 2u) << "the window was resized";
        int outside = 0;
        for (const auto& area : log.areas)
        {
            if (! workArea.contains (area) && ++outside <= 3)
                ADD_FAILURE() << "the window took " << area.toString() << " in a work area of " << workArea.toString();
        }
        EXPECT_EQ (outside, 0) << "of " << log.areas.size() << " sizes and places the window took";
        app.closeAndExpectAQuit();
        if (! underManager)
        {
            root.remove ("_NET_WORKAREA");
            root.remove ("_NET_NUMBER_OF_DESKTOPS");
            root.remove ("_NET_CURRENT_DESKTOP");
        }
    }
}

// Under a window manager: the window's own corner (its frame, beside the
// editor's grip), dragged from a window at the screen's top-left corner far
// past the screen's bottom-right one, stops where the whole window, the
// manager's frame included, still lies on the screen.
TEST (StandaloneWindow, UnderAWindowManagerTheWindowsCornerStopsAtTheScreensEdge)
{
    UnderAWindowManager wm;
    ASSERT_NO_FATAL_FAILURE (wm.start());
    auto& x = wm.x;
    const auto screen = wm.screen;

    RunningStandalone app (x);
    app.start();
    ASSERT_TRUE (app.giveArea (app.area.withPosition (0, 0))) << app.area.toString().toStdString();
    const auto outerArea = [&]
    {
        const auto frame = x.parentOf (app.window);
        return x.areaOf (frame != 0 ? frame : app.window);
    };

    const auto corner = app.area.getBottomRight() - juce::Point<int> (3, 3);
    const juce::Point<int> by (2000, 2000);
    x.moveTo (corner);
    x.button (1, true);
    for (int step = 1; step <= 20; ++step)
    {
        trob::window::pump (10);
        x.moveTo (corner + by * step / 20);
    }
    x.button (1, false);

    // Once the same area has shown for half a second.
    juce::Rectangle<int> outer, previous = outerArea();
    int heldLooks = 0;
    waitUntil ([&]
    {
        outer = outerArea();
        heldLooks = outer == previous ? heldLooks + 1 : 0;
        previous = outer;
        return heldLooks >= 50 && outer.getWidth() > app.area.getWidth();
    }, 15000);
    EXPECT_GT (outer.getWidth(), app.area.getWidth() + 500) << "the drag grew the window: " << outer.toString().toStdString();
    EXPECT_TRUE (screen.contains (outer)) << "the window with its frame is " << outer.toString().toStdString()
                                          << " on a screen of " << screen.toString().toStdString();
    app.closeAndExpectAQuit();
}

// Under a window manager, which gives the window the keyboard focus when it
// is clicked: the drive's percentage, double-clicked, takes "50" and Return;
// a Return after a click that opens no field presses nothing; and the value
// is in the state the Standalone keeps as it quits.
TEST (StandaloneWindow, UnderAWindowManagerATypedValueIsKeptAndAReturnPressesNothing)
{
    trob::window::XInput x;
    ASSERT_TRUE (x.isOpen()) << "needs an X display with XTEST (run under scripts/x-server.sh)";
    if (! trob::host::WindowManager::program().existsAsFile())
        GTEST_SKIP() << "openbox is not installed (scripts/setup.sh installs it)";
    trob::host::WindowManager manager;
    ASSERT_TRUE (manager.isRunning()) << "Openbox did not take the display\n" << manager.logTail();
    const juce::Point<int> away (1919, 1279); // off every window: no tooltip shows
    x.moveTo (away);
    RunningStandalone app (x);
    app.start();
    ASSERT_FALSE (HasFatalFailure());

    // The face at scale 1 fills the editor, which fills the window within its
    // frame (a few pixels) below the title bar and the notice: the
    // percentage's centre, counted from the window's bottom.
    const auto area = x.areaOf (app.window);
    ASSERT_EQ (area.getWidth(), 708) << "the window opens at scale 1";
    const int faceHeight = area.getHeight() > 600 ? 683 : 358;
    const juce::Point<int> percentage (area.getCentreX(), area.getBottom() - 4 - (faceHeight - 292));

    const auto title = percentage - juce::Point<int> (0, 182); // a click there opens nothing; no tooltip shows

    trob::host::DrivePercentage field { x, percentage };
    EXPECT_TRUE (field.type ({ "5", "0", "Return" })) << "the field opened";
    EXPECT_EQ (field.shown ("50"), "50");

    // A click that opens no field, then Return: no button is pressed (neither
    // the editor's nor the Standalone's own, which opens a dialog).
    x.clickAt (title, 1);
    x.tap ({ "Return" });
    EXPECT_FALSE (waitUntil ([&] { return x.popupsShown (60) > 0 || x.findTopLevel ("Audio/MIDI Settings") != 0; }, 1500))
        << "a Return with no field open opened a menu or a dialog";
    x.tap ({ "Escape" });
    app.closeAndExpectAQuit();

    juce::PropertiesFile::Options options;
    options.applicationName = "TROB";
    options.filenameSuffix = ".settings";
    options.folderName = "~/.config";
    juce::PropertiesFile settings (options);
    juce::MemoryBlock state;
    ASSERT_TRUE (state.fromBase64Encoding (settings.getValue ("filterState"))) << options.getDefaultFile().getFullPathName();
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize()));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (juce::roundToInt (xml->getDoubleAttribute ("trob", -1.0) * 100.0 / 127.0), 50)
        << "trob is " << xml->getDoubleAttribute ("trob", -1.0);
}
} // namespace
