// The macro-change gate: which values pass as a change, what a stale mark does,
// and that a NaN neither passes nor becomes the value later ones are measured from.
#include <gtest/gtest.h>

#include "dsp/MacroChangeGate.h"

#include <limits>
#include <vector>

namespace
{
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Step
{
    bool mark;    // markStale() instead of a value
    float value;
    bool passes;  // what passes (value) returns
};

constexpr Step value (float v, bool passes) { return { false, v, passes }; }
constexpr Step mark() { return { true, 0.0f, false }; }

struct GateCase
{
    const char* name;
    float threshold;
    std::vector<Step> steps;
};

TEST (MacroChangeGate, PassesWhatTheTableSays)
{
    const GateCase cases[] {
        { "the first value passes", 0.5f, { value (64.0f, true), value (64.0f, false) } },
        { "a move below the threshold does not, one at it does", 0.5f,
          { value (50.0f, true), value (50.4f, false), value (50.5f, true), value (50.0f, true) } },
        { "small moves do not add up", 0.5f,
          { value (10.0f, true), value (10.3f, false), value (10.2f, false), value (9.6f, false), value (9.5f, true) } },
        { "the dry/wet threshold", 0.05f, { value (0.0f, true), value (0.04f, false), value (0.05f, true) } },
        { "a mark lets the same value pass once", 0.5f,
          { value (127.0f, true), mark(), value (127.0f, true), value (127.0f, false) } },
        { "a NaN never passes", 0.5f, { value (20.0f, true), value (kNaN, false), value (kNaN, false) } },
        { "a NaN is not remembered", 0.5f,
          { value (20.0f, true), value (kNaN, false), value (20.2f, false), value (21.0f, true) } },
        { "a NaN on a fresh gate leaves the first value to pass", 0.5f,
          { value (kNaN, false), value (0.0f, true) } },
        { "a NaN does not use up a mark", 0.5f,
          { value (30.0f, true), mark(), value (kNaN, false), value (30.0f, true), value (30.0f, false) } },
        { "an infinity passes and a number after it passes", 0.5f,
          { value (5.0f, true), value (std::numeric_limits<float>::infinity(), true),
            value (std::numeric_limits<float>::infinity(), false), value (5.0f, true) } },
    };

    for (const auto& c : cases)
    {
        cvn::dsp::MacroChangeGate gate { c.threshold };
        for (size_t i = 0; i < c.steps.size(); ++i)
        {
            const auto& step = c.steps[i];
            if (step.mark)
                gate.markStale();
            else
                EXPECT_EQ (gate.passes (step.value), step.passes) << c.name << ", step " << i;
        }
    }
}
} // namespace
