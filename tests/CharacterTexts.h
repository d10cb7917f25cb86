// Texts holding every kind of character a name or a value of the program's
// files can hold, for round trips through a writer and its reader: each C0
// control, the two non-characters at the end of the BMP, the five XML
// specials, characters outside the BMP, a text that starts as XML, the
// private-use characters the reader marks with, and what the framework's
// strings hold that is no Unicode scalar (a lone surrogate, a code point past
// U+10FFFF, which its UTF-8 decoding makes of bytes no UTF-8 holds).
#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace trob::test
{
struct CharacterText
{
    std::string what;
    juce::String text;
};

inline juce::String charactersOf (std::initializer_list<juce::juce_wchar> codePoints)
{
    juce::String text;
    for (const auto c : codePoints)
        text += juce::String::charToString (c);
    return text;
}

inline std::vector<CharacterText> charactersOfEveryKind()
{
    std::vector<CharacterText> texts;
    for (juce::juce_wchar c = 1; c < 0x20; ++c)
        texts.push_back ({ "U+" + juce::String::toHexString ((int) c).paddedLeft ('0', 4).toStdString(),
                           "Ctl" + charactersOf ({ c }) + "char" });
    texts.push_back ({ "U+FFFE", charactersOf ({ 'a', 0xfffe, 'b' }) });
    texts.push_back ({ "U+FFFF", charactersOf ({ 'a', 0xffff, 'b' }) });
    texts.push_back ({ "every control at once", charactersOf ({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17,
                                                                18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31 }) });
    texts.push_back ({ "the five XML specials", "A&B <x> \"q\" 'a'" });
    texts.push_back ({ "references spelled out", "&#1; &#x1; &amp; &#57344;" });
    texts.push_back ({ "beyond ASCII", juce::String (juce::CharPointer_UTF8 ("A&B <x> \"q\" \xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac")) });
    texts.push_back ({ "outside the BMP", charactersOf ({ 'a', 0x1f525, 0x10ffff, 'b' }) });
    texts.push_back ({ "a leading <", "<a b=\"1\"/>" });
    texts.push_back ({ "the reader's marks", charactersOf ({ 0xe000, 'a', 0xe000, 0xe000, 0xe400, 0xf000, 0xe000 }) });
    texts.push_back ({ "a lone surrogate", charactersOf ({ 'a', 0xd800, 'b', 0xdfff }) });
    texts.push_back ({ "past U+10FFFF", charactersOf ({ 'a', 0x110000, 0x3fffff, 'b' }) });
    return texts;
}

// The bytes of a string, for comparing two texts exactly.
inline std::string bytesOf (const juce::String& text)
{
    return std::string (text.toRawUTF8(), text.getNumBytesAsUTF8());
}
} // namespace trob::test
