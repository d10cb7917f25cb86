// Instances of the built VST3 and LV2 bundles created, restored, rendered and
// destroyed over and over, several alive at once, as a busy host does: each on
// a host thread of its own, which creates it, hands it a random (sometimes
// damaged) state, prepares it at a random rate and block size, renders blocks
// of random length while it changes parameters itself, prepares it again at
// another rate, renders again and destroys it. Meanwhile this thread, the
// host's message thread, changes parameters too and opens and closes the
// instances' editors (when there is a display). The instances share what the
// plug-in keeps once per process and per user: preferences, colour schemes,
// typefaces, the preset folder. Every block is checked: finite, below the
// runaway peak, and never silenced by the plug-in's output guard.
//
//   TROB_STRESS_CYCLES  create/render/destroy cycles per format (default 6)
//   TROB_STRESS_INSTANCES  instances alive at once (default 3)
//   TROB_STRESS_VERBOSE    1: each cycle's choices printed as it starts
//   TROB_STRESS_SEED    the seed of every random choice (default: a new one,
//                       printed, so that a failing run can be repeated)
//   TROB_STRESS_KEEP_LIBRARIES  1: the plug-in's library stays loaded after
//                       the host unloads it, so that a sanitizer's report at
//                       exit can name the frames of what it allocated
#include <gtest/gtest.h>

#include "HostState.h"
#include "HostUtil.h"
#include "StateBlock.h"
#include "StressSettings.h"
#include "TestSignals.h"
#include "ScopedTestHome.h"
#include "window/HostWindow.h"
#include "window/XInput.h"

#include <atomic>
#include <condition_variable>
#include <dlfcn.h>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
using trob::host::Format;
using trob::host::environmentInt;
using trob::host::formatName;
using trob::host::stressSeed;

constexpr double kRates[] = { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
constexpr int kBlockSizes[] = { 32, 64, 100, 256, 441, 512, 1024, 2048 };
// After each preparation the output holds the latency's silence this long.
constexpr double kWarmUpSeconds = 0.1;
// A block at least this long that comes out all zeros from a noise input has
// been silenced by the plug-in's output guard: nothing else makes one.
constexpr int kShortestSilencedBlock = 16;

int stressCycles() { return juce::jmax (1, environmentInt ("TROB_STRESS_CYCLES", 6)); }
// Each cycle's choices printed as it starts, to find the one a crash ends.
bool stressVerbose() { return environmentInt ("TROB_STRESS_VERBOSE", 0) != 0; }
// Instances alive at once, each on its own host thread.
int stressInstances() { return juce::jlimit (1, 16, environmentInt ("TROB_STRESS_INSTANCES", 3)); }

// A second, never released reference to the bundle's library: the host's
// unload then leaves it mapped, and LeakSanitizer, which symbolises at exit,
// can still name what the library allocated and left behind.
void keepLibraryLoaded (Format format)
{
    if (environmentInt ("TROB_STRESS_KEEP_LIBRARIES", 0) == 0)
        return;
    const juce::File bundle (format == Format::Vst3 ? TROB_VST3_BUNDLE : TROB_LV2_BUNDLE);
    for (const auto& library : bundle.findChildFiles (juce::File::findFiles, true, "*.so"))
        if (dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_NODELETE) == nullptr)
            ADD_FAILURE() << "could not keep " << library.getFullPathName() << " loaded: " << dlerror();
}

// The random source of one piece of work, apart from every other's, so that
// each cycle's choices follow from the seed whatever the threads' timing.
// The numbers are scrambled before they seed: juce::Random's first draw from
// seeds that differ by a little differs by as little, so without it the first
// choice of every cycle in a process (its rate) came out the same.
juce::Random randomFor (Format format, int stream, int index)
{
    auto mixed = static_cast<juce::uint64> (stressSeed() * 1000003 + (format == Format::Vst3 ? 0 : 500009)
                                            + stream * 7919 + index);
    mixed = (mixed ^ (mixed >> 30)) * 0xbf58476d1ce4e5b9ULL;
    mixed = (mixed ^ (mixed >> 27)) * 0x94d049bb133111ebULL;
    return juce::Random (static_cast<juce::int64> (mixed ^ (mixed >> 31)));
}

template <typename T, size_t N>
T pick (juce::Random& random, const T (&choices)[N])
{
    return choices[static_cast<size_t> (random.nextInt (static_cast<int> (N)))];
}

// Faults from any thread, reported on the test's own.
class FaultLog
{
public:
    void add (const std::string& fault)
    {
        const std::scoped_lock lock (mutex);
        if (faults.size() < 20)
            faults.push_back (fault);
        ++count;
    }

    void report() const
    {
        const std::scoped_lock lock (mutex);
        for (const auto& fault : faults)
            ADD_FAILURE() << fault;
        EXPECT_EQ (count, 0) << "faults in all (the first 20 are shown)";
    }

private:
    mutable std::mutex mutex;
    std::vector<std::string> faults;
    int count = 0;
};

// The parameters a host automates: all but the bypass controls. JUCE 7.0.5's
// LV2 host bypasses for any value above 0, so a random one would leave an LV2
// instance bypassed throughout.
std::vector<juce::AudioProcessorParameter*> automatable (juce::AudioPluginInstance& plugin)
{
    std::vector<juce::AudioProcessorParameter*> params;
    for (auto* param : plugin.getParameters())
        if (param != plugin.getBypassParameter() && param->getName (1024) != "bypass")
            params.push_back (param);
    return params;
}

void changeSomeParameters (const std::vector<juce::AudioProcessorParameter*>& params, juce::Random& random)
{
    if (params.empty())
        return;
    for (int n = 1 + random.nextInt (3); --n >= 0;)
        params[static_cast<size_t> (random.nextInt (static_cast<int> (params.size())))]->setValueNotifyingHost (
            random.nextFloat());
}

// The plug-in's own block, damaged one of the ways a file on a disk or a
// host's project gets damaged.
juce::MemoryBlock damaged (const juce::MemoryBlock& good, juce::Random& random)
{
    juce::MemoryBlock block (good);
    const int size = static_cast<int> (good.getSize());
    switch (random.nextInt (4))
    {
        case 0: // truncated
            block.setSize (static_cast<size_t> (random.nextInt (juce::jmax (1, size))));
            break;
        case 1: // bytes changed inside the XML text
            for (int i = 0; size > 9 && i < 1 + random.nextInt (40); ++i)
                static_cast<char*> (block.getData())[8 + random.nextInt (size - 9)] = static_cast<char> (random.nextInt (256));
            break;
        case 2: // random bytes behind a valid header
        {
            juce::MemoryOutputStream out;
            for (int i = random.nextInt (600); --i >= 0;)
                out.writeByte (static_cast<char> (random.nextInt (256)));
            block = trob::test::wrapStateText (out.toString());
            break;
        }
        default: // well-formed, with non-numbers and extremes in some attributes
            if (auto xml = juce::AudioProcessor::getXmlFromBinary (good.getData(), size))
            {
                const char* texts[] = { "nan", "-nan", "inf", "-inf", "1e39", "-1e39", "abc", "", "-1", "4" };
                for (int i = 0; i < xml->getNumAttributes(); ++i)
                    if (random.nextInt (4) == 0)
                        xml->setAttribute (xml->getAttributeName (i), pick (random, texts));
                block.reset();
                juce::AudioProcessor::copyXmlToBinary (*xml, block);
            }
            break;
    }
    return block;
}

// One instance's place, shared between its host thread and the message thread.
// The host thread publishes the instance as live; before it destroys it, it
// asks the message thread to let go (closing) and waits until it has.
struct Slot
{
    enum class Phase { empty, live, closing };

    std::mutex mutex;
    std::condition_variable changed;
    Phase phase = Phase::empty;
    juce::AudioPluginInstance* plugin = nullptr;
    bool wantsEditor = false; // the message thread opens the editor once while it is live

    // Message thread only.
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<trob::window::HostWindow> window;
    std::vector<juce::AudioProcessorParameter*> params;

    void publish (juce::AudioPluginInstance& instance, bool withEditor)
    {
        const std::scoped_lock lock (mutex);
        plugin = &instance;
        wantsEditor = withEditor;
        phase = Phase::live;
    }

    // Host thread: returns once the message thread holds nothing of the instance.
    void withdraw()
    {
        std::unique_lock lock (mutex);
        phase = Phase::closing;
        changed.wait (lock, [this] { return phase == Phase::empty; });
        plugin = nullptr;
    }

    Phase currentPhase()
    {
        const std::scoped_lock lock (mutex);
        return phase;
    }

    void closeEditor()
    {
        // As a host does: the editor first (it signs off from the instance), then its window.
        editor.reset();
        window.reset();
    }

    // Message thread: lets go of a closing instance.
    void release()
    {
        closeEditor();
        params.clear();
        const std::scoped_lock lock (mutex);
        phase = Phase::empty;
        changed.notify_all();
    }
};

// The host's message thread's share of the work, run on the test's thread
// until every host thread has finished.
class MessageThreadHost
{
public:
    MessageThreadHost (Format formatIn, std::vector<Slot>& slotsIn)
        : format (formatIn), slots (slotsIn), random (randomFor (formatIn, 999, 0)),
          withEditors (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty() && editorsCloseSafely (formatIn))
    {
        static std::once_flag noted;
        if (! withEditors)
            std::call_once (noted, [] { std::cout << "no display or an LV2 host: the editors stay closed" << std::endl; });
    }

    // JUCE 7.0.5's XEmbedComponent, which embeds an LV2 editor in the host's
    // window, answers a ConfigureNotify with a callback that holds a raw
    // pointer to itself; one still queued when the editor closes crashes the
    // host. Under load that happens within a hundred cycles whatever the
    // host waits for first, so here only VST3 editors open (HostEditorTest
    // opens and closes an LV2 editor on its own).
    static bool editorsCloseSafely (Format format) { return format == Format::Vst3; }

    void runUntil (const std::atomic<int>& hostThreadsLeft)
    {
        while (hostThreadsLeft.load() > 0)
        {
            for (auto& slot : slots)
                serve (slot);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }
        for (auto& slot : slots)
            if (slot.currentPhase() != Slot::Phase::empty)
                slot.release();
    }

    int editorsOpened = 0;

private:
    void serve (Slot& slot)
    {
        const auto phase = slot.currentPhase();
        if (phase == Slot::Phase::closing)
        {
            slot.release();
            return;
        }
        if (phase != Slot::Phase::live)
            return;

        auto& plugin = *slot.plugin; // stays alive until this thread releases the slot
        if (slot.params.empty())
            slot.params = automatable (plugin);
        if (random.nextBool())
            changeSomeParameters (slot.params, random);

        // The message thread is busy with creations and preparations most of
        // the time, so it sees each instance live only a few times: an editor
        // opens at the first, and closes at a random later one or before the
        // instance goes.
        if (withEditors && slot.wantsEditor)
        {
            slot.wantsEditor = false;
            slot.editor.reset (plugin.createEditorIfNeeded());
            if (slot.editor != nullptr)
            {
                slot.window = std::make_unique<trob::window::HostWindow> (*slot.editor, juce::Point<int> (40, 40));
                ++editorsOpened;
            }
        }
        else if (slot.editor != nullptr && random.nextInt (3) == 0)
        {
            slot.closeEditor();
        }
    }

    Format format;
    std::vector<Slot>& slots;
    juce::Random random;
    const bool withEditors;
};

// JUCE 7.0.5's VST3 hosting keeps one reference-counted handle per loaded
// module and looks it up in a plain list: a creation (which it runs on the
// message thread) and a destruction on a host thread can meet on a handle that
// is going (AddressSanitizer: heap-use-after-free in
// VST3ModuleHandle::findOrCreateModule). That is the host side, not the
// plug-in, so the host threads take turns to create and to destroy; everything
// in between runs at once.
std::mutex& hostLifetimeLock()
{
    static std::mutex lock;
    return lock;
}

// JUCE 7.0.5's LV2 hosting keeps one lilv world for all its instances, and
// lilv counts the references to the world's nodes without atomics: a state
// saved or restored on one host thread and another on a second thread (a
// preparation saves and restores one too, as it makes the instance anew) race
// on those counts (ThreadSanitizer: sord_node_copy against sord_node_free).
// That is the host side again, so LV2 instances take the same turns for
// those steps; VST3 instances keep them apart from nothing.
std::unique_lock<std::mutex> stateTurn (Format format)
{
    if (format == Format::Lv2)
        return std::unique_lock<std::mutex> (hostLifetimeLock());
    return {};
}

// Runs the work on the message thread and waits for it, as JUCE's VST3
// hosting requires for a preparation (the VST3 rules put setupProcessing and
// setActive on the host's UI thread).
void onMessageThread (const std::function<void()>& work)
{
    juce::WaitableEvent finished;
    juce::MessageManager::callAsync ([&]
                                     {
                                         work();
                                         finished.signal();
                                     });
    finished.wait();
}

void prepare (juce::AudioPluginInstance& plugin, Format format, double rate, int block)
{
    const auto turn = stateTurn (format);
    // Only prepareToPlay: JUCE's VST3 hosting skips a preparation whose rate and
    // size it already holds, so setting them first would leave the plug-in at the old ones.
    onMessageThread ([&] { plugin.prepareToPlay (rate, block); });
}

void release (juce::AudioPluginInstance& plugin, Format format)
{
    const auto turn = stateTurn (format);
    onMessageThread ([&] { plugin.releaseResources(); });
}

// Renders noise in blocks of random length up to the prepared size, changing
// some parameters now and then from this (the audio) thread, and checks every
// block. Returns "" or the first fault.
std::string render (juce::AudioPluginInstance& plugin, double rate, int prepared, double seconds,
                    const std::vector<juce::AudioProcessorParameter*>& params, juce::Random& random)
{
    juce::AudioBuffer<float> buffer (2, prepared);
    juce::MidiBuffer midi;
    trob::test::OutputWatch watch;
    watch.watchSilence (static_cast<int> (rate * kWarmUpSeconds), kShortestSilencedBlock);
    for (int done = 0; done < static_cast<int> (rate * seconds);)
    {
        const int size = 1 + random.nextInt (prepared);
        if (random.nextInt (8) == 0)
            changeSomeParameters (params, random);
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, size);
        trob::test::fillNoise (block, random);
        plugin.processBlock (block, midi);

        watch.add (block);
        if (auto fault = watch.fault(); ! fault.empty())
            return fault + " (this block " + std::to_string (size) + " samples at " + std::to_string (static_cast<int> (rate))
                   + " Hz, prepared for " + std::to_string (prepared) + ")";
        done += size;
    }
    return {};
}

// Hands the instance a random state: none, one an earlier instance saved
// (with its random settings), or a damaged one. Returns what it chose.
std::string restoreRandomState (juce::AudioPluginInstance& plugin, Format format, juce::Random& random,
                                const juce::MemoryBlock& earlier)
{
    const int kind = random.nextInt (4);
    if (kind == 0)
        return "no state";

    const auto turn = stateTurn (format);
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    juce::MemoryBlock block = kind == 1 && earlier.getSize() > 0 ? earlier : trob::host::pluginBlockOf (format, hostState);
    if (kind >= 2)
        block = damaged (block, random);
    const auto restored = trob::host::hostStateWith (format, hostState, block);
    if (restored.isEmpty())
        return "no state (found no block of the plug-in's in the host's)";
    plugin.setStateInformation (restored.getData(), static_cast<int> (restored.getSize()));
    return kind == 1 ? "an earlier instance's state" : "a damaged state";
}

std::unique_ptr<juce::AudioPluginInstance> createInstance (Format format, const juce::PluginDescription& description,
                                                           double rate, int block, juce::String& error)
{
    const std::lock_guard<std::mutex> turn (hostLifetimeLock());
    return trob::host::formatFor (format).createInstanceFromDescription (description, rate, block, error);
}

// A VST3 instance goes on the message thread, as the VST3 rules want of a
// host: JUCE 7.0.5's VST3 hosting stops its own parameter timer in the
// instance's destructor, which from another thread races a tick of that timer
// (ThreadSanitizer: ~EditControllerParameterDispatcher against its flush).
// The plug-in's teardown still runs on a thread other than its own message
// thread. An LV2 instance goes on the host thread, as LV2 allows.
void destroyInstance (Format format, std::unique_ptr<juce::AudioPluginInstance>& plugin)
{
    const std::lock_guard<std::mutex> turn (hostLifetimeLock());
    if (format == Format::Vst3)
        onMessageThread ([&] { plugin.reset(); });
    else
        plugin.reset();
}

// One create/restore/prepare/render/re-prepare/render/destroy cycle on the
// calling (host) thread.
void runCycle (Format format, const juce::PluginDescription& description, Slot& slot, int cycle,
               juce::MemoryBlock& saved, FaultLog& faults)
{
    auto random = randomFor (format, 1, cycle);
    const std::string name = formatName (format) + " cycle " + std::to_string (cycle) + ": ";
    const double rate = pick (random, kRates);
    const int block = pick (random, kBlockSizes);

    juce::String error;
    auto plugin = createInstance (format, description, rate, block, error);
    if (plugin == nullptr)
    {
        faults.add (name + "could not create an instance: " + error.toStdString());
        return;
    }

    const auto state = restoreRandomState (*plugin, format, random, saved);
    if (stressVerbose())
        std::cout << name << static_cast<int> (rate) << " Hz, blocks up to " << block << ", " << state << std::endl;
    const auto params = automatable (*plugin);
    prepare (*plugin, format, rate, block);
    slot.publish (*plugin, random.nextInt (3) == 0);

    auto fault = render (*plugin, rate, block, 0.15 + 0.25 * random.nextDouble(), params, random);
    if (fault.empty())
    {
        // As when the user picks another rate or audio device: some hosts
        // release first, some prepare again straight away.
        double nextRate = pick (random, kRates);
        while (nextRate == rate)
            nextRate = pick (random, kRates);
        const int nextBlock = pick (random, kBlockSizes);
        const bool releaseFirst = random.nextBool();
        if (stressVerbose())
            std::cout << name << "then " << static_cast<int> (nextRate) << " Hz, blocks up to " << nextBlock
                      << (releaseFirst ? ", released first" : "") << std::endl;
        if (releaseFirst)
            release (*plugin, format);
        prepare (*plugin, format, nextRate, nextBlock);
        fault = render (*plugin, nextRate, nextBlock, 0.15 + 0.15 * random.nextDouble(), params, random);
        if (! fault.empty())
            fault += " after a preparation at " + std::to_string (static_cast<int> (rate)) + " Hz";
    }
    if (! fault.empty())
        faults.add (name + fault + " (restored " + state + ")");

    if (random.nextInt (3) == 0)
    {
        const auto turn = stateTurn (format);
        juce::MemoryBlock hostState;
        plugin->getStateInformation (hostState);
        saved = trob::host::pluginBlockOf (format, hostState);
    }

    slot.withdraw();
    release (*plugin, format);
    destroyInstance (format, plugin);
}

class Stress : public ::testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        // Installs the X error handler a host has and the atoms a window
        // manager would have made, as the window tests do.
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
            xInput = std::make_unique<trob::window::XInput>();
        keepLibraryLoaded (GetParam());
        description = trob::host::describePlugin (GetParam());
        ASSERT_NE (description, nullptr) << "could not find the " << formatName (GetParam()) << " bundle";
    }

    std::unique_ptr<trob::window::XInput> xInput;
    std::unique_ptr<juce::PluginDescription> description;
    FaultLog faults;
};

TEST_P (Stress, CyclesOfCreateRestoreRenderDestroyWithSeveralInstancesAlive)
{
    const int cycles = stressCycles();
    const int instances = stressInstances();
    std::vector<Slot> slots (static_cast<size_t> (instances));
    std::atomic<int> hostThreadsLeft { instances };
    std::vector<std::thread> hostThreads;
    for (int t = 0; t < instances; ++t)
        hostThreads.emplace_back ([&, t]
                                  {
                                      juce::MemoryBlock saved;
                                      for (int cycle = t; cycle < cycles; cycle += instances)
                                          runCycle (GetParam(), *description, slots[static_cast<size_t> (t)], cycle, saved,
                                                    faults);
                                      --hostThreadsLeft;
                                  });

    MessageThreadHost host (GetParam(), slots);
    host.runUntil (hostThreadsLeft);
    for (auto& thread : hostThreads)
        thread.join();
    faults.report();
    std::cout << formatName (GetParam()) << ": " << cycles << " cycles, " << host.editorsOpened << " editors opened"
              << std::endl;
}

bool parsesAsXml (const juce::File& file) { return juce::parseXML (file) != nullptr; }

// The first two instances in a home the plug-in has never seen, asked for at
// the same moment: both seed the preset folder and the preferences, neither
// reads what the other has half written.
TEST_P (Stress, TwoInstancesStartingAtOnceInAFreshHome)
{
    // The scan in SetUp may have made an instance already (VST3 does): a home inside the test's own.
    const trob::test::ScopedTestHome freshHome;
    const auto config = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    ASSERT_FALSE (config.getChildFile ("Corvane").exists()) << "the home is not fresh";

    std::vector<Slot> slots (2);
    std::atomic<int> hostThreadsLeft { 2 }, waiting { 2 };
    std::mutex mutex;
    std::condition_variable allThere;
    std::vector<std::thread> hostThreads;
    for (int t = 0; t < 2; ++t)
        hostThreads.emplace_back ([&, t]
                                  {
                                      {
                                          std::unique_lock lock (mutex);
                                          if (--waiting == 0)
                                              allThere.notify_all();
                                          allThere.wait (lock, [&] { return waiting.load() == 0; });
                                      }
                                      auto random = randomFor (GetParam(), 2, t);
                                      juce::String error;
                                      auto plugin = createInstance (GetParam(), *description, 48000.0, 512, error);
                                      if (plugin == nullptr)
                                      {
                                          faults.add ("could not create an instance: " + error.toStdString());
                                      }
                                      else
                                      {
                                          prepare (*plugin, GetParam(), 48000.0, 512);
                                          // Read before the message thread may read them too: JUCE's VST3
                                          // hosting asks the plug-in's controller, which the VST3 rules keep
                                          // to one thread (ThreadSanitizer: the SDK's reference count).
                                          const auto params = automatable (*plugin);
                                          slots[static_cast<size_t> (t)].publish (*plugin, true);
                                          const auto fault = render (*plugin, 48000.0, 512, 0.3, params, random);
                                          if (! fault.empty())
                                              faults.add ("instance " + std::to_string (t) + ": " + fault);
                                          slots[static_cast<size_t> (t)].withdraw();
                                          release (*plugin, GetParam());
                                          destroyInstance (GetParam(), plugin);
                                      }
                                      --hostThreadsLeft;
                                  });

    MessageThreadHost host (GetParam(), slots);
    host.runUntil (hostThreadsLeft);
    for (auto& thread : hostThreads)
        thread.join();
    faults.report();

    const auto settings = juce::parseXML (config.getChildFile ("Corvane").getChildFile ("TROB").getChildFile ("ui.settings"));
    ASSERT_NE (settings, nullptr) << "the preferences are whole";
    auto* seeded = settings->getChildByAttribute ("name", "factorySeeded");
    EXPECT_TRUE (seeded != nullptr && seeded->getBoolAttribute ("val")) << "the factory presets were seeded in full";
    const auto presets = config.getChildFile ("Brenvik").getChildFile ("TROB").getChildFile ("Presets")
                             .findChildFiles (juce::File::findFiles, false, "*.xml");
    EXPECT_FALSE (presets.isEmpty());
    for (const auto& preset : presets)
        EXPECT_TRUE (parsesAsXml (preset)) << preset.getFileName() << " is whole";
}

INSTANTIATE_TEST_SUITE_P (Formats, Stress, ::testing::Values (Format::Vst3, Format::Lv2),
                          [] (const auto& tested) { return formatName (tested.param); });
} // namespace
