// The flat pre-scan counts element nesting the way the parser will meet it:
// comments, CDATA sections and processing instructions hold no elements,
// quoted attribute values may hold '>' and '/', and a tag ending in "/>"
// opens nothing. Text it cannot follow is left for the parser to reject.
#include "store/SafeXml.h"

#include <cerrno>
#include <cstring>

#if ! JUCE_WINDOWS
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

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

std::optional<juce::String> readBoundedFile (const juce::File& file, std::size_t maxBytes)
{
    juce::MemoryBlock bytes;
#if JUCE_WINDOWS
    if (! file.existsAsFile())
        return std::nullopt;
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return std::nullopt;
    // One byte past the bound tells a file that is too long.
    in.readIntoMemoryBlock (bytes, static_cast<juce::ssize_t> (maxBytes + 1));
#else
    // Not blocking, so that opening a FIFO with no writer returns at once; the
    // type is then checked on what was opened, not on the path.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    bool ok = ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode);
    if (ok)
    {
        char chunk[8192];
        while (bytes.getSize() <= maxBytes)
        {
            const auto got = ::read (fd, chunk, sizeof (chunk));
            if (got == 0)
                break;
            if (got < 0)
            {
                if (errno == EINTR)
                    continue;
                ok = false;
                break;
            }
            bytes.append (chunk, static_cast<size_t> (got));
        }
    }
    ::close (fd);
    if (! ok)
        return std::nullopt;
#endif
    if (bytes.getSize() > maxBytes)
        return std::nullopt;
    // The framework's own decoding of a file's text (UTF-16 marks included).
    juce::MemoryInputStream stream (bytes, false);
    return stream.readEntireStreamAsString();
}

std::unique_ptr<juce::XmlElement> parseBoundedFile (const juce::File& file, std::size_t maxBytes, int maxDepth)
{
    const auto text = readBoundedFile (file, maxBytes);
    if (! text.has_value())
        return nullptr;
    return parseBounded (*text, maxBytes, maxDepth);
}

bool isFileWithinBounds (const juce::File& file, std::size_t maxBytes, int maxDepth)
{
    if (! file.exists() && ! file.isSymbolicLink())
        return true;
    const auto text = readBoundedFile (file, maxBytes);
    if (! text.has_value())
        return false;
    // Only text that starts like XML reaches the framework's XML parser.
    if (! text->trimStart().startsWithChar ('<'))
        return true;
    return isWithinBounds (*text, maxBytes, maxDepth);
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
