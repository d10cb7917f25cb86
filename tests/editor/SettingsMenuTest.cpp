// The settings menu: its items and ticks, every item doing what it says with
// more than a hundred themes registered, the tooltip window following the
// preference, and an oversampling change while another thread renders.
#include "EditorTestUtil.h"
#include "engine/HostLatency.h"
#include "engine/ProcessorTestUtil.h"
#include "look/ColorScheme.h"

#include <atomic>
#include <cmath>
#include <thread>

using trob::test::EditorRig;

namespace
{
// One menu entry, flattened for checking. The sub pointer is not owned: it points into the menu
// that was read, so that menu must outlive the item. It is null for an entry without a submenu.
struct Item
{
    int id;
    juce::String text;
    bool ticked, enabled;
    const juce::PopupMenu* sub;
};

// Lists one level of the menu in its order; a submenu is read by a further call on its sub
// pointer. Separators and headers are listed too, so an exact size check on the result also shows
// that there are none.
std::vector<Item> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<Item> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& i = it.getItem();
        items.push_back ({ i.itemID, i.text, i.isTicked, i.isEnabled, i.subMenu.get() });
    }
    return items;
}

// Gives the first entry with exactly this text, or null. The result points into the vector passed
// in, so it must not be kept after that vector is gone or has grown.
const Item* find (const std::vector<Item>& items, const juce::String& text)
{
    for (const auto& i : items)
        if (i.text == text)
            return &i;
    return nullptr;
}

TEST (SettingsMenu, ItemsAndTicks)
{
    EditorRig rig;
    auto& editor = rig.open();
    // Both values are set straight on the processor before the menu is built, since the ticks are
    // checked against them. 30 Hz and order 2 each belong to the third entry of their submenu,
    // which is why both loops below expect the tick at index 2.
    rig.processor->vfxFrameHz = 30;
    rig.processor->osOrder = 2;
    const auto menu = editor.buildSettingsMenu();
    const auto top = itemsOf (menu);
    ASSERT_NE (find (top, "v1.2.1"), nullptr);
    const auto* vfx = find (top, "Enable VFX");
    ASSERT_NE (vfx, nullptr);
    EXPECT_EQ (vfx->id, 1);
    EXPECT_EQ (vfx->ticked, rig.processor->vfxEnabled);
    const auto* tips = find (top, "Show tooltips");
    ASSERT_NE (tips, nullptr);
    EXPECT_EQ (tips->id, 6);
    EXPECT_TRUE (tips->ticked);

    const auto* rate = find (top, "Animation Rate");
    ASSERT_NE (rate, nullptr);
    // This reads through a pointer into menu, so menu has to be a named local and not a temporary.
    const auto rates = itemsOf (*rate->sub);
    ASSERT_EQ (rates.size(), 8u);
    EXPECT_EQ (rates[0].text, "Auto (match this machine)");
    EXPECT_EQ (rates[1].text, "60 Hz (smooth)");
    EXPECT_EQ (rates[7].text, "5 Hz (very choppy)");
    for (size_t i = 0; i < rates.size(); ++i)
    {
        EXPECT_EQ (rates[i].id, 400 + (int) i);
        EXPECT_EQ (rates[i].ticked, i == 2) << rates[i].text;
    }

    const auto* os = find (top, "Oversampling");
    ASSERT_NE (os, nullptr);
    const auto orders = itemsOf (*os->sub);
    ASSERT_EQ (orders.size(), 5u);
    for (int i = 0; i < 5; ++i)
    {
        // The id is 200 plus the order, and the factor is two to the power of the order: 204 is
        // order 4, which is 16x.
        EXPECT_EQ (orders[(size_t) i].id, 200 + i);
        EXPECT_EQ (orders[(size_t) i].ticked, i == 2);
    }
    EXPECT_EQ (orders[0].text, "Off");
    EXPECT_EQ (orders[4].text, "16x");

    // Visual effects off: the rate submenu is greyed out and the particles go.
    editor.particles.charges.resize (4);
    // Item 1 is a toggle, so the expectations below hold because the effects were on until now.
    editor.handleSettingsResult (1);
    EXPECT_FALSE (rig.processor->vfxEnabled);
    EXPECT_TRUE (editor.particles.charges.empty());
    EXPECT_FALSE (rig.prefs->get (trob::prefs::vfxEnabled));
    // The menu is built again because the enabled flag was copied when the first one was read.
    // Both temporaries live until the end of this statement, long enough for find's result to be
    // used.
    EXPECT_FALSE (find (itemsOf (editor.buildSettingsMenu()), "Animation Rate")->enabled);
}

TEST (SettingsMenu, EveryItemActsAsLabelledWithMoreThanAHundredThemes)
{
    EditorRig rig;
    auto& editor = rig.open();
    const auto& base = *cvn::getScheme (0);
    // Registered schemes stay in the registry after this test, so later tests in the same run may
    // see them. Both base and the editor's scheme pointer are used after more registrations, so an
    // entry must not move as the registry grows. Taking the name from the current count keeps the
    // names different.
    while (cvn::getNumSchemes() < 120)
    {
        auto extra = base;
        extra.name = "Menu Theme " + juce::String (cvn::getNumSchemes());
        cvn::registerScheme (extra);
    }
    const int count = cvn::getNumSchemes();

    const auto menu = editor.buildSettingsMenu(); // the items point into it
    const auto top = itemsOf (menu);
    const auto themes = itemsOf (*find (top, "Themes")->sub);
    ASSERT_EQ ((int) themes.size(), count);
    // The ids of the other items: 1 and 6, 200 to 204, and 400 to 407. With few themes an overlap
    // could go unnoticed: 120 ids counted up from 100 would end at 219 and cover all five
    // oversampling ids, though the first hundred would not touch them.
    std::set<int> otherIds { 1, 6 };
    for (int i = 0; i < 5; ++i)
        otherIds.insert (200 + i);
    for (int i = 0; i < 8; ++i)
        otherIds.insert (400 + i);
    std::set<int> themeIds;
    for (int i = 0; i < count; ++i)
    {
        EXPECT_EQ (themes[(size_t) i].text, cvn::getScheme (i)->name);
        EXPECT_EQ (otherIds.count (themes[(size_t) i].id), 0u) << "theme " << i << " collides";
        themeIds.insert (themes[(size_t) i].id);
    }
    // A set drops duplicates, so its size equals the count only if no two themes share an id.
    EXPECT_EQ ((int) themeIds.size(), count);

    // The oversampling and rate items still do their own work.
    rig.processor->osOrder = 0;
    // The order was set to 0 just above, so a 3 here can only come from the handler.
    editor.handleSettingsResult (203);
    EXPECT_EQ (rig.processor->osOrder, 3);
    editor.handleSettingsResult (401);
    EXPECT_EQ (rig.processor->vfxFrameHz, 60);
    EXPECT_EQ (rig.prefs->get (trob::prefs::vfxHz), 60);
    // The automatic rate is stored as 0, in the processor and in the preferences alike.
    editor.handleSettingsResult (400);
    EXPECT_EQ (rig.processor->vfxFrameHz, 0);
    EXPECT_EQ (rig.prefs->get (trob::prefs::vfxHz), 0);

    // The last theme applies and is remembered by name.
    editor.handleSettingsResult (themes.back().id);
    // The processor holds the index, but the preference holds the name, which still finds the
    // theme if the registry is filled in another order.
    EXPECT_EQ (rig.processor->activeSchemeIndex.load(), count - 1);
    EXPECT_EQ (editor.scheme, cvn::getScheme (count - 1));
    EXPECT_EQ (rig.prefs->get (trob::prefs::themeName), cvn::getScheme (count - 1)->name);

    // A dismissed menu changes nothing but the cog.
    editor.settingsCog.menuOpen = true;
    // A JUCE menu closed without a choice reports 0, so 0 can never be the id of an item.
    editor.handleSettingsResult (0);
    EXPECT_FALSE (editor.settingsCog.menuOpen);
    EXPECT_EQ (rig.processor->osOrder, 3);
}

// A choice the host's saved state holds tells the host its session changed,
// once; a choice that changes nothing the state holds, or that picks what is
// already current, tells it nothing, and neither does an open editor's idle
// tick.
TEST (SettingsMenu, AChoiceTheStateHoldsMarksTheHostSessionModified)
{
    EditorRig rig;
    auto& editor = rig.open();
    // Known starting values make 402 and 202 real changes below. They are set before the spy is
    // attached, so they are not counted.
    rig.processor->osOrder = 0;
    rig.processor->vfxFrameHz = 0;
    trob::test::StateEditSpy host (*rig.processor);
    // The id has to name a theme that is not the current one, or the first case would be no
    // change: with theme 0 active it is 1001.
    const int otherTheme = rig.processor->activeSchemeIndex.load() == 0 ? 1 : 0;
    ASSERT_GT (cvn::getNumSchemes(), 1);

    struct Case
    {
        const char* what;
        int item;
        int tellsHost;
    };
    // The cases run in this order on one editor, and each starts from the state the last one left.
    // An "again" case repeats the id before it, so moving or removing a case changes what the next
    // one means.
    const Case cases[] {
        { "another theme", 1000 + otherTheme, 1 },
        { "the current theme again", 1000 + otherTheme, 0 },
        { "visual effects toggled", 1, 1 },
        { "an animation rate", 402, 1 },
        { "the same rate again", 402, 0 },
        { "oversampling 4x", 202, 1 },
        { "oversampling 4x again", 202, 0 },
        { "tooltips (a preference only)", 6, 0 },
        { "the menu dismissed", 0, 0 },
    };
    for (const auto& c : cases)
    {
        const int before = host.count;
        editor.handleSettingsResult (c.item);
        // The difference is checked and not the total, so one wrong case does not make the later
        // ones fail.
        EXPECT_EQ (host.count - before, c.tellsHost) << c.what;
    }

    const int before = host.count;
    // The timer callback is called directly, so the ticks need neither a message loop nor real
    // time.
    for (int tick = 0; tick < 60; ++tick)
        editor.timerCallback();
    EXPECT_EQ (host.count, before) << "an idle editor";
}

// Every entry of the menu and its submenus (and the header) fits the width
// the look-and-feel gives it whole, drawn as it is drawn (items in capitals),
// at every scale of the window.
TEST (SettingsMenu, EveryTextFitsItsItemAtEveryScale)
{
    EditorRig rig;
    auto& editor = rig.open();
    auto& look = editor.lnf;
    const juce::PopupMenu::Options options;

    // Whether the text drawn into a box of this width keeps every glyph.
    auto fits = [] (const juce::Font& font, const juce::String& text, float width)
    {
        // Curtailing drops the glyphs that do not fit. Ellipsis is off, so no dots are added to
        // the count, and fewer glyphs than characters means that the text was cut.
        juce::GlyphArrangement drawn;
        drawn.addCurtailedLineOfText (font, text, 0.0f, 0.0f, width, false);
        return drawn.getNumGlyphs() == text.length();
    };

    // From 0.7 to 2.5 in steps of 0.05, 37 sizes in all. Adding 0.05 over and over gathers
    // rounding error, and the small margin keeps the last size from being missed.
    for (float scale = 0.7f; scale <= 2.5f + 1.0e-4f; scale += 0.05f)
    {
        SCOPED_TRACE (scale);
        editor.setSize (juce::roundToInt (700.0f * scale), juce::roundToInt (683.0f * scale));
        std::vector<const juce::PopupMenu*> menus;
        const auto menu = editor.buildSettingsMenu();
        menus.push_back (&menu);
        // The list grows while it is walked, as submenus are added at its end. It is indexed
        // because push_back may move the vector's storage and would break a range-based loop. The
        // inner iterator walks the menu pointed to, which does not move.
        for (size_t m = 0; m < menus.size(); ++m)
            for (juce::PopupMenu::MenuItemIterator it (*menus[m]); it.next();)
            {
                const auto& item = it.getItem();
                if (item.isSeparator)
                    continue;
                int w = 0, h = 0;
                if (item.isSectionHeader)
                {
                    // Measured as an item of standard height -1, then grown by a quarter.
                    look.getIdealPopupMenuItemSizeWithOptions (item.text, false, -1, w, h, options);
                    w += w / 4;
                    // The room left for the header text is the grown width less 6 and then 22: a
                    // measured width of 80 grows to 100 and leaves 72.
                    const float box = std::max (0.0f, std::max (0.0f, (float) w - 6.0f) - 22.0f);
                    EXPECT_TRUE (fits (TrobFonts::ui (7.0f, true), item.text, box)) << item.text;
                    continue;
                }
                look.getIdealPopupMenuItemSizeWithOptions (item.text, false, 0, w, h, options);
                const auto box = TrobLnF::menuItemTextArea ({ 0, 0, w, h });
                EXPECT_TRUE (fits (TrobLnF::menuItemFont(), item.text.toUpperCase(), box.getWidth()))
                    << item.text << ": " << TrobLnF::menuItemFont().getStringWidthFloat (item.text.toUpperCase())
                    << " in a box of " << box.getWidth();
                if (item.subMenu != nullptr)
                    menus.push_back (item.subMenu.get());
            }
    }
}

TEST (SettingsMenu, TooltipWindowFollowsThePreference)
{
    EditorRig rig;
    auto& editor = rig.open();
    ASSERT_NE (editor.tooltipWindow, nullptr);
    EXPECT_EQ (editor.tooltipWindow->getParentComponent(), &editor);
    // Item 6 toggles: the first call takes the window away altogether, and the second makes a new
    // one.
    editor.handleSettingsResult (6);
    EXPECT_EQ (editor.tooltipWindow, nullptr);
    EXPECT_FALSE (rig.prefs->get (trob::prefs::tooltips));
    editor.handleSettingsResult (6);
    EXPECT_NE (editor.tooltipWindow, nullptr);
}

TEST (SettingsMenu, OversamplingChangeWhileAnotherThreadRenders)
{
    EditorRig rig;
    auto& p = *rig.processor;
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    // Preparing first gives the processor a rate and block size to prepare again with when the
    // order changes.
    p.setRateAndBufferSizeDetails (rate, block);
    p.prepareToPlay (rate, block);

    // What each order reports on its own.
    const auto latencyOf = trob::test::latencyAtEachOrder (rate, block);
    ASSERT_NE (latencyOf[0], latencyOf[4]) << "the orders differ in latency, so the check below means something";

    auto& editor = rig.open();
    // These are shared by the two threads, hence atomic. The finite flag is only ever cleared, so
    // one bad sample in any block is still seen at the end.
    std::atomic<bool> running { true };
    std::atomic<bool> finite { true };
    std::atomic<int> blocks { 0 };
    // The thread uses the locals by reference and has to be joined before they go. Until then the
    // checks must be EXPECT: a failing ASSERT would return early and destroy a joinable
    // std::thread, which ends the whole program.
    std::thread audio ([&]
    {
        // As a plug-in wrapper does: the callback lock, and no processing while suspended.
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        // The fixed seed gives the same noise on every run, with samples from -0.25 up to 0.25.
        juce::Random random (7);
        while (running.load())
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                    buffer.setSample (c, i, random.nextFloat() * 0.5f - 0.25f);
            // Taken after the buffer is filled and held to the end of the pass, so the suspended
            // flag cannot be acted on while a change made under this lock is half done. It is
            // released on every pass, which lets the other thread in.
            const juce::ScopedLock lock (p.getCallbackLock());
            if (p.isSuspended())
                buffer.clear();
            else
                p.processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                    if (! std::isfinite (buffer.getSample (c, i)))
                        finite = false;
            ++blocks;
        }
    });

    // No order follows itself, so each call after the first is a real change, both up and down and
    // through 0. The list ends on 3, which the last check of this test relies on.
    for (int order : { 2, 4, 1, 3, 0, 3 })
    {
        const int before = blocks.load();
        editor.handleSettingsResult (200 + order);
        EXPECT_EQ (p.osOrder, order);
        // Read straight after the handler returns, so the change and its new latency must be
        // complete by then and not left to a later message.
        EXPECT_EQ (p.getLatencySamples(), latencyOf[static_cast<size_t> (order)]) << "order " << order;
        EXPECT_EQ (trob::latencyTold (p), latencyOf[static_cast<size_t> (order)]) << "order " << order;
        EXPECT_FALSE (p.isSuspended());
        // Waits until three more blocks are counted than before the change was asked for. Without
        // this the loop could run through all six orders before the audio thread had rendered
        // anything.
        while (blocks.load() < before + 3)
            std::this_thread::yield();
    }
    running = false;
    audio.join();
    EXPECT_TRUE (finite.load());

    // The order already set re-prepares nothing.
    EXPECT_FALSE (p.changeOversamplingOrder (3));
}

TEST (SettingsMenu, AnUnpreparedProcessorTakesTheOrderAtItsNextPreparation)
{
    EditorRig rig;
    auto& editor = rig.open();
    // Nothing has called prepareToPlay here, so there is no rate or block size to prepare with.
    // The order is only stored, and the processor must not be left suspended.
    editor.handleSettingsResult (204);
    EXPECT_EQ (rig.processor->osOrder, 4);
    EXPECT_FALSE (rig.processor->isSuspended());
}
} // namespace
