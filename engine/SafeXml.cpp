// The flat pre-scan counts element nesting the way the parser will meet it:
// comments, CDATA sections and processing instructions hold no elements,
// quoted attribute values may hold '>' and '/', and a tag ending in "/>"
// opens nothing. Text it cannot follow is left for the parser to reject.
#include "engine/SafeXml.h"

#include <cstring>

namespace trob::xml
{
namespace
{
// The bytes of the framework's binary XML wrapping: a magic number, the text
// length, the text, a zero byte.
constexpr juce::uint32 kBinaryXmlMagic = 0x21324356;
constexpr int kBinaryHeaderBytes = 8;

bool startsWith (const char* p, const char* end, const char* prefix)
{
    for (; *prefix != 0; ++p, ++prefix)
        if (p >= end || *p != *prefix)
            return false;
    return true;
}

// Where the first occurrence of `marker` ends, or `end` when there is none.
const char* skipPast (const char* p, const char* end, const char* marker)
{
    const auto length = std::strlen (marker);
    for (; p + length <= end; ++p)
        if (std::memcmp (p, marker, length) == 0)
            return p + length;
    return end;
}

bool scanDepth (const char* p, const char* end, int maxDepth)
{
    int depth = 0;
    while (p < end)
    {
        if (*p != '<')
        {
            ++p;
            continue;
        }

        if (startsWith (p, end, "<!--"))
            p = skipPast (p + 4, end, "-->");
        else if (startsWith (p, end, "<![CDATA["))
            p = skipPast (p + 9, end, "]]>");
        else if (startsWith (p, end, "<?"))
            p = skipPast (p + 2, end, "?>");
        else if (startsWith (p, end, "<!"))
            return false; // a document type declaration, or markup no format of ours uses
        else if (startsWith (p, end, "</"))
        {
            --depth;
            p = skipPast (p + 2, end, ">");
        }
        else
        {
            // A start tag: find its closing '>' outside quoted attribute values.
            char quote = 0;
            const char* q = p + 1;
            for (; q < end; ++q)
            {
                if (quote != 0)
                {
                    if (*q == quote)
                        quote = 0;
                }
                else if (*q == '"' || *q == '\'')
                    quote = *q;
                else if (*q == '>')
                    break;
            }
            if (q >= end)
                return true; // unterminated: the parser rejects it without going deeper
            if (q[-1] != '/' && ++depth > maxDepth)
                return false;
            p = q + 1;
        }
    }
    return true;
}
} // namespace

bool isWithinBounds (const juce::String& text, std::size_t maxBytes, int maxDepth)
{
    const auto bytes = text.getNumBytesAsUTF8();
    if (bytes > maxBytes)
        return false;
    const char* start = text.toRawUTF8();
    return scanDepth (start, start + bytes, maxDepth);
}

std::unique_ptr<juce::XmlElement> parseBounded (const juce::String& text, std::size_t maxBytes, int maxDepth)
{
    if (text.isEmpty() || ! isWithinBounds (text, maxBytes, maxDepth))
        return nullptr;
    // Parsed from text, so the parser has no file beside it to read anything from.
    return juce::XmlDocument::parse (text);
}

std::unique_ptr<juce::XmlElement> parseBoundedFile (const juce::File& file, std::size_t maxBytes, int maxDepth)
{
    if (! file.existsAsFile() || file.getSize() > static_cast<juce::int64> (maxBytes))
        return nullptr;
    return parseBounded (file.loadFileAsString(), maxBytes, maxDepth);
}

bool isFileWithinBounds (const juce::File& file, std::size_t maxBytes, int maxDepth)
{
    if (! file.existsAsFile())
        return true;
    if (file.getSize() > static_cast<juce::int64> (maxBytes))
        return false;
    const auto text = file.loadFileAsString();
    // Only text that starts like XML reaches the framework's XML parser.
    if (! text.trimStart().startsWithChar ('<'))
        return true;
    return isWithinBounds (text, maxBytes, maxDepth);
}

std::unique_ptr<juce::XmlElement> parseBoundedBinary (const void* data, int sizeInBytes, std::size_t maxBytes,
                                                      int maxDepth)
{
    if (data == nullptr || sizeInBytes <= kBinaryHeaderBytes
        || juce::ByteOrder::littleEndianInt (data) != kBinaryXmlMagic)
        return nullptr;

    const auto length = static_cast<int> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));
    if (length <= 0)
        return nullptr;

    const int available = juce::jmin (sizeInBytes - kBinaryHeaderBytes, length);
    if (static_cast<std::size_t> (available) > maxBytes)
        return nullptr;

    const auto* text = static_cast<const char*> (data) + kBinaryHeaderBytes;
    return parseBounded (juce::String::fromUTF8 (text, available), maxBytes, maxDepth);
}
} // namespace trob::xml
