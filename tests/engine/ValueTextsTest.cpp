// The host-visible value texts, the macro text parser and the custom
// frequency and speed mappings, checked with the numbers a host shows.
#include <gtest/gtest.h>

#include "engine/PluginProcessor.h"
#include "engine/ValueTexts.h"

#include <limits>
#include <memory>

namespace
{
using TextFn = juce::String (*) (float, int);

struct TextCase
{
    TextFn fn;
    float value;
    const char* expected;
};

TEST (ValueTexts, FormatsMatchTheHostDisplay)
{
    const TextCase cases[] = {
        { trob::hzText, 80.0f, "80 Hz" },           { trob::hzText, 432.1f, "432.1 Hz" },
        { trob::hzText, 70.5f, "70.5 Hz" },         { trob::hzText, 999.95f, "999.95 Hz" },
        { trob::hzText, 1000.0f, "1.00 kHz" },      { trob::hzText, 1500.0f, "1.50 kHz" },
        { trob::hzText, 18500.0f, "18.50 kHz" },
        { trob::shiftText, 127.0f, "+1.00 kHz" },   { trob::shiftText, 0.0f, "-1.00 kHz" },
        { trob::shiftText, 1.0f, "-1.00 kHz" },     { trob::shiftText, 0.5f, "-1.00 kHz" },
        { trob::shiftText, 65.0f, "+15.9 Hz" },     { trob::shiftText, 63.0f, "-15.9 Hz" },
        { trob::shiftText, 64.5f, "+7.94 Hz" },     { trob::shiftText, 64.05f, "+0.79 Hz" },
        { trob::shiftText, 64.0f, "OFF" },          { trob::shiftText, 64.02f, "OFF" },
        { trob::shiftText, 63.98f, "OFF" },         { trob::shiftText, 20.0f, "-698.4 Hz" },
        { trob::shiftText, std::numeric_limits<float>::quiet_NaN(), "OFF" }, // as the editor's knob says
        { trob::percentText, 0.0f, "0.0 %" },       { trob::percentText, -37.25f, "-37.2 %" },
        { trob::speedPercentText, 45.67f, "45.7 %" }, { trob::speedPercentText, 99.96f, "100.0 %" },
        { trob::speedPercentText, 100.0f, "100 %" },  { trob::speedPercentText, 123.45f, "123.45 %" },
        { trob::wholePercentText, 42.4f, "42 %" },  { trob::wholePercentText, 0.0f, "0 %" },
        { trob::dbText, 0.0f, "0.0 dB" },           { trob::dbText, -6.0f, "-6.0 dB" },
        { trob::signedDbText, 0.04f, "0.0 dB" },    { trob::signedDbText, -0.04f, "0.0 dB" },
        { trob::signedDbText, 1.5f, "+1.5 dB" },    { trob::signedDbText, -3.2f, "-3.2 dB" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.fn (c.value, 4), c.expected) << "value " << c.value;
}

TEST (ValueTexts, MacroPercentAndItsParser)
{
    EXPECT_EQ (trob::macroPercentText (64.0f, 127.0f), "50 %");
    EXPECT_EQ (trob::macroPercentText (127.0f, 127.0f), "100 %");
    EXPECT_EQ (trob::macroPercentText (22.0f, 127.0f), "17 %");
    EXPECT_EQ (trob::macroPercentText (3.9f, 100.0f), "4 %");

    for (const char* typed : { "50", "50 %", "50%", "  50" })
        EXPECT_FLOAT_EQ (trob::macroValueFromText (typed, 127.0f), 63.5f) << typed;
    EXPECT_FLOAT_EQ (trob::macroValueFromText ("50", 100.0f), 50.0f);
    EXPECT_FLOAT_EQ (trob::macroValueFromText ("abc", 127.0f), 0.0f);
    EXPECT_FLOAT_EQ (trob::macroValueFromText ("150", 127.0f), 190.5f);
}

TEST (ValueTexts, SplitLogRangeCentresAndSnaps)
{
    const auto disp = trob::splitLogRange (70.0f, 18500.0f, 4000.0f);
    EXPECT_FLOAT_EQ (disp.convertFrom0to1 (0.0f), 70.0f);
    EXPECT_FLOAT_EQ (disp.convertFrom0to1 (0.5f), 4000.0f);
    EXPECT_FLOAT_EQ (disp.convertFrom0to1 (1.0f), 18500.0f);
    EXPECT_FLOAT_EQ (disp.convertTo0to1 (4000.0f), 0.5f);
    EXPECT_NEAR (disp.convertTo0to1 (1500.0f), 0.3788f, 1.0e-4f);
    EXPECT_FLOAT_EQ (disp.snapToLegalValue (523.27f), 523.3f);
    // Out of range values clamp on both sides.
    EXPECT_FLOAT_EQ (disp.convertTo0to1 (10.0f), 0.0f);
    EXPECT_FLOAT_EQ (disp.convertTo0to1 (30000.0f), 1.0f);
    EXPECT_FLOAT_EQ (disp.snapToLegalValue (-5.0f), 70.0f);

    const auto shiftFreq = trob::splitLogRange (50.0f, 5000.0f, 1400.0f);
    EXPECT_FLOAT_EQ (shiftFreq.convertFrom0to1 (0.5f), 1400.0f);
    EXPECT_NEAR (shiftFreq.convertTo0to1 (250.0f), 0.2415f, 1.0e-4f);
    EXPECT_FLOAT_EQ (shiftFreq.snapToLegalValue (999.96f), 1000.0f);
    EXPECT_EQ (trob::hzText (shiftFreq.snapToLegalValue (999.96f), 0), "1.00 kHz");

    // Every position maps to a value on the 0.1 grid that maps back near itself.
    for (float t = 0.0f; t <= 1.0f; t += 0.03125f)
    {
        const float v = disp.convertFrom0to1 (t);
        EXPECT_NEAR (v * 10.0f, std::round (v * 10.0f), 1.0e-2f);
        EXPECT_NEAR (disp.convertTo0to1 (v), t, 1.0e-3f);
    }
}

TEST (ValueTexts, LogRangePutsOneHundredAtTheCentre)
{
    const auto speed = trob::logRange (20.0f, 500.0f);
    EXPECT_FLOAT_EQ (speed.convertFrom0to1 (0.0f), 20.0f);
    EXPECT_FLOAT_EQ (speed.convertFrom0to1 (0.5f), 100.0f);
    EXPECT_FLOAT_EQ (speed.convertFrom0to1 (1.0f), 500.0f);
    EXPECT_NEAR (speed.convertTo0to1 (100.0f), 0.5f, 1.0e-6f);
    EXPECT_FLOAT_EQ (speed.snapToLegalValue (123.456f), 123.46f);
}

// What a host's typed entry does: the parameter parses the text, and setting
// the position snaps the value to the parameter's step.
class TypedEntry : public ::testing::Test
{
protected:
    float typeInto (const char* id, const char* text)
    {
        auto* param = processor->apvts.getParameter (id);
        param->setValueNotifyingHost (param->getValueForText (text));
        return param->convertFrom0to1 (param->getValue());
    }

    juce::String textOf (const char* id)
    {
        auto* param = processor->apvts.getParameter (id);
        return param->getText (param->getValue(), 0);
    }

    std::unique_ptr<GainAudioProcessor> processor = std::make_unique<GainAudioProcessor>();
};

TEST_F (TypedEntry, MacrosReadPercentagesAndSnapToTheirStep)
{
    for (const char* id : { "wd_wide", "buzz", "trob" })
        EXPECT_FLOAT_EQ (typeInto (id, "50"), 64.0f) << id;
    EXPECT_FLOAT_EQ (typeInto ("disp", "50"), 63.5f);
    EXPECT_FLOAT_EQ (typeInto ("dry_wet", "50 %"), 50.0f);
    EXPECT_FLOAT_EQ (typeInto ("wd_wide", "150"), 127.0f);
    EXPECT_FLOAT_EQ (typeInto ("wd_wide", "abc"), 0.0f);
}

TEST_F (TypedEntry, OtherControlsTakeTheLeadingNumber)
{
    // The unit is ignored: "2 kHz" is 2, which clamps to the range start.
    EXPECT_FLOAT_EQ (typeInto ("in_hp", "2 kHz"), 20.0f);
    EXPECT_NEAR (typeInto ("shift", "20"), 20.0f, 1.0e-4f);
    EXPECT_EQ (textOf ("shift"), "-698.4 Hz");
    EXPECT_FLOAT_EQ (typeInto ("disp_freq", "523.27"), 523.3f);
    EXPECT_FLOAT_EQ (typeInto ("ts_speed", "123.456"), 123.46f);
}
} // namespace
