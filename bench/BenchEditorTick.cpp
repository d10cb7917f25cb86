// The editor's 16 ms tick at 60 Hz, reported in milliseconds per call: idle
// (nothing plays, nothing moves, the advanced section open with its analyser
// running) and hot (the drive up and audio at full scale, so the particles,
// the shakes and the meters all work).
#include "editor/PluginEditor.h"
#include "engine/TrobPrefs.h"
#include "ui/UiClock.h"

#include <benchmark/benchmark.h>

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

        for (auto _ : state)
        {
            nowMs += 16;
            editor->timerCallback();
        }
        state.counters["ms_per_call"] =
            benchmark::Counter (static_cast<double> (state.iterations()) / 1000.0,
                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        editor.reset();
    }
    trob::setNowMsSourceForTesting ({});
}

void BM_EditorTickIdle (benchmark::State& state) { runTicks (state, false); }
void BM_EditorTickHot (benchmark::State& state) { runTicks (state, true); }

BENCHMARK (BM_EditorTickIdle);
BENCHMARK (BM_EditorTickHot);
} // namespace
