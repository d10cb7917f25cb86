// Files from outside that are no regular files: a FIFO, which blocks whoever
// opens it for reading until a writer comes, and a link to /dev/zero, which
// reports no size and never ends. Every reader of the program (theme, preset
// and preference files) refuses them at once and carries on with the rest,
// and no reader takes more than its bound from a file, whatever it reports.
#include <gtest/gtest.h>

#include "ScopedTestHome.h"
#include "engine/PluginProcessor.h"
#include "store/PresetManager.h"
#include "store/SafeXml.h"
#include "store/TrobPrefs.h"
#include "look/BuiltinSchemes.h"
#include "look/ThemeFiles.h"

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
bool makeFifo (const juce::File& file) { return ::mkfifo (file.getFullPathName().toRawUTF8(), 0600) == 0; }

bool linkToDevZero (const juce::File& file) { return juce::File ("/dev/zero").createSymbolicLink (file, true); }

// Runs read on a thread of its own and tells whether it came back by itself.
// A reader stuck in a FIFO is let go, after a wait far longer than any read,
// by a writer that opens the FIFO and closes it again, so a fault fails the
// test instead of hanging it.
bool returnsByItself (const std::function<void()>& read, const juce::File& fifo)
{
    std::promise<void> finished;
    auto done = finished.get_future();
    std::thread reader ([&] {
        read();
        finished.set_value();
    });
    const bool byItself = done.wait_for (std::chrono::seconds (20)) == std::future_status::ready;
    while (done.wait_for (std::chrono::seconds (1)) != std::future_status::ready)
    {
        const int fd = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close (fd);
    }
    reader.join();
    return byItself;
}

struct SpecialFiles : ::testing::Test
{
    trob::test::ScopedTestHome home;
};

TEST_F (SpecialFiles, TheReaderRefusesAllButRegularFilesAndStopsAtItsBound)
{
    const auto dir = home.home.getChildFile ("files");
    ASSERT_TRUE (dir.createDirectory());
    const auto fifo = dir.getChildFile ("pipe.xml");
    const auto zero = dir.getChildFile ("zero.xml");
    const auto linkedFifo = dir.getChildFile ("linked-pipe.xml");
    ASSERT_TRUE (makeFifo (fifo));
    ASSERT_TRUE (linkToDevZero (zero));
    ASSERT_TRUE (fifo.createSymbolicLink (linkedFifo, true));
    ASSERT_TRUE (dir.getChildFile ("folder.xml").createDirectory());

    for (const auto* name : { "pipe.xml", "linked-pipe.xml", "zero.xml", "folder.xml", "missing.xml" })
    {
        const auto file = dir.getChildFile (name);
        std::optional<juce::MemoryBlock> bytes { juce::MemoryBlock (1) };
        std::optional<trob::xml::Element> xml { trob::xml::Element() };
        std::optional<juce::StringPairArray> values { juce::StringPairArray() };
        EXPECT_TRUE (returnsByItself ([&] {
            bytes = trob::xml::readBoundedBytes (file);
            xml = trob::xml::parseBoundedFile (file);
            values = trob::prefs::readPropertiesFile (file);
        }, fifo)) << name;
        EXPECT_FALSE (bytes.has_value()) << name;
        EXPECT_FALSE (xml.has_value()) << name;
        EXPECT_FALSE (values.has_value()) << name;
    }

    // A regular file, and a link to one, is read up to the bound and no further.
    constexpr std::size_t bound = 100;
    const auto exact = dir.getChildFile ("exact.xml");
    ASSERT_TRUE (exact.replaceWithText ("<a>" + juce::String::repeatedString ("x", (int) bound - 7) + "</a>"));
    ASSERT_EQ (exact.getSize(), (juce::int64) bound);
    const auto linked = dir.getChildFile ("linked.xml");
    ASSERT_TRUE (exact.createSymbolicLink (linked, true));
    for (const auto& file : { exact, linked })
    {
        const auto bytes = trob::xml::readBoundedBytes (file, bound);
        ASSERT_TRUE (bytes.has_value()) << file.getFileName();
        EXPECT_EQ (bytes->getSize(), bound);
        EXPECT_TRUE (trob::xml::parseBoundedFile (file, bound).has_value());
    }
    const auto over = dir.getChildFile ("over.xml");
    ASSERT_TRUE (over.replaceWithText (juce::String::repeatedString ("x", (int) bound + 1)));
    EXPECT_FALSE (trob::xml::readBoundedBytes (over, bound).has_value());
    EXPECT_FALSE (trob::xml::parseBoundedFile (over, bound).has_value());
}

TEST_F (SpecialFiles, ThemeFolderWithAFifoAndADevZeroLinkLoadsTheRest)
{
    trob::registerBuiltInThemes();
    const auto folder = cvn::getUserThemesDirectory ("TROB", "Corvane");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (makeFifo (folder.getChildFile ("pipe.xml")));
    ASSERT_TRUE (linkToDevZero (folder.getChildFile ("zero.xml")));
    ASSERT_TRUE (folder.getChildFile ("good.xml").replaceWithText ("<scheme name=\"Good\"/>"));

    std::vector<cvn::ColorScheme> themes;
    EXPECT_TRUE (returnsByItself ([&] { themes = cvn::readThemeFiles (folder); }, folder.getChildFile ("pipe.xml")));
    ASSERT_EQ (themes.size(), 1u);
    EXPECT_EQ (themes[0].name, "Good");
}

TEST_F (SpecialFiles, PresetsAndPreferencesThatAreNoRegularFilesAreSkippedOrLeftAlone)
{
    {
        GainAudioProcessor first; // seeds the factory presets
    }
    const auto presets = PresetManager::getPresetDir();
    ASSERT_TRUE (makeFifo (presets.getChildFile ("pipe.xml")));
    ASSERT_TRUE (linkToDevZero (presets.getChildFile ("zero.xml")));
    const auto settings = TrobPrefs::getSettingsFile();
    ASSERT_TRUE (settings.deleteFile());
    ASSERT_TRUE (makeFifo (settings));

    {
        GainAudioProcessor p;
        EXPECT_EQ (p.presetManager->presets.size(), 6u);
        EXPECT_EQ (p.vfxFrameHz, 0);
    }
    struct stat info {};
    ASSERT_EQ (::lstat (settings.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISFIFO (info.st_mode)) << "the FIFO is left where it was";
}
} // namespace
