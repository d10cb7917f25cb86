// The memo of the controls a module's derived settings were last worked out
// from: which inputs count as unchanged, and that a module's preparation makes
// it work them out again, so a filter the preparation retuned takes the
// controls' tuning back with the next block.
#include <gtest/gtest.h>

#include "BoundModule.h"
#include "dsp/DrumBuss.h"
#include "dsp/InputMemo.h"

#include <limits>
#include <vector>

namespace
{
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct MemoStep
{
    bool forget;   // forget() instead of inputs
    float a, b;
    bool changed;  // what changed ({ a, b }) returns
};

constexpr MemoStep inputs (float a, float b, bool changed) { return { false, a, b, changed }; }
constexpr MemoStep forgetting() { return { true, 0.0f, 0.0f, false }; }

TEST (InputMemo, TakesAsUnchangedOnlyTheSameBitsOfNumbers)
{
    const struct
    {
        const char* name;
        std::vector<MemoStep> steps;
    } cases[] {
        { "the first inputs are a change, the same again are not",
          { inputs (1.0f, 2.0f, true), inputs (1.0f, 2.0f, false), inputs (1.0f, 2.0f, false) } },
        { "any input moving is a change, and the moved value is remembered",
          { inputs (1.0f, 2.0f, true), inputs (1.0f, 2.0000002f, true), inputs (1.0f, 2.0000002f, false),
            inputs (1.0f, 2.0f, true) } },
        { "a zero of the other sign is a change", { inputs (0.0f, 5.0f, true), inputs (-0.0f, 5.0f, true) } },
        { "a NaN is a change every time, and the next number is one too",
          { inputs (1.0f, 2.0f, true), inputs (kNaN, 2.0f, true), inputs (kNaN, 2.0f, true), inputs (1.0f, 2.0f, true),
            inputs (1.0f, 2.0f, false) } },
        { "after forget the same inputs are a change once",
          { inputs (3.0f, 4.0f, true), forgetting(), inputs (3.0f, 4.0f, true), inputs (3.0f, 4.0f, false) } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        cvn::dsp::InputMemo<2> memo;
        for (size_t i = 0; i < c.steps.size(); ++i)
        {
            SCOPED_TRACE (i);
            const auto& step = c.steps[i];
            if (step.forget)
                memo.forget();
            else
                EXPECT_EQ (memo.changed ({ step.a, step.b }), step.changed);
        }
    }
}

// The preparation tunes the damping and boom filters to their starting points; with the controls unchanged the
// next block must tune them back to what the controls ask, as a fresh instance tunes them.
TEST (InputMemo, APreparedModuleTakesItsControlsTuningAgain)
{
    const struct
    {
        double firstRate, secondRate;
    } rows[] { { 48000.0, 48000.0 }, { 48000.0, 96000.0 } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.secondRate);
        const auto settle = [] (trob::test::BoundModule<cvn::dsp::DrumBuss>& buss)
        {
            buss.set ({ { "damp", 60.0f }, { "freq", 120.0f }, { "decay", 80.0f } });
            juce::AudioBuffer<float> buffer (2, 64);
            for (int i = 0; i < 4; ++i)
            {
                buffer.clear();
                buss.module.process (buffer);
            }
        };
        trob::test::BoundModule<cvn::dsp::DrumBuss> again, fresh;
        again.prepare (row.firstRate, 64);
        settle (again);
        again.prepare (row.secondRate, 64);
        settle (again);
        fresh.prepare (row.secondRate, 64);
        settle (fresh);

        using Filters = std::array<cvn::dsp::SVF, 2> cvn::dsp::DrumBuss::*;
        for (size_t ch = 0; ch < 2; ++ch)
            for (const Filters filters : { &cvn::dsp::DrumBuss::dampFilters, &cvn::dsp::DrumBuss::boomFilters })
            {
                const auto& a = (again.module.*filters)[ch];
                const auto& f = (fresh.module.*filters)[ch];
                EXPECT_EQ (a.cutoffHz, f.cutoffHz);
                EXPECT_EQ (a.q, f.q);
                EXPECT_EQ (a.gTarget, f.gTarget);
            }
    }
}
} // namespace
