// The preset store over a small parameter tree: first-run seeding, the start
// preset, the listing order, odd files in the folder, loading, saving, the
// modified flag and the guard on preset file names.
#include "store/FactoryPresets.h"
#include "store/PresetManager.h"
#include "store/TrobPrefs.h"
#include "ParamTree.h"
#include "ScopedTestHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
using Prefs = juce::SharedResourcePointer<TrobPrefs>;
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

// The id doubles as the display name, and the 1 beside it is the framework's version hint for the
// parameter.
void addFloat (Layout& layout, const char* id, juce::NormalisableRange<float> range, float defaultValue)
{
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, id, range, defaultValue));
}

// A few of the real host parameters with their ranges and defaults; "out_gain"
// is deliberately missing from the user list below.
Layout makeLayout()
{
    Layout layout;
    // Three numbers give start, end and step, so these parameters take whole numbers only and 10.4
    // snaps to 10. Ranges with two numbers have no step and keep fractions.
    const juce::NormalisableRange<float> macroSteps { 0.0f, 127.0f, 1.0f };
    addFloat (layout, "wd_wide", macroSteps, 22.0f);
    addFloat (layout, "buzz", macroSteps, 25.0f);
    addFloat (layout, "disp", { 0.0f, 127.0f }, 0.0f);
    addFloat (layout, "disp_freq", { 70.0f, 18500.0f }, 1500.0f);
    addFloat (layout, "trob", macroSteps, 44.0f);
    addFloat (layout, "dry_wet", { 0.0f, 100.0f, 0.1f }, 3.9f);
    addFloat (layout, "shift", { 0.0f, 127.0f, 0.01f }, 64.0f);
    addFloat (layout, "shift_freq", { 50.0f, 5000.0f }, 250.0f);
    addFloat (layout, "in_gain", { -24.0f, 24.0f, 0.1f }, 0.0f);
    addFloat (layout, "out_gain", { -24.0f, 24.0f, 0.1f }, 0.0f);
    addFloat (layout, "mix", { 0.0f, 100.0f, 0.1f }, 100.0f);
    return layout;
}

// The ids handed to the store as user parameters. Being listed is not enough to set the modified
// flag: "trob" is here, yet moving it leaves the flag alone.
juce::StringArray userIds()
{
    return { "wd_wide", "buzz", "disp", "disp_freq", "shift", "shift_freq", "trob", "dry_wet", "in_gain", "mix" };
}

// The parameter holds its value normalised to 0..1, and convertFrom0to1 maps it back to the range:
// 0.5 on "mix" reads as 50. The id must be in makeLayout(), since the pointer is used unchecked.
float plainValue (juce::AudioProcessorValueTreeState& tree, const char* id)
{
    auto* p = tree.getParameter (id);
    return p->convertFrom0to1 (p->getValue());
}

// Keeps the store's listing order, so the index of a name in this array is also the index
// loadPreset() takes.
juce::StringArray namesOf (const PresetManager& store)
{
    juce::StringArray names;
    for (const auto& p : store.presets)
        names.add (p.name);
    return names;
}

// Plain files directly in the folder; subfolders are left out. The case-sensitive sort makes two
// listings comparable whatever order the file system returns, and puts "Default.xml" and
// "default.xml" in different places.
juce::StringArray filesIn (const juce::File& dir)
{
    juce::StringArray names;
    for (const auto& f : dir.findChildFiles (juce::File::findFiles, false, "*"))
        names.add (f.getFileName());
    names.sort (false);
    return names;
}

// Names come in the order of the factory table, so they must be sorted before they are compared
// with filesIn().
juce::StringArray factoryFileNames()
{
    juce::StringArray names;
    for (const auto& p : trob::factoryPresets())
        names.add (juce::String (p.name) + ".xml");
    return names;
}

// Every test gets a fresh fixture, so no preset file or parameter value carries over from another
// test. The member order matters: the home exists before the tree and outlives it, and the tree is
// built on the owner declared above it.
struct PresetStoreTest : ::testing::Test
{
    trob::test::ScopedTestHome home;
    trob::test::TreeOwner owner;
    juce::AudioProcessorValueTreeState tree { owner, nullptr, "Parameters", makeLayout() };

    // Each call makes a new store over the same tree, which is how the tests play a second
    // instance or a later run. The constructor already seeds and lists the folder; loading a start
    // preset takes a separate call to loadStartupPreset().
    std::unique_ptr<PresetManager> makeStore() { return std::make_unique<PresetManager> (tree, userIds()); }

    static juce::File presetFile (const juce::String& name)
    {
        return PresetManager::getPresetDir().getChildFile (name + ".xml");
    }

    // A preset file holding the current tree with one value changed.
    void writeUserPreset (const juce::String& fileName, const char* id, float value)
    {
        // The change goes into a copy, so the live tree keeps its values and a test can tell a
        // loaded value from one that was there before. The id must exist in the layout, as the
        // child found is written to without a check.
        auto state = tree.copyState();
        state.getChildWithProperty ("id", id).setProperty ("value", value, nullptr);
        ASSERT_TRUE (state.createXml()->writeTo (PresetManager::getPresetDir().getChildFile (fileName)));
    }

    // Call this before the first makeStore() when a test needs a folder holding only its own
    // files: with the flag set, the store writes no factory presets.
    static void markSeeded()
    {
        Prefs prefs;
        prefs->set (trob::prefs::factorySeeded, true);
    }

    // Both steps are needed before the modified flag can be checked. Setting the parameter alone
    // leaves the new value waiting for the framework's own timed flush into the tree.
    void move (const char* id, float value)
    {
        trob::test::setParam (tree, id, value);
        tree.copyState(); // hands the new value to the tree, as the framework's flush does
    }
};

TEST_F (PresetStoreTest, FolderLivesInBrenvikTrobInsideTheTestHome)
{
    // No store exists in this test, so the folder must be there without one having been made.
    EXPECT_EQ (PresetManager::getPresetDir(), home.home.getChildFile (".config/Brenvik/TROB/Presets"));
    EXPECT_TRUE (PresetManager::getPresetDir().isDirectory());
}

TEST_F (PresetStoreTest, FirstRunWritesSixFilesAndLoadsDefault)
{
    auto store = makeStore();
    // The folder is compared sorted, while the store's own list below must come in the order of
    // the factory table.
    EXPECT_EQ (filesIn (PresetManager::getPresetDir()), [] { auto n = factoryFileNames(); n.sort (false); return n; }());
    EXPECT_EQ (namesOf (*store), juce::StringArray ({ "Default", "Tectonic Thump", "Stick of Dynamite",
                                                      "Plasma Cannon", "Crispy Lungs", "Kaboom Casserole" }));
    for (const auto& p : store->presets)
        EXPECT_TRUE (p.isFactory) << p.name;
    EXPECT_EQ (store->currentIndex, -1); // the store itself loads nothing

    store->loadStartupPreset();
    EXPECT_EQ (store->currentIndex, 0);
    EXPECT_FALSE (store->modified);

    // The preferences object is shared by all live pointers to it, so its answer alone could come
    // from memory. The settings file is read as well to show that the flag reached the disk.
    Prefs prefs;
    EXPECT_TRUE (prefs->get (trob::prefs::factorySeeded));
    EXPECT_TRUE (TrobPrefs::getSettingsFile().loadFileAsString().contains ("factorySeeded"));
}

TEST_F (PresetStoreTest, PresetFileIsTheFrameworkXmlOfTheParameterTree)
{
    auto store = makeStore();
    const auto text = presetFile ("Tectonic Thump").loadFileAsString();
    // The root tag is the type the tree was given in the fixture. The same tag later decides
    // whether a file counts as a preset at all.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Parameters>"));
    EXPECT_TRUE (text.endsWith ("</Parameters>\r\n"));

    auto xml = juce::XmlDocument::parse (text);
    ASSERT_NE (xml, nullptr);
    // The file holds one child for each child of the live tree, so parameters outside the user
    // list, such as "out_gain", are written too.
    EXPECT_EQ (xml->getNumChildElements(), (int) tree.state.getNumChildren());
    for (auto* param : xml->getChildIterator())
    {
        EXPECT_TRUE (param->hasTagName ("PARAM"));
        EXPECT_TRUE (param->hasAttribute ("id"));
        EXPECT_TRUE (param->hasAttribute ("value"));
    }
}

TEST_F (PresetStoreTest, EveryFactoryPresetLoadsItsTableRowAndDefaultsElsewhere)
{
    auto store = makeStore();
    ASSERT_EQ (store->presets.size(), trob::factoryPresets().size());

    for (size_t i = 0; i < trob::factoryPresets().size(); ++i)
    {
        const auto& row = trob::factoryPresets()[i];
        // The table index serves as the list index, which holds only because the six factory
        // presets are listed first and in table order. The name check right after guards that
        // assumption.
        store->loadPreset ((int) i);
        ASSERT_EQ (store->presets[(size_t) store->currentIndex].name, row.name);
        for (const auto& v : row.values)
        {
            // Each value is checked twice: in the live parameter after the load, and in the stored
            // preset that valueInCurrentPreset() reads.
            EXPECT_FLOAT_EQ (plainValue (tree, v.id), v.value) << row.name << " " << v.id;
            EXPECT_FLOAT_EQ (*store->valueInCurrentPreset (v.id), v.value) << row.name << " " << v.id;
        }
        // These two must be back at their layout defaults after each load, whatever the preset
        // loaded before it has set.
        EXPECT_FLOAT_EQ (plainValue (tree, "mix"), 100.0f);
        EXPECT_FLOAT_EQ (plainValue (tree, "in_gain"), 0.0f);
    }
}

TEST_F (PresetStoreTest, ExistingLowerCaseDefaultStopsTheFactoryDefault)
{
    // The file has to be in place before the store is made, since seeding happens in the
    // constructor.
    writeUserPreset ("default.xml", "trob", 10.0f);
    auto store = makeStore();

    const auto files = filesIn (PresetManager::getPresetDir());
    // The comparison is case-sensitive, so this asks whether a second file spelled "Default.xml"
    // was written beside the user's "default.xml".
    EXPECT_FALSE (files.contains ("Default.xml", false));
    EXPECT_TRUE (files.contains ("default.xml", false));
    // Only the one clashing name is skipped; the other five factory files must still be written.
    for (const auto& name : factoryFileNames())
        EXPECT_EQ (files.contains (name, false), name != "Default.xml") << name;

    // The user's file is kept and is no factory preset.
    EXPECT_EQ (namesOf (*store).indexOf ("default", false), 5);
    // Five factory presets fill places 0 to 4, so the user's "default" comes at 5. A name that
    // matches a factory name only when case is ignored does not make a preset a factory one.
    EXPECT_FALSE (store->presets[5].isFactory);
    EXPECT_FLOAT_EQ (juce::XmlDocument::parse (presetFile ("default"))
                          ->getChildByAttribute ("id", "trob")
                          ->getStringAttribute ("value")
                          .getFloatValue(),
                     10.0f);

    // With no preset spelled exactly "Default", the start falls to the first in the list, here
    // "Tectonic Thump", and not to the user's "default".
    store->loadStartupPreset();
    EXPECT_EQ (store->presets[(size_t) store->currentIndex].name, "Tectonic Thump");
}

TEST_F (PresetStoreTest, SecondInstanceWritesNothingAndStartsTheSame)
{
    {
        auto first = makeStore();
        first->loadStartupPreset();
    }
    // One factory file is removed between the two stores. Seeding runs once per settings file, so
    // a preset the user deleted must not come back: five remain.
    ASSERT_TRUE (presetFile ("Plasma Cannon").deleteFile());
    const auto before = filesIn (PresetManager::getPresetDir());

    auto second = makeStore();
    second->loadStartupPreset();
    EXPECT_EQ (filesIn (PresetManager::getPresetDir()), before);
    EXPECT_EQ (second->presets.size(), 5u);
    EXPECT_EQ (second->presets[(size_t) second->currentIndex].name, "Default");
}

TEST_F (PresetStoreTest, FailedSeedingIsTriedAgainOnTheNextRun)
{
    // A file where the folder should be: every write fails.
    const auto dir = PresetManager::getPresetDir();
    // The folder is deleted first because a file can't take its path while it exists.
    ASSERT_TRUE (dir.deleteRecursively());
    ASSERT_TRUE (dir.replaceWithText ("not a folder"));
    {
        auto store = makeStore();
        EXPECT_TRUE (store->presets.empty());
        store->loadStartupPreset(); // nothing to load, nothing happens
        EXPECT_EQ (store->currentIndex, -1);
        EXPECT_FALSE (store->saveUserPreset ("Mine"));
    }
    {
        // The flag must stay unset when the writes fail. Were it set here, the factory presets
        // would never be written on a later run.
        Prefs prefs;
        EXPECT_FALSE (prefs->get (trob::prefs::factorySeeded));
    }

    // Once the obstacle is gone, the next store has to create the folder itself and then write all
    // six files.
    ASSERT_TRUE (dir.deleteFile());
    auto store = makeStore();
    EXPECT_EQ (store->presets.size(), 6u);
    Prefs prefs;
    EXPECT_TRUE (prefs->get (trob::prefs::factorySeeded));
}

TEST_F (PresetStoreTest, StartPresetFollowsDefaultPresetCaseSensitively)
{
    struct Case
    {
        const char* wanted;
        const char* started;
    };
    // The first name matches exactly and starts. The second differs only in case and the third has
    // no file, so both fall back to "Default".
    for (const auto& c : { Case { "Crispy Lungs", "Crispy Lungs" }, Case { "crispy lungs", "Default" },
                           Case { "Gone Preset", "Default" } })
    {
        {
            Prefs prefs;
            prefs->set (trob::prefs::defaultPreset, juce::String (c.wanted));
        }
        auto store = makeStore();
        store->loadStartupPreset();
        EXPECT_EQ (store->presets[(size_t) store->currentIndex].name, c.started) << c.wanted;
        Prefs prefs;
        // The fallback must not rewrite the preference, so the user's choice still stands if a
        // preset of that name turns up later.
        EXPECT_EQ (prefs->get (trob::prefs::defaultPreset), c.wanted);
    }
}

TEST_F (PresetStoreTest, LegacyDefaultStateBecomesMyDefault)
{
    // Only the copy is changed. The live tree stays at 44 and 100, so the 77 and 40 checked below
    // can only have come through the migrated preset.
    auto legacy = tree.copyState();
    legacy.getChildWithProperty ("id", "trob").setProperty ("value", 77.0, nullptr);
    legacy.getChildWithProperty ("id", "mix").setProperty ("value", 40.0, nullptr);
    {
        Prefs prefs;
        prefs->set (trob::prefs::defaultState, legacy.toXmlString());
    }

    auto store = makeStore();
    store->loadStartupPreset();

    EXPECT_TRUE (presetFile ("My Default").existsAsFile());
    ASSERT_EQ (store->presets[(size_t) store->currentIndex].name, "My Default");
    EXPECT_FLOAT_EQ (plainValue (tree, "trob"), 77.0f);
    EXPECT_FLOAT_EQ (plainValue (tree, "mix"), 40.0f);

    const auto onDisk = TrobPrefs::getSettingsFile().loadFileAsString();
    // The key itself must be gone from the settings file, not merely hold an empty text.
    EXPECT_FALSE (onDisk.contains ("defaultState"));
    Prefs prefs;
    EXPECT_EQ (prefs->get (trob::prefs::defaultPreset), "My Default");
    EXPECT_TRUE (prefs->get (trob::prefs::defaultState).isEmpty());
}

TEST_F (PresetStoreTest, LegacyDefaultStateStaysUntilItCouldBeWritten)
{
    {
        Prefs prefs;
        prefs->set (trob::prefs::defaultState, tree.copyState().toXmlString());
    }
    // A non-empty folder in the way of My Default.xml makes the write fail.
    const auto blocker = presetFile ("My Default");
    // The folder takes the very path the migrated preset would be written to, and the file inside
    // it keeps it from being removed as an empty folder.
    ASSERT_TRUE (blocker.createDirectory());
    ASSERT_TRUE (blocker.getChildFile ("keep").replaceWithText ("x"));

    {
        auto store = makeStore();
        store->loadStartupPreset();
        EXPECT_EQ (store->presets[(size_t) store->currentIndex].name, "Default");
    }
    {
        // Until the preset is on disk, the legacy text is the only copy of the user's state, so it
        // must survive the failed write. The start preference stays empty as well and doesn't name
        // a preset that was never written.
        Prefs prefs;
        EXPECT_TRUE (prefs->get (trob::prefs::defaultState).isNotEmpty());
        EXPECT_TRUE (prefs->get (trob::prefs::defaultPreset).isEmpty());
    }

    // With the path free again, the next store completes the migration and only then clears the
    // legacy text.
    ASSERT_TRUE (blocker.deleteRecursively());
    auto store = makeStore();
    store->loadStartupPreset();
    EXPECT_EQ (store->presets[(size_t) store->currentIndex].name, "My Default");
    Prefs prefs;
    EXPECT_TRUE (prefs->get (trob::prefs::defaultState).isEmpty());
}

TEST_F (PresetStoreTest, UnparsableLegacyDefaultStateIsDropped)
{
    {
        Prefs prefs;
        // A text cut off inside a tag can never be read, so keeping it for another try would gain
        // nothing. It is dropped, no file is written and the start preference stays empty.
        prefs->set (trob::prefs::defaultState, juce::String ("<Parameters><PARAM"));
    }
    auto store = makeStore();
    store->loadStartupPreset();
    EXPECT_FALSE (presetFile ("My Default").exists());
    EXPECT_EQ (store->presets[(size_t) store->currentIndex].name, "Default");
    Prefs prefs;
    EXPECT_TRUE (prefs->get (trob::prefs::defaultState).isEmpty());
    EXPECT_TRUE (prefs->get (trob::prefs::defaultPreset).isEmpty());
}

// Well-formed XML that is no parameter tree never migrates: the user's own
// "My Default" stays on disk, listed and unchanged, and stays the start preset.
TEST_F (PresetStoreTest, LegacyDefaultStateThatIsNoParameterTreeLeavesMyDefaultAlone)
{
    markSeeded();
    { auto seeding = makeStore(); }
    writeUserPreset ("My Default.xml", "mix", 25.0f);
    // The file is compared as raw text, so even a rewrite with equal values but another layout
    // would show.
    const auto mine = presetFile ("My Default").loadFileAsString();
    // Each text parses as XML and fails one step later than the one before: a foreign root, the
    // right root with no children, a child that is no PARAM, and a PARAM whose id is no known
    // parameter.
    for (const char* legacy : { "<scheme name=\"HEAT\"/>", "<Parameters/>", "<Parameters><colour/></Parameters>",
                                "<Parameters><PARAM id=\"nothing\" value=\"1\"/></Parameters>" })
    {
        SCOPED_TRACE (legacy);
        {
            Prefs prefs;
            // Both preferences are set again in each round, because the store clears the legacy
            // text while handling it.
            prefs->set (trob::prefs::defaultState, juce::String (legacy));
            prefs->set (trob::prefs::defaultPreset, juce::String ("My Default"));
        }
        auto store = makeStore();
        store->loadStartupPreset();
        EXPECT_EQ (presetFile ("My Default").loadFileAsString(), mine);
        EXPECT_TRUE (namesOf (*store).contains ("My Default"));
        ASSERT_TRUE (juce::isPositiveAndBelow (store->currentIndex, (int) store->presets.size()));
        EXPECT_EQ (store->presets[(size_t) store->currentIndex].name, "My Default");
        EXPECT_FLOAT_EQ (plainValue (tree, "mix"), 25.0f);
        Prefs prefs;
        EXPECT_TRUE (prefs->get (trob::prefs::defaultState).isEmpty());
    }
}

// A parameter tree migrates under a free name beside an existing "My Default"
// (in any letter case), which keeps its content.
TEST_F (PresetStoreTest, LegacyDefaultStateNeverOverwritesAnExistingPreset)
{
    markSeeded();
    { auto seeding = makeStore(); }
    // "my default" already takes "My Default", since case is ignored, and the next file takes "My
    // Default 2". The first free name is therefore "My Default 3".
    writeUserPreset ("my default.xml", "mix", 25.0f);
    writeUserPreset ("My Default 2.xml", "mix", 30.0f);
    const auto first = presetFile ("my default").loadFileAsString();
    const auto second = presetFile ("My Default 2").loadFileAsString();

    auto legacy = tree.copyState();
    legacy.getChildWithProperty ("id", "mix").setProperty ("value", 40.0, nullptr);
    // One value is no finite number, which must not spoil the rest of the state: "mix" still
    // arrives as 40, while "trob" falls back to its default and the written file holds no "nan".
    legacy.getChildWithProperty ("id", "trob").setProperty ("value", "nan", nullptr);
    {
        Prefs prefs;
        prefs->set (trob::prefs::defaultState, legacy.toXmlString());
    }

    auto store = makeStore();
    store->loadStartupPreset();

    EXPECT_EQ (presetFile ("my default").loadFileAsString(), first);
    EXPECT_EQ (presetFile ("My Default 2").loadFileAsString(), second);
    ASSERT_TRUE (presetFile ("My Default 3").existsAsFile());
    EXPECT_FALSE (presetFile ("My Default 3").loadFileAsString().containsIgnoreCase ("nan"));
    EXPECT_EQ (store->presets[(size_t) store->currentIndex].name, "My Default 3");
    EXPECT_FLOAT_EQ (plainValue (tree, "mix"), 40.0f);
    EXPECT_FLOAT_EQ (plainValue (tree, "trob"), 44.0f); // the non-finite value gave the default
    Prefs prefs;
    EXPECT_EQ (prefs->get (trob::prefs::defaultPreset), "My Default 3");
    EXPECT_TRUE (prefs->get (trob::prefs::defaultState).isEmpty());
}

TEST_F (PresetStoreTest, JunkInTheFolderStillListsTheGoodPresets)
{
    auto dir = PresetManager::getPresetDir();
    writeUserPreset ("Mine.xml", "mix", 50.0f);
    // The text is well formed with the right root, so only the file extension keeps it out of the
    // list.
    ASSERT_TRUE (dir.getChildFile ("notes.txt").replaceWithText ("<Parameters/>"));
    ASSERT_TRUE (dir.getChildFile ("broken.xml").replaceWithText ("<Parameters><PARAM id=\"mix\""));
    // This one parses cleanly and is turned away by its root tag alone.
    ASSERT_TRUE (dir.getChildFile ("foreign.xml").replaceWithText ("<scheme name=\"HEAT\"><color/></scheme>"));
    ASSERT_TRUE (dir.getChildFile ("empty.xml").create());
    {
        std::vector<char> noise (512);
        // The fixed seed gives the same noise on every run, so a failure can be repeated.
        juce::Random random (7);
        for (auto& byte : noise)
            byte = (char) random.nextInt (256);
        ASSERT_TRUE (dir.getChildFile ("binary.xml").replaceWithData (noise.data(), noise.size()));
    }
    ASSERT_TRUE (dir.getChildFile ("folder.xml").createDirectory());
    // The framework creates the link at the path passed in and points it at the object it is
    // called on. So "gone.xml" becomes a link to "nowhere.xml", which doesn't exist.
    ASSERT_TRUE (dir.getChildFile ("nowhere.xml").createSymbolicLink (dir.getChildFile ("gone.xml"), true));
    const auto locked = dir.getChildFile ("locked.xml");
    writeUserPreset ("locked.xml", "mix", 10.0f);
    ASSERT_TRUE (locked.setReadOnly (true));
    // Mode 0 takes away read access too, which the read-only flag leaves in place.
    ASSERT_EQ (chmod (locked.getFullPathName().toRawUTF8(), 0), 0);
    // Root reads any file; then the locked preset is simply a good one.
    const bool lockedReadable = access (locked.getFullPathName().toRawUTF8(), R_OK) == 0;

    auto store = makeStore();
    juce::StringArray expected { "Default", "Tectonic Thump", "Stick of Dynamite", "Plasma Cannon",
                                 "Crispy Lungs", "Kaboom Casserole" };
    if (lockedReadable)
        expected.add ("locked");
    // User presets are sorted by name with case ignored, so "locked" comes before "Mine" when it
    // can be read.
    expected.add ("Mine");
    EXPECT_EQ (namesOf (*store), expected);

    // The index is looked up because it depends on whether "locked" is listed: 6 without it, 7
    // with it.
    const int mine = namesOf (*store).indexOf ("Mine");
    store->loadPreset (mine);
    EXPECT_FLOAT_EQ (plainValue (tree, "mix"), 50.0f);
}

TEST_F (PresetStoreTest, FactoryPresetsFirstThenNamesIgnoringCase)
{
    markSeeded();
    // The names are written out of order on purpose. "Default" and "default" must stay two files,
    // which needs a file system that tells case apart.
    for (const char* name : { "b", "A", "Kaboom Casserole", "Default", "ab", "a_b", "a-b", "default" })
        writeUserPreset (juce::String (name) + ".xml", "mix", 1.0f);
    ASSERT_TRUE (PresetManager::getPresetDir().getChildFile ("notes.txt").replaceWithText ("x"));

    auto store = makeStore();
    // Factory presets keep their table order. The rest compare as upper case: "ab" precedes "a_b"
    // because B is 66 and the underscore 95, whereas a lower-case b, 98, would turn the two round.
    EXPECT_EQ (namesOf (*store),
               juce::StringArray ({ "Default", "Kaboom Casserole", "A", "a-b", "ab", "a_b", "b", "default" }));
    EXPECT_TRUE (store->presets[0].isFactory);
    EXPECT_TRUE (store->presets[1].isFactory);
    EXPECT_FALSE (store->presets.back().isFactory);

    // The current preset is found again by name; a vanished one leaves none current.
    store->loadPreset (4);
    // Index 4 is "ab". Deleting "A" moves it to 3, so a store that kept the bare index would now
    // point at "a_b".
    ASSERT_TRUE (presetFile ("A").deleteFile());
    store->rescan();
    EXPECT_EQ (store->presets[(size_t) store->currentIndex].name, "ab");
    ASSERT_TRUE (presetFile ("ab").deleteFile());
    store->rescan();
    EXPECT_EQ (store->currentIndex, -1);
}

// The file of the current preset goes while it is loaded: the next listing
// keeps its name as the current one, marked modified, so that the strip and a
// saved session still name it; the strip hears of the star once.
TEST_F (PresetStoreTest, ACurrentPresetWhoseFileWentKeepsItsNameAndIsModified)
{
    markSeeded();
    writeUserPreset ("Gone2.xml", "mix", 20.0f);
    writeUserPreset ("Kept.xml", "mix", 30.0f);
    auto store = makeStore();
    int calls = 0;
    store->onModifiedChanged = [&calls] { ++calls; };
    store->loadPreset ((int) namesOf (*store).indexOf ("Gone2"));
    ASSERT_EQ (store->currentName(), "Gone2");
    // The load may report the flag itself, so counting starts afresh and the 1 expected below
    // belongs to the rescan.
    calls = 0;

    ASSERT_TRUE (presetFile ("Gone2").deleteFile());
    store->rescan();
    EXPECT_EQ (namesOf (*store), juce::StringArray ({ "Kept" }));
    // The index and the name part ways here: nothing in the list is current, yet currentName() and
    // nameForState() still give the lost preset. Code that needs the name must not derive it from
    // the index.
    EXPECT_EQ (store->currentIndex, -1);
    EXPECT_EQ (store->currentName(), "Gone2");
    EXPECT_TRUE (store->modified);
    EXPECT_EQ (store->nameForState(), "Gone2");
    EXPECT_EQ (calls, 1);

    // A second scan finds the file still missing, but the flag is already set, so the callback
    // stays silent.
    store->rescan();
    EXPECT_EQ (store->currentName(), "Gone2");
    EXPECT_EQ (calls, 1) << "nothing new to hear";

    store->loadPreset (0);
    EXPECT_EQ (store->currentName(), "Kept");
    EXPECT_FALSE (store->modified);
}

TEST_F (PresetStoreTest, LoadRunsCallbacksInOrderAndTracksModification)
{
    auto store = makeStore();
    juce::StringArray calls;
    // The handlers record the store's state at the moment they run, so the log shows the order of
    // the calls as well as what each of them may rely on.
    store->onOwnerPresetWillLoad = [&] { calls.add ("owner"); };
    store->onPresetWillLoad = [&] { calls.add ("will:" + juce::String (store->currentIndex)); };
    store->onPresetLoaded = [&] { calls.add (juce::String ("loaded:") + (store->isLoading ? "busy" : "idle")); };
    store->onModifiedChanged = [&] { calls.add (juce::String ("modified:") + (store->modified ? "1" : "0")); };

    // One index below the list and one just past its end. Both must return before any callback
    // runs and leave the current preset alone.
    store->loadPreset (-1);
    store->loadPreset ((int) store->presets.size());
    EXPECT_TRUE (calls.isEmpty());
    EXPECT_EQ (store->currentIndex, -1);

    store->loadPreset (2);
    // The will-load handlers still see the old index, -1. The loaded handler runs while isLoading
    // is set, and the modified flag is reported last.
    EXPECT_EQ (calls, juce::StringArray ({ "owner", "will:-1", "loaded:busy", "modified:0" }));
    EXPECT_EQ (store->currentIndex, 2);
    EXPECT_FALSE (store->modified);
    calls.clear();

    move ("trob", 90.0f);      // the drive macro never dirties
    move ("out_gain", 6.0f);   // not a user parameter
    EXPECT_FALSE (store->modified);
    EXPECT_TRUE (calls.isEmpty());

    move ("mix", 37.5f);
    EXPECT_TRUE (store->modified);
    // The flag is already set by the first move of "mix", so this one must add no second call.
    move ("mix", 20.0f);
    EXPECT_EQ (calls, juce::StringArray ({ "modified:1" }));

    // The preset in memory never follows the live tree.
    EXPECT_FLOAT_EQ (*store->valueInCurrentPreset ("mix"), 100.0f);
    // 110 is the value of the preset at index 2, although the live "trob" was moved to 90 above.
    EXPECT_FLOAT_EQ (*store->valueInCurrentPreset ("trob"), 110.0f);

    calls.clear();
    store->onPresetWillLoad = nullptr; // an editor letting go of its slot keeps the owner's handler
    store->loadPreset (0);
    EXPECT_EQ (calls, juce::StringArray ({ "owner", "loaded:busy", "modified:0" }));
    EXPECT_FALSE (store->modified);
}

TEST_F (PresetStoreTest, ValueInCurrentPresetReadsTheStoredText)
{
    markSeeded();
    // No preset has been loaded, so there is no value to give, even for a known id.
    EXPECT_FALSE (makeStore()->valueInCurrentPreset ("mix").has_value());

    auto dir = PresetManager::getPresetDir();
    // The file holds only three parameters: one with a number, one without a value and one whose
    // value is a word.
    ASSERT_TRUE (dir.getChildFile ("Typed.xml").replaceWithText (
        "<Parameters><PARAM id=\"mix\" value=\"37.5\"/><PARAM id=\"trob\"/>"
        "<PARAM id=\"buzz\" value=\"loud\"/></Parameters>"));
    auto store = makeStore();
    store->loadPreset (0);
    EXPECT_FLOAT_EQ (*store->valueInCurrentPreset ("mix"), 37.5f);
    // A missing attribute gives no value, while a word in it reads as 0. An id the file lacks
    // gives none either, and ids are matched with their case.
    EXPECT_FALSE (store->valueInCurrentPreset ("trob").has_value());
    EXPECT_FLOAT_EQ (*store->valueInCurrentPreset ("buzz"), 0.0f);
    EXPECT_FALSE (store->valueInCurrentPreset ("in_gain").has_value());
    EXPECT_FALSE (store->valueInCurrentPreset ("MIX").has_value());
}

TEST_F (PresetStoreTest, SaveCleansTheNameWritesListsAndLoads)
{
    auto store = makeStore();
    store->loadStartupPreset();
    move ("mix", 42.0f);
    ASSERT_TRUE (store->modified);

    int modifiedCalls = 0;
    store->onModifiedChanged = [&] { ++modifiedCalls; };

    // Slashes are stripped and blanks trimmed, so nothing is left of either name. The refusal must
    // leave the flag, the current preset and the listener untouched.
    EXPECT_FALSE (store->saveUserPreset ("///"));
    EXPECT_FALSE (store->saveUserPreset ("   "));
    EXPECT_TRUE (store->modified);
    EXPECT_EQ (store->currentIndex, 0);
    EXPECT_EQ (modifiedCalls, 0);

    // Forbidden characters are removed, not replaced, and the ends are trimmed, which turns this
    // into "MyPreset".
    ASSERT_TRUE (store->saveUserPreset ("  My/Preset*  "));
    EXPECT_TRUE (presetFile ("MyPreset").existsAsFile());
    ASSERT_TRUE (juce::isPositiveAndBelow (store->currentIndex, (int) store->presets.size()));
    EXPECT_EQ (store->presets[(size_t) store->currentIndex].name, "MyPreset");
    EXPECT_FALSE (store->presets[(size_t) store->currentIndex].isFactory);
    EXPECT_FALSE (store->modified);
    // Only at least one call is asked for, since the number of reports during a save is not fixed
    // here.
    EXPECT_GE (modifiedCalls, 1);
    EXPECT_FLOAT_EQ (*store->valueInCurrentPreset ("mix"), 42.0f);

    // Saving over the current preset rewrites it and keeps it current.
    move ("mix", 12.0f);
    ASSERT_TRUE (store->saveUserPreset ("MyPreset"));
    EXPECT_EQ (store->presets[(size_t) store->currentIndex].name, "MyPreset");
    EXPECT_FLOAT_EQ (*store->valueInCurrentPreset ("mix"), 12.0f);
}

TEST_F (PresetStoreTest, SaveThatCannotBeFoundAgainReportsFailure)
{
    // A tree of another type writes fine but is no preset when read back.
    markSeeded();
    trob::test::TreeOwner otherOwner;
    // The root tag of anything saved from this tree is "Settings", which the scan rejects. It
    // needs an owner of its own, because a tree registers its parameters with the processor it is
    // given.
    juce::AudioProcessorValueTreeState other { otherOwner, nullptr, "Settings", makeLayout() };
    PresetManager store (other, userIds());
    ASSERT_TRUE (store.presets.empty());
    // With no preset current, user changes still count as modifications.
    trob::test::setParam (other, "mix", 30.0f);
    // Flushes this second tree by hand, as move() works on the fixture's tree only.
    other.copyState();
    ASSERT_TRUE (store.modified);

    int modifiedCalls = 0;
    store.onModifiedChanged = [&] { ++modifiedCalls; };
    EXPECT_FALSE (store.saveUserPreset ("Elsewhere"));
    // The file does get written and stays. The save reports failure because the new preset can't
    // be found in the list, so the changes still count as unsaved.
    EXPECT_TRUE (presetFile ("Elsewhere").existsAsFile());
    EXPECT_TRUE (store.modified);
    EXPECT_EQ (modifiedCalls, 0);
    EXPECT_EQ (store.currentIndex, -1);
}

TEST_F (PresetStoreTest, ANameDifferingOnlyInCaseIsTheSamePreset)
{
    auto store = makeStore();
    store->loadStartupPreset();
    move ("mix", 42.0f);
    ASSERT_TRUE (store->saveUserPreset ("My Bass 1"));
    // What a save would replace, under the name it keeps.
    struct Case { const char* typed; const char* existing; };
    // Names are cleaned before the lookup and compared without case, and the answer is the
    // spelling already listed. So "De/fault" finds "Default", while a free name and one with
    // nothing left both give an empty text.
    const Case cases[] {
        { "My Bass 1", "My Bass 1" }, { "  my BASS 1 ", "My Bass 1" }, { "My Bass 2", "" },
        { "Default", "Default" },     { "default", "Default" },        { "De/fault", "Default" },
        { "///", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (store->existingPresetFor (c.typed), c.existing) << c.typed;

    move ("mix", 12.0f);
    ASSERT_TRUE (store->saveUserPreset ("my bass 1"));
    // indexOf() is case-sensitive here, so it would find a file written under the new spelling
    // beside the old one.
    EXPECT_EQ (filesIn (PresetManager::getPresetDir()).indexOf ("my bass 1.xml"), -1) << "no second file";
    EXPECT_TRUE (presetFile ("My Bass 1").existsAsFile());
    const auto names = namesOf (*store);
    EXPECT_EQ (std::count_if (names.begin(), names.end(),
                              [] (const juce::String& n) { return n.equalsIgnoreCase ("my bass 1"); }), 1);
    ASSERT_GE (store->currentIndex, 0);
    EXPECT_EQ (store->presets[(size_t) store->currentIndex].name, "My Bass 1") << "the preset keeps its name";
    EXPECT_FLOAT_EQ (*store->valueInCurrentPreset ("mix"), 12.0f);
}

TEST_F (PresetStoreTest, AFailedSaveTellsWhy)
{
    auto store = makeStore();
    store->loadStartupPreset();
    const int longest = PresetManager::maxNameLength();
    ASSERT_GE (longest, 100);
    // Common file systems allow 255 bytes for a file name and ".xml" takes 4 of them, which leaves
    // 251 at most for the preset's name.
    ASSERT_LE (longest, 255 - 4);

    struct Case { juce::String name; bool saved; PresetManager::SaveFailure why; };
    // The length limit is tested from both sides: one character over is refused, the exact length
    // is saved. The successful case comes last, so it also shows that a save clears the reason
    // left by the failure before it.
    const Case cases[] {
        { "///", false, PresetManager::SaveFailure::noUsableCharacters },
        { juce::String::repeatedString ("b", longest + 1), false, PresetManager::SaveFailure::nameTooLong },
        { juce::String::repeatedString ("c", 300), false, PresetManager::SaveFailure::nameTooLong },
        { juce::String::repeatedString ("a", longest), true, PresetManager::SaveFailure::none },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (store->saveUserPreset (c.name), c.saved) << c.name.length();
        EXPECT_EQ (store->lastSaveFailure, c.why) << c.name.length();
        EXPECT_EQ (presetFile (c.name).existsAsFile(), c.saved) << c.name.length();
    }

    if (geteuid() != 0) // a read-only folder does not stop root
    {
        const auto dir = PresetManager::getPresetDir();
        ASSERT_TRUE (dir.setReadOnly (true, false));
        EXPECT_FALSE (store->saveUserPreset ("Blocked"));
        EXPECT_EQ (store->lastSaveFailure, PresetManager::SaveFailure::notWritten);
        // Write access is given back so that the folder's contents can be deleted again when the
        // test is over.
        dir.setReadOnly (false, false);
    }
}

TEST_F (PresetStoreTest, PresetFileNamesCannotLeaveTheFolder)
{
    // Without factory presets the folder starts empty, so a single file that slips through the
    // guard shows in the check below.
    markSeeded();
    auto store = makeStore();
    const auto state = tree.copyState();
    const auto dir = PresetManager::getPresetDir();

    // The guard refuses the whole name and does not clean it as saveUserPreset() does. Even "x..y"
    // fails, although it holds no separator.
    for (const char* bad : { "", "..", "../escaped", "a/b", "/tmp/escaped", "a\\b", "~", "~/escaped", "x..y" })
        EXPECT_FALSE (store->writePresetFile (bad, state)) << bad;

    EXPECT_TRUE (filesIn (dir).isEmpty());
    // These are the places "../escaped" and "~/escaped" would reach if they were followed as
    // paths.
    EXPECT_FALSE (dir.getParentDirectory().getChildFile ("escaped.xml").exists());
    EXPECT_FALSE (home.home.getChildFile ("escaped.xml").exists());

    // A good name is not enough: an invalid tree must be refused too.
    EXPECT_FALSE (store->writePresetFile ("Fine", juce::ValueTree()));
    EXPECT_TRUE (store->writePresetFile ("Fine Name (2) [b]", state));
    EXPECT_TRUE (presetFile ("Fine Name (2) [b]").existsAsFile());
}

TEST_F (PresetStoreTest, BuildPresetSnapsToLegalValuesAndLeavesTheLiveTreeAlone)
{
    markSeeded();
    auto store = makeStore();
    const auto built = store->buildPreset ({ { "trob", 200.0f }, { "buzz", 10.4f }, { "mix", 55.55f },
                                             { "nothing", 3.0f }, { "wd_wide", 5.0f }, { "disp", 1.0f },
                                             { "shift", 70.0f }, { "dry_wet", 9.0f } });
    auto valueOf = [&] (const char* id) { return (float) built.getChildWithProperty ("id", id)["value"]; };
    // 200 is clipped to the top of the range. 10.4 snaps to the whole step 10, and 55.55 to the
    // 0.1 step 55.6, compared with a tolerance because that step has no exact float.
    EXPECT_FLOAT_EQ (valueOf ("trob"), 127.0f);
    EXPECT_FLOAT_EQ (valueOf ("buzz"), 10.0f);
    EXPECT_NEAR (valueOf ("mix"), 55.6f, 1e-4f);
    // An unknown id is skipped and adds no child to the built tree.
    EXPECT_FALSE (built.getChildWithProperty ("id", "nothing").isValid());
    // The parameter and the tree behind it are checked separately, since a change can sit in one
    // before it reaches the other.
    EXPECT_FLOAT_EQ (plainValue (tree, "trob"), 44.0f);
    EXPECT_FLOAT_EQ ((float) tree.state.getChildWithProperty ("id", "trob")["value"], 44.0f);
}
} // namespace
