// Easing curves and the animation record stepped by an injected clock.
#include <gtest/gtest.h>

#include "tests/UiTestUtil.h"
#include "look/HoverAnim.h"
#include "TestNames.h"

namespace
{
using Anim = trob::HoverAnim<float>;

// One row of the curve table: the four arguments of Anim::ease and the value it has to give,
// within a tolerance of its own because some curves are checked against rounded figures.
struct EaseCase
{
    float from, to, t;
    // A plain int, so that a row can also hold 9, a number outside the eight names in kindName.
    int kind;
    float expected;
    float tolerance;
};

class HoverAnimEase : public ::testing::TestWithParam<EaseCase> {};

TEST_P (HoverAnimEase, Value)
{
    const auto& c = GetParam();
    EXPECT_NEAR (Anim::ease (c.from, c.to, c.t, static_cast<Anim::EasingFunction> (c.kind)), c.expected, c.tolerance);
}

std::string kindName (int kind)
{
    static const char* const names[] = { "linear",      "easeInSine",   "easeOutSine", "easeInOutSine",
                                         "easeOutCubic", "easeOutQuart", "easeOutBack", "easeInBack" };
    // The range check keeps 9 from reading past the eight names and turns it into "unknownKind9".
    // The kind is used as the index, so the names have to stay in the order of the enumerators or
    // a failing case is shown under the wrong curve.
    return kind >= 0 && kind < (int) std::size (names) ? names[kind] : "unknownKind" + std::to_string (kind);
}

// The cubic rows follow 1 - (1 - t)^3. At t = 0.5 that is 1 - 0.125 = 0.875, and at t = 1.2 it is
// 1 + 0.008 = 1.008. Going from 4 to 2 gives 4 - 2 * 0.875 = 2.25.
INSTANTIATE_TEST_SUITE_P (Curves, HoverAnimEase, ::testing::Values (
    EaseCase { 0, 1, 0.25f, Anim::linear, 0.25f, 1e-6f },
    EaseCase { 0, 1, 1.0f, Anim::easeOutSine, 1.0f, 1e-6f },
    EaseCase { 0, 1, 0.5f, Anim::easeOutSine, 0.70710678f, 1e-6f },
    EaseCase { 0, 1, 0.5f, Anim::easeInSine, 0.29289322f, 1e-6f },
    EaseCase { 0, 1, 0.0f, Anim::easeInOutSine, -0.00575f, 2e-5f },  // the polynomial drifts past 0.5
    EaseCase { 0, 1, 0.5f, Anim::easeInOutSine, 0.5f, 1e-6f },
    EaseCase { 0, 1, 1.0f, Anim::easeInOutSine, 1.0f, 1e-6f },
    EaseCase { 0, 1, 0.5f, Anim::easeOutCubic, 0.875f, 1e-6f },
    EaseCase { 0, 1, 1.2f, Anim::easeOutCubic, 1.008f, 1e-5f },      // t is not clamped
    EaseCase { 0, 1, 0.5f, Anim::easeOutQuart, 0.9375f, 1e-6f },
    EaseCase { 0, 1, 0.5f, Anim::easeOutBack, 1.0876975f, 1e-6f },
    EaseCase { 0, 1, 1.0f, Anim::easeInBack, 1.0f, 1e-6f },
    EaseCase { 2, 4, 0.5f, 9, 3.0f, 1e-6f },                         // unknown kind is linear
    EaseCase { 4, 2, 0.5f, Anim::easeOutCubic, 2.25f, 1e-6f }),
    [] (const auto& testInfo)
    {
        const auto& c = testInfo.param;
        // GoogleTest needs a different name for each case of a suite. easeOutCubic at 0.5 appears
        // twice, and only the from and to parts tell the two apart.
        return trob::test::caseName (kindName (c.kind), "from" + trob::test::numberName (c.from),
                                     "to" + trob::test::numberName (c.to), "t" + trob::test::numberName (c.t));
    });

TEST (HoverAnimRecord, StepsByElapsedClockTimeAndReversesFromWhereItStands)
{
    trob::test::ScopedFakeClock clock;
    auto anim = Anim::make (0.0f, 1.0f, 140, Anim::easeOutSine, Anim::easeOutSine);
    EXPECT_EQ (anim.value(), 0.0f);
    EXPECT_FALSE (anim.isMoving());

    anim.retarget (true);
    EXPECT_EQ (anim.stampMs, clock.ms());
    // 70 of 140 ms is half the way, and easeOutSine at 0.5 is sin (45 degrees) = 0.7071.
    clock.advance (70);
    const float half = anim.advance();
    EXPECT_FLOAT_EQ (anim.progress, 0.5f);
    EXPECT_NEAR (half, 0.70710678f, 1e-6f);
    EXPECT_TRUE (anim.isMoving());

    anim.retarget (false);
    EXPECT_FLOAT_EQ (anim.progress, 0.5f);  // retarget keeps the progress
    // 35 of 140 ms is a quarter, taken off the 0.5 that was kept, which leaves 0.25.
    clock.advance (35);
    anim.advance();
    EXPECT_FLOAT_EQ (anim.progress, 0.25f);
    // On the way back the ends are swapped and t is 1 - progress, so a progress of 0.25 reads the
    // curve from 1 to 0 at 0.75.
    EXPECT_NEAR (anim.value(), Anim::ease (1.0f, 0.0f, 0.75f, Anim::easeOutSine), 1e-6f);

    // Only 35 ms of the way are left, so the step has to stop at 0 and not run below it.
    clock.advance (1000);
    EXPECT_EQ (anim.advance(), 0.0f);
    EXPECT_FLOAT_EQ (anim.progress, 0.0f);
    EXPECT_FALSE (anim.isMoving());
}

TEST (HoverAnimRecord, ZeroDurationJumpsAndSnapSetsTheEnd)
{
    trob::test::ScopedFakeClock clock;
    auto anim = Anim::make (0.0f, 1.0f, 0, Anim::linear, Anim::linear);
    anim.retarget (true);
    EXPECT_EQ (anim.advance(), 1.0f);  // no time passed, still a full step

    auto snapped = Anim::make (0.0f, 1.0f, 160, Anim::easeOutSine, Anim::easeOutSine);
    // The clock moves on after make, so a stamp equal to the current time can only have been set
    // by snapTo.
    clock.advance (5);
    snapped.snapTo (true);
    EXPECT_EQ (snapped.progress, 1.0f);
    EXPECT_EQ (snapped.stampMs, clock.ms());
    EXPECT_NEAR (snapped.value(), 1.0f, 1e-6f);
}
} // namespace
