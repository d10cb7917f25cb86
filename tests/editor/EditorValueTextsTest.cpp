// The editor's value texts: decibels, percent and the SHIFT text and parser in
// free and sync mode, with their round trips.
#include "editor/ValueTexts.h"

#include "engine/PluginProcessor.h"
#include "ScopedTestHome.h"
#include "window/Pump.h"

#include <gtest/gtest.h>

using namespace trob;

// The decimal is chosen from the unrounded value: 99.96 is still below 100, so it keeps one and
// reads "100.0 %", while exactly 100 reads "100 %".
TEST (EditorValueTexts, DecibelsAndPercent)
{
    EXPECT_EQ (formatDecibels (-6.0), "-6.0 dB");
    EXPECT_EQ (formatDecibels (0.0), "0.0 dB");
    EXPECT_EQ (formatDecibels (12.5), "12.5 dB");
    EXPECT_EQ (formatDecibels (-24.0), "-24.0 dB");
    EXPECT_EQ (formatPercent (45.25), "45.3 %");
    EXPECT_EQ (formatPercent (99.96), "100.0 %");
    EXPECT_EQ (formatPercent (100.0), "100 %");
    EXPECT_EQ (formatPercent (250.0), "250 %");
}

TEST (EditorValueTexts, ShiftTextFreeAndSync)
{
    struct Case
    {
        double value;
        bool sync;
        const char* text;
    };
    // 64 is the centre and 63 steps lead to either end. In free mode the offset is a linear share
    // of 1000 Hz: 95.5 gives 31.5 / 63, so +500 Hz. 64.03 is 0.48 Hz and rounds to OFF, 64.0315 is
    // 0.5 Hz and rounds up to +1. In sync mode each side splits into 19 divisions: 95.5 gives 9.5,
    // cut to index 9, "1/8.". The ends are held to the last division, and 0 reads the same as 1.
    const Case cases[] = {
        { 64.0, false, "OFF" },       { 64.03, false, "OFF" },      { 64.0315, false, "+1 Hz" },
        { 63.5, false, "-8 Hz" },     { 95.5, false, "+500 Hz" },   { 127.0, false, "+1 kHz" },
        { 0.0, false, "-1 kHz" },     { 1.0, false, "-1 kHz" },     { 64.0, true, "OFF" },
        { 64.04, true, "+4 BAR" },    { 95.5, true, "+1/8." },      { 127.0, true, "+1/64" },
        { 0.0, true, "-1/64" },       { 63.96, true, "-4 BAR" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (formatShift (c.value, c.sync), c.text) << c.value << (c.sync ? " sync" : " free");
}

TEST (EditorValueTexts, ShiftParser)
{
    struct Case
    {
        const char* text;
        bool sync;
        double value;
    };
    // Free text maps back as 64 + 63 * Hz / 1000, so 250 gives 79.75, and anything past 1 kHz
    // stops at 127 or 1. A nonzero entry too small to show, such as 0.2, lands on the nearest
    // value that is not OFF. Sync text lands in the middle of its division: "1/4" is index 7,
    // hence 7.5 / 19. With "+-" the leading plus decides the sign. Unreadable text and unlisted
    // divisions such as 1/3 give the centre.
    const Case cases[] = {
        { "250", false, 79.75 },
        { "-1k", false, 1.0 },
        { "-1 kHz", false, 1.0 },
        { "2 kHz", false, 127.0 },
        { "500hz", false, 95.5 },
        { "0.2", false, (double) kShiftJustAbove },
        { "-0.2 Hz", false, (double) kShiftJustBelow },
        { "-0", false, 64.0 },
        { "k", false, 64.0 },
        { "abc", false, 64.0 },
        { "Off", false, 64.0 },
        { "  OFF ", false, 64.0 },
        { "", false, 64.0 },
        { "99999999999999999999999999999", false, 127.0 },
        { "-1e400", false, 1.0 },
        { "5e4294967297", false, 127.0 }, // an exponent past int's range is still huge
        { "-1e99999999999", false, 1.0 },
        { "nan", false, 64.0 },
        { "1/4", true, (double) (64.0f + 63.0f * (7.5f / 19.0f)) },
        { "-1/4T", true, (double) (64.0f - 63.0f * (8.5f / 19.0f)) },
        { "4bar", true, (double) (64.0f + 63.0f * (0.5f / 19.0f)) },
        { "4 Bar", true, (double) (64.0f + 63.0f * (0.5f / 19.0f)) },
        { "+-1/64", true, (double) (64.0f + 63.0f * (18.5f / 19.0f)) },
        { "1/3", true, 64.0 },
        { "off", true, 64.0 },
    };
    // Compared as floats because the expected sync values are themselves worked out in float
    // arithmetic.
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ ((float) parseShift (c.text, c.sync), (float) c.value) << "\"" << c.text << "\"";

    // Literal results, so these checks do not lean on the 19-division formula used in the table
    // above.
    EXPECT_NEAR (parseShift ("1/4", true), 88.868423, 1e-5);
    EXPECT_NEAR (parseShift ("-1/4T", true), 35.815788, 1e-5);
    EXPECT_NEAR (parseShift ("+-1/64", true), 125.34210, 1e-4);
}

TEST (EditorValueTexts, ShiftRoundTrips)
{
    // Every division, both signs: parse, then format, gives the same text.
    for (const char* sign : { "+", "-" })
        for (const char* name : { "4 BAR", "2 BAR", "1 BAR", "1/2.", "1/2", "1/2T", "1/4.", "1/4", "1/4T", "1/8.",
                                  "1/8", "1/8T", "1/16.", "1/16", "1/16T", "1/32.", "1/32", "1/32T", "1/64" })
        {
            const juce::String text = juce::String (sign) + name;
            // Parsing aims at the middle of a division and formatting cuts down to its index, so a
            // small rounding error cannot tip the text into a neighbour.
            EXPECT_EQ (formatShift (parseShift (text, true), true), text);
        }

    // Free mode: whole hertz read back as typed, small ones never as OFF.
    for (const char* text : { "+1 Hz", "-1 Hz", "+250 Hz", "-8 Hz", "+1 kHz", "-1 kHz", "+500 Hz" })
        EXPECT_EQ (formatShift (parseShift (text, false), false), text);
    EXPECT_NE (formatShift (parseShift ("0.2", false), false), "OFF");
}

TEST (EditorValueTexts, SyncModeFollowsTheSwitch)
{
    // Declared before the processor, so the temporary home is still there while the processor is
    // destroyed.
    trob::test::ScopedTestHome home;
    GainAudioProcessor processor;
    auto* sync = processor.apvts.getParameter ("shift_sync");
    ASSERT_NE (sync, nullptr);
    sync->setValueNotifyingHost (0.0f);
    EXPECT_FALSE (isShiftSynced (processor.apvts));
    sync->setValueNotifyingHost (1.0f);
    EXPECT_TRUE (isShiftSynced (processor.apvts));

    // Whatever the flips posted runs on a live processor; turns of the loop, not
    // a time, bound the wait.
    EXPECT_TRUE (trob::window::waitForTimerTicks (2));
}
