// TROB's menus in the LV2 hosts people run (jalv.gtk3 and jalv.qt5, each on
// the bare X server and under Openbox): the settings menu and the preset
// list, each opened five times in a row and closed each way a user closes
// one (Escape, a click outside it on the face, an entry picked with the
// keys, which reach it only while TROB holds them), stay open until they are
// closed. Oversampling ▸ 4x changes the latency the host is told, a preset
// picked from the list loads, and afterwards the host's own shortcut reaches
// the host.
#include "Lv2HostFixture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <functional>
#include <vector>

namespace
{
using trob::host::HostCase;
using trob::host::Lv2HostWindow;
using trob::window::waitUntil;

// Where the face's parts lie at scale 1, in design units from the view's corner.
// Outside is a point clear of both menus (the preset list hangs below the
// pill over the title) where a click does nothing.
const juce::Point<int> kCog (18, 14), kPresetPill (350, 14), kSavePreset (467, 14), kOutside (650, 80),
    kPercentage (350, 292);

class Lv2HostMenus : public Lv2HostWindow
{
protected:
    // A menu of TROB's on the screen: a window the window manager leaves
    // unframed, larger than a tooltip.
    bool menuShown() { return x.popupsShown (60) > 0; }

    // The latency the host was told: jalv reports it to JACK on its ports.
    int toldLatency() { return jack->clientLatency(); }
};

TEST_P (Lv2HostMenus, EachMenuStaysOpenUntilClosedFiveTimesInARowAndItsEntriesTakeEffect)
{
    juce::Rectangle<int> first;
    startHost (first);
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_EQ (first.getWidth(), trob::host::kFaceDesignWidth) << "opens at scale 1";
    const auto at = [&] (juce::Point<int> design) { return first.getPosition() + design; };
    trob::host::DrivePercentage percentage { x, at (kPercentage) };
    ASSERT_TRUE (waitUntil ([&] { return toldLatency() >= 0; }, 10000)) << "the host reported a latency" << diagnostics();
    const int latencyBefore = toldLatency();

    struct Closing
    {
        const char* name;
        std::vector<const char*> keys; // none: a click outside the menu
        std::function<bool()> done;    // what the entry picked did
    };
    const auto nothingMore = [] { return true; };
    const auto loaded = [&] (const char* shown) { return [&, shown] { return percentage.shown (shown) == shown; }; };
    struct Menu
    {
        const char* name;
        juce::Point<int> opener;
        std::vector<Closing> closings;
    };
    // The settings menu holds its version, Themes ▸, Enable VFX, Show
    // tooltips, Animation Rate ▸ and Oversampling ▸, whose entries are Off,
    // 2x, 4x, 8x and 16x; Up from no entry highlights the last one. The
    // preset list holds the six factory presets (Default first, Kaboom
    // Casserole last), whose drive shows in the percentage.
    const Menu menus[] = {
        { "the settings menu", kCog,
          { { "Escape", { "Escape" }, nothingMore },
            { "a click outside it", {}, nothingMore },
            { "Show tooltips picked", { "Down", "Down", "Down", "Return" }, nothingMore },
            { "Oversampling, 4x picked", { "Up", "Right", "Down", "Down", "Return" },
              [&] { return toldLatency() != latencyBefore; } },
            { "Escape again", { "Escape" }, nothingMore } } },
        { "the preset list", kPresetPill,
          { { "Escape", { "Escape" }, nothingMore },
            { "Tectonic Thump picked", { "Down", "Down", "Return" }, loaded ("100") },
            { "a click outside it", {}, nothingMore },
            { "Kaboom Casserole picked", { "Up", "Return" }, loaded ("39") },
            { "Escape again", { "Escape" }, nothingMore } } },
    };
    for (const auto& menu : menus)
    {
        int opening = 0;
        for (const auto& closing : menu.closings)
        {
            SCOPED_TRACE (std::string (menu.name) + ", opening " + std::to_string (++opening) + ", closed by "
                          + closing.name);
            x.clickAt (at (menu.opener), 1);
            ASSERT_TRUE (waitUntil ([&] { return menuShown(); }, 10000)) << "the menu opened" << diagnostics();
            // Longer than a menu takes to close itself once TROB lets the keys go.
            trob::window::pump (800);
            ASSERT_TRUE (menuShown()) << "the menu closed by itself" << diagnostics();

            if (closing.keys.empty())
                x.clickAt (at (kOutside), 1);
            for (const auto* key : closing.keys)
            {
                x.tap ({ key });
                trob::window::pump (60);
            }
            EXPECT_TRUE (waitUntil ([&] { return ! menuShown(); }, 10000)) << "the menu closed" << diagnostics();
            EXPECT_TRUE (waitUntil (closing.done, 15000)) << "what the entry does" << diagnostics();
        }
    }
    EXPECT_NE (toldLatency(), latencyBefore) << "the latency the host was told at 4x";

    // jalv.qt5 on the test's server acts on no key of its own, clicked or not.
    if (juce::String (GetParam().program) == "jalv.gtk3")
    {
        // Over the host's menu bar: without a window manager the keys go
        // where the pointer is.
        x.moveTo (x.areaOf (topLevel).getPosition() + juce::Point<int> (300, 10));
        trob::window::pump (100);
        x.key ("Control_L", true);
        x.tap ({ "q" });
        x.key ("Control_L", false);
        EXPECT_TRUE (waitUntil ([&] { return ! host->isRunning(); }, 15000))
            << "the host did not quit on its Ctrl+Q after TROB's menus" << diagnostics();
    }
    stopHost();
}

INSTANTIATE_TEST_SUITE_P (Hosts, Lv2HostMenus, trob::host::everyHost(), trob::host::hostCaseName);

// Under Openbox, each of TROB's pop-ups (the settings menu, its Oversampling
// submenu, the preset list, the save dialog, a type-in) open, then the user
// turns away:
// the host's window unmapped, iconified, Alt+Tab to another program's
// window, the host's window closed. The pop-up closes, the keys stay where
// the window manager put them (the other window keeps them), and the host
// lives on without an X error until its window is closed.
class Lv2HostPopUps : public Lv2HostMenus
{
protected:
    void TearDown() override
    {
        if (display != nullptr)
        {
            if (elsewhere != 0)
                XDestroyWindow (display, elsewhere);
            XCloseDisplay (display);
        }
    }

    // The share of pixels that differ clearly between two grabs of one size.
    static float differingShare (const juce::Image& a, const juce::Image& b)
    {
        if (a.getBounds() != b.getBounds() || a.isNull())
            return 1.0f;
        int differing = 0;
        for (int py = 0; py < a.getHeight(); py += 2)
            for (int px = 0; px < a.getWidth(); px += 2)
            {
                const auto p = a.getPixelAt (px, py), q = b.getPixelAt (px, py);
                if (std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen())
                        + std::abs (p.getBlue() - q.getBlue())
                    > 90)
                    ++differing;
            }
        return static_cast<float> (differing) / static_cast<float> ((a.getWidth() / 2) * (a.getHeight() / 2));
    }

    Display* display = nullptr;
    ::Window elsewhere = 0;
};

TEST_P (Lv2HostPopUps, EachPopUpClosesWhenTheHostWindowGoesOrAnotherWindowTakesTheKeys)
{
    juce::Rectangle<int> first;
    startHost (first);
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_EQ (first.getWidth(), trob::host::kFaceDesignWidth) << "opens at scale 1";
    // The window manager places the host's window anew each time it shows again.
    const auto at = [&] (juce::Point<int> design) { return viewArea().getPosition() + design; };
    display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);
    // Another program's window, which the window manager frames and focuses.
    elsewhere = XCreateSimpleWindow (display, DefaultRootWindow (display), 1300, 600, 300, 200, 0, 0, 0);
    XWMHints hints {};
    hints.flags = InputHint;
    hints.input = True;
    XSetWMHints (display, elsewhere, &hints);
    XStoreName (display, elsewhere, "another program");
    XMapWindow (display, elsewhere);
    XSync (display, False);
    ASSERT_TRUE (waitUntil ([&] { return x.isViewable (reinterpret_cast<void*> (elsewhere)); }, 10000));

    const auto view = x.largestInnermost (topLevel);
    const auto face = [&] { return viewArea().withHeight (trob::host::kClosedHeight); };
    juce::Image restingFace;
    const char* typedDigit = "6"; // the type-in's first digit, changed at each opening
    struct PopUp
    {
        const char* name;
        std::function<void()> open;
        std::function<bool()> shown; // true where nothing cheap shows it
        std::function<bool()> gone = nullptr; // closed as dismissed; not shown where unset
    };
    const std::function<bool()> aMenuShown = [&] { return menuShown(); };
    const auto openMenu = [&] (juce::Point<int> opener)
    {
        return [&, opener]
        {
            x.clickAt (at (opener), 1);
            ASSERT_TRUE (waitUntil (aMenuShown, 10000)) << "the menu opened" << diagnostics();
        };
    };
    const PopUp popUps[] = {
        { "the settings menu", openMenu (kCog), aMenuShown },
        { "the Oversampling submenu",
          [&]
          {
              openMenu (kCog)();
              // Up from no entry highlights the last, Oversampling; Right opens it.
              trob::window::pump (300);
              x.tap ({ "Up" });
              trob::window::pump (60);
              x.tap ({ "Right" });
              ASSERT_TRUE (waitUntil ([&] { return x.popupsShown (60) >= 2; }, 10000)) << "the submenu opened";
          },
          aMenuShown },
        { "the preset list", openMenu (kPresetPill), aMenuShown },
        { "the save dialog",
          [&]
          {
              restingFace = x.grab (face());
              x.clickAt (at (kSavePreset), 1);
              ASSERT_TRUE (waitUntil ([&] { return differingShare (x.grab (face()), restingFace) > 0.2f; }, 10000))
                  << "the dialog opened" << diagnostics();
          },
          [&] { return differingShare (x.grab (face()), restingFace) > 0.1f; } },
        // Its going shows in the value it commits, which a field opened again holds.
        { "a type-in",
          [&]
          {
              typedDigit = juce::String (typedDigit) == "6" ? "4" : "6";
              trob::host::DrivePercentage percentage { x, at (kPercentage) };
              ASSERT_TRUE (percentage.type ({ typedDigit, "0" })) << "the field opened" << diagnostics();
          },
          [] { return true; },
          [&]
          {
              trob::host::DrivePercentage percentage { x, at (kPercentage) };
              const auto committed = juce::String (typedDigit) + "0";
              return percentage.shown (committed) == committed;
          } },
    };

    const auto hostShown = [&] { return x.isViewable (reinterpret_cast<void*> (topLevel)); };
    const auto showTheHostAgain = [&]
    {
        XMapWindow (display, topLevel);
        XSync (display, False);
        ASSERT_TRUE (waitUntil (hostShown, 10000)) << "the host's window shows again";
        trob::window::pump (300);
    };
    struct Turn
    {
        const char* name;
        std::function<void()> make;
        std::function<bool()> keysWhereTheyWent;
        std::function<void()> undo;
    };
    const Turn turns[] = {
        { "the host's window unmapped",
          [&]
          {
              XUnmapWindow (display, topLevel);
              XSync (display, False);
          },
          [&] { return ! x.hasFocusWithin (topLevel); }, showTheHostAgain },
        { "the host's window iconified",
          [&]
          {
              XIconifyWindow (display, topLevel, DefaultScreen (display));
              XSync (display, False);
          },
          [&] { return ! x.hasFocusWithin (topLevel); }, showTheHostAgain },
        { "Alt+Tab to another program's window",
          [&]
          {
              x.key ("Alt_L", true);
              trob::window::pump (60);
              x.tap ({ "Tab" });
              trob::window::pump (60);
              x.key ("Alt_L", false);
          },
          [&] { return x.hasFocusWithin (elsewhere); }, [] {} },
    };

    for (const auto& turn : turns)
        for (const auto& popUp : popUps)
        {
            SCOPED_TRACE (std::string (popUp.name) + ", then " + turn.name);
            ASSERT_TRUE (host->isRunning()) << "the host quit" << diagnostics();
            popUp.open();
            if (HasFatalFailure())
                return;
            // Longer than a menu takes to close itself once TROB lets the keys go.
            trob::window::pump (800);
            ASSERT_TRUE (popUp.shown()) << "the pop-up closed by itself" << diagnostics();
            EXPECT_TRUE (x.hasFocusWithin (view) || ! x.hasFocusWithin (topLevel)) << "TROB holds the keys";

            turn.make();
            EXPECT_TRUE (waitUntil ([&] { return ! menuShown(); }, 5000)) << "the menu closed" << diagnostics();
            trob::window::pump (500);
            EXPECT_TRUE (turn.keysWhereTheyWent()) << "the keys stayed where they went";
            turn.undo();
            if (HasFatalFailure())
                return;
            const auto gone = [&] { return popUp.gone != nullptr ? popUp.gone() : ! popUp.shown(); };
            const bool closed = waitUntil (gone, 5000);
            EXPECT_TRUE (closed) << "the pop-up is gone once the host's window shows again" << diagnostics();
            // Still open (a failure above): closed for the next case.
            for (int attempt = 0; attempt < 3 && ! closed && popUp.gone == nullptr && popUp.shown(); ++attempt)
            {
                x.clickAt (at (kOutside), 1);
                trob::window::pump (300);
                x.tap ({ "Escape" });
                waitUntil ([&] { return ! popUp.shown(); }, 3000);
            }
        }

    // Each pop-up open as the host's window is closed: the host quits, its pop-up with it.
    for (const auto& popUp : popUps)
    {
        SCOPED_TRACE (std::string (popUp.name) + ", then the host's window closed");
        if (! host->isRunning())
        {
            stopHost();
            startHost (first);
            if (IsSkipped() || HasFatalFailure())
                return;
        }
        popUp.open();
        if (HasFatalFailure())
            return;
        trob::window::pump (500);
        x.requestClose (topLevel);
        EXPECT_TRUE (waitUntil ([&] { return ! host->isRunning(); }, 15000)) << "the host closed" << diagnostics();
        EXPECT_TRUE (waitUntil ([&] { return ! menuShown(); }, 5000)) << "the menu went with the host's window";
        EXPECT_EQ (host->output().indexOf ("X Window System error"), -1) << diagnostics();
    }
    stopHost();
}

INSTANTIATE_TEST_SUITE_P (Hosts, Lv2HostPopUps,
                          ::testing::Values (HostCase { "jalv.gtk3", true }, HostCase { "jalv.qt5", true }),
                          trob::host::hostCaseName);
} // namespace
