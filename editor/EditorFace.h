// The pieces of the editor face that depend on explicit inputs only: the drive
// control's angles and geometry, the title glow, the percentage text, the
// grain tile and the pictures the face keeps between paints. The painting
// itself is GainAudioProcessorEditor::paint.
#pragma once

#include "editor/Glow.h"
#include "look/ColorScheme.h"

#include <juce_graphics/juce_graphics.h>

namespace trob::face
{
// Design geometry of the face (units of the 700-wide design).
constexpr float kWidth = 700.0f, kHeight = 358.0f;
constexpr float kCentreX = 349.5f, kCentreY = 192.0f;  // the drive control's centre
constexpr float kTrackRadius = 67.836258f;              // track and value arc
constexpr float kTravelStart = 1.25f * juce::MathConstants<float>::pi; // down-left
constexpr float kTravel = 1.5f * juce::MathConstants<float>::pi;       // 270 degrees clockwise
const juce::Rectangle<int> kDriveFace { 291, 134, 116, 116 };
const juce::Rectangle<float> kCentrePanel { 215.0f, 33.0f, 267.0f, 324.0f };

// Drive 0..1 (clamped) to the pointer's angle, clockwise from straight up.
float valueAngle (float knobDisplay);
// The brand mark's turn: upright at full drive, turned back three quarters
// (-3 pi / 2, which shows as a quarter turn clockwise) at zero drive.
float markAngle (float knobDisplay);

// The title's and the percentage's glow for the drive value (0..127): none on
// light schemes nor at or below the middle, 0.8 at full drive.
float textGlow (double driveValue, const cvn::ColorScheme& scheme);

// The percentage shown under the drive control, without the sign "%".
juce::String percentText (double driveValue);

// The title "TROB", centred in its area; the percentage's digits and its
// sign, each in a box as wide as its text and 46 high.
juce::Font titleFont();
juce::Rectangle<float> titleArea();
juce::Font percentDigitsFont();
juce::Font percentSignFont();
int textWidth (const juce::Font&, const juce::String&);

// The pointer at angle a: a rounded bar from radius 37.03 to 53.13 around the centre.
juce::Path pointerPath (float angle);

// The grain: black at alpha 46 on a dark scheme, text at alpha 15 on a light one.
juce::Colour grainColour (const cvn::ColorScheme& scheme);

// The grain is one fixed square tile of physical pixels, repeated over the
// face; 30 % of its pixels (a fixed random pattern) hold the grain colour.
// Its memory stays 1 MiB whatever the window scale or display density.
constexpr int kGrainTileSize = 512;
constexpr int kGrainTileMaxPixels = kGrainTileSize * kGrainTileSize;
juce::Image makeGrainTile (juce::Colour grain);

// The inputs of the title's and the percentage's pictures (glow, offset copy,
// shadow and text); their shake only moves the picture.
struct TextPictureKey
{
    const cvn::ColorScheme* scheme = nullptr;
    float glow = -1.0f;
    juce::String text;

    bool operator== (const TextPictureKey& o) const { return scheme == o.scheme && glow == o.glow && text == o.text; }
};

// The inputs of the drive control's picture: everything drawn over the relay
// particles (shadows, artwork, rim, track, value arc, mark and pointer).
struct KnobPictureKey
{
    const cvn::ColorScheme* scheme = nullptr;
    const void* artwork = nullptr;
    const void* mark = nullptr; // null while the mark is hidden
    float display = -1.0f;
    float highlight = -1.0f;

    bool operator== (const KnobPictureKey& o) const
    {
        return scheme == o.scheme && artwork == o.artwork && mark == o.mark && display == o.display
            && highlight == o.highlight;
    }
};

// What the face keeps between paints besides its background: the title, the
// glow around the drive control, the drive control, and the percentage.
struct Pictures
{
    KeyedPicture<TextPictureKey> title;
    KeyedPicture<const cvn::ColorScheme*> knobGlow;
    KeyedPicture<KnobPictureKey> knob;
    KeyedPicture<TextPictureKey> percent;
};
} // namespace trob::face
