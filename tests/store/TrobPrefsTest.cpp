// The shared preferences: where the file lives, the default of every key,
// when changes reach the disk and how odd files and values are read.
#include "store/TrobPrefs.h"
#include "CharacterTexts.h"
#include "HangWatch.h"
#include "ScopedTestHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <iterator>
#include <thread>

namespace
{
using Prefs = juce::SharedResourcePointer<TrobPrefs>;

struct TrobPrefsTest : ::testing::Test
{
    trob::test::ScopedTestHome home;

    std::unique_ptr<juce::XmlElement> fileOnDisk() const
    {
        return juce::XmlDocument::parse (TrobPrefs::getSettingsFile());
    }

    static const juce::XmlElement* valueElement (const juce::XmlElement& root, const juce::String& key)
    {
        for (auto* e : root.getChildWithTagNameIterator ("VALUE"))
            if (e->getStringAttribute ("name") == key)
                return e;
        return nullptr;
    }
};

TEST_F (TrobPrefsTest, FileIsUiSettingsInCorvaneTrobInsideTheTestHome)
{
    const auto file = TrobPrefs::getSettingsFile();
    EXPECT_EQ (file, home.home.getChildFile (".config/Corvane/TROB/ui.settings"));

    {
        Prefs prefs;
        EXPECT_TRUE (TrobPrefs::getSettingsFolder().isDirectory());
    }
    // Nothing changed, so nothing is written.
    EXPECT_FALSE (file.exists());
}

TEST_F (TrobPrefsTest, EveryKeyReadsItsDefaultWithoutAFile)
{
    Prefs prefs;
    EXPECT_EQ (prefs->get (trob::prefs::themeName), juce::String());
    EXPECT_EQ (prefs->get (trob::prefs::theme), 0);
    EXPECT_TRUE (prefs->get (trob::prefs::vfxEnabled));
    EXPECT_EQ (prefs->get (trob::prefs::vfxHz), 0);
    EXPECT_FALSE (prefs->get (trob::prefs::factorySeeded));
    EXPECT_EQ (prefs->get (trob::prefs::defaultState), juce::String());
    EXPECT_EQ (prefs->get (trob::prefs::defaultPreset), juce::String());
    EXPECT_TRUE (prefs->get (trob::prefs::advancedOpen));
    EXPECT_DOUBLE_EQ (prefs->get (trob::prefs::editorScale), 1.0);
    EXPECT_TRUE (prefs->get (trob::prefs::tooltips));
}

TEST_F (TrobPrefsTest, AChangeReachesTheFileWhenTheLastHolderLetsGo)
{
    {
        Prefs outer;
        {
            Prefs inner;
            EXPECT_EQ (&*inner, &*outer);
            inner->set (trob::prefs::tooltips, false);
            inner->set (trob::prefs::editorScale, 1.25);
            inner->set (trob::prefs::defaultPreset, juce::String ("Crispy Lungs"));
        }
        // Still held: the object lives on and has not saved yet.
        EXPECT_FALSE (outer->get (trob::prefs::tooltips));
        EXPECT_FALSE (TrobPrefs::getSettingsFile().exists());
    }

    auto xml = fileOnDisk();
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("PROPERTIES"));
    const auto* tooltips = valueElement (*xml, "tooltips");
    ASSERT_NE (tooltips, nullptr);
    EXPECT_EQ (tooltips->getStringAttribute ("val"), "0");
    ASSERT_NE (valueElement (*xml, "defaultPreset"), nullptr);
    EXPECT_EQ (valueElement (*xml, "defaultPreset")->getStringAttribute ("val"), "Crispy Lungs");

    // A new holder reads the file again.
    Prefs again;
    EXPECT_FALSE (again->get (trob::prefs::tooltips));
    EXPECT_DOUBLE_EQ (again->get (trob::prefs::editorScale), 1.25);
    EXPECT_EQ (again->get (trob::prefs::defaultPreset), "Crispy Lungs");
}

// Holders live on any thread (hosts create instances away from the message
// thread) and the last one deletes the file object where it lets go: a change
// leaves no change message or save timer behind for the message thread, which
// could reach the object after that.
TEST_F (TrobPrefsTest, AChangeOnAHostThreadLeavesNothingForTheMessageThread)
{
    struct Heard : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++calls; }
        int calls = 0;
    } heard;

    Prefs outer;
    outer->props->addChangeListener (&heard);
    std::thread host ([] {
        Prefs inner;
        inner->set (trob::prefs::tooltips, false);
    });
    host.join();

    // Messages arrive in order: everything posted before the marker comes first.
    std::atomic<bool> marker { false };
    ASSERT_TRUE (juce::MessageManager::callAsync ([&marker] { marker = true; }));
    for (int i = 0; i < 1000 && ! marker; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    ASSERT_TRUE (marker);
    EXPECT_EQ (heard.calls, 0);
    outer->props->removeChangeListener (&heard);
    EXPECT_FALSE (outer->get (trob::prefs::tooltips));
}

TEST_F (TrobPrefsTest, RemovalAndSettingInOneOperationBothReachTheFile)
{
    {
        Prefs prefs;
        prefs->set (trob::prefs::defaultState, juce::String ("<Parameters/>"));
    }
    {
        Prefs prefs;
        EXPECT_EQ (prefs->get (trob::prefs::defaultState), "<Parameters/>");
        prefs->remove (trob::prefs::defaultState);
        prefs->set (trob::prefs::defaultPreset, juce::String ("My Default"));
    }

    auto xml = fileOnDisk();
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (valueElement (*xml, "defaultState"), nullptr);
    EXPECT_NE (valueElement (*xml, "defaultPreset"), nullptr);
}

TEST_F (TrobPrefsTest, KeysAreCaseSensitive)
{
    {
        Prefs prefs;
        prefs->props->setValue ("ThemeName", "HEAT");
        prefs->props->setValue ("VFXENABLED", false);
    }
    Prefs prefs;
    EXPECT_EQ (prefs->get (trob::prefs::themeName), juce::String());
    EXPECT_TRUE (prefs->get (trob::prefs::vfxEnabled));
}

TEST_F (TrobPrefsTest, MalformedFileAndOddValuesFallBackThroughTextConversion)
{
    TrobPrefs::getSettingsFolder().createDirectory();
    ASSERT_TRUE (TrobPrefs::getSettingsFile().replaceWithText ("<PROPERTIES><VALUE name=\"theme\" val=\"3\""));
    {
        Prefs prefs;
        EXPECT_EQ (prefs->get (trob::prefs::theme), 0);
    }

    ASSERT_TRUE (TrobPrefs::getSettingsFile().replaceWithText (
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
        "  <VALUE name=\"tooltips\" val=\"true\"/>\n"
        "  <VALUE name=\"vfxHz\" val=\"fast\"/>\n"
        "  <VALUE name=\"editorScale\" val=\"1.5\"/>\n"
        "</PROPERTIES>\n"));
    Prefs prefs;
    EXPECT_FALSE (prefs->get (trob::prefs::tooltips)); // only a non-zero integer reads as true
    EXPECT_EQ (prefs->get (trob::prefs::vfxHz), 0);
    EXPECT_DOUBLE_EQ (prefs->get (trob::prefs::editorScale), 1.5);
}

// Each value read is looked for among the names before it: a thousand names
// of 900 bytes that differ only at their ends took 1.3 s. Files with as many
// values and names as long as the bounds allow are read, in both forms, and
// one value more or one byte more is no preferences file.
TEST_F (TrobPrefsTest, ValuesAndNamesAreReadWithinTheirBounds)
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Bounded";
    options.folderName = home.home.getFullPathName();
    const auto file = options.getDefaultFile();
    struct Case
    {
        const char* name;
        int values, nameBytes;
        bool read;
    };
    const Case cases[] = {
        { "as many values as allowed", trob::prefs::kMaxValues, 8, true },
        { "one value more", trob::prefs::kMaxValues + 1, 8, false },
        { "names as long as allowed", 4, trob::prefs::kMaxNameBytes, true },
        { "a byte more", 4, trob::prefs::kMaxNameBytes + 1, false },
    };
    for (const auto format : { juce::PropertiesFile::storeAsXML, juce::PropertiesFile::storeAsBinary })
        for (const auto& c : cases)
        {
            options.storageFormat = format;
            file.deleteFile();
            {
                juce::PropertiesFile written (options);
                for (int i = 0; i < c.values; ++i)
                {
                    const auto number = juce::String (i).paddedLeft ('0', 4);
                    written.setValue (juce::String::repeatedString ("n", c.nameBytes - 4) + number, i);
                }
                ASSERT_TRUE (written.save());
            }
            const auto values = trob::prefs::readPropertiesFile (file);
            EXPECT_EQ (values.has_value(), c.read) << c.name << (format == juce::PropertiesFile::storeAsXML ? ", XML" : ", binary");
            if (values.has_value())
            {
                EXPECT_EQ (values->size(), c.values) << c.name;
            }
        }
}

// Neither the file nor a value ever reaches the framework's XML parser: it
// looped for good on text after a processing instruction (in the file, and in
// a value its writer parsed to tell whether to store it as an element) and
// read past the end of text cut inside an entity.
TEST_F (TrobPrefsTest, FilesAndValuesOfEveryXmlShapeReadBackAsWritten)
{
    const trob::test::ScopedHangWatch watch ("reading and writing the preferences", std::chrono::seconds (60));
    TrobPrefs::getSettingsFolder().createDirectory();
    const auto file = TrobPrefs::getSettingsFile();
    const juce::String head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES><VALUE name=\"vfxHz\" val=\"30\"/>";
    struct Case
    {
        const char* name;
        juce::String text;
        int vfxHz;
    };
    const Case files[] = {
        { "text after a processing instruction", head + "<?p?>x</PROPERTIES>", 30 },
        { "comments, CDATA and text", head + "<!-- <VALUE name=\"vfxHz\" val=\"5\"/> -->y<![CDATA[z]]></PROPERTIES>", 30 },
        { "a hex reference cut at the end", head + "&#x", 0 },
        { "a named entity cut at the end", head + "&am", 0 },
        { "a document type", "<!DOCTYPE PROPERTIES [<!ENTITY e \"30\">]><PROPERTIES><VALUE name=\"vfxHz\" val=\"&e;\"/>"
                            "</PROPERTIES>", 0 },
    };
    for (const auto& c : files)
    {
        ASSERT_TRUE (file.replaceWithText (c.text)) << c.name;
        {
            Prefs prefs;
            EXPECT_EQ (prefs->get (trob::prefs::vfxHz), c.vfxHz) << c.name;
        }
        // A file that is no preferences file was replaced by one holding the defaults.
        if (c.vfxHz == 0)
        {
            EXPECT_NE (fileOnDisk(), nullptr) << c.name;
        }
    }

    // Text values, XML ones and ones that only look like XML, each read back as it was set.
    const juce::String values[] = { "<a><?p?>x</a>", "<a>&#x", "<b/>", "<b/>trailing", "<Parameters a=\"1\"/>",
                                    "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", "plain & <text>" };
    ASSERT_TRUE (file.deleteFile());
    {
        Prefs prefs;
        for (int i = 0; i < (int) std::size (values); ++i)
            prefs->props->setValue ("value" + juce::String (i), values[i]);
    }
    Prefs prefs;
    for (int i = 0; i < (int) std::size (values); ++i)
        EXPECT_EQ (prefs->props->getValue ("value" + juce::String (i)), values[i]);
    // XML stays stored as an element, as the framework stores it.
    const auto written = file.loadFileAsString();
    EXPECT_TRUE (written.contains ("    <Parameters a=\"1\"/>")) << written;
    EXPECT_FALSE (written.contains ("val=\"&lt;Parameters")) << written;
}
// A settings file the framework's own reader is let loose on (the
// Standalone's): only what its writer makes of the values in it, with no
// value kept as text that starts as XML, which its reader would parse.
TEST_F (TrobPrefsTest, OnlyAFileAsTheFrameworkWritesItIsLeftToItsReader)
{
    const trob::test::ScopedHangWatch watch ("checking settings files", std::chrono::seconds (60));
    juce::PropertiesFile::Options options;
    options.applicationName = "Checked";
    options.folderName = home.home.getFullPathName();
    const auto file = options.getDefaultFile();
    const auto writtenAs = [&] (juce::PropertiesFile::StorageFormat format) {
        options.storageFormat = format;
        juce::PropertiesFile settings (options);
        juce::XmlElement setup ("DEVICESETUP");
        setup.setAttribute ("deviceType", "ALSA");
        settings.setValue ("audioSetup", &setup);
        settings.setValue ("lastStateFile", "plain & <text>");
        settings.setValue ("windowX", 12);
        EXPECT_TRUE (settings.save());
        juce::MemoryBlock bytes;
        EXPECT_TRUE (file.loadFileAsData (bytes));
        return bytes;
    };
    const auto asXml = writtenAs (juce::PropertiesFile::storeAsXML);
    const auto xmlText = asXml.toString();
    ASSERT_TRUE (xmlText.contains ("<DEVICESETUP deviceType=\"ALSA\"/>")) << xmlText;
    const auto bytesOf = [] (const juce::String& text) { return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()); };

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        bool left;
    };
    const Case cases[] = {
        { "as the framework writes it", asXml, true },
        { "the same values, other line ends", bytesOf (xmlText.replace ("\r\n", "\n")), false },
        { "the same values, the binary form", writtenAs (juce::PropertiesFile::storeAsBinary), false },
        { "text after a processing instruction", bytesOf ("<PROPERTIES><?p?>x</PROPERTIES>"), false },
        { "a value kept as text that starts as XML",
          bytesOf (xmlText.replace ("plain &amp; &lt;text&gt;", "  &lt;a&gt;&lt;?p?&gt;x&lt;/a&gt;")), false },
        { "an element holding text", bytesOf (xmlText.replace ("<DEVICESETUP deviceType=\"ALSA\"/>",
                                                               "<DEVICESETUP deviceType=\"ALSA\">x</DEVICESETUP>")), false },
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize())) << c.name;
        EXPECT_EQ (trob::prefs::isAsTheFrameworkWritesIt (file), c.left) << c.name;
    }
    ASSERT_TRUE (file.deleteFile());
    EXPECT_FALSE (trob::prefs::isAsTheFrameworkWritesIt (file)) << "no file";
}
// Whatever the preferences hold reads back with the same characters at the
// next start, as text and inside a value kept as XML: a theme name holding a
// control character left the whole file unread and replaced by the defaults,
// the scale and every other preference lost.
TEST_F (TrobPrefsTest, EveryCharacterOfAValueComesBackAtTheNextStart)
{
    for (const auto& [what, text] : trob::test::charactersOfEveryKind())
    {
        juce::XmlElement element ("DEVICESETUP");
        element.setAttribute ("audioOutputDeviceName", text);
        const auto asXml = element.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
        ASSERT_TRUE (! TrobPrefs::getSettingsFile().exists() || TrobPrefs::getSettingsFile().deleteFile());
        {
            Prefs prefs;
            prefs->set (trob::prefs::themeName, text);
            prefs->set (trob::prefs::editorScale, 1.5);
            prefs->props->setValue ("setup", asXml);
        }
        Prefs restarted;
        EXPECT_EQ (trob::test::bytesOf (restarted->get (trob::prefs::themeName)), trob::test::bytesOf (text)) << what;
        EXPECT_DOUBLE_EQ (restarted->get (trob::prefs::editorScale), 1.5) << what;
        EXPECT_EQ (trob::test::bytesOf (restarted->props->getValue ("setup")), trob::test::bytesOf (asXml)) << what;
        EXPECT_TRUE (TrobPrefs::getSettingsFile().loadFileAsString().contains ("<DEVICESETUP")) << what << ": kept as XML";
    }
}

// The Standalone's settings file as the framework writes it, with an audio
// set-up whose device is named with any character (an ALSA device described
// as "Ctl\001char"), is left to the framework, not removed with the set-up,
// the window's place and the plug-in's state.
TEST_F (TrobPrefsTest, ASettingsFileTheFrameworkWroteWithAnyDeviceNameIsLeftToIt)
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Checked";
    options.folderName = home.home.getFullPathName();
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    const auto file = options.getDefaultFile();
    auto texts = trob::test::charactersOfEveryKind();
    texts.push_back ({ "the name the reproducer kept", juce::String (juce::CharPointer_UTF8 ("A&B <x> \"q\" \xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac")) });
    for (const auto& [what, text] : texts)
    {
        {
            juce::PropertiesFile settings (options);
            juce::XmlElement setup ("DEVICESETUP");
            setup.setAttribute ("deviceType", "ALSA");
            setup.setAttribute ("audioOutputDeviceName", text);
            setup.createNewChildElement ("MIDIINPUT")->setAttribute ("name", text);
            settings.setValue ("audioSetup", &setup);
            settings.setValue ("lastStateFile", text.trimStart().startsWithChar ('<') ? "x" + text : text);
            settings.setValue ("windowX", 12);
            ASSERT_TRUE (settings.save());
        }
        EXPECT_TRUE (trob::prefs::isAsTheFrameworkWritesIt (file)) << what << "\n" << file.loadFileAsString();
    }
}

// A path that is no regular file is someone else's: the preferences run on
// their defaults and leave it where it is, never removed nor written over,
// even when a preference changes. A regular file the reader refuses (over
// its bound, damaged) is a damaged preferences file, replaced by the defaults.
TEST_F (TrobPrefsTest, APathThatIsNoRegularFileIsLeftAloneAndADamagedFileReplaced)
{
    const auto folder = TrobPrefs::getSettingsFolder();
    ASSERT_TRUE (folder.createDirectory());
    const auto settings = TrobPrefs::getSettingsFile();
    const auto other = folder.getChildFile ("other");
    struct Case
    {
        const char* what;
        std::function<bool()> make;
        bool leftAlone;
    };
    const Case cases[] = {
        { "a FIFO", [&] { return ::mkfifo (settings.getFullPathName().toRawUTF8(), 0600) == 0; }, true },
        { "a link to a FIFO", [&] { return ::mkfifo (other.getFullPathName().toRawUTF8(), 0600) == 0
                                           && other.createSymbolicLink (settings, true); }, true },
        { "a link to /dev/null", [&] { return juce::File ("/dev/null").createSymbolicLink (settings, true); }, true },
        { "a folder", [&] { return settings.createDirectory().wasOk(); }, true },
        { "a link to nothing", [&] { return other.getChildFile ("missing").createSymbolicLink (settings, true); }, true },
        { "a well-formed file over 1 MiB",
          [&] { return settings.replaceWithText ("<PROPERTIES><VALUE name=\"vfxHz\" val=\"30\"/><!--"
                                                 + juce::String::repeatedString ("x", 1 << 20) + "--></PROPERTIES>"); },
          false },
        { "a damaged file", [&] { return settings.replaceWithText ("<PROPERTIES><VALUE name=\"vfxHz\" val=\"30\""); }, false },
    };
    const auto kindOf = [] (const juce::File& file)
    {
        struct stat info {};
        return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 ? static_cast<int> (info.st_mode & S_IFMT) : -1;
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        other.deleteRecursively();
        settings.deleteRecursively();
        ASSERT_TRUE (c.make());
        const auto kind = kindOf (settings);
        {
            Prefs prefs;
            EXPECT_EQ (prefs->get (trob::prefs::vfxHz), 0);
            prefs->set (trob::prefs::tooltips, false);
        }
        if (c.leftAlone)
        {
            EXPECT_EQ (kindOf (settings), kind) << "the path was replaced";
            continue;
        }
        EXPECT_EQ (kindOf (settings), S_IFREG);
        ASSERT_LT (settings.getSize(), 1 << 20);
        Prefs again;
        EXPECT_FALSE (again->get (trob::prefs::tooltips)) << "the replaced file holds the change";
    }
    other.deleteRecursively();
    settings.deleteRecursively();
}
} // namespace
