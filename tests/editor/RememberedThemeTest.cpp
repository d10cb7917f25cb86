// A user theme remembered by name, from the preferences and from a host's
// saved state, is the one a new instance starts with and its window shows.
// User themes are read once per process, so each case runs in a fresh copy of
// the test process, where its instance is the first.
#include "EditorTestUtil.h"
#include "SchemeLookup.h"
#include "StateBlock.h"
#include "look/BuiltinSchemes.h"
#include "look/SchemeResolution.h"
#include "look/ThemeFiles.h"

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace
{
const juce::File kSourceRoot { TROB_SOURCE_ROOT };
constexpr const char* kUserTheme = "MIDNIGHT";

juce::File themesFolder() { return cvn::getUserThemesDirectory ("TROB", "Corvane"); }

// The README's example theme, copied into the home's Themes folder.
bool installExampleTheme()
{
    const auto example = kSourceRoot.getChildFile ("docs/themes/MIDNIGHT.xml");
    return themesFolder().createDirectory() && example.copyFileTo (themesFolder().getChildFile ("MIDNIGHT.xml"));
}

// What the new instance and its window show, as one line for the parent.
juce::String shownBy (GainAudioProcessor& processor)
{
    const auto* stored = cvn::getScheme (processor.activeSchemeIndex.load());
    GainAudioProcessorEditor editor (processor);
    // Twice as wide as the face: the background fills the margin beside it.
    editor.setSize (1400, 683);
    juce::Image window (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true, juce::SoftwareImageType());
    {
        juce::Graphics g (window);
        editor.paint (g);
    }
    const auto* midnight = trob::test::schemeNamed (kUserTheme);
    const bool background = midnight != nullptr && window.getPixelAt (10, 340) == midnight->bg;
    return "instance " + stored->name + ", window " + (editor.scheme != nullptr ? editor.scheme->name : "none")
           + ", background " + (background ? "matches" : "differs");
}

[[noreturn]] void reportAndExit (const juce::String& line, const juce::File& home)
{
    std::fprintf (stderr, "%s\n", line.toRawUTF8());
    home.deleteRecursively(); // _Exit skips the destructors that would
    std::_Exit (0);
}

class RememberedTheme : public ::testing::Test
{
protected:
    void SetUp() override { GTEST_FLAG_SET (death_test_style, "threadsafe"); }
    trob::test::ScopedTestHome home;
};

TEST_F (RememberedTheme, ANameInThePreferencesStartsTheInstanceAndWindowInThatTheme)
{
    EXPECT_EXIT (
        {
            juce::String line = "theme not installed";
            if (installExampleTheme())
            {
                {
                    // Chosen in an earlier run: the file holds the name when the instance starts.
                    const juce::SharedResourcePointer<TrobPrefs> prefs;
                    prefs->set (trob::prefs::themeName, juce::String (kUserTheme));
                }
                const juce::SharedResourcePointer<TrobPrefs> prefs;
                GainAudioProcessor processor;
                line = shownBy (processor);
            }
            reportAndExit (line, home.home);
        },
        ::testing::ExitedWithCode (0), "instance MIDNIGHT, window MIDNIGHT, background matches");
}

TEST_F (RememberedTheme, ANameInARestoredStateStartsTheWindowInThatTheme)
{
    EXPECT_EXIT (
        {
            juce::String line = "theme not installed";
            if (installExampleTheme())
            {
                const juce::SharedResourcePointer<TrobPrefs> prefs;
                GainAudioProcessor processor;
                const auto state = trob::test::wrapStateText ("<TrobState activeSchemeName=\"MIDNIGHT\"/>");
                processor.setStateInformation (state.getData(), (int) state.getSize());
                line = shownBy (processor);
            }
            reportAndExit (line, home.home);
        },
        ::testing::ExitedWithCode (0), "instance MIDNIGHT, window MIDNIGHT, background matches");
}

// Instances a host starts at once on threads of its own: each call returns
// only once the folder has been read, so none resolves a stored name against
// a registry that still lacks the user's themes.
juce::String startThemeReadsAtOnce()
{
    trob::registerBuiltInThemes();
    if (! installExampleTheme())
        return "theme not installed";
    // More files make the first read take longer than the others' start.
    for (int i = 0; i < 200; ++i)
        if (! themesFolder().getChildFile ("extra" + juce::String (i) + ".xml")
                  .replaceWithText ("<scheme name=\"EXTRA " + juce::String (i) + "\"/>"))
            return "themes not installed";

    constexpr int threads = 6;
    std::atomic<int> ready { 0 };
    std::atomic<int> found { 0 };
    std::vector<std::thread> starts;
    for (int t = 0; t < threads; ++t)
        starts.emplace_back ([&]
        {
            ++ready;
            while (ready.load() < threads)
                std::this_thread::yield();
            cvn::loadUserThemesFromDirectory (themesFolder());
            if (cvn::getScheme (trob::resolveScheme (kUserTheme, -1))->name == kUserTheme)
                ++found;
        });
    for (auto& s : starts)
        s.join();
    return "found by " + juce::String (found.load()) + " of " + juce::String (threads);
}

TEST_F (RememberedTheme, InstancesStartingAtOnceAllFindTheUserTheme)
{
    EXPECT_EXIT (reportAndExit (startThemeReadsAtOnce(), home.home), ::testing::ExitedWithCode (0), "found by 6 of 6");
}
} // namespace
