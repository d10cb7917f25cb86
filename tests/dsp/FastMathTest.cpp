// The fast forms of exp, sin and tanh against the exact functions, over each one's whole input range.
#include <gtest/gtest.h>

#include "dsp/FastMath.h"

#include <cmath>
#include <limits>

using cvn::dsp::fastTanh;

// Sweeps about 800,000 points and keeps the largest error with its input, so a failed bound names
// the place to look.
TEST (FastTanh, StaysWithinFourTenMillionthsOfTanhAndInsideUnity)
{
    double worst = 0.0;
    float worstAt = 0.0f;
    for (double x = -40.0; x <= 40.0; x += 1.0e-4)
    {
        const auto v = static_cast<float> (x);
        const float y = fastTanh (v);
        // The reference takes the rounded float v, not x, so rounding the input does not count as
        // an error of the fast form.
        const double error = std::abs (static_cast<double> (y) - std::tanh (static_cast<double> (v)));
        if (error > worst)
        {
            worst = error;
            worstAt = v;
        }
        // The limit is inclusive: a saturated result may be exactly 1, but not one float step
        // above it.
        ASSERT_LE (std::abs (y), 1.0f) << "at " << v;
        ASSERT_EQ (y, -fastTanh (-v)) << "odd symmetry at " << v;
    }
    EXPECT_LT (worst, 4.0e-7) << "worst at " << worstAt;
}

TEST (FastTanh, EdgesOfTheRange)
{
    EXPECT_EQ (fastTanh (0.0f), 0.0f);
    // Near zero the sweep's absolute bound says little: at 1e-6 it would let through an error of
    // 40 %. This tolerance is a millionth of the value.
    EXPECT_NEAR (fastTanh (1.0e-6f), 1.0e-6f, 1.0e-12f);
    // The square of 1e-30 underflows to zero in float, and the result must still follow the input.
    EXPECT_NEAR (fastTanh (1.0e-30f), 1.0e-30f, 1.0e-36f);
    EXPECT_FLOAT_EQ (fastTanh (1.0e30f), 1.0f);
    EXPECT_FLOAT_EQ (fastTanh (std::numeric_limits<float>::infinity()), 1.0f);
    EXPECT_FLOAT_EQ (fastTanh (-std::numeric_limits<float>::infinity()), -1.0f);
    EXPECT_TRUE (std::isnan (fastTanh (std::numeric_limits<float>::quiet_NaN())));
}

// The drum buss's transient gain: e^x over +-1.4 (+-12 dB), against the exact exponential.
TEST (FastExpSmall, StaysWithinSixTenMillionthsRelativeOverItsRange)
{
    double worst = 0.0;
    float worstAt = 0.0f;
    for (double x = -1.4; x <= 1.4; x += 1.0e-6)
    {
        const auto v = static_cast<float> (x);
        const double exact = std::exp (static_cast<double> (v));
        // Relative error, as the exact value runs from about 0.247 to 4.06: 6e-7 allows about
        // 1.5e-7 at the bottom and 2.4e-6 at the top.
        const double error = std::abs (static_cast<double> (cvn::dsp::fastExpSmall (v)) - exact) / exact;
        if (error > worst)
        {
            worst = error;
            worstAt = v;
        }
    }
    EXPECT_LT (worst, 6.0e-7) << "worst at " << worstAt;
    EXPECT_EQ (cvn::dsp::fastExpSmall (0.0f), 1.0f) << "unity gain stays exact";
    EXPECT_TRUE (std::isnan (cvn::dsp::fastExpSmall (std::numeric_limits<float>::quiet_NaN())));
}

// The shifter's tap window: sin (pi p) over its whole phase range [0, 1), against the exact sine.
TEST (FastHalfSine, StaysWithinFourTenMillionthsOfTheSineOverAWindow)
{
    double worst = 0.0;
    float worstAt = 0.0f;
    for (double p = 0.0; p < 1.0; p += 1.0e-6)
    {
        const auto v = static_cast<float> (p);
        const double exact = std::sin (3.14159265358979323846 * static_cast<double> (v));
        // Absolute error here, since the sine is zero at p = 0 and a relative one would divide by
        // it.
        const double error = std::abs (static_cast<double> (cvn::dsp::fastHalfSine (v)) - exact);
        if (error > worst)
        {
            worst = error;
            worstAt = v;
        }
    }
    EXPECT_LT (worst, 4.0e-7) << "worst at " << worstAt;
    EXPECT_EQ (cvn::dsp::fastHalfSine (0.5f), 1.0f) << "the window's peak is exact";
}
