// Numbers read from outside text: every text the framework reads without
// fault gives the very number it gives (so a valid state or file reads as
// before), and texts past the edges of double and int read as the nearest
// sensible value instead of overflowing.
#include <gtest/gtest.h>

#include "store/NumberText.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
using trob::text::readBool;
using trob::text::readDouble;
using trob::text::readFiniteDouble;
using trob::text::readInt;

bool sameBits (double a, double b) { return std::memcmp (&a, &b, sizeof (double)) == 0; }

// Texts of every form the framework's reader takes, none of them past its edges.
const char* const kOrdinaryTexts[] = {
    "0", "64.0", "-6.0", "0.5", "127", "-0", "-0.0", "1e3", "1E3", "2.5e-3", "-2.5E+3", "  12.5", "\t-3", "12.5abc",
    "+4", "+4.5", ".5", "-.5", "5.", "007", "0.000001", "1.7976931348623157e308", "2.2250738585072014e-308",
    "1e-307", "1e308", "123456789012345678901234567890", "0.123456789012345678901234567890",
    "3.14159265358979323846264338327950288", "1e", "1e+", "1.5e3x", "abc", "", " ", "-", "+", ".", "e5", "--5",
    "0x1f", "1,5", "n", "na", "i", "in", "\n\v\f\r 3", "- 3", "+-3", "20000.0", "19.99999999999999999", "0.1000000000000000055511151231257827",
};

TEST (NumberText, OrdinaryTextsReadAsTheFrameworkReadsThem)
{
    for (const char* text : kOrdinaryTexts)
    {
        const auto expected = juce::String (text).getDoubleValue();
        const auto read = readFiniteDouble (juce::String (text));
        ASSERT_TRUE (read.has_value()) << '"' << text << '"';
        EXPECT_TRUE (sameBits (*read, expected)) << '"' << text << "\": " << *read << " against " << expected;
        if (std::abs (expected) >= 2147483648.0)
            continue; // past int's range the framework's whole numbers wrap
        EXPECT_EQ (readInt (juce::String (text)), juce::String (text).getIntValue()) << '"' << text << '"';
        EXPECT_EQ (readBool (juce::String (text)), static_cast<bool> (juce::var (juce::String (text))))
            << '"' << text << '"';
    }

    // Every double the framework writes, read back the same.
    juce::Random random (5);
    for (int i = 0; i < 20000; ++i)
    {
        juce::int64 bits = random.nextInt64();
        double value = 0.0;
        std::memcpy (&value, &bits, sizeof (double));
        if (! std::isfinite (value))
            continue;
        const auto text = juce::var (value).toString();
        const auto read = readFiniteDouble (text);
        ASSERT_TRUE (read.has_value()) << text;
        EXPECT_TRUE (sameBits (*read, text.getDoubleValue())) << text;
    }
}

TEST (NumberText, TextsPastTheEdgesReadBounded)
{
    constexpr double kNoNumber = -12345.0; // stands for "no finite number"
    struct Case
    {
        const char* text;
        double number;
    };
    const Case doubles[] = {
        { "nan", kNoNumber },
        { "-NaN", kNoNumber },
        { "inf", kNoNumber },
        { "-Infinity", kNoNumber },
        { "1e99999999999", kNoNumber },
        { "-1e99999999999", kNoNumber },
        { "5e4294967297", kNoNumber }, // wraps to 5e1 in a reader that overflows
        { "1e2147483648", kNoNumber },
        { "1e309", kNoNumber },
        { "1e-99999999999", 0.0 },
        { "1e-21474836470", 0.0 }, // wraps to 1e-10 in a reader that overflows
        { "4.9e-324", 0.0 },       // below the smallest normal decade reads 0, as ever
        { "1e-400", 0.0 },
        { "1000000000000000000000000000000000000000e-30", 1e9 },
        { "0.00000000000000000001e30", 0.0 }, // digits past the 18th behind the point are dropped, as ever
    };
    for (const auto& c : doubles)
    {
        const auto read = readFiniteDouble (juce::String (c.text));
        EXPECT_EQ (read.value_or (kNoNumber), c.number) << '"' << c.text << '"';
    }

    // A long run of digits before the point is a number too large, however long.
    EXPECT_FALSE (readFiniteDouble ("1" + juce::String::repeatedString ("0", 400)).has_value());
    EXPECT_FALSE (readFiniteDouble ("1" + juce::String::repeatedString ("0", 5000)).has_value());

    struct IntCase
    {
        const char* text;
        int number;
    };
    constexpr int kMin = std::numeric_limits<int>::min();
    constexpr int kMax = std::numeric_limits<int>::max();
    const IntCase ints[] = {
        { "-2147483648", kMin }, { "2147483647", kMax },  { "2147483648", kMax },  { "-2147483649", kMin },
        { "4294967297", kMax },  { "-4294967297", kMin }, { "99999999999999999999", kMax },
        { "-9223372036854775808", kMin },                 { "  -17 dB", -17 },     { "\t+4", 4 },
    };
    for (const auto& c : ints)
        EXPECT_EQ (readInt (juce::String (c.text)), c.number) << '"' << c.text << '"';

    EXPECT_TRUE (readBool (juce::String ("4294967296"))); // not 0, however it wraps elsewhere
    EXPECT_TRUE (readBool (juce::String ("-2147483648")));
    EXPECT_TRUE (readBool (juce::String (" Yes ")));
    EXPECT_FALSE (readBool (juce::String ("no")));
}

// A typed value keeps the framework's meaning of "nan" and "inf", and a number
// too large for a double is the infinity of its sign, whatever its exponent.
TEST (NumberText, TypedTextsReadAsTheFrameworkMeansThem)
{
    for (const char* text : kOrdinaryTexts)
        EXPECT_TRUE (sameBits (readDouble (juce::String (text)), juce::String (text).getDoubleValue()))
            << '"' << text << '"';

    constexpr double kInf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* text;
        double number;
    };
    const Case cases[] = {
        { "inf", kInf },           { "-Infinity", -kInf },       { " +inf dB", kInf },
        { "1e309", kInf },         { "-1e309", -kInf },          { "1e99999999999", kInf },
        { "-1e99999999999", -kInf }, { "5e4294967297", kInf }, // wraps to 5e1 in a reader that overflows
        { "1e-21474836470", 0.0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (readDouble (juce::String (c.text)), c.number) << '"' << c.text << '"';
    EXPECT_TRUE (std::isnan (readDouble ("nan")));
    EXPECT_TRUE (std::isnan (readDouble ("  -NaN %")));
}

TEST (NumberText, ValuesThatAreNoTextConvertAsTheyAre)
{
    EXPECT_EQ (readFiniteDouble (juce::var (2.5)).value_or (0.0), 2.5);
    EXPECT_FALSE (readFiniteDouble (juce::var (std::numeric_limits<double>::quiet_NaN())).has_value());
    EXPECT_EQ (readInt (juce::var (7)), 7);
    EXPECT_TRUE (readBool (juce::var (true)));
    EXPECT_EQ (readInt (juce::var ("-2147483648")), std::numeric_limits<int>::min());
    EXPECT_EQ (readFiniteDouble (juce::var()).value_or (-1.0), 0.0);
}
// What a damaged saved state may give as the byte count of its base64 block:
// only a count the base64 after it can hold passes, whatever the framework
// would make of the rest.
TEST (NumberText, ABase64BlockPassesOnlyWithAByteCountItsTextHolds)
{
    const juce::MemoryBlock block ("abcdefg", 7);
    const auto written = block.toBase64Encoding();
    const struct
    {
        juce::String text;
        bool holds;
    } cases[] = {
        { written, true },
        { "0.", true },
        { "3.AAAA", true },
        { "4.AAAA", false },
        { "-1.AAAA", false },
        { "+3.AAAA", false },
        { ".AAAA", false },
        { "AAAA", false },
        { "", false },
        { "2147483648.AAAA", false },
        { "99999999999.AAAA", false },
        { "3 .AAAA", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (trob::text::declaresBytesItHolds (c.text), c.holds) << "\"" << c.text << "\"";
}
} // namespace
