// Loads the built VST3 and LV2 bundles through JUCE's own plug-in hosting and
// checks what a host sees: name, buses, parameters with their names, defaults
// and texts, tail, latency, programs, bypass and the saved state.
#include <gtest/gtest.h>

#include "HostUtil.h"

#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <memory>
#include <vector>

namespace
{
using trob::host::findByName;
using trob::host::Format;
using trob::host::formatName;
using trob::host::latencyOnceReported;
using trob::host::loadPlugin;

// Display names in host order: 25 globals, then the same 15 per filter stage.
std::vector<juce::String> expectedNames()
{
    std::vector<juce::String> names { "WIDE", "FUZZ", "DISP", "DISP FREQ", "TROB", "dry macro (unused)", "SHIFT",
                                      "SHIFT X-FREQ", "soft clip", "TRANSIENT AMOUNT", "TRANSIENT SPEED", "INPUT",
                                      "OUTPUT", "MIX", "DRY", "TIGHT", "TIGHT ON", "bypass", "shift sync",
                                      "fuzz tone", "fuzz tone - freq", "fuzz tone - width", "disperser on",
                                      "freq shift on", "transient on" };
    const char* suffixes[] = { " - highpass", " - lowpass", " - highpass slope", " - lowpass slope",
                               " - bell 1 freq", " - bell 1 gain", " - bell 1 q", " - bell 2 freq",
                               " - bell 2 gain", " - bell 2 q", " - on", " - highpass res", " - lowpass res",
                               " - highpass shelf", " - lowpass shelf" };
    for (const char* stage : { "eq wet in", "eq wet out", "eq dry" })
        for (const char* suffix : suffixes)
            names.push_back (juce::String (stage) + suffix);
    return names;
}

class HostTest : public ::testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        plugin = loadPlugin (GetParam());
        ASSERT_NE (plugin, nullptr) << "could not load the " << formatName (GetParam()) << " bundle";
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

TEST_P (HostTest, NameAndMidiFlags)
{
    EXPECT_EQ (plugin->getName(), "TROB");
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
}

TEST_P (HostTest, AcceptsStereoOnly)
{
    using Set = juce::AudioChannelSet;
    auto layout = [] (Set in, Set out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };
    EXPECT_TRUE (plugin->checkBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (layout (Set::mono(), Set::mono())));
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (layout (Set::mono(), Set::stereo())));
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (layout (Set::stereo(), Set::mono())));
    EXPECT_EQ (plugin->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (plugin->getMainBusNumOutputChannels(), 2);
}

// The plug-in's own parameters as the host lists them. LV2 hosts also get the
// wrapper's "enabled" port, which the host shows as its bypass control.
std::vector<juce::AudioProcessorParameter*> pluginParameters (juce::AudioPluginInstance& plugin, Format format)
{
    std::vector<juce::AudioProcessorParameter*> result;
    for (auto* param : plugin.getParameters())
        if (format == Format::Vst3 || param != plugin.getBypassParameter())
            result.push_back (param);
    return result;
}

TEST_P (HostTest, SeventyParametersInHostOrder)
{
    const auto names = expectedNames();
    const auto params = pluginParameters (*plugin, GetParam());
    ASSERT_EQ (params.size(), names.size());
    if (GetParam() == Format::Vst3)
    {
        for (size_t i = 0; i < params.size(); ++i)
            EXPECT_EQ (params[i]->getName (1024), names[i]) << "position " << i + 1;
        return;
    }

    // LV2 parameters carry no index; JUCE's LV2 host lists them in its own
    // order, so only the set of names is compared there.
    juce::StringArray expected, seen;
    for (const auto& name : names)
        expected.add (name);
    for (auto* param : params)
        seen.add (param->getName (1024));
    expected.sort (false);
    seen.sort (false);
    EXPECT_EQ (seen, expected);
}

TEST_P (HostTest, HostBypassIsTheBypassSwitch)
{
    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    if (GetParam() == Format::Vst3)
    {
        EXPECT_EQ (bypass, findByName (*plugin, "bypass"));
        EXPECT_FLOAT_EQ (bypass->getDefaultValue(), 0.0f);
    }
    else
    {
        // The wrapper's "enabled" port drives "bypass" inside the plug-in.
        EXPECT_EQ (plugin->getParameters().size(), 71);
        EXPECT_NE (findByName (*plugin, "bypass"), nullptr);
        EXPECT_FLOAT_EQ (bypass->getValue(), 0.0f);
    }
}

// The host sees the look-ahead of the four multiband stages as latency, and
// noise comes back finite. Only prepareToPlay is called: JUCE's VST3 host
// skips its set-up when setPlayConfigDetails announced the same format first.
TEST_P (HostTest, ReportsTheLookAheadLatencyAndProcessesAudio)
{
    plugin->prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::Random random (7);
    juce::MidiBuffer midi;
    for (int block = 0; block < 20; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (ch, i, 0.5f * (2.0f * random.nextFloat() - 1.0f));
        plugin->processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << "block " << block;
    }
    EXPECT_EQ (latencyOnceReported (*plugin, 288), 288);
    plugin->releaseResources();
}

// LV2 parameter changes travel to the plug-in with the next run call, so the
// round trip renders a block after each change.
void renderOneBlock (juce::AudioPluginInstance& plugin)
{
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    juce::MidiBuffer midi;
    plugin.processBlock (buffer, midi);
}

void prepare (juce::AudioPluginInstance& plugin)
{
    plugin.prepareToPlay (48000.0, 512);
}

TEST_P (HostTest, StateRoundTrip)
{
    prepare (*plugin);
    auto* wide = findByName (*plugin, "WIDE");
    auto* sync = findByName (*plugin, "shift sync");
    auto* mix = findByName (*plugin, "MIX");
    ASSERT_TRUE (wide != nullptr && sync != nullptr && mix != nullptr);
    wide->setValueNotifyingHost (100.0f / 127.0f);
    sync->setValueNotifyingHost (1.0f);
    mix->setValueNotifyingHost (0.25f);
    renderOneBlock (*plugin);

    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    ASSERT_GT (state.getSize(), 9u);

    auto fresh = loadPlugin (GetParam());
    ASSERT_NE (fresh, nullptr);
    prepare (*fresh);
    fresh->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    renderOneBlock (*fresh);

    EXPECT_NEAR (findByName (*fresh, "WIDE")->getValue(), 100.0f / 127.0f, 1.0e-4f);
    EXPECT_NEAR (findByName (*fresh, "shift sync")->getValue(), 1.0f, 1.0e-4f);
    EXPECT_NEAR (findByName (*fresh, "MIX")->getValue(), 0.25f, 1.0e-4f);
    EXPECT_NEAR (findByName (*fresh, "TROB")->getValue(), 44.0f / 127.0f, 1.0e-4f);
}

// The one program carries a name in every list a host shows: LV2 lists it as
// a preset, VST3 in the component's program list (JUCE's host reads only a
// program-change parameter, which a single program does not get, so the list
// is read from the component itself).
TEST_P (HostTest, OneNamedProgram)
{
    if (GetParam() == Format::Lv2)
    {
        EXPECT_EQ (plugin->getNumPrograms(), 1);
        EXPECT_EQ (plugin->getProgramName (0), "Current settings");
    }
    else
    {
        struct ComponentOf final : juce::ExtensionsVisitor
        {
            void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
            Steinberg::Vst::IComponent* component = nullptr;
        } visitor;
        plugin->getExtensions (visitor);
        auto* component = visitor.component;
        ASSERT_NE (component, nullptr);
        Steinberg::Vst::IUnitInfo* units = nullptr;
        ASSERT_EQ (component->queryInterface (Steinberg::Vst::IUnitInfo::iid, reinterpret_cast<void**> (&units)),
                   Steinberg::kResultOk);
        ASSERT_NE (units, nullptr);
        ASSERT_EQ (units->getProgramListCount(), 1);
        Steinberg::Vst::ProgramListInfo list {};
        ASSERT_EQ (units->getProgramListInfo (0, list), Steinberg::kResultOk);
        ASSERT_EQ (list.programCount, 1);
        Steinberg::Vst::String128 name {};
        ASSERT_EQ (units->getProgramName (list.id, 0, name), Steinberg::kResultOk);
        EXPECT_EQ (juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (name))),
                   "Current settings");
        units->release();
    }
    EXPECT_EQ (plugin->getCurrentProgram(), 0);
    plugin->setCurrentProgram (0);
    EXPECT_EQ (plugin->getCurrentProgram(), 0);
}

// Filed among the effects: VST3 hosts sort by the category, LV2 hosts by the
// class the bundle declares (Lv2MetadataTest).
TEST (HostCategory, Vst3IsADistortionEffect)
{
    auto plugin = loadPlugin (Format::Vst3);
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getPluginDescription().category, "Fx|Distortion");
}

INSTANTIATE_TEST_SUITE_P (Formats, HostTest, ::testing::Values (Format::Vst3, Format::Lv2),
                          [] (const auto& tested) { return formatName (tested.param); });

//==============================================================================
// Texts, tail and programs: the VST3 interface carries the plug-in's own value
// texts and tail; LV2 hosts format values themselves and know no tail.
class Vst3HostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        plugin = loadPlugin (Format::Vst3);
        ASSERT_NE (plugin, nullptr);
    }

    juce::String defaultText (const juce::String& name)
    {
        auto* param = findByName (*plugin, name);
        if (param == nullptr)
            return "<missing " + name + ">";
        return param->getText (param->getDefaultValue(), 1024);
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

// The version a host sees is the one the settings menu's header shows.
TEST_F (Vst3HostTest, DeclaresTheProjectVersion)
{
    EXPECT_EQ (plugin->getPluginDescription().version, TROB_VERSION);
    EXPECT_EQ (juce::String (TROB_VERSION), "1.2.1");
}

TEST_F (Vst3HostTest, DefaultTexts)
{
    const std::pair<const char*, const char*> cases[] = {
        { "WIDE", "17 %" },           { "FUZZ", "20 %" },
        { "DISP", "0 %" },            { "TROB", "35 %" },
        { "dry macro (unused)", "4 %" }, { "SHIFT", "OFF" },
        { "DISP FREQ", "1.50 kHz" },  { "SHIFT X-FREQ", "250 Hz" },
        { "TRANSIENT AMOUNT", "0.0 %" }, { "TRANSIENT SPEED", "100 %" },
        { "INPUT", "0.0 dB" },        { "OUTPUT", "0.0 dB" },
        { "MIX", "100.0 %" },         { "DRY", "0.0 dB" },
        { "TIGHT", "0 %" },           { "fuzz tone - freq", "4.00 kHz" },
        { "fuzz tone - width", "1.000" }, { "eq wet in - highpass", "80 Hz" },
        { "eq wet in - lowpass", "5.00 kHz" }, { "eq wet in - bell 1 freq", "320 Hz" },
        { "eq dry - bell 2 freq", "1.25 kHz" }, { "eq wet out - bell 1 q", "0.90" },
        { "eq wet in - highpass slope", "Shelf" },
    };
    for (const auto& [name, text] : cases)
        EXPECT_EQ (defaultText (name), text) << name;
}

TEST_F (Vst3HostTest, ValueTextsAwayFromDefault)
{
    auto* shift = findByName (*plugin, "SHIFT");
    ASSERT_NE (shift, nullptr);
    EXPECT_EQ (shift->getText (1.0f, 1024), "+1.00 kHz");
    EXPECT_EQ (shift->getText (65.0f / 127.0f, 1024), "+15.9 Hz");
    EXPECT_EQ (shift->getText (0.0f, 1024), "-1.00 kHz");

    auto* dispFreq = findByName (*plugin, "DISP FREQ");
    ASSERT_NE (dispFreq, nullptr);
    EXPECT_EQ (dispFreq->getText (0.5f, 1024), "4.00 kHz");
}

TEST_F (Vst3HostTest, DryMacroIsNotAutomatable)
{
    auto* dryWet = findByName (*plugin, "dry macro (unused)");
    ASSERT_NE (dryWet, nullptr);
    EXPECT_FALSE (dryWet->isAutomatable());
    EXPECT_TRUE (findByName (*plugin, "WIDE")->isAutomatable());
}

TEST_F (Vst3HostTest, TailIsHalfASecond)
{
    prepare (*plugin);
    EXPECT_NEAR (plugin->getTailLengthSeconds(), 0.5, 1.0e-3);
    plugin->releaseResources();
}
} // namespace
