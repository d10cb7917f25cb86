// Plot mapping and magnitude model of the EQ curve.
#include "controls/EqCurveModel.h"

#include <cmath>

namespace trob::eqmodel
{

// Log scale over three decades from 20 Hz, so 200 Hz lands a third of the way across. The clamp
// pins out-of-range frequencies to the plot's ends.
float xForHz (float hz, const Plot& plot)
{
    const float f = std::max (juce::jlimit (kMinHz, kMaxHz, hz), 0.000001f);
    return plot.x0 + plot.w * (std::log10 (f) - kLog10Of20) / 3.0f;
}

float hzForX (float x, const Plot& plot)
{
    const float t = std::min ((x - 1.0f) / std::max (plot.w, 1.0f), 1.0f);
    // Written as a negated test so that NaN as well as positions left of the plot give the lowest
    // frequency.
    if (! (t >= 0.0f))
        return 20.000002f;
    return std::pow (10.0f, 3.0f * t + kLog10Of20);
}

// Levels beyond the range run along the plot's edge; y grows downwards, hence the subtraction.
float yForDb (float db, const Plot& plot)
{
    return plot.centreY() - juce::jlimit (-1.0f, 1.0f, db / kDbRange) * plot.pixelsPer18Db();
}

float dbForY (float y, const Plot& plot)
{
    return juce::jlimit (-kDbRange, kDbRange, (plot.centreY() - y) / plot.pixelsPer18Db() * kDbRange);
}

int slopeChoice (float value)
{
    if (! std::isfinite (value))
        return slope12;
    // Halves round away from zero (1.5 gives 2). The limit comes before the cast, as converting a
    // huge float to int is undefined.
    const float rounded = value < 0.0f ? -std::floor (-value + 0.5f) : std::floor (value + 0.5f);
    return (int) juce::jlimit (0.0f, 3.0f, rounded);
}

const char* slopeName (int choice)
{
    // Indexed by choice, which is not in order of steepness: Shelf is 2, between 24 and 48.
    static const char* const names[] = { "12 dB/oct", "24 dB/oct", "Shelf", "48 dB/oct" };
    return names[juce::jlimit (0, 3, choice)];
}

double warpedRatio (double fc, double hz, double fs, double cornerScale)
{
    const double k = std::tan (juce::MathConstants<double>::pi * fc / fs) * cornerScale;
    // Catches NaN and a corner above half the sample rate, where the tangent turns negative (30
    // kHz at 48 kHz). Ratio 0 then leaves a bell or low-pass flat.
    if (! (k > 0.0))
        return 0.0;
    // The tangent runs to infinity at half the sample rate, so the frequency is held below it.
    const double f = std::max (std::min (hz, kNyquistLimit * fs), 0.000001);
    return std::tan (juce::MathConstants<double>::pi * f / fs) / k;
}

namespace
{
double powerDb (double num, double den) { return 10.0 * std::log10 (std::max (num / std::max (den, 1e-20), 1e-20)); }

// A second-order section with damping d at ratio r, in dB; the high-pass adds r^4.
double sectionDb (double r, double d, bool highPass)
{
    const double r2 = r * r;
    double db = -10.0 * std::log10 (std::max ((1.0 - r2) * (1.0 - r2) + (d * r) * (d * r), 1e-20));
    if (highPass)
        db += 20.0 * std::log10 (std::max (r2, 1e-20));
    return db;
}
} // namespace

float edgeDb (bool lowPass, float cornerHz, int slope, float q, float shelfDb, double fs, float hz)
{
    // An edge parked at its end of the range counts as off and is flat, whatever its slope.
    if (lowPass ? cornerHz >= kMaxHz : cornerHz <= kMinHz)
        return 0.0f;

    slope = juce::jlimit (0, 3, slope);
    q = juce::jlimit (0.01f, 100.0f, q);
    if (slope == slopeShelf)
    {
        // The high-pass edge becomes a low shelf, the low-pass edge a high shelf.
        const double a = std::pow (10.0, shelfDb / 40.0);
        const double a2 = a * a;
        // Scaling the corner by the root of a puts half the shelf's gain at cornerHz: a 12 dB
        // shelf reads 6 dB there.
        const double r = warpedRatio (cornerHz, hz, fs, lowPass ? std::sqrt (a) : 1.0 / std::sqrt (a));
        const double r2 = r * r;
        const double den = (1.0 - r2) * (1.0 - r2) + 2.0 * r2;
        const double num = lowPass ? (1.0 - a2 * r2) * (1.0 - a2 * r2) + 2.0 * a2 * r2
                                   : (a2 - r2) * (a2 - r2) + 2.0 * a2 * r2;
        return (float) powerDb (num, den);
    }

    // Butterworth sections of order 2, 4 and 8; the resonance scales the highest-Q one.
    const double r = warpedRatio (cornerHz, hz, fs);
    // At kButterworthQ the scale is 1 and the 24 dB corner sits at -3 dB; twice that q lifts it to
    // about +3 dB.
    const double qScale = (double) q / kButterworthQ;
    const bool highPass = ! lowPass;
    double db = 0.0;
    switch (slope)
    {
        case slope12:
            db = sectionDb (r, 1.0 / q, highPass);
            break;
        case slope24:
            db = sectionDb (r, 1.847759, highPass) + sectionDb (r, 1.0 / (1.3065629 * qScale), highPass);
            break;
        default:
            db = sectionDb (r, 1.9615705, highPass) + sectionDb (r, 1.6629392, highPass)
               + sectionDb (r, 1.1111405, highPass) + sectionDb (r, 1.0 / (2.5629156 * qScale), highPass);
            break;
    }
    return (float) db;
}

// At the centre base vanishes and the ratio is a^4, exactly gainDb; far away base dominates and
// the level returns to 0 dB.
float bellDb (float centreHz, float gainDb, float q, double fs, float hz)
{
    if (std::abs (gainDb) < 0.0001f)
        return 0.0f;
    q = juce::jlimit (0.01f, 100.0f, q);
    const double a = std::pow (10.0, gainDb / 40.0);
    const double r = warpedRatio (centreHz, hz, fs);
    const double r2 = r * r;
    const double base = (1.0 - r2) * (1.0 - r2);
    const double num = base + (a * a * r / q) * (a * a * r / q);
    const double den = base + (r / q) * (r / q);
    return (float) powerDb (num, den);
}

// The edited edge keeps its value and pushes the other: lp moved to 150 with hp at 100 gives hp
// 75.
void keepEdgesAnOctaveApart (float& hp, float& lp, bool editedLowPass, float rangeStart, float rangeEnd)
{
    if (! (lp < 2.0f * hp))
        return;
    if (editedLowPass)
    {
        hp = lp * 0.5f;
        // No room left to push, so the edited edge yields too: lp 30 with a range from 20 ends as
        // 20 and 40.
        if (hp < rangeStart)
        {
            hp = rangeStart;
            lp = 2.0f * rangeStart;
        }
    }
    else
    {
        lp = 2.0f * hp;
        if (lp > rangeEnd)
        {
            hp = rangeEnd * 0.5f;
            lp = rangeEnd;
        }
    }
}

int responseSegments (float w)
{
    // Two segments per pixel within limits: width 400 gives 800, width 100 gives 220.
    return juce::jlimit (220, 1600, (int) (2.0f * w));
}

} // namespace trob::eqmodel
