// The level meter.
#include "controls/LevelMeter.h"

#include "look/Drawing.h"

#include <cmath>

LevelMeter::LevelMeter()
{
    setInterceptsMouseClicks (false, false);
}

LevelMeter::~LevelMeter() = default;

// The level's share of the range is rounded to the nearest whole segment. -27 dB is half the range
// and lights 17; 0 dB gives 60 / 66 * 34 = 30.9 and lights 31; +6 dB and above light all 34.
int LevelMeter::litCountFor (float dB)
{
    const float fraction = (dB - floorDb) / rangeDb;
    if (! (fraction > 0.0f)) // at or below the floor, and NaN
        return 0;
    return (int) std::lround (juce::jmin (1.0f, fraction) * (float) numSegments);
}

// Tests the level at the segment's lower edge. Segment 30 starts at about -1.8 dB and segment 31
// at about +0.2 dB, so 31 to 33 are accented and a level of exactly 0 dB lights none of them.
bool LevelMeter::isAccentSegment (int index)
{
    return (float) index * rangeDb / (float) numSegments + floorDb >= 0.0f;
}

void LevelMeter::setLevelDb (float dB)
{
    // The level is stored even when the lit count stays the same, because MeterReadout shows it
    // with a finer step than one segment.
    levelDb = std::isnan (dB) ? floorDb : dB;
    const int n = litCountFor (levelDb);
    if (n == litSegments)
        return;
    if (litSegments < 0)
    {
        litSegments = n;
        repaint();
        return;
    }
    // Only the segments that went on or off, with their halos and a pixel to spare.
    const float H = juce::jmax ((float) getHeight() - 6.0f, 0.0f);
    const float pitch = H / (float) numSegments;
    const int lowest = juce::jmin (n, litSegments), highest = juce::jmax (n, litSegments); // segments lowest .. highest - 1
    litSegments = n;
    // This geometry must match paint, or stale segments stay on screen. At height 108, H is 102
    // and the pitch 3; going from 10 to 12 lit gives 69 to 75, widened to 66 to 78 for the halos.
    const float top = 3.0f + H - (float) highest * pitch;
    const float bottom = 3.0f + H - (float) lowest * pitch;
    const auto band = juce::Rectangle<float> (0.0f, top, (float) getWidth(), bottom - top).expanded (0.0f, 3.0f);
    const auto area = band.getSmallestIntegerContainer().getIntersection (getLocalBounds());
    if (! area.isEmpty())
        repaint (area);
}

void LevelMeter::paint (juce::Graphics& g)
{
    if (scheme == nullptr)
        return;

    const auto& s = *scheme;
    const float w = (float) getWidth(), h = (float) getHeight();
    const float W = juce::jmax (w - 6.0f, 0.0f), H = juce::jmax (h - 6.0f, 0.0f);

    const float pitch = H / (float) numSegments;
    const float gap = 0.1f * pitch;
    const float c = pitch - gap;
    const float r = juce::jmin (0.25f * c, 1.1f);

    // Counted from levelDb and not taken from litSegments, which is still -1 before the first
    // update.
    const int lit = litCountFor (levelDb);
    const bool light = cvn::ui::isLightScheme (s);
    const auto unlitColour = s.dim.withAlpha ((juce::uint8) juce::jmin (255, (int) std::lround (s.dim.getAlpha() * 0.28f)));

    for (int i = 0; i < numSegments; ++i)
    {
        // Segments stack upward from the bottom margin, with half of the gap above each body and
        // half below.
        const float y = 3.0f + H - (float) (i + 1) * pitch + gap * 0.5f;
        const juce::Rectangle<float> segment (3.0f, y, W, c);

        if (i >= lit)
        {
            g.setColour (unlitColour);
            g.fillRoundedRectangle (segment, r);
            continue;
        }

        const auto k = isAccentSegment (i) ? accent : s.primary;
        if (light)
        {
            g.setColour (k);
            g.fillRoundedRectangle (segment, r);
            continue;
        }

        // Dark schemes: two halo layers beyond the segment, then a lit body.
        g.setColour (k.withAlpha ((juce::uint8) 0x24));
        // The halo layers overlap, so the glow is stronger close to the segment. The outer one
        // reaches 3 pixels out, which fills the side margins and is why setLevelDb widens its band
        // by 3.
        g.fillRoundedRectangle ({ 1.5f, y - 1.5f, W + 3.0f, c + 3.0f }, r + 1.5f);
        g.setColour (k.withAlpha ((juce::uint8) 0x12));
        g.fillRoundedRectangle ({ 0.0f, y - 3.0f, W + 6.0f, c + 6.0f }, r + 3.0f);

        const auto edge = k.withMultipliedBrightness (0.6f);
        // A vertical gradient, dark at the top and bottom edges and brightest halfway.
        juce::ColourGradient body (edge, 3.0f + W * 0.5f, y, edge, 3.0f + W * 0.5f, y + c, false);
        body.addColour (0.5, k.brighter (0.55f));
        g.setGradientFill (body);
        g.fillRoundedRectangle (segment, r);
    }
}
