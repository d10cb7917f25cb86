// The EQ curve's arithmetic, free of any component: the plot mapping between
// frequency/level and pixels, the modelled magnitude of a filter stage's edges,
// shelves and bells, and the octave rule between the
// two edges. The curve draws these formulas, not the audio filters themselves.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace trob::eqmodel
{

constexpr float kLog10Of20 = 1.30103f;     // the plot starts at 20 Hz
constexpr float kMinHz = 20.0f, kMaxHz = 20000.0f;
constexpr float kDbRange = 18.0f;          // plot half-height in dB
constexpr float kButterworthQ = 0.70710677f;
constexpr double kNyquistLimit = 0.499;   // evaluation frequencies stop just below fs / 2

// Slope choices of an edge (the curve steps through them in EqCurve::kModeOrder).
enum Slope { slope12 = 0, slope24 = 1, slopeShelf = 2, slope48 = 3 };

// The plot rectangle of a component: its bounds less one pixel all round.
struct Plot
{
    float x0 = 1.0f, y0 = 1.0f, w = 0.0f, h = 0.0f;

    static Plot forSize (float width, float height) { return { 1.0f, 1.0f, std::max (width - 2.0f, 0.0f), std::max (height - 2.0f, 0.0f) }; }
    juce::Rectangle<float> area() const { return { x0, y0, w, h }; }
    float centreY() const { return y0 + h * 0.5f; }
    float pixelsPer18Db() const { return std::max (h * 0.5f - 6.0f, 1.0f); }
};

float xForHz (float hz, const Plot& plot);
float hzForX (float x, const Plot& plot);
float yForDb (float db, const Plot& plot);
// The level under a y position, limited to the plot's +-18 dB.
float dbForY (float y, const Plot& plot);

// A slope value rounded to the nearest choice (halves away from zero), clamped to 0..3;
// a value that is not finite reads as the first choice.
int slopeChoice (float value);
const char* slopeName (int choice);

// Ratio of the analogue prototype frequency that the bilinear transform maps to hz,
// for a corner fc at sample rate fs; 0 for a non-positive prewarped corner.
double warpedRatio (double fc, double hz, double fs, double cornerScale = 1.0);

// One edge's modelled level in dB at hz (0 for an edge that is off).
float edgeDb (bool lowPass, float cornerHz, int slope, float q, float shelfDb, double fs, float hz);
// One bell's modelled level in dB at hz (0 for a bell of about 0 dB).
float bellDb (float centreHz, float gainDb, float q, double fs, float hz);

// The octave rule: keeps the low-pass at least one octave above the high-pass by moving
// the edge that was not edited, inside the high-pass parameter's range [rangeStart, rangeEnd].
void keepEdgesAnOctaveApart (float& hp, float& lp, bool editedLowPass, float rangeStart, float rangeEnd);

// Segments of the response path for a plot w pixels wide.
int responseSegments (float w);

} // namespace trob::eqmodel
