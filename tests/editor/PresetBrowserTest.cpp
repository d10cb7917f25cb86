// The preset strip over a real processor's store in a temporary home: its
// layout, the pill's text, stepping with wrap-around, shuffle, and the list
// menu's items and results.
#include "EditorTestUtil.h"

#include "editor/PresetBrowser.h"
#include "tests/UiTestUtil.h"
#include "look/TrobFonts.h"
#include "PostedMessages.h"

#include <set>
#include <vector>

using namespace trob::test;

namespace
{
struct StripRig : EditorRig
{
    StripRig()
    {
        strip = std::make_unique<PresetBrowser> (store());
        strip->setBounds (0, 0, 256, 21);
        strip->random.setSeed (kTestSeed);
        // What the editor's modified-changed handler does for the strip.
        store().onModifiedChanged = [this] { strip->refresh(); };
    }
    ~StripRig()
    {
        store().onModifiedChanged = nullptr;
        strip.reset();
    }

    PresetManager& store() { return *processor->presetManager; }

    // A parameter change reaches the store's listener when the parameter tree
    // copies its values into its state, which a timer of the tree does (slowing
    // down to 500 ms while idle, later still on a busy machine). Copying the
    // state does the same at once.
    void pump()
    {
        processor->apvts.copyState();
        trob::test::runPostedMessages();
    }

    // Leaves exactly these presets in the folder and the list, none loaded.
    void keepOnly (const juce::StringArray& names)
    {
        for (const auto& file : PresetManager::getPresetDir().findChildFiles (juce::File::findFiles, false, "*.xml"))
            file.deleteFile();
        for (const auto& name : names)
            EXPECT_TRUE (store().writePresetFile (name, store().buildPreset ({ { "buzz", 10.0f } })));
        store().currentIndex = -1;
        store().rescan();
        ASSERT_EQ ((int) store().presets.size(), names.size());
    }

    std::unique_ptr<PresetBrowser> strip;
};
} // namespace

TEST (PresetBrowser, LaysOutFivePiecesAtTheStripSize)
{
    StripRig rig;
    auto& s = *rig.strip;
    EXPECT_EQ (s.shuffleButton.getBounds(), juce::Rectangle<int> (0, 0, 21, 21));
    EXPECT_EQ (s.prevButton.getBounds(), juce::Rectangle<int> (23, 0, 28, 21));
    EXPECT_EQ (s.pill.getBounds(), juce::Rectangle<int> (53, 0, 150, 21));
    EXPECT_EQ (s.nextButton.getBounds(), juce::Rectangle<int> (205, 0, 28, 21));
    EXPECT_EQ (s.saveButton.getBounds(), juce::Rectangle<int> (235, 0, 21, 21));

    // Too narrow for its fixed pieces: the pieces cut last lose their width first.
    s.setBounds (0, 0, 60, 21);
    EXPECT_EQ (s.shuffleButton.getWidth(), 21);
    EXPECT_EQ (s.prevButton.getWidth(), 28);
    EXPECT_EQ (s.saveButton.getWidth(), 9);
    EXPECT_EQ (s.nextButton.getWidth(), 0);
    EXPECT_EQ (s.pill.getWidth(), 0);
    for (auto* child : s.getChildren())
        EXPECT_GE (child->getWidth(), 0);

    EXPECT_EQ (s.shuffleButton.getTooltip(), "Shuffle preset");
    EXPECT_EQ (s.prevButton.getTooltip(), "Previous preset");
    EXPECT_EQ (s.nextButton.getTooltip(), "Next preset");
    EXPECT_EQ (s.saveButton.getTooltip(), "Save preset");
    EXPECT_EQ (s.pill.getName(), "Preset");
}

TEST (PresetBrowser, PillShowsTheNameAndAStarWhileModified)
{
    StripRig rig;
    rig.keepOnly ({ "Alpha", "Beta" });
    rig.strip->refresh();
    EXPECT_EQ (rig.strip->pill.text, "INIT");

    rig.setPlain ("buzz", 77.0f); // the store marks the sound modified and calls back
    rig.pump();
    EXPECT_EQ (rig.strip->pill.text, "INIT*");

    rig.strip->stepBy (1);
    EXPECT_EQ (rig.strip->pill.text, "Alpha") << "a load clears the star";
    rig.setPlain ("buzz", 50.0f);
    rig.pump();
    EXPECT_EQ (rig.strip->pill.text, "Alpha*");

    // A current index that no longer points into the list shows INIT.
    rig.store().currentIndex = 7;
    rig.store().modified = false;
    rig.strip->refresh();
    EXPECT_EQ (rig.strip->pill.text, "INIT");
}

// A restored session names its preset: the pill shows it as the session left
// it, and a preset that is gone by its name with the star.
TEST (PresetBrowser, PillShowsThePresetARestoredSessionNames)
{
    StripRig rig;
    rig.keepOnly ({ "Alpha", "Beta" });
    rig.store().loadPreset (1);
    juce::MemoryBlock saved;
    rig.processor->getStateInformation (saved);
    rig.store().loadPreset (0);
    ASSERT_EQ (rig.strip->pill.text, "Alpha");

    rig.processor->setStateInformation (saved.getData(), (int) saved.getSize());
    rig.pump();
    EXPECT_EQ (rig.strip->pill.text, "Beta");

    rig.keepOnly ({ "Alpha" });
    rig.processor->setStateInformation (saved.getData(), (int) saved.getSize());
    rig.pump();
    EXPECT_EQ (rig.strip->pill.text, "Beta*");
}

// Opening the list reads the folder again: a loaded preset whose file has
// gone keeps its name in the pill, now with the star.
TEST (PresetBrowser, PillKeepsAPresetWhoseFileWentWithTheStar)
{
    StripRig rig;
    rig.keepOnly ({ "Alpha", "Gone2" });
    rig.store().loadPreset (1);
    ASSERT_EQ (rig.strip->pill.text, "Gone2");
    ASSERT_TRUE (PresetManager::getPresetDir().getChildFile ("Gone2.xml").deleteFile());
    rig.store().rescan(); // what the pill's click does before the list shows
    EXPECT_EQ (rig.strip->pill.text, "Gone2*");
}

TEST (PresetBrowser, ALongNameIsCutShortInThePillWithTheStarInSight)
{
    StripRig rig;
    const auto name = juce::String::repeatedString ("Long Name ", 14).trim(); // 139 characters
    rig.keepOnly ({ name });
    rig.store().loadPreset (0);
    rig.setPlain ("buzz", 77.0f);
    rig.pump();
    auto& pill = rig.strip->pill;
    ASSERT_EQ (pill.text, name + "*");

    const auto shown = pill.shownText();
    EXPECT_TRUE (shown.startsWith ("LONG NAME LONG")) << shown;
    EXPECT_TRUE (shown.endsWith ("...*")) << shown;
    EXPECT_LE (TrobFonts::ui (11.0f, true).getStringWidthFloat (shown), (float) pill.getWidth() - 16.0f);

    // The star is drawn: the pill looks different without it.
    const auto marked = trob::test::paintComponent (pill);
    pill.setName (name);
    const auto plain = trob::test::paintComponent (pill);
    bool differ = false;
    for (int y = 0; y < marked.getHeight() && ! differ; ++y)
        for (int x = 0; x < marked.getWidth() && ! differ; ++x)
            differ = marked.getPixelAt (x, y) != plain.getPixelAt (x, y);
    EXPECT_TRUE (differ);

    // A name that fits is shown whole.
    pill.setName ("Kaboom*");
    EXPECT_EQ (pill.shownText(), "KABOOM*");
}

TEST (PresetBrowser, PreviousAndNextWrapAndStartAtTheFirstPreset)
{
    StripRig rig;
    rig.keepOnly ({ "Alpha", "Beta", "Gamma" });
    auto& store = rig.store();

    const struct { int current, direction, expected; } cases[] {
        { -1, 1, 0 }, { -1, -1, 0 }, { 0, 1, 1 }, { 0, -1, 2 }, { 2, 1, 0 }, { 1, -1, 0 },
    };
    for (const auto& c : cases)
    {
        store.currentIndex = c.current;
        (c.direction > 0 ? rig.strip->nextButton : rig.strip->prevButton).onClick();
        EXPECT_EQ (store.currentIndex, c.expected) << "from " << c.current << " by " << c.direction;
    }

    // One preset: both load it again, dropping the unsaved change.
    rig.keepOnly ({ "Solo" });
    rig.strip->stepBy (1);
    rig.setPlain ("buzz", 99.0f);
    rig.pump();
    EXPECT_TRUE (store.modified);
    rig.strip->stepBy (-1);
    EXPECT_EQ (store.currentIndex, 0);
    EXPECT_FALSE (store.modified);
    EXPECT_FLOAT_EQ (rig.plain ("buzz"), 10.0f);

    rig.keepOnly ({});
    rig.strip->stepBy (1);
    rig.strip->shuffle();
    EXPECT_EQ (store.currentIndex, -1);
}

TEST (PresetBrowser, ShuffleNeverPicksTheCurrentPreset)
{
    StripRig rig;
    rig.keepOnly ({ "Alpha", "Beta" });
    auto& store = rig.store();
    store.loadPreset (0);
    for (int i = 0; i < 40; ++i)
    {
        const int before = store.currentIndex;
        rig.strip->shuffleButton.onClick();
        EXPECT_EQ (store.currentIndex, 1 - before);
    }

    rig.keepOnly ({ "A", "B", "C", "D", "E" });
    store.loadPreset (2);
    std::set<int> seen;
    for (int i = 0; i < 200; ++i)
    {
        const int before = store.currentIndex;
        rig.strip->shuffle();
        EXPECT_NE (store.currentIndex, before);
        seen.insert (store.currentIndex);
    }
    EXPECT_EQ (seen.size(), 5u) << "every preset is reachable";

    // The draws come from the strip's own source: seeded alike, two walks match.
    const auto walk = [&]
    {
        rig.strip->random.setSeed (kTestSeed);
        store.loadPreset (0);
        std::vector<int> picks;
        for (int i = 0; i < 12; ++i)
        {
            rig.strip->shuffle();
            picks.push_back (store.currentIndex);
        }
        return picks;
    };
    EXPECT_EQ (walk(), walk());

    rig.keepOnly ({ "Solo" });
    store.loadPreset (0);
    rig.setPlain ("buzz", 99.0f);
    rig.pump();
    rig.strip->shuffle();
    EXPECT_TRUE (store.modified) << "one preset: shuffle does nothing";
}

TEST (PresetBrowser, MenuListsEveryPresetWithTheCurrentOneTicked)
{
    StripRig rig;
    rig.keepOnly ({ "Alpha", "beta", "Gamma" });
    rig.store().loadPreset (1);

    const auto menu = rig.strip->buildPresetMenu();
    std::vector<std::tuple<int, juce::String, bool>> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        EXPECT_TRUE (item.isEnabled);
        EXPECT_EQ (item.subMenu, nullptr);
        items.emplace_back (item.itemID, item.text, item.isTicked);
    }
    const std::vector<std::tuple<int, juce::String, bool>> expected {
        { 1, "Alpha", false }, { 2, "beta", true }, { 3, "Gamma", false }
    };
    EXPECT_EQ (items, expected);
}

TEST (PresetBrowser, MenuResultsCloseThePillAndDismissingLoadsNothing)
{
    StripRig rig;
    rig.keepOnly ({ "Alpha", "Beta", "Gamma" });
    auto& store = rig.store();
    store.loadPreset (0);
    rig.setPlain ("buzz", 64.0f);
    rig.pump();

    rig.strip->pill.setMenuOpen (true);
    rig.strip->handleMenuResult (0);
    EXPECT_FALSE (rig.strip->pill.menuOpen);
    EXPECT_EQ (store.currentIndex, 0);
    EXPECT_TRUE (store.modified) << "dismissing keeps the unsaved change";
    EXPECT_FLOAT_EQ (rig.plain ("buzz"), 64.0f);

    rig.strip->pill.setMenuOpen (true);
    rig.strip->handleMenuResult (3);
    EXPECT_FALSE (rig.strip->pill.menuOpen);
    EXPECT_EQ (store.currentIndex, 2);
    EXPECT_EQ (rig.strip->pill.text, "Gamma");

    rig.strip->handleMenuResult (9); // beyond the list: ignored by the store
    EXPECT_EQ (store.currentIndex, 2);
}

TEST (PresetBrowser, AnEmptyFolderShowsNoMenuAndLeavesThePillClosed)
{
    StripRig rig;
    const auto shown = rig.strip->pill.text;
    rig.keepOnly ({});
    rig.strip->pill.onClick();
    EXPECT_FALSE (rig.strip->pill.menuOpen);
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus()) << "no menu is on screen";
    EXPECT_EQ (rig.strip->pill.text, shown) << "the rescan alone leaves the pill's text";
}

TEST (PresetBrowser, SchemeReachesEveryButton)
{
    StripRig rig;
    const auto* s = cvn::getScheme (cvn::getNumSchemes() - 1);
    rig.strip->setScheme (s);
    EXPECT_EQ (rig.strip->scheme, s);
    for (auto* b : { &rig.strip->shuffleButton, &rig.strip->prevButton, &rig.strip->nextButton, &rig.strip->saveButton })
        EXPECT_EQ (b->scheme, s);
    EXPECT_EQ (rig.strip->pill.scheme, s);
}
