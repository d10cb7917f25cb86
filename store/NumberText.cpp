// The reader walks the text character by character with the framework's own
// decoding and writes what it keeps into a short buffer the way the
// framework's double reader does (at most 18 significant digits, the decimal
// point, an exponent of three digits), so that the C library's conversion of
// that buffer gives the very double the framework would give. Exponents and
// whole numbers are summed with a ceiling, so no text overflows them.
#include "store/NumberText.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>

#if JUCE_MAC || JUCE_IOS
 #include <xlocale.h>
#endif

namespace trob::text
{
namespace
{
using Chars = juce::String::CharPointerType;

// The framework's reader keeps one digit more than a double holds, for rounding.
constexpr int kMaxSignificantDigits = 18;
// Past any exponent a double can carry, so a sum held here says "too large" or "too small" alike.
constexpr long long kExponentCeiling = 1000000000LL;
// Above every int's magnitude.
constexpr long long kWholeCeiling = 1LL << 32;

bool isAsciiDigit (juce::juce_wchar c) { return c >= '0' && c <= '9'; }

void skipWhitespace (Chars& p)
{
    while (juce::CharacterFunctions::isWhitespace (*p))
        p.getAndAdvance();
}

// `word` in lower-case ASCII; only ASCII letters match it, in either case.
bool startsWithIgnoringCase (Chars p, const char* word)
{
    for (; *word != 0; ++word)
    {
        auto c = p.getAndAdvance();
        if (c >= 'A' && c <= 'Z')
            c += 'a' - 'A';
        if (c != static_cast<juce::juce_wchar> (*word))
            return false;
    }
    return true;
}

// An optional sign, then digits summed with a ceiling, so that no run of
// digits overflows; p moves past them.
long long readSignedCapped (Chars& p, long long ceiling)
{
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        p.getAndAdvance();
    long long magnitude = 0;
    while (isAsciiDigit (*p))
        magnitude = std::min (magnitude * 10 + static_cast<long long> (p.getAndAdvance() - '0'), ceiling);
    return negative ? -magnitude : magnitude;
}

double convertInCLocale (const char* buffer)
{
#if JUCE_WINDOWS
    static _locale_t locale = _create_locale (LC_ALL, "C");
    return _strtod_l (buffer, nullptr, locale);
#else
    static locale_t locale = newlocale (LC_ALL_MASK, "C", nullptr);
    return strtod_l (buffer, nullptr, locale);
#endif
}

void writeExponent (long long exponent, char*& out)
{
    *out++ = 'e';
    if (exponent < 0)
    {
        *out++ = '-';
        exponent = -exponent;
    }
    *out++ = static_cast<char> ('0' + exponent / 100);
    *out++ = static_cast<char> ('0' + exponent / 10 % 10);
    *out++ = static_cast<char> ('0' + exponent % 10);
}
} // namespace

std::optional<double> readFiniteDouble (const juce::String& text)
{
    auto p = text.getCharPointer();
    skipWhitespace (p);

    // Sign, up to 18 digits, point, 'e', exponent sign, three digits, zero.
    char buffer[kMaxSignificantDigits + 8] = {};
    char* out = buffer;
    const bool negative = *p == '-';
    if (negative)
        *out++ = '-';
    if (*p == '-' || *p == '+')
        p.getAndAdvance();

    if (startsWithIgnoringCase (p, "nan") || startsWithIgnoringCase (p, "inf"))
        return std::nullopt;

    int significant = 0;
    long long extraExponent = 0; // integer digits past the kept ones
    bool pointFound = false, leadingZeros = false;
    for (;;)
    {
        const auto c = *p;
        if (isAsciiDigit (c))
        {
            p.getAndAdvance();
            const int digit = static_cast<int> (c - '0');
            if (significant >= kMaxSignificantDigits)
            {
                if (! pointFound)
                    extraExponent = std::min (extraExponent + 1, kExponentCeiling);
                continue;
            }
            if (! pointFound && significant == 0 && digit == 0)
            {
                leadingZeros = true;
                continue;
            }
            *out++ = static_cast<char> ('0' + digit);
            ++significant;
        }
        else if (! pointFound && c == '.')
        {
            p.getAndAdvance();
            *out++ = '.';
            pointFound = true;
        }
        else
        {
            break;
        }
    }

    if (! leadingZeros && significant == 0)
        return 0.0;

    long long exponent = extraExponent;
    if (*p == 'e' || *p == 'E')
    {
        p.getAndAdvance();
        exponent += readSignedCapped (p, kExponentCeiling);
    }

    if (exponent < std::numeric_limits<double>::min_exponent10 - 1)
        return negative ? -0.0 : 0.0;
    if (exponent > std::numeric_limits<double>::max_exponent10 + 1)
        return std::nullopt;
    if (exponent != 0)
        writeExponent (exponent, out);

    const double value = convertInCLocale (buffer);
    if (! std::isfinite (value))
        return std::nullopt;
    return value;
}

double readDouble (const juce::String& text)
{
    if (const auto finite = readFiniteDouble (text))
        return *finite;

    auto p = text.getCharPointer();
    skipWhitespace (p);
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        p.getAndAdvance();
    if (startsWithIgnoringCase (p, "nan"))
        return std::numeric_limits<double>::quiet_NaN();
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
}

int readInt (const juce::String& text)
{
    // The framework reads a whole number from its text with the C library's
    // atoi: white space as the C locale knows it, then either sign.
    auto p = text.getCharPointer();
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        p.getAndAdvance();

    const long long value = readSignedCapped (p, kWholeCeiling);
    return static_cast<int> (juce::jlimit (static_cast<long long> (std::numeric_limits<int>::min()),
                                           static_cast<long long> (std::numeric_limits<int>::max()), value));
}

bool readBool (const juce::String& text)
{
    const auto trimmed = text.trim();
    return readInt (text) != 0 || trimmed.equalsIgnoreCase ("true") || trimmed.equalsIgnoreCase ("yes");
}

std::optional<double> readFiniteDouble (const juce::var& value)
{
    if (value.isString())
        return readFiniteDouble (value.toString());
    const auto number = static_cast<double> (value);
    if (! std::isfinite (number))
        return std::nullopt;
    return number;
}

int readInt (const juce::var& value) { return value.isString() ? readInt (value.toString()) : static_cast<int> (value); }

bool readBool (const juce::var& value) { return value.isString() ? readBool (value.toString()) : static_cast<bool> (value); }

bool declaresBytesItHolds (const juce::String& text)
{
    // At most ten digits before the dot: no count of int's range needs more.
    const auto dot = text.indexOfChar ('.');
    if (dot <= 0 || dot > 10)
        return false;
    const auto declared = text.substring (0, dot);
    const auto held = static_cast<juce::int64> (text.length() - dot - 1) * 6 / 8;
    return declared.containsOnly ("0123456789") && declared.getLargeIntValue() <= held;
}
} // namespace trob::text
