// The editor open in a real window at 60 Hz with the visual effects on, the
// drive up and a second thread rendering noise through the processor: the
// message thread's CPU time per second of wall time, reported through
// "rt_load" as the share of one core. The render thread and the X server are
// not counted. Needs a display; scripts/bench.sh provides a virtual one.
#include "editor/PluginEditor.h"
#include "store/TrobPrefs.h"
#include "window/HostWindow.h"
#include "window/NoiseRenderer.h"
#include "window/Pump.h"
#include "window/XInput.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>

namespace
{
double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double> (ts.tv_sec) + 1.0e-9 * static_cast<double> (ts.tv_nsec);
}

void BM_EditorWindowAt60Hz (benchmark::State& state)
{
    trob::window::XInput x; // as a host would: an X error handler, and the atoms a window manager makes
    if (! x.isOpen())
    {
        state.SkipWithError ("needs a display (run under xvfb-run)");
        return;
    }
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    juce::SharedResourcePointer<TrobPrefs> prefs;
    GainAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (rate, block);
    processor.prepareToPlay (rate, block);
    processor.vfxEnabled = true;
    processor.vfxFrameHz = 60;
    double cpu = 0.0, wall = 0.0;
    {
        auto editor = std::make_unique<GainAudioProcessorEditor> (processor);
        editor->driveSlider.setValue (127.0, juce::sendNotificationSync);
        trob::window::HostWindow window (*editor, { 40, 40 });
        trob::window::NoiseRenderer noise (processor, rate, block);
        trob::window::pump (500); // the first paints and caches

        for (auto _ : state)
        {
            const double cpu0 = threadCpuSeconds();
            const double wall0 = juce::Time::getMillisecondCounterHiRes();
            trob::window::pump (1000);
            cpu += threadCpuSeconds() - cpu0;
            wall += 0.001 * (juce::Time::getMillisecondCounterHiRes() - wall0);
        }
        editor.reset();
    }
    processor.releaseResources();
    state.counters["rt_load"] = wall > 0.0 ? cpu / wall : 0.0;
    state.SetLabel ("message thread CPU per second of wall time");
}
BENCHMARK (BM_EditorWindowAt60Hz)->Iterations (3)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace
