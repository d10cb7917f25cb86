// TROB's menus in the LV2 hosts people run (jalv.gtk3 and jalv.qt5, each on
// the bare X server and under Openbox): the settings menu and the preset
// list, each opened five times in a row and closed each way a user closes
// one (Escape, a click outside it on the face, an entry picked with the
// keys, which reach it only while TROB holds them), stay open until they are
// closed. Oversampling ▸ 4x changes the latency the host is told, a preset
// picked from the list loads, and afterwards the host's own shortcut reaches
// the host.
#include "Lv2HostFixture.h"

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
const juce::Point<int> kCog (18, 14), kPresetPill (350, 14), kOutside (650, 80), kPercentage (350, 292);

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
} // namespace
