// An editor whose tick the test drives by hand on a fake clock, and a spy that
// records every repaint the editor or one of its children asks for.
#pragma once

#include "EditorTestUtil.h"
#include "UiTestUtil.h"
#include "PostedMessages.h"

#include <vector>

namespace trob::test
{
// Installed as the editor's cached image, it sees every repaint that reaches
// the editor (its own and its children's) and lets none go further.
struct RepaintSpy : juce::CachedComponentImage
{
    std::vector<juce::Rectangle<int>>* areas = nullptr;
    int* wholeRepaints = nullptr;

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        ++*wholeRepaints;
        return false;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas->push_back (area);
        return false;
    }
    void releaseResources() override {}
};

class TickedEditor : public ::testing::Test
{
protected:
    // Before the rig: the editor is built on the clock, and repaints into the
    // spy's records until it has gone.
    ScopedFakeClock clock;
    std::vector<juce::Rectangle<int>> repaintAreas;
    int wholeRepaints = 0;
    EditorRig rig;
    GainAudioProcessorEditor* editor = nullptr;

    void SetUp() override
    {
        editor = &rig.open();
        editor->stopTimer(); // the test runs the tick itself
        editor->setVisible (true);
        editor->rng.setSeed (kTestSeed);
        editor->particles.random.setSeed (kTestSeed);
    }

    void tick (int ms = 16)
    {
        clock.advance (ms);
        editor->timerCallback();
    }

    // Ticks every stepMs for the given time.
    void run (double seconds, int stepMs = 16)
    {
        for (int t = 0; t < juce::roundToInt (seconds * 1000.0); t += stepMs)
            tick (stepMs);
    }

    void spyOnRepaints()
    {
        auto spy = std::make_unique<RepaintSpy>();
        spy->areas = &repaintAreas;
        spy->wholeRepaints = &wholeRepaints;
        editor->setCachedComponentImage (spy.release());
        clearRepaints();
    }

    void clearRepaints()
    {
        repaintAreas.clear();
        wholeRepaints = 0;
    }

    int repaintCount() const { return wholeRepaints + (int) repaintAreas.size(); }

    void setPlain (const char* id, float v) { rig.setPlain (id, v); }

    static void pumpMessages()
    {
        runPostedMessages();
    }
};
} // namespace trob::test
