// Accent colours: fixed colours for named schemes, derived ones otherwise.
#include <gtest/gtest.h>

#include "look/Accent.h"
#include "look/BuiltinSchemes.h"

namespace
{
cvn::ColorScheme schemeNamed (const juce::String& name, juce::Colour primary)
{
    trob::registerBuiltInThemes();
    cvn::ColorScheme scheme = *cvn::getScheme (0);
    scheme.name = name;
    scheme.primary = primary;
    return scheme;
}

TEST (AccentFrom, OverrideWinsWhateverTheArguments)
{
    const auto heat = schemeNamed ("HEAT", juce::Colour (0xFFFFC34C));
    EXPECT_EQ (trob::accentFrom (heat, 1, -0.2498f, 1.243f, 0.628f), juce::Colour (0xFFE85B2E));
    EXPECT_EQ (trob::accentFrom (heat, 1, 0.7f, 0.0f, 5.0f), juce::Colour (0xFFE85B2E));
    EXPECT_EQ (trob::accentFrom (schemeNamed ("TARN", {}), 2, 0, 1, 1), juce::Colour (0xFFFBF9F0));

    // HEAT has no slot 2 row, and a lower-case name matches no row at all.
    const auto derived = trob::accentFrom (heat, 2, -0.0627f, 1.301f, 0.628f);
    EXPECT_NE (derived, juce::Colour (0xFFE85B2E));
    EXPECT_EQ (trob::accentFrom (schemeNamed ("heat", heat.primary), 1, 0, 1, 1), heat.primary);
}

TEST (AccentFrom, DerivesFromPrimaryWithWrappingHueAndClampedScales)
{
    const auto green = schemeNamed ("MINE", juce::Colour (0xFF00FF00));  // hue 1/3
    // Shift by 1/3 gives blue; -2/3 wraps to the same place.
    EXPECT_EQ (trob::accentFrom (green, 0, 1.0f / 3.0f, 1.0f, 1.0f), juce::Colour (0xFF0000FF));
    EXPECT_EQ (trob::accentFrom (green, 0, -2.0f / 3.0f, 1.0f, 1.0f), juce::Colour (0xFF0000FF));
    // Brightness halves; a scale above 1 clamps at full.
    EXPECT_EQ (trob::accentFrom (green, 9, 0.0f, 1.0f, 0.5f), juce::Colour (0xFF008000));
    EXPECT_EQ (trob::accentFrom (green, -1, 0.0f, 3.0f, 3.0f), juce::Colour (0xFF00FF00));

    // A grey primary gives a grey accent of the scaled brightness for any shift; black stays black.
    const auto grey = schemeNamed ("MINE", juce::Colour (0xFF808080));
    for (const float shift : { 0.0f, 0.2055f, -0.2498f })
        EXPECT_EQ (trob::accentFrom (grey, 1, shift, 1.243f, 0.628f), juce::Colour::greyLevel (0.628f * 128.0f / 255.0f));
    EXPECT_EQ (trob::accentFrom (schemeNamed ("MINE", juce::Colours::black), 0, 0.3f, 2.0f, 2.0f), juce::Colour (0xFF000000));
    // The accent is opaque even from a translucent primary.
    EXPECT_EQ (trob::accentFrom (schemeNamed ("MINE", juce::Colour (0x8000FF00)), 0, 0, 1, 1).getAlpha(), 255);
}
} // namespace
