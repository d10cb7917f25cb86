// The host-visible layout: order, IDs, names, ranges, defaults and default
// texts of the 70 parameters, and the user parameter list that names them.
#include <gtest/gtest.h>

#include "engine/PluginProcessor.h"
#include "store/ParamIds.h"

#include <iterator>
#include <memory>
#include <set>

namespace
{
// The list is written by hand, not read from the processor, so the layout is checked against
// something independent of it. It holds 25 single IDs and then 15 for each of three stages: 25 + 3
// * 15 = 70.
juce::StringArray expectedIds()
{
    juce::StringArray ids { "wd_wide", "buzz", "disp", "disp_freq", "trob", "dry_wet", "shift", "shift_freq",
                            "softClip", "ts_amount", "ts_speed", "in_gain", "out_gain", "mix", "dry_gain", "tight",
                            "tight_on", "bypass", "shift_sync", "fuzz_tone_on", "fuzz_tone_freq",
                            "fuzz_tone_width", "disp_on", "shift_on", "ts_on" };
    // The stage is the outer loop, so the 15 IDs of a stage stay together: in_hp lands at index
    // 25, out_hp at 40, dry_hp at 55 and dry_lp_shelf at 69.
    for (const char* prefix : { "in", "out", "dry" })
        for (const char* suffix : { "_hp", "_lp", "_hp_slope", "_lp_slope", "_eq1_freq", "_eq1_gain", "_eq1_q",
                                    "_eq2_freq", "_eq2_gain", "_eq2_q", "_eq_on", "_hp_res", "_lp_res",
                                    "_hp_shelf", "_lp_shelf" })
            ids.add (juce::String (prefix) + suffix);
    return ids;
}

class ParameterLayout : public ::testing::Test
{
protected:
    juce::RangedAudioParameter& param (const char* id)
    {
        auto* p = processor->apvts.getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }

    // A fresh processor holds every default as its raw value, unsnapped.
    float plainDefault (const char* id)
    {
        return processor->apvts.getRawParameterValue (id)->load();
    }

    juce::String defaultText (const char* id)
    {
        auto& p = param (id);
        // getText and getDefaultValue both work on the normalised 0 to 1 value, so the text comes
        // out of the range's conversion back to plain units.
        return p.getText (p.getDefaultValue(), 0);
    }

    // GoogleTest builds a new fixture for each test, so plainDefault reads untouched defaults and
    // not values another test left.
    std::unique_ptr<GainAudioProcessor> processor = std::make_unique<GainAudioProcessor>();
};

TEST_F (ParameterLayout, SeventyParametersInHostOrderWithVersionHintOne)
{
    const auto ids = expectedIds();
    const auto& params = processor->getParameters();
    ASSERT_EQ (params.size(), 70);
    // Asserted rather than expected, because the loop below indexes both lists together and must
    // not run past the shorter one.
    ASSERT_EQ (ids.size(), 70);
    for (int i = 0; i < params.size(); ++i)
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (params[i]);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->getParameterID(), ids[i]) << "position " << i + 1;
        EXPECT_EQ (withId->getVersionHint(), 1) << ids[i];
    }
}

// The shared constants every folder addresses parameters by: a mistyped one
// finds no parameter, and its control or handle silently stays unbound.
TEST (ParamIds, SpellTheHostIdsInLayoutOrder)
{
    namespace ids = trob::ids;
    // Kept in the order of expectedIds, since the check below pairs the two lists by index;
    // swapped constants fail here as well as misspelled ones.
    const char* const whole[] = {
        ids::wdWide, ids::buzz, ids::disp, ids::dispFreq, ids::trob, ids::dryWet, ids::shift, ids::shiftFreq,
        ids::softClip, ids::tsAmount, ids::tsSpeed, ids::inGain, ids::outGain, ids::mix, ids::dryGain, ids::tight,
        ids::tightOn, ids::bypass, ids::shiftSync, ids::fuzzToneOn, ids::fuzzToneFreq, ids::fuzzToneWidth,
        ids::dispOn, ids::shiftOn, ids::tsOn,
        // the input stage
        ids::inHp, ids::inLp, ids::inHpSlope, ids::inLpSlope, ids::inEq1Freq, ids::inEq1Gain, ids::inEq1Q,
        ids::inEq2Freq, ids::inEq2Gain, ids::inEq2Q, ids::inEqOn, ids::inHpRes, ids::inLpRes, ids::inHpShelf,
        ids::inLpShelf,
        // the output stage
        ids::outHp, ids::outLp, ids::outHpSlope, ids::outLpSlope, ids::outEq1Freq, ids::outEq1Gain, ids::outEq1Q,
        ids::outEq2Freq, ids::outEq2Gain, ids::outEq2Q, ids::outEqOn, ids::outHpRes, ids::outLpRes,
        ids::outHpShelf, ids::outLpShelf,
        // the dry path's stage
        ids::dryHp, ids::dryLp, ids::dryHpSlope, ids::dryLpSlope, ids::dryEq1Freq, ids::dryEq1Gain, ids::dryEq1Q,
        ids::dryEq2Freq, ids::dryEq2Gain, ids::dryEq2Q, ids::dryEqOn, ids::dryHpRes, ids::dryLpRes,
        ids::dryHpShelf, ids::dryLpShelf,
    };
    const auto expected = expectedIds();
    ASSERT_EQ ((int) std::size (whole), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ (juce::String (whole[i]), expected[i]) << "position " << i + 1;

    // The filter stages compose their IDs from a prefix and a suffix.
    constexpr int kGlobals = 25;
    const char* const suffixes[] = { ids::stage::hp, ids::stage::lp, ids::stage::hpSlope, ids::stage::lpSlope,
                                     ids::stage::eq1Freq, ids::stage::eq1Gain, ids::stage::eq1Q,
                                     ids::stage::eq2Freq, ids::stage::eq2Gain, ids::stage::eq2Q,
                                     ids::stage::eqOn, ids::stage::hpRes, ids::stage::lpRes,
                                     ids::stage::hpShelf, ids::stage::lpShelf };
    // The stage IDs start right after the 25 globals. The fifth suffix of the first stage, for
    // example, is checked at 25 + 4 = 29, in_eq1_freq.
    int position = kGlobals;
    for (const char* prefix : { ids::stage::in, ids::stage::out, ids::stage::dry })
        for (const char* suffix : suffixes)
        {
            EXPECT_EQ (juce::String (prefix) + suffix, expected[position]) << "position " << position + 1;
            ++position;
        }
    EXPECT_EQ (position, expected.size());
}

// Samples of how an ID maps to its name: in, out and dry become eq wet in, eq wet out and eq dry,
// and eq1 becomes bell 1. The 100 is a length limit well above these names, so none is cut.
TEST_F (ParameterLayout, NamesFollowTheStagePattern)
{
    EXPECT_EQ (param ("wd_wide").getName (100), "WIDE");
    EXPECT_EQ (param ("shift_freq").getName (100), "SHIFT X-FREQ");
    EXPECT_EQ (param ("dry_wet").getName (100), "dry macro (unused)");
    EXPECT_EQ (param ("softClip").getName (100), "soft clip");
    EXPECT_EQ (param ("in_hp").getName (100), "eq wet in - highpass");
    EXPECT_EQ (param ("in_eq1_freq").getName (100), "eq wet in - bell 1 freq");
    EXPECT_EQ (param ("out_eq2_gain").getName (100), "eq wet out - bell 2 gain");
    EXPECT_EQ (param ("dry_lp_shelf").getName (100), "eq dry - lowpass shelf");
    EXPECT_EQ (param ("dry_hp_slope").getName (100), "eq dry - highpass slope");
    EXPECT_EQ (param ("out_eq_on").getName (100), "eq wet out - on");
}

TEST_F (ParameterLayout, DefaultsAndTheirTexts)
{
    struct Case
    {
        const char* id;
        float value;
        const char* text;
    };
    // Value and text are listed apart because the text may be scaled: 22 shows as 17 % and 44 as
    // 35 %. Frequencies change unit with size, so 320 reads 320 Hz but 1250 reads 1.25 kHz.
    const Case cases[] = {
        { "wd_wide", 22.0f, "17 %" },        { "buzz", 25.0f, "20 %" },          { "disp", 0.0f, "0 %" },
        { "disp_freq", 1500.0f, "1.50 kHz" }, { "trob", 44.0f, "35 %" },         { "dry_wet", 3.9f, "4 %" },
        { "shift", 64.0f, "OFF" },           { "shift_freq", 250.0f, "250 Hz" }, { "ts_amount", 0.0f, "0.0 %" },
        { "ts_speed", 100.0f, "100 %" },     { "in_gain", 0.0f, "0.0 dB" },      { "out_gain", 0.0f, "0.0 dB" },
        { "mix", 100.0f, "100.0 %" },        { "dry_gain", 0.0f, "0.0 dB" },     { "tight", 0.0f, "0 %" },
        { "fuzz_tone_freq", 4000.0f, "4.00 kHz" }, { "fuzz_tone_width", 1.0f, "1.000" },
        { "in_hp", 80.0f, "80 Hz" },         { "in_lp", 5000.0f, "5.00 kHz" },
        { "out_eq1_freq", 320.0f, "320 Hz" }, { "dry_eq2_freq", 1250.0f, "1.25 kHz" },
        { "in_eq1_q", 0.9f, "0.90" },        { "out_hp_res", 0.71f, "0.71" }, // 1/sqrt 2 on the 0.01 step
        { "dry_lp_shelf", 0.0f, "0.0 dB" },  { "in_eq2_gain", 0.0f, "0.0 dB" },
    };
    for (const auto& c : cases)
    {
        // The tolerance allows float rounding but not a missed step: 1/sqrt 2 left at 0.7071 is
        // 0.0029 away from 0.71 and fails here, though it would still read 0.71 as text.
        EXPECT_NEAR (plainDefault (c.id), c.value, 1.0e-4f) << c.id;
        EXPECT_EQ (defaultText (c.id), c.text) << c.id;
    }
}

TEST_F (ParameterLayout, SwitchesAndSlopeChoices)
{
    const std::pair<const char*, float> switches[] = {
        { "softClip", 1.0f }, { "tight_on", 1.0f }, { "bypass", 0.0f },  { "shift_sync", 0.0f },
        { "fuzz_tone_on", 0.0f }, { "disp_on", 1.0f }, { "shift_on", 1.0f }, { "ts_on", 1.0f },
        { "in_eq_on", 1.0f }, { "out_eq_on", 1.0f }, { "dry_eq_on", 1.0f },
    };
    for (const auto& [id, on] : switches)
    {
        // The type is checked too, because a float parameter from 0 to 1 with the same default
        // would pass the value check alone.
        EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (&param (id)), nullptr) << id;
        EXPECT_FLOAT_EQ (param (id).getDefaultValue(), on) << id;
    }

    for (const char* id : { "in_hp_slope", "in_lp_slope", "out_hp_slope", "out_lp_slope", "dry_hp_slope",
                            "dry_lp_slope" })
    {
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&param (id));
        ASSERT_NE (choice, nullptr) << id;
        // A choice's plain value is its index, so the order is part of the layout: moving the
        // texts around would give a saved 3 another meaning than 48 dB/oct.
        EXPECT_EQ (choice->choices, juce::StringArray ({ "12 dB/oct", "24 dB/oct", "Shelf", "48 dB/oct" }));
        EXPECT_EQ (choice->getIndex(), 2) << id;
    }
}

TEST_F (ParameterLayout, RangesLabelsAndAutomation)
{
    auto range = [this] (const char* id) { return param (id).getNormalisableRange(); };
    // The interval is the step values snap to: 1 allows whole numbers, 0.01 hundredths, and 0
    // leaves the range continuous.
    EXPECT_FLOAT_EQ (range ("wd_wide").interval, 1.0f);
    EXPECT_FLOAT_EQ (range ("disp").interval, 0.0f);
    EXPECT_FLOAT_EQ (range ("shift").interval, 0.01f);
    // A skew below 1 gives the low end more travel. JUCE's plain curve raises the position to
    // 1/skew, so mid-travel sits a quarter of the way up the span at 0.5 and about a tenth at 0.3.
    EXPECT_FLOAT_EQ (range ("in_hp").skew, 0.3f);
    EXPECT_FLOAT_EQ (range ("in_eq1_q").skew, 0.5f);
    EXPECT_FLOAT_EQ (range ("fuzz_tone_freq").start, 200.0f);
    EXPECT_FLOAT_EQ (range ("fuzz_tone_freq").end, 18000.0f);
    EXPECT_FLOAT_EQ (range ("dry_gain").start, -18.0f);
    EXPECT_FLOAT_EQ (range ("in_gain").end, 24.0f);

    // The centre of each custom range sits at the middle of the control.
    EXPECT_FLOAT_EQ (param ("disp_freq").convertFrom0to1 (0.5f), 4000.0f);
    EXPECT_FLOAT_EQ (param ("shift_freq").convertFrom0to1 (0.5f), 1400.0f);
    EXPECT_FLOAT_EQ (param ("ts_speed").convertFrom0to1 (0.5f), 100.0f);

    EXPECT_EQ (param ("wd_wide").getLabel(), "%");
    EXPECT_EQ (param ("shift").getLabel(), "");
    EXPECT_EQ (param ("disp_freq").getLabel(), "Hz");
    EXPECT_EQ (param ("out_gain").getLabel(), "dB");
    EXPECT_EQ (param ("in_eq1_q").getLabel(), "");

    // Comparing addresses over the whole list fails both when dry_wet can be automated and when
    // some other parameter cannot.
    for (auto* p : processor->getParameters())
        EXPECT_EQ (p->isAutomatable(), p != &param ("dry_wet")) << p->getName (100);
}

TEST (UserMacroIds, NamesEveryHostParameterWithTheDryMirror)
{
    const auto& ids = GainAudioProcessor::userMacroIds();
    EXPECT_EQ (&ids, &GainAudioProcessor::userMacroIds());
    // 71 entries for 70 parameters: dry_gain is listed at 23 and again at 55, ahead of the dry
    // stage's 15 IDs at 56 to 70.
    ASSERT_EQ (ids.size(), 71);
    EXPECT_EQ (ids[0], "wd_wide");
    // The list has an order of its own: index 4 is shift here but trob in the host layout.
    EXPECT_EQ (ids[4], "shift");
    EXPECT_EQ (ids[54], "tight_on");
    EXPECT_EQ (ids[55], "dry_gain");
    EXPECT_EQ (ids[56], "dry_hp");
    EXPECT_EQ (ids[70], "dry_lp_shelf");
    EXPECT_EQ (ids.indexOf ("dry_gain"), 23);

    // The sets drop the repeat and the order, leaving 70 IDs on each side. Equality then fails on
    // a parameter the list lacks as well as on an ID the layout does not know.
    const std::set<juce::String> listed (ids.begin(), ids.end());
    const auto layoutIds = expectedIds();
    const std::set<juce::String> inLayout (layoutIds.begin(), layoutIds.end());
    EXPECT_EQ (listed, inLayout);
}
} // namespace
