// The editor's 16 ms tick at 60 Hz, reported like the audio cases: CPU ms per
// second at 60 ticks a second, and the slowest tick against its frame: idle
// (nothing plays, nothing moves, the advanced section open with its analyser
// running) and hot (the drive up and audio at full scale, so the particles,
// the shakes and the meters all work).
#include "editor/PluginEditor.h"
#include "store/TrobPrefs.h"
#include "look/UiClock.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace
{
void runTicks (benchmark::State& state, bool hot)
{
    // The tick reads the animation clock; each call is one 60 Hz frame later.
    juce::int64 nowMs = 1000000;
    trob::setNowMsSourceForTesting ([&nowMs] { return nowMs; });
    {
        juce::SharedResourcePointer<TrobPrefs> prefs;
        GainAudioProcessor processor;
        auto editor = std::make_unique<GainAudioProcessorEditor> (processor);
        editor->stopTimer();
        if (hot)
        {
            editor->driveSlider.setValue (127.0, juce::dontSendNotification);
            processor.inputPeak = 1.0f;
            processor.outputPeak = 1.0f;
        }
        // Past the first frames, which settle the meters and the face.
        for (int i = 0; i < 120; ++i)
        {
            nowMs += 16;
            editor->timerCallback();
        }

        constexpr double kTicksPerSecond = 60.0;
        double worstSeconds = 0.0;
        for (auto _ : state)
        {
            nowMs += 16;
            const auto start = std::chrono::steady_clock::now();
            editor->timerCallback();
            worstSeconds = std::max (
                worstSeconds, std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
        }
        const auto ticks = static_cast<double> (state.iterations());
        state.counters["per_sample"] = benchmark::Counter (ticks, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        state.counters["rt_load"] =
            benchmark::Counter (ticks / kTicksPerSecond, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        state.counters["worst_block"] = worstSeconds * kTicksPerSecond;
        state.SetLabel (hot ? "hot; 60 ticks/s; ns per tick" : "idle; 60 ticks/s; ns per tick");
        editor.reset();
    }
    trob::setNowMsSourceForTesting ({});
}

void BM_EditorTickIdle (benchmark::State& state) { runTicks (state, false); }
void BM_EditorTickHot (benchmark::State& state) { runTicks (state, true); }

BENCHMARK (BM_EditorTickIdle);
BENCHMARK (BM_EditorTickHot);
} // namespace
