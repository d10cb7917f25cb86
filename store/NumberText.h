// Numbers read from outside text (saved host state, preset and preference
// files, values typed into a field or a host's text entry): the leading number the framework's text conversions read (white
// space, a sign, digits with one decimal point, an exponent; 0 when there is
// none), read by a bounded reader of our own. The framework's double reader
// overflows a signed int on a long exponent, and its whole numbers wrap past
// int's range, so outside text never reaches them.
#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace trob::text
{
// The leading decimal number, the same double the framework reads from text
// it reads without fault; nothing for "nan", "inf" and a number too large
// for a double. Below the smallest normal double's decade it reads 0, as the
// framework does.
std::optional<double> readFiniteDouble (const juce::String& text);

// The same number for a typed value, where "nan" and "inf" keep the meaning
// the framework gives them: NaN for "nan", an infinity of its sign for "inf"
// and for a number too large for a double.
double readDouble (const juce::String& text);

// The leading whole number (white space, an optional sign, digits), held at
// the nearest end of int's range when it lies beyond.
int readInt (const juce::String& text);

// True when the leading whole number is not 0, or the trimmed text is "true"
// or "yes" in any case: the framework's truth of a text value.
bool readBool (const juce::String& text);

// The same for a value of a tree made from outside text: a text value is
// read as above, any other converts as the framework converts it (no text
// reading is involved there).
std::optional<double> readFiniteDouble (const juce::var& value);
int readInt (const juce::var& value);
bool readBool (const juce::var& value);

// Whether text in the framework's base64 form of a memory block
// ("<bytes>.<base64>") gives a byte count its base64 can hold. The
// framework's reader makes the block as large as the count says before it
// reads anything, so a damaged state's negative or huge count asked for
// gigabytes, or for more than memory holds.
bool declaresBytesItHolds (const juce::String& text);
} // namespace trob::text
