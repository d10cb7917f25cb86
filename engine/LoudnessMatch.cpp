// The level-match polynomial: 58 terms fitted over the TROB, FUZZ, WIDE and
// DISP positions (powers up to 6, 6, 2 and 2).
#include "engine/LoudnessMatch.h"

namespace trob
{
// Evaluates a four-variable polynomial as a dB figure. Each row holds the exponents of trob, fuzz,
// wide and disp, then the coefficient, so { 1, 0, 2, 0, 15.839912f } adds 15.839912 * t * w * w.
// wetExcessDb scales the macros to 0..1, tabulates their powers and sums the rows; the exponents
// index those tables directly, so a higher power than 6, 6, 2 or 2 needs a larger table there.
const std::array<LoudnessMatch::Term, 58> LoudnessMatch::kTerms { {
    { 0, 0, 0, 0, 0.205177f },   { 0, 0, 0, 1, -8.255401f },  { 0, 0, 0, 2, 5.663113f },   { 0, 0, 1, 0, 10.496347f },
    { 0, 0, 1, 1, 0.38319f },    { 0, 0, 2, 0, -8.167413f },  { 0, 1, 0, 0, 0.88147f },    { 0, 1, 0, 1, 3.912649f },
    { 0, 1, 0, 2, -2.48927f },   { 0, 1, 1, 0, -0.929631f },  { 0, 1, 1, 1, -0.072427f },  { 0, 1, 2, 0, 0.652434f },
    { 0, 2, 0, 0, 1.627895f },   { 0, 2, 0, 1, 1.043542f },   { 0, 2, 0, 2, -0.741992f },  { 0, 2, 1, 0, -3.371967f },
    { 0, 2, 1, 1, -0.180256f },  { 0, 2, 2, 0, 2.754296f },   { 0, 3, 0, 0, 103.41901f },  { 0, 4, 0, 0, -210.79597f },
    { 0, 5, 0, 0, 157.2806f },   { 0, 6, 0, 0, -41.53927f },  { 1, 0, 0, 0, -4.994233f },  { 1, 0, 0, 1, 16.182438f },
    { 1, 0, 0, 2, -11.301493f }, { 1, 0, 1, 0, -20.412487f }, { 1, 0, 1, 1, -0.876066f },  { 1, 0, 2, 0, 15.839912f },
    { 1, 1, 0, 0, -46.211388f }, { 1, 1, 0, 1, -4.471553f },  { 1, 1, 0, 2, 2.945751f },   { 1, 1, 1, 0, 5.740675f },
    { 1, 1, 1, 1, 0.307685f },   { 1, 1, 2, 0, -4.21654f },   { 1, 2, 0, 0, -122.1615f },  { 1, 3, 0, 0, 67.29409f },
    { 1, 4, 0, 0, 33.118687f },  { 1, 5, 0, 0, -22.40233f },  { 2, 0, 0, 0, 145.1045f },   { 2, 0, 0, 1, -8.230274f },
    { 2, 0, 0, 2, 5.809893f },   { 2, 0, 1, 0, 11.126705f },  { 2, 0, 1, 1, 0.340772f },   { 2, 0, 2, 0, -8.739043f },
    { 2, 1, 0, 0, 372.94913f },  { 2, 2, 0, 0, 212.41818f },  { 2, 3, 0, 0, -147.86554f }, { 2, 4, 0, 0, 10.401825f },
    { 3, 0, 0, 0, -646.425f },   { 3, 1, 0, 0, -958.01044f }, { 3, 2, 0, 0, -116.998886f }, { 3, 3, 0, 0, 72.91102f },
    { 4, 0, 0, 0, 1307.1392f },  { 4, 1, 0, 0, 996.172f },    { 4, 2, 0, 0, 2.982118f },   { 5, 0, 0, 0, -1214.8582f },
    { 5, 1, 0, 0, -364.11868f }, { 6, 0, 0, 0, 420.48325f },
} };

namespace
{
// N counts the powers including the zeroth, so the highest is N - 1: powersOf<3> (0.5f) gives 1,
// 0.5, 0.25.
template <size_t N>
std::array<float, N> powersOf (float x) noexcept
{
    std::array<float, N> p {};
    // Holds at x = 0 too, so an exponent of 0 leaves a term unchanged even when that macro is at
    // rest.
    p[0] = 1.0f;
    for (size_t i = 1; i < N; ++i)
        p[i] = p[i - 1] * x;
    return p;
}

// Infinities also give 0, not the nearer end of the range; finite values outside 0..127 are
// clamped.
float unitPosition (float macro) noexcept
{
    // A value that is not a number counts as rest.
    return std::isfinite (macro) ? juce::jlimit (0.0f, 1.0f, macro / 127.0f) : 0.0f;
}
} // namespace

float LoudnessMatch::wetExcessDb (float trob, float fuzz, float wide, float disp) noexcept
{
    const auto t = powersOf<7> (unitPosition (trob));
    const auto f = powersOf<7> (unitPosition (fuzz));
    const auto w = powersOf<3> (unitPosition (wide));
    const auto d = powersOf<3> (unitPosition (disp));

    // With all macros at 0 only the constant row remains, 0.205177 dB. With TROB alone at 127 the
    // rows reach 1307 and -1215 yet sum to about 6.65, so the coefficients work only as a set.
    float sum = 0.0f;
    for (const auto& term : kTerms)
        sum += term.coefficient * t[(size_t) term.trob] * f[(size_t) term.fuzz] * w[(size_t) term.wide]
             * d[(size_t) term.disp];
    return juce::jlimit (-4.0f, 14.0f, sum);
}
} // namespace trob
