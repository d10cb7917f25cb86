// The editor open in a real window at 60 Hz with the visual effects on: the
// message thread's CPU time per second of wall time, reported through
// "rt_load" as the share of one core. The render thread and the X server are
// not counted. Needs a display; scripts/bench.sh provides a virtual one.
//
// The scenes: the advanced section closed with the drive at full travel and
// noise playing (the case kept from the first measurements), the section open
// with noise playing (meters, analyser and particles moving), the section open
// with nothing playing and the drive at rest (nothing moving), and the bypass
// overlay over the open window at scale 1 and 2 (the fade settled, the caption
// blinking and the mark bouncing).
#include "editor/PluginEditor.h"
#include "store/TrobPrefs.h"
#include "window/HostWindow.h"
#include "window/NoiseRenderer.h"
#include "window/Pump.h"
#include "window/XInput.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>

// JUCE's own step of its message loop on Linux (juce_linux_Messaging.cpp):
// it dispatches one event, waiting in poll() for one when none is pending.
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
// The message loop for a while as an application runs it (JUCE's
// runDispatchLoop): asleep until an event comes. runDispatchLoopUntil, which
// the tests use, instead polls every millisecond, and that polling costs a
// loaded machine a few per cent of a core with no window open at all.
void runLikeAnApplication (double seconds)
{
    const double end = juce::Time::getMillisecondCounterHiRes() + 1000.0 * seconds;
    while (juce::Time::getMillisecondCounterHiRes() < end)
        juce::dispatchNextMessageOnSystemQueue (false);
}

double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double> (ts.tv_sec) + 1.0e-9 * static_cast<double> (ts.tv_nsec);
}

struct Scene
{
    bool advancedOpen;
    bool playing;
    double drive;
    bool bypassed;
    double scale;
};

void BM_EditorWindowAt60Hz (benchmark::State& state, Scene scene)
{
    trob::window::XInput x; // as a host would: an X error handler, and the atoms a window manager makes
    if (! x.isOpen())
    {
        state.SkipWithError ("needs a display (run under scripts/x-server.sh)");
        return;
    }
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    juce::SharedResourcePointer<TrobPrefs> prefs;
    prefs->set (trob::prefs::advancedOpen, scene.advancedOpen);
    prefs->set (trob::prefs::editorScale, scene.scale);
    GainAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (rate, block);
    processor.prepareToPlay (rate, block);
    processor.vfxEnabled = true;
    processor.vfxFrameHz = 60;
    if (scene.bypassed)
        if (auto* bypass = processor.apvts.getParameter ("bypass"))
            bypass->setValueNotifyingHost (1.0f);
    double cpu = 0.0, wall = 0.0;
    {
        auto editor = std::make_unique<GainAudioProcessorEditor> (processor);
        editor->driveSlider.setValue (scene.drive, juce::sendNotificationSync);
        trob::window::HostWindow window (*editor, { 40, 40 });
        std::unique_ptr<trob::window::NoiseRenderer> noise;
        if (scene.playing)
            noise = std::make_unique<trob::window::NoiseRenderer> (processor, rate, block);
        trob::window::pump (2000); // the first paints and caches, the bypass fade, the meters and the glow settled

        for (auto _ : state)
        {
            const double cpu0 = threadCpuSeconds();
            const double wall0 = juce::Time::getMillisecondCounterHiRes();
            runLikeAnApplication (1.0);
            cpu += threadCpuSeconds() - cpu0;
            wall += 0.001 * (juce::Time::getMillisecondCounterHiRes() - wall0);
        }
        noise.reset();
        editor.reset();
    }
    processor.releaseResources();
    state.counters["rt_load"] = wall > 0.0 ? cpu / wall : 0.0;
    state.SetLabel ("message thread CPU per second of wall time");
}
BENCHMARK_CAPTURE (BM_EditorWindowAt60Hz, closed_hot, Scene { false, true, 127.0, false, 1.0 })
    ->Iterations (3)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (BM_EditorWindowAt60Hz, open_playing, Scene { true, true, 127.0, false, 1.0 })
    ->Iterations (3)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (BM_EditorWindowAt60Hz, open_still, Scene { true, false, 63.5, false, 1.0 })
    ->Iterations (3)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (BM_EditorWindowAt60Hz, bypass_scale1, Scene { true, true, 127.0, true, 1.0 })
    ->Iterations (3)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (BM_EditorWindowAt60Hz, bypass_scale2, Scene { true, true, 127.0, true, 2.0 })
    ->Iterations (3)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace
