// The fast tanh against the library's, over the whole range audio reaches.
#include <gtest/gtest.h>

#include "dsp/FastMath.h"

#include <cmath>
#include <limits>

using cvn::dsp::fastTanh;

TEST (FastTanh, StaysWithinFourTenMillionthsOfTanhAndInsideUnity)
{
    double worst = 0.0;
    float worstAt = 0.0f;
    for (double x = -40.0; x <= 40.0; x += 1.0e-4)
    {
        const auto v = static_cast<float> (x);
        const float y = fastTanh (v);
        const double error = std::abs (static_cast<double> (y) - std::tanh (static_cast<double> (v)));
        if (error > worst)
        {
            worst = error;
            worstAt = v;
        }
        ASSERT_LE (std::abs (y), 1.0f) << "at " << v;
        ASSERT_EQ (y, -fastTanh (-v)) << "odd symmetry at " << v;
    }
    EXPECT_LT (worst, 4.0e-7) << "worst at " << worstAt;
}

TEST (FastTanh, EdgesOfTheRange)
{
    EXPECT_EQ (fastTanh (0.0f), 0.0f);
    EXPECT_NEAR (fastTanh (1.0e-6f), 1.0e-6f, 1.0e-12f);
    EXPECT_NEAR (fastTanh (1.0e-30f), 1.0e-30f, 1.0e-36f);
    EXPECT_FLOAT_EQ (fastTanh (1.0e30f), 1.0f);
    EXPECT_FLOAT_EQ (fastTanh (std::numeric_limits<float>::infinity()), 1.0f);
    EXPECT_FLOAT_EQ (fastTanh (-std::numeric_limits<float>::infinity()), -1.0f);
    EXPECT_TRUE (std::isnan (fastTanh (std::numeric_limits<float>::quiet_NaN())));
}
