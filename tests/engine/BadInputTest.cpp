// Damaged input from outside never breaks the sound: typed texts, saved
// states, preset and preference files holding "nan" or nested far too deep,
// a block whose samples turn non-finite, and a teardown on another thread
// while the message thread waits.
#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "LockCounter.h"
#include "ScopedTestHome.h"
#include "StateBlock.h"
#include "TestSignals.h"
#include "engine/PluginProcessor.h"
#include "store/PresetManager.h"
#include "store/SafeXml.h"
#include "store/TrobPrefs.h"
#include "look/ThemeFiles.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <malloc.h>
#include <vector>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace
{
using trob::test::fillNoise;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

// Text nested `depth` elements deep inside a root that carries `rootAttributes`.
juce::String nested (const juce::String& root, const juce::String& rootAttributes, int depth)
{
    juce::String text;
    text.preallocateBytes (static_cast<size_t> (depth) * 8 + 256);
    text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" << root << " " << rootAttributes << ">";
    for (int i = 0; i < depth; ++i)
        text << "<a>";
    for (int i = 0; i < depth; ++i)
        text << "</a>";
    text << "</" << root << ">";
    return text;
}

float plainOf (GainAudioProcessor& p, const char* id)
{
    auto* param = p.apvts.getParameter (id);
    return param->convertFrom0to1 (param->getValue());
}

float defaultOf (GainAudioProcessor& p, const char* id)
{
    auto* param = p.apvts.getParameter (id);
    return param->convertFrom0to1 (param->getDefaultValue());
}

juce::MemoryBlock stateOf (GainAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// The XML text of a state block (behind the eight header bytes, before the zero byte).
juce::String stateText (const juce::MemoryBlock& block)
{
    if (block.getSize() < 9)
        return {};
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, static_cast<int> (block.getSize()) - 9);
}

using trob::test::withAttributes;

// Renders noise; returns the number of non-finite output samples.
int renderNoise (GainAudioProcessor& p, int blocks, juce::int64 seed = 1)
{
    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer midi;
    int faults = 0;
    for (int b = 0; b < blocks; ++b)
    {
        fillNoise (buffer, 0.5f, seed + b);
        p.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kBlock; ++i)
                faults += std::isfinite (buffer.getSample (ch, i)) ? 0 : 1;
    }
    return faults;
}

struct BadInput : ::testing::Test
{
    trob::test::ScopedTestHome home;
};

//==============================================================================
TEST_F (BadInput, TypedNonFiniteTextGivesTheDefault)
{
    GainAudioProcessor p;
    for (const char* id : { "buzz", "trob", "dry_wet", "in_gain", "out_gain", "ts_amount", "ts_speed", "disp_freq",
                            "mix", "in_hp", "dry_eq1_q" })
    {
        auto* param = p.apvts.getParameter (id);
        for (const char* text : { "nan", "NaN %", "inf", "-inf", "1e999", "1e99999999999", "5e4294967297" })
        {
            const float value = param->getValueForText (text);
            ASSERT_TRUE (std::isfinite (value)) << id << " from " << text;
            EXPECT_FLOAT_EQ (value, param->getDefaultValue()) << id << " from " << text;
        }
    }

    // Finite texts still parse and clamp as before.
    auto* inGain = p.apvts.getParameter ("in_gain");
    EXPECT_FLOAT_EQ (inGain->convertFrom0to1 (inGain->getValueForText ("6.5")), 6.5f);
    EXPECT_FLOAT_EQ (inGain->getValueForText ("1000"), 1.0f);
    auto* buzz = p.apvts.getParameter ("buzz");
    EXPECT_FLOAT_EQ (buzz->convertFrom0to1 (buzz->getValueForText ("50 %")), 64.0f);
}

TEST_F (BadInput, StateHoldingNanRestoresDefaultsAndSavesCleanly)
{
    GainAudioProcessor p;
    p.prepareToPlay (kRate, kBlock);
    const auto bad = withAttributes (stateOf (p), { { "buzz", "nan" }, { "in_gain", "nan" }, { "out_gain", "inf" },
                                                    { "ts_amount", "-inf" }, { "shiftStashFree", "nan" },
                                                    { "shiftStashSync", "inf" }, { "mix", "250" } });

    GainAudioProcessor restored;
    restored.prepareToPlay (kRate, kBlock);
    restored.setStateInformation (bad.getData(), static_cast<int> (bad.getSize()));

    for (const char* id : { "buzz", "in_gain", "out_gain", "ts_amount" })
        EXPECT_FLOAT_EQ (plainOf (restored, id), defaultOf (restored, id)) << id;
    EXPECT_FLOAT_EQ (plainOf (restored, "mix"), 100.0f); // finite, out of range: clamped

    const auto stash = restored.shiftSwap.readStash();
    EXPECT_TRUE (std::isfinite (stash.free));
    EXPECT_TRUE (std::isfinite (stash.sync));

    EXPECT_EQ (renderNoise (restored, 40), 0);
    const auto saved = stateText (stateOf (restored));
    ASSERT_TRUE (saved.contains ("TrobState"));
    EXPECT_FALSE (saved.containsIgnoreCase ("nan")) << saved;
    EXPECT_FALSE (saved.containsIgnoreCase ("inf")) << saved;
}

TEST_F (BadInput, PresetFileHoldingNanLoadsDefaultsForThoseValues)
{
    GainAudioProcessor p;
    p.prepareToPlay (kRate, kBlock);
    auto& store = *p.presetManager;

    auto tree = store.presets[0].state.createCopy();
    for (const char* id : { "buzz", "in_gain", "out_gain", "ts_amount" })
        tree.getChildWithProperty ("id", id).setProperty ("value", "nan", nullptr);
    tree.getChildWithProperty ("id", "trob").setProperty ("value", 100.0, nullptr);
    ASSERT_TRUE (tree.createXml()->writeTo (PresetManager::getPresetDir().getChildFile ("Damaged.xml")));

    store.rescan();
    int index = -1;
    for (int i = 0; i < (int) store.presets.size(); ++i)
        if (store.presets[(size_t) i].name == "Damaged")
            index = i;
    ASSERT_GE (index, 0);
    store.loadPreset (index);

    for (const char* id : { "buzz", "in_gain", "out_gain", "ts_amount" })
        EXPECT_FLOAT_EQ (plainOf (p, id), defaultOf (p, id)) << id;
    EXPECT_FLOAT_EQ (plainOf (p, "trob"), 100.0f);
    EXPECT_EQ (renderNoise (p, 40), 0);
    const auto saved = stateText (stateOf (p));
    ASSERT_TRUE (saved.contains ("TrobState"));
    EXPECT_FALSE (saved.containsIgnoreCase ("nan"));
}

// The state with one root attribute's value replaced by the bytes as they are
// (a juce::String would store them as characters of their own).
juce::MemoryBlock withRawAttribute (const juce::MemoryBlock& state, const char* name, const std::string& bytes)
{
    constexpr const char* kMark = "@mark@";
    const auto marked = withAttributes (state, { { name, kMark } });
    auto text = stateText (marked).toStdString();
    const auto at = text.find (kMark);
    EXPECT_NE (at, std::string::npos);
    if (at == std::string::npos)
        return {};
    text.replace (at, std::strlen (kMark), bytes);
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt (static_cast<int> (text.size()));
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

// Texts in a saved state past the edges of their types: a parameter reads no
// number and returns to its default, a setting is held at its range's nearest
// end; a state whose text is no valid UTF-8 restores nothing, while valid
// characters of any length restore as ever, and so do numbers the framework
// reads in its own way (leading spaces, trailing text, a plus sign).
TEST_F (BadInput, StateTextsPastTheEdgesOfTheirTypesRestoreBounded)
{
    GainAudioProcessor source;
    source.prepareToPlay (kRate, kBlock);
    auto* trob = source.apvts.getParameter ("trob");
    trob->setValueNotifyingHost (trob->convertTo0to1 (10.0f));
    source.vfxEnabled = false;
    source.vfxFrameHz = 30;
    source.changeOversamplingOrder (2);
    source.shiftSwap.editStash ([] (trob::ShiftModeSwap::Stash& stash) { stash.free = 64.0f; });
    const auto base = stateOf (source);

    struct Expected
    {
        bool restores = true; // false: every value stays as the instance had it
        float trob = 10.0f;   // kDefault: the parameter's default
        int osOrder = 2;
        int vfxFrameHz = 30;
        bool vfxEnabled = false;
        float stashFree = 64.0f;
    };
    constexpr float kDefault = -1.0f;
    struct Case
    {
        const char* name;
        const char* attribute;
        std::string bytes;
        Expected expected;
    };
    const auto with = [] (auto change) { Expected e; change (e); return e; };
    const Case cases[] = {
        { "a double past every exponent", "trob", "1e99999999999", with ([&] (Expected& e) { e.trob = kDefault; }) },
        { "an exponent that wraps to 1", "trob", "5e4294967297", with ([&] (Expected& e) { e.trob = kDefault; }) },
        { "spaces before, text after", "trob", "  64abc", with ([] (Expected& e) { e.trob = 64.0f; }) },
        { "the smallest int as the order", "osOrder", "-2147483648", with ([] (Expected& e) { e.osOrder = 0; }) },
        { "2^32 + 1 as the order", "osOrder", "4294967297", with ([] (Expected& e) { e.osOrder = 4; }) },
        { "a plus sign and spaces before an int", "osOrder", " +3", with ([] (Expected& e) { e.osOrder = 3; }) },
        { "the smallest int as the frame rate", "vfxFrameHz", "-2147483648",
          with ([] (Expected& e) { e.vfxFrameHz = 0; }) },
        { "2^32 + 5 as the frame rate", "vfxFrameHz", "4294967301", with ([] (Expected& e) { e.vfxFrameHz = 60; }) },
        { "2^32 as a switch", "vfxEnabled", "4294967296", with ([] (Expected& e) { e.vfxEnabled = true; }) },
        { "a stash past every exponent", "shiftStashFree", "5e4294967297", Expected {} },
        { "an overlong form", "activeSchemeName", "\xc0\xaf", with ([] (Expected& e) { e.restores = false; }) },
        { "a surrogate", "activeSchemeName", "\xed\xa0\x80", with ([] (Expected& e) { e.restores = false; }) },
        { "characters of two, three and four bytes", "activeSchemeName", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x94\xa5", Expected {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        GainAudioProcessor p;
        p.prepareToPlay (kRate, kBlock);
        p.shiftSwap.editStash ([] (trob::ShiftModeSwap::Stash& stash) { stash.free = 64.0f; });
        const float trobBefore = plainOf (p, "trob");
        const int orderBefore = p.osOrder, rateBefore = p.vfxFrameHz;
        const bool vfxBefore = p.vfxEnabled;
        const auto block = withRawAttribute (base, c.attribute, c.bytes);
        p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));

        const auto& e = c.expected;
        if (! e.restores)
        {
            EXPECT_FLOAT_EQ (plainOf (p, "trob"), trobBefore);
            EXPECT_EQ (p.osOrder, orderBefore);
            EXPECT_EQ (p.vfxFrameHz, rateBefore);
            EXPECT_EQ (p.vfxEnabled, vfxBefore);
            continue;
        }
        EXPECT_FLOAT_EQ (plainOf (p, "trob"), e.trob == kDefault ? defaultOf (p, "trob") : e.trob);
        EXPECT_EQ (p.osOrder, e.osOrder);
        EXPECT_EQ (p.vfxFrameHz, e.vfxFrameHz);
        EXPECT_EQ (p.vfxEnabled, e.vfxEnabled);
        EXPECT_FLOAT_EQ (p.shiftSwap.readStash().free, e.stashFree);
        EXPECT_EQ (renderNoise (p, 4), 0);
    }

    // The state itself, untouched, comes back byte for byte.
    GainAudioProcessor restored;
    restored.prepareToPlay (kRate, kBlock);
    restored.setStateInformation (base.getData(), static_cast<int> (base.getSize()));
    EXPECT_TRUE (stateOf (restored) == base) << stateText (stateOf (restored)) << "\n" << stateText (base);
}

// Preset, theme and preference files whose text is no valid UTF-8 are left
// unread like any other damaged file (the preferences replaced by the
// defaults), and their numbers past the edges of their types read bounded.
TEST_F (BadInput, FilesWithDamagedTextAreReadAsDamaged)
{
    const auto writeBytes = [] (const juce::File& file, const std::string& bytes) {
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size())) << file.getFullPathName();
    };
    const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const auto settings = TrobPrefs::getSettingsFile();
    {
        GainAudioProcessor first; // seeds the factory presets and the preferences
    }
    const auto presets = PresetManager::getPresetDir();
    writeBytes (presets.getChildFile ("Overlong.xml"),
                header + "<Parameters><PARAM id=\"mix\" value=\"50\"/><PARAM id=\"x\" value=\"\xc0\xaf\"/></Parameters>");
    writeBytes (presets.getChildFile ("Wrapping.xml"),
                header + "<Parameters><PARAM id=\"trob\" value=\"5e4294967297\"/><PARAM id=\"mix\" value=\"50\"/>"
                         "<PARAM id=\"buzz\" value=\"  12abc\"/></Parameters>");
    writeBytes (settings, header + "<PROPERTIES><VALUE name=\"vfxHz\" val=\"4294967301\"/>"
                                   "<VALUE name=\"vfxEnabled\" val=\"4294967296\"/>"
                                   "<VALUE name=\"editorScale\" val=\"5e4294967297\"/></PROPERTIES>");
    {
        GainAudioProcessor p;
        EXPECT_EQ (p.vfxFrameHz, 60);
        EXPECT_TRUE (p.vfxEnabled);
        const juce::SharedResourcePointer<TrobPrefs> prefs;
        EXPECT_DOUBLE_EQ (prefs->get (trob::prefs::editorScale), trob::prefs::editorScale.fallback);

        auto& store = *p.presetManager;
        int wrapping = -1;
        for (int i = 0; i < (int) store.presets.size(); ++i)
        {
            EXPECT_NE (store.presets[(size_t) i].name, "Overlong");
            if (store.presets[(size_t) i].name == "Wrapping")
                wrapping = i;
        }
        ASSERT_GE (wrapping, 0);
        store.loadPreset (wrapping);
        EXPECT_FLOAT_EQ (plainOf (p, "trob"), defaultOf (p, "trob"));
        EXPECT_FLOAT_EQ (plainOf (p, "mix"), 50.0f);
        EXPECT_FLOAT_EQ (plainOf (p, "buzz"), 12.0f);
    }

    writeBytes (settings, header + "<PROPERTIES><VALUE name=\"vfxHz\" val=\"30\"/>"
                                   "<VALUE name=\"themeName\" val=\"\xc0\xaf\"/></PROPERTIES>");
    {
        GainAudioProcessor p;
        EXPECT_EQ (p.vfxFrameHz, 0);
    }
    const auto rewritten = settings.loadFileAsString();
    EXPECT_TRUE (rewritten.contains ("PROPERTIES")) << rewritten;
    EXPECT_FALSE (rewritten.contains ("vfxHz")) << rewritten;

    const auto themes = home.home.getChildFile ("themes");
    writeBytes (themes.getChildFile ("surrogate.xml"), "<scheme name=\"S \xed\xa0\x80\"/>");
    writeBytes (themes.getChildFile ("accented.xml"), "<scheme name=\"\xc3\x89t\xc3\xa9 \xf0\x9f\x94\xa5\"/>");
    const auto read = cvn::readThemeFiles (themes);
    ASSERT_EQ (read.size(), 1u);
    EXPECT_EQ (read[0].name, juce::String::fromUTF8 ("\xc3\x89t\xc3\xa9 \xf0\x9f\x94\xa5"));
}

TEST_F (BadInput, NonFiniteDoublePreferenceGivesItsDefault)
{
    {
        const juce::SharedResourcePointer<TrobPrefs> prefs;
        prefs->props->setValue (trob::prefs::editorScale.name, "nan");
    }
    const juce::SharedResourcePointer<TrobPrefs> prefs;
    EXPECT_DOUBLE_EQ (prefs->get (trob::prefs::editorScale), trob::prefs::editorScale.fallback);
    prefs->props->setValue (trob::prefs::editorScale.name, "inf");
    EXPECT_DOUBLE_EQ (prefs->get (trob::prefs::editorScale), trob::prefs::editorScale.fallback);
    prefs->props->setValue (trob::prefs::editorScale.name, "1.5");
    EXPECT_DOUBLE_EQ (prefs->get (trob::prefs::editorScale), 1.5);
}

//==============================================================================
// A non-finite input sample stands for anything that turns a block
// non-finite: that block goes out silent, nothing allocates or locks, and the
// next blocks sound again instead of staying latched at NaN.
TEST_F (BadInput, NonFiniteBlockIsSilencedAndTheSoundCarriesOn)
{
    struct Case { const char* name; float poison; };
    for (const auto& c : { Case { "NaN", std::numeric_limits<float>::quiet_NaN() },
                           Case { "infinity", std::numeric_limits<float>::infinity() } })
    {
        SCOPED_TRACE (c.name);
        GainAudioProcessor p;
        p.prepareToPlay (kRate, kBlock);
        ASSERT_EQ (renderNoise (p, 20), 0);
        EXPECT_EQ (p.nonFiniteBlocks.load(), 0);

        juce::AudioBuffer<float> buffer (2, kBlock);
        juce::MidiBuffer midi;
        fillNoise (buffer, 0.5f, 99);
        buffer.setSample (0, 100, c.poison);
        {
            const trob::test::ScopedAllocationCount allocations;
            const trob::test::ScopedLockCount locks;
            p.processBlock (buffer, midi);
            EXPECT_EQ (allocations.count(), 0u);
            EXPECT_EQ (locks.count(), 0u) << locks.firstCall();
        }
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kBlock; ++i)
                ASSERT_EQ (buffer.getSample (ch, i), 0.0f) << "channel " << ch << " sample " << i;
        EXPECT_EQ (p.nonFiniteBlocks.load(), 1) << "the silenced block is counted";

        juce::AudioBuffer<float> later (2, kBlock);
        double energy = 0.0;
        for (int b = 0; b < 40; ++b)
        {
            fillNoise (later, 0.5f, 200 + b);
            p.processBlock (later, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < kBlock; ++i)
                {
                    ASSERT_TRUE (std::isfinite (later.getSample (ch, i))) << "block " << b << " after the fault";
                    energy += later.getSample (ch, i) * later.getSample (ch, i);
                }
        }
        EXPECT_GT (energy, 1.0) << "the processor stayed silent after the fault";
    }
}

// A block longer than prepared runs in slices; each slice is checked on its own.
TEST_F (BadInput, NonFiniteInABlockLongerThanPreparedNeverReachesTheOutput)
{
    GainAudioProcessor p;
    p.prepareToPlay (kRate, 256);
    juce::AudioBuffer<float> buffer (2, 1024);
    juce::MidiBuffer midi;
    fillNoise (buffer, 0.5f, 5);
    buffer.setSample (1, 600, std::numeric_limits<float>::quiet_NaN());
    // The fault reaches the output one latency later, perhaps in the next block.
    for (int b = 0; b < 2; ++b)
    {
        p.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 1024; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << "block " << b << " channel " << ch << " sample " << i;
        fillNoise (buffer, 0.5f, 6 + b);
    }
    EXPECT_EQ (renderNoise (p, 20), 0);
}

//==============================================================================
TEST (SafeXml, BoundsOfOutsideXml)
{
    struct Case { const char* what; juce::String text; bool accepted; };
    const Case cases[] = {
        { "a flat state", "<?xml version=\"1.0\"?> <TrobState a=\"1\" b=\"2\"/>", true },
        { "sixteen levels", nested ("R", "", 15), true },
        { "seventeen levels", nested ("R", "", 16), false },
        { "tags inside comments, CDATA and quotes",
          "<R><!-- <a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a> --><![CDATA[<a><a><a><a><a><a><a><a><a><a>"
          "<a><a><a><a><a><a><a>]]><P id=\"&lt;a>\" v='>'/></R>", true },
        { "a document type", "<!DOCTYPE R [<!ENTITY e \"<a/>\">]><R>&e;</R>", false },
        { "a document type naming a file", "<!DOCTYPE R SYSTEM \"/etc/passwd\"><R/>", false },
        { "forty thousand levels", nested ("R", "", 40000), false },
        { "as many elements as allowed", "<R>" + juce::String::repeatedString ("<P/>", trob::xml::kMaxElements - 1) + "</R>",
          true },
        { "one element more", "<R>" + juce::String::repeatedString ("<P/>", trob::xml::kMaxElements) + "</R>", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (trob::xml::parseBounded (c.text).has_value(), c.accepted) << c.what;

    const auto withAttributes = [] (int count) {
        juce::String text = "<R";
        for (int i = 0; i < count; ++i)
            text << " a" << i << "=\"\"";
        return text + "/>";
    };
    EXPECT_TRUE (trob::xml::parseBounded (withAttributes (trob::xml::kMaxAttributes)).has_value());
    EXPECT_FALSE (trob::xml::parseBounded (withAttributes (trob::xml::kMaxAttributes + 1)).has_value());

    // Names of their own, a hundred an element, beside the names R and P; and
    // the same few names in element after element, which count once.
    const auto withNames = [] (int count, int elements) {
        juce::String text = "<R>";
        for (int e = 0; e < elements; ++e)
        {
            text << "<P";
            for (int i = e * 100; i < juce::jmin (count, (e + 1) * 100); ++i)
                text << " n" << i << "=\"\"";
            text << "/>";
        }
        return text + "</R>";
    };
    const int allowed = trob::xml::kMaxNames - 2;
    EXPECT_TRUE (trob::xml::parseBounded (withNames (allowed, (allowed + 99) / 100)).has_value());
    EXPECT_FALSE (trob::xml::parseBounded (withNames (allowed + 1, (allowed + 100) / 100)).has_value());
    juce::String reused = "<R>";
    for (int e = 0; e < 4000; ++e)
        reused << "<P n0=\"\" n1=\"\" n2=\"\"/>";
    EXPECT_TRUE (trob::xml::parseBounded (reused + "</R>").has_value());

    const juce::String large = "<R a=\"" + juce::String::repeatedString ("x", (int) trob::xml::kMaxBytes) + "\"/>";
    EXPECT_FALSE (trob::xml::parseBounded (large).has_value());
    EXPECT_FALSE (trob::xml::parseBounded ("<R><P/>").has_value()); // not well-formed
}

TEST_F (BadInput, DeeplyNestedStateIsIgnoredLikeUnparsableXml)
{
    GainAudioProcessor p;
    p.prepareToPlay (kRate, kBlock);
    const float before = plainOf (p, "in_gain");
    ASSERT_NE (before, 6.0f);

    // Restored on a thread with a host-sized stack.
    const auto deep = trob::test::wrapStateText (nested ("TrobState", "in_gain=\"6.0\"", 20000));
    struct Restorer : juce::Thread
    {
        Restorer (GainAudioProcessor& proc, const juce::MemoryBlock& blockToRestore)
            : juce::Thread ("restore", 512 * 1024), processor (proc), block (blockToRestore) {}
        void run() override { processor.setStateInformation (block.getData(), static_cast<int> (block.getSize())); }
        GainAudioProcessor& processor;
        const juce::MemoryBlock& block;
    } thread (p, deep);
    thread.startThread();
    ASSERT_TRUE (thread.waitForThreadToExit (30000));

    EXPECT_FLOAT_EQ (plainOf (p, "in_gain"), before);
    EXPECT_EQ (renderNoise (p, 10), 0);
}

TEST_F (BadInput, DeeplyNestedPresetFileIsSkipped)
{
    {
        GainAudioProcessor first; // seeds the factory presets
    }
    const auto dir = PresetManager::getPresetDir();
    ASSERT_TRUE (dir.getChildFile ("Deep.xml").replaceWithText (nested ("Parameters", "", 100000)));
    ASSERT_TRUE (dir.getChildFile ("Large.xml")
                     .replaceWithText ("<Parameters><PARAM id=\"mix\" value=\"50\" pad=\""
                                       + juce::String::repeatedString ("x", (int) trob::xml::kMaxBytes) + "\"/></Parameters>"));

    GainAudioProcessor p;
    for (const auto& preset : p.presetManager->presets)
    {
        EXPECT_NE (preset.name, "Deep");
        EXPECT_NE (preset.name, "Large");
    }
    EXPECT_EQ (p.presetManager->presets.size(), 6u);
}

TEST_F (BadInput, DeeplyNestedPreferencesFileGivesDefaultsAndIsReplaced)
{
    const auto file = TrobPrefs::getSettingsFile();
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    auto text = nested ("PROPERTIES", "", 100000);
    text = text.replace ("<PROPERTIES >", "<PROPERTIES ><VALUE name=\"vfxHz\" val=\"30\"/>");
    ASSERT_TRUE (file.replaceWithText (text));

    {
        GainAudioProcessor p;
        EXPECT_EQ (p.vfxFrameHz, 0);
    }
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_LT (file.getSize(), 4096);
    EXPECT_NE (juce::XmlDocument::parse (file.loadFileAsString()), nullptr);
}

//==============================================================================
// The host's message thread waits for the thread that destroys an instance;
// the destruction must finish on its own. After a bounded wait the test lets
// the message thread run, so a fault fails the test instead of hanging it.
TEST_F (BadInput, DestroyedOnASecondThreadWhileTheMessageThreadWaits)
{
    auto p = std::make_unique<GainAudioProcessor>();
    p->prepareToPlay (kRate, kBlock);
    ASSERT_EQ (renderNoise (*p, 4), 0);
    ASSERT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());

    juce::WaitableEvent destroyed (true); // stays signalled once set
    std::thread destroyer ([&] {
        p.reset();
        destroyed.signal();
    });
    // The message thread must not dispatch here (that is the host under test), so
    // only a time can bound the wait: 20 times the hold's own 500 ms timeout.
    constexpr int kBoundMs = 10000;
    const bool finished = destroyed.wait (kBoundMs);
    while (! destroyed.wait (0))
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    destroyer.join();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20); // the hold's message, now a no-op
    EXPECT_TRUE (finished) << "the destruction waited for the message thread";
}

// While the message thread runs its timers, the destruction holds it briefly
// and completes; the instance's timers never fire into freed members. Each
// round starts the destruction from inside the tree's flush timer (the mix
// written on the second thread), so a teardown that stopped the timers
// without holding the message thread would finish while that callback still
// runs.
TEST_F (BadInput, DestroyedOnASecondThreadWhileTheMessageThreadRuns)
{
    // Shorter than the destructor's 500 ms hold timeout, after which it may go on
    // without the message thread; what must not happen cannot be waited for.
    constexpr int kInsideCallbackMs = 200;
    constexpr int kTurns = 1000; // of 10 ms each while the destruction runs

    struct FlushWatch : juce::ValueTree::Listener
    {
        juce::WaitableEvent& inFlush;
        juce::WaitableEvent& destroyed;
        bool seen = false;

        FlushWatch (juce::WaitableEvent& inFlushToUse, juce::WaitableEvent& destroyedToUse)
            : inFlush (inFlushToUse), destroyed (destroyedToUse) {}

        void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&) override
        {
            if (seen || tree.getProperty ("id") != "mix")
                return;
            seen = true;
            inFlush.signal();
            // Reported from here: a faulty teardown crashes once this callback returns.
            if (destroyed.wait (kInsideCallbackMs))
                ADD_FAILURE() << "the destruction finished inside the instance's timer callback";
        }
    };

    for (int round = 0; round < 5; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        auto p = std::make_unique<GainAudioProcessor>();
        p->prepareToPlay (kRate, kBlock);
        p->apvts.getParameter ("shift_sync")->setValueNotifyingHost (1.0f); // queues a deferred swap
        juce::WaitableEvent inFlush (true), destroyed (true); // both stay signalled once set
        FlushWatch watch (inFlush, destroyed);
        p->apvts.state.addListener (&watch);
        std::thread destroyer ([&] {
            p->apvts.getParameter ("mix")->setValueNotifyingHost (0.3f);
            inFlush.wait (-1);
            p.reset();
            destroyed.signal();
        });
        for (int turn = 0; turn < kTurns && ! destroyed.wait (0); ++turn)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        const bool finished = destroyed.wait (0);
        if (! watch.seen)
            inFlush.signal(); // lets the destroyer go so that the join returns
        destroyer.join();

        EXPECT_TRUE (watch.seen) << "the mix written on the second thread never reached the tree";
        EXPECT_TRUE (finished) << "the destruction did not finish while the message thread ran";
    }
}
// Outside text whose element and attribute names are new each time (a host
// restoring states, a preset folder read again), 2,000 of them a document,
// each sorting before every name seen so far. A name that became one of the
// framework's pooled identifiers stayed in its process-wide sorted pool:
// the process grew by every name and each restore took longer than the one
// before. The heap in use and the time of a restore or a read of the list
// stay where the first few left them.
TEST_F (BadInput, OutsideTextWithNewNamesEachTimeLeavesNoMemoryAndNoSlowerReads)
{
    constexpr int kRounds = 120;
    constexpr int kFirst = 10;
    constexpr int kNamesPerElement = 1000;
    int nextName = 9999999;
    // Names of one length, each sorting before the last: ":n9999999", ":n9999998" ...
    const auto newNames = [&nextName] (juce::String& text)
    {
        for (int i = 0; i < kNamesPerElement; ++i)
            text << " :n" << juce::String (nextName--) << "=\"1\"";
    };
    const auto heapInUse = [] { const auto info = ::mallinfo2(); return static_cast<double> (info.uordblks + info.hblkhd); };

    struct Reading
    {
        const char* what;
        std::function<void (int round)> read; // reads one document of new names
    };
    GainAudioProcessor p;
    const auto presets = PresetManager::getPresetDir();
    const Reading readings[] = {
        { "a state restored",
          [&] (int round)
          {
              juce::String text = "<TrobState mix=\"" + juce::String (round % 90 + 5) + "\"";
              newNames (text);
              text << "><e";
              newNames (text);
              text << "/></TrobState>";
              const auto block = trob::test::wrapStateText (text);
              p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
              EXPECT_FLOAT_EQ (plainOf (p, "mix"), (float) (round % 90 + 5)) << "the known value is read";
          } },
        { "a preset list read",
          [&] (int round)
          {
              juce::String text = "<Parameters><PARAM id=\"mix\" value=\"" + juce::String (round % 90 + 5) + "\"";
              newNames (text);
              text << "/><PARAM";
              newNames (text);
              text << "/></Parameters>";
              const auto file = presets.getChildFile ("New Names.xml");
              ASSERT_TRUE (file.replaceWithText (text));
              p.presetManager->rescan();
              ASSERT_TRUE (file.deleteFile());
              const auto listed = std::find_if (p.presetManager->presets.begin(), p.presetManager->presets.end(),
                                                [] (const PresetManager::Preset& preset) { return preset.name == "New Names"; });
              ASSERT_NE (listed, p.presetManager->presets.end());
              EXPECT_EQ ((double) listed->state.getChild (0).getProperty ("value"), (double) (round % 90 + 5));
          } },
    };
    for (const auto& reading : readings)
    {
        SCOPED_TRACE (reading.what);
        std::vector<double> seconds;
        double heapAfterFirst = 0.0;
        for (int round = 0; round < kRounds; ++round)
        {
            const auto start = std::chrono::steady_clock::now();
            reading.read (round);
            seconds.push_back (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
            if (round == kFirst - 1)
                heapAfterFirst = heapInUse();
        }
        const auto grown = heapInUse() - heapAfterFirst;
        // Pooled, the 220,000 names took 13 MB, and the last restores ten times as long as the first.
        EXPECT_LT (grown, 1.0e6) << "the heap grew by " << grown / 1.0e6 << " MB over "
                                 << (kRounds - kFirst) * 2 * kNamesPerElement << " new names";
        const auto fastest = [&] (size_t from, size_t to)
        { return *std::min_element (seconds.begin() + (long) from, seconds.begin() + (long) to); };
        const auto first = fastest (0, kFirst), last = fastest (kRounds - kFirst, kRounds);
        EXPECT_LT (last, std::max (first, 0.001) * 4) << "the last reads took " << last / first << " times the first";
    }
}
} // namespace
