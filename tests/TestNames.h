// Names for the cases of parameterised tests. Googletest accepts letters,
// digits and underscores only; without a name of its own a case struct is
// printed as its raw bytes (pointers among them), which no one can read and
// which changes from build to build, so a failure could not be rerun with
// --gtest_filter. Every INSTANTIATE_TEST_SUITE_P passes one of these.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

namespace trob::test
{
namespace names_detail
{
inline bool isAlnum (char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

inline const char* spelled (char c)
{
    switch (c)
    {
        case ' ': return "sp";
        case '#': return "hash";
        case '.': return "dot";
        case ',': return "comma";
        case '-': return "minus";
        case '+': return "plus";
        case '/': return "slash";
        case ':': return "colon";
        case '%': return "pct";
        case '\n': return "nl";
        case '\t': return "tab";
        case '<': return "lt";
        case '>': return "gt";
        default: return nullptr;
    }
}

inline void appendPart (std::string& out, const std::string& part)
{
    if (part.empty())
        return;
    if (! out.empty())
        out += '_';
    out += part;
}
} // namespace names_detail

// A number as a name part: 48000 -> "48000", -12.3 -> "minus12p3",
// 0.25 -> "0p25" (six significant digits).
inline std::string numberName (double value)
{
    if (std::isnan (value))
        return "nan";
    if (std::isinf (value))
        return value > 0 ? "inf" : "minusInf";
    char text[32];
    std::snprintf (text, sizeof (text), "%.6g", value);
    std::string out;
    for (const char* c = text; *c != 0; ++c)
    {
        if (*c == '-')
            out += "minus";
        else if (*c == '.')
            out += 'p';
        else if (*c != '+')
            out += *c;
    }
    return out;
}

// A label as a name: letters and digits kept, a sign before a digit spelled
// ("plus", "minus"), a point between digits "p", every other run of
// characters one underscore ("peak +15 adaptive" -> "peak_plus15_adaptive",
// "1/2T" -> "1_2T").
inline std::string labelName (std::string_view label)
{
    std::string out;
    bool gap = false;
    for (size_t i = 0; i < label.size(); ++i)
    {
        const char c = label[i];
        const bool digitNext = i + 1 < label.size() && label[i + 1] >= '0' && label[i + 1] <= '9';
        const bool digitBefore = i > 0 && label[i - 1] >= '0' && label[i - 1] <= '9';
        std::string piece;
        if (names_detail::isAlnum (c))
            piece = std::string (1, c);
        else if ((c == '+' || c == '-') && digitNext && ! digitBefore)
            piece = c == '+' ? "plus" : "minus";
        else if (c == '.' && digitNext && digitBefore)
            piece = "p";
        if (piece.empty())
        {
            gap = ! out.empty();
            continue;
        }
        if (gap)
            out += '_';
        gap = false;
        out += piece;
    }
    return out.empty() ? "none" : out;
}

// Text whose every character matters (the input of a parser) as a name:
// letters and digits kept, every other character spelled out and set apart
// by underscores (" #a0b1c2" -> "sp_hash_a0b1c2"); "empty" for no text.
inline std::string textName (std::string_view text)
{
    if (text.empty())
        return "empty";
    std::string out, run;
    for (const char c : text)
    {
        if (names_detail::isAlnum (c))
        {
            run += c;
            continue;
        }
        names_detail::appendPart (out, run);
        run.clear();
        if (const char* word = names_detail::spelled (c))
            names_detail::appendPart (out, word);
        else
        {
            char hex[8];
            std::snprintf (hex, sizeof (hex), "x%02X", static_cast<unsigned> (static_cast<unsigned char> (c)));
            names_detail::appendPart (out, hex);
        }
    }
    names_detail::appendPart (out, run);
    return out;
}

// Parts joined by underscores, empty parts left out: caseName ("Slope12", "order", "2").
template <typename... Parts>
std::string caseName (const Parts&... parts)
{
    std::string out;
    (names_detail::appendPart (out, std::string (parts)), ...);
    return out;
}
} // namespace trob::test
