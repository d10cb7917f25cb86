// The vertical segmented level meter: 34 segments from -60 dB to +6 dB,
// the ones from 0 dB up in an accent colour. It only displays; the editor's
// timer measures and smooths the level and hands it over.
#pragma once

#include "look/ColorScheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

class LevelMeter : public juce::Component
{
public:
    static constexpr int numSegments = 34;
    static constexpr float floorDb = -60.0f;
    static constexpr float rangeDb = 66.0f;

    LevelMeter();
    ~LevelMeter() override;

    // Stores the level and repaints only when the number of lit segments changes.
    void setLevelDb (float dB);

    // The number of segments a level lights, 0 to 34.
    static int litCountFor (float dB);

    // Whether segment i (0 at the bottom) takes the accent colour.
    static bool isAccentSegment (int index);

    void paint (juce::Graphics&) override;

    const cvn::ColorScheme* scheme = nullptr; // null draws nothing
    juce::Colour accent = juce::Colours::red;
    float levelDb = floorDb;
    int litSegments = -1; // -1 until the first update

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
};
