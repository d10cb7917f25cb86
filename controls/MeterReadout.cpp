// The meter readout.
#include "controls/MeterReadout.h"

#include "controls/LevelMeter.h"
#include "look/TrobFonts.h"

MeterReadout::MeterReadout()
{
    setInterceptsMouseClicks (false, false);
}

MeterReadout::~MeterReadout() = default;

juce::String MeterReadout::displayText() const
{
    if (meter == nullptr)
        return "--";
    const float v = meter->levelDb;
    // With one decimal, levels just above the floor would round to -60.0, so everything up to
    // -59.95 counts as the floor.
    if (! (v > -59.95f)) // the floor, and anything not a number
        return "-inf";
    return juce::String (v, 1);
}

// Call this after the meter's setLevelDb. It can't rely on the meter's own repaints, since the
// level may change while the lit count does not.
void MeterReadout::refresh()
{
    auto text = displayText();
    if (text != lastText)
    {
        lastText = std::move (text);
        repaint();
    }
}

void MeterReadout::paint (juce::Graphics& g)
{
    if (scheme == nullptr)
        return;

    g.setFont (font());
    g.setColour (scheme->text.withAlpha ((juce::uint8) 0xE0));
    g.drawText (displayText(), getLocalBounds().toFloat(), juce::Justification::centred, false);
}

juce::Font MeterReadout::font() const { return TrobFonts::mono (0.72f * (float) getHeight()); }
