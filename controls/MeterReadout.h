// The numeric dB readout beside a level meter; repaints only when its text
// changes.
#pragma once

#include "look/ColorScheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

class LevelMeter;

class MeterReadout : public juce::Component
{
public:
    MeterReadout();
    ~MeterReadout() override;

    // Rebuilds the text from the meter and repaints when it differs from the last one.
    void refresh();

    // "--" unbound, "-inf" at the meter's floor, else the level with one decimal.
    juce::String displayText() const;

    void paint (juce::Graphics&) override;
    // The text is drawn in this font, centred in the whole readout.
    juce::Font font() const;

    const cvn::ColorScheme* scheme = nullptr; // null draws nothing
    const LevelMeter* meter = nullptr;        // not owned
    juce::String lastText;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeterReadout)
};
