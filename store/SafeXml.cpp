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

// juce::PropertiesFile first parses only this many bytes of a file, for its
// root element, with a zero byte put after them: a character they cut in two
// would end its text inside that character.
constexpr std::size_t kPropertiesFirstReadBytes = 8192;

bool isContinuationByte (unsigned char byte) { return (byte & 0xc0) == 0x80; }

// The first bytes of juce::PropertiesFile's plain and compressed binary forms.
bool startsAsBinaryProperties (const juce::MemoryBlock& bytes)
{
    return bytes.getSize() >= 4
           && (std::memcmp (bytes.getData(), "PROP", 4) == 0 || std::memcmp (bytes.getData(), "CROP", 4) == 0);
}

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

bool isValidUtf8 (const char* bytes, std::size_t count)
{
    const auto* p = reinterpret_cast<const unsigned char*> (bytes);
    const auto* end = p + count;
    while (p < end)
    {
        const unsigned char lead = *p++;
        if (lead < 0x80)
            continue;

        // The continuation bytes a lead byte asks for, and the range the
        // first of them must lie in so that the form is the shortest one,
        // no surrogate and no code point past U+10FFFF.
        int more = 0;
        unsigned char low = 0x80, high = 0xbf;
        if (lead >= 0xc2 && lead <= 0xdf)
            more = 1;
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            more = 2;
            if (lead == 0xe0)
                low = 0xa0;
            else if (lead == 0xed)
                high = 0x9f;
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            more = 3;
            if (lead == 0xf0)
                low = 0x90;
            else if (lead == 0xf4)
                high = 0x8f;
        }
        else
            return false;

        if (end - p < more || *p < low || *p > high)
            return false;
        for (++p; --more > 0; ++p)
            if (! isContinuationByte (*p))
                return false;
    }
    return true;
}

bool isWithinBounds (const juce::String& text, std::size_t maxBytes, int maxDepth)
{
    // The string's own bytes, counted as they are stored: counting its
    // characters would step over a sequence cut short.
    const char* start = text.toRawUTF8();
    const auto bytes = std::strlen (start);
    if (bytes > maxBytes || ! isValidUtf8 (start, bytes))
        return false;
    return scanDepth (start, start + bytes, maxDepth);
}

std::unique_ptr<juce::XmlElement> parseBounded (const juce::String& text, std::size_t maxBytes, int maxDepth)
{
    if (text.isEmpty() || ! isWithinBounds (text, maxBytes, maxDepth))
        return nullptr;
    // Parsed from text, so the parser has no file beside it to read anything from.
    return juce::XmlDocument::parse (text);
}

namespace
{
// The bytes of a regular file, or nothing (see readBoundedFile).
std::optional<juce::MemoryBlock> readBoundedBytes (const juce::File& file, std::size_t maxBytes)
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
    return bytes;
}

// The framework's own decoding of a file's text (UTF-16 marks included).
juce::String decodedText (const juce::MemoryBlock& bytes)
{
    juce::MemoryInputStream stream (bytes, false);
    return stream.readEntireStreamAsString();
}
} // namespace

std::optional<juce::String> readBoundedFile (const juce::File& file, std::size_t maxBytes)
{
    const auto bytes = readBoundedBytes (file, maxBytes);
    if (! bytes.has_value())
        return std::nullopt;
    return decodedText (*bytes);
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
    const auto bytes = readBoundedBytes (file, maxBytes);
    if (! bytes.has_value())
        return false;
    if (startsAsBinaryProperties (*bytes))
        return true;

    const auto* raw = static_cast<const char*> (bytes->getData());
    const auto size = bytes->getSize();
    const bool utf16 = size >= 2
                       && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (raw)
                           || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (raw));
    if (! utf16)
    {
        // The framework's parser reads these bytes themselves, up to the
        // first zero byte, a byte-order mark skipped.
        const std::size_t skipped = size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (raw) ? 3 : 0;
        const auto* zero = static_cast<const char*> (std::memchr (raw, 0, size));
        const auto textEnd = zero != nullptr ? static_cast<std::size_t> (zero - raw) : size;
        if (textEnd < skipped || ! isValidUtf8 (raw + skipped, textEnd - skipped))
            return false;
        if (textEnd > kPropertiesFirstReadBytes
            && isContinuationByte (static_cast<unsigned char> (raw[kPropertiesFirstReadBytes])))
            return false;
    }

    const auto text = decodedText (*bytes);
    // Only text that starts like XML gets past the framework's XML parser's first look.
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
    const auto* zero = static_cast<const char*> (std::memchr (text, 0, static_cast<std::size_t> (available)));
    const auto textBytes = zero != nullptr ? static_cast<int> (zero - text) : available;
    // Checked before a string is made of it: the string keeps the bytes as they are.
    if (textBytes == 0 || ! isValidUtf8 (text, static_cast<std::size_t> (textBytes)))
        return nullptr;
    return parseBounded (juce::String::fromUTF8 (text, textBytes), maxBytes, maxDepth);
}

juce::ValueTree toTextTree (const juce::XmlElement& element)
{
    juce::ValueTree tree (element.getTagName());
    for (int i = 0; i < element.getNumAttributes(); ++i)
    {
        const juce::Identifier name (element.getAttributeName (i));
        if (! tree.hasProperty (name))
            tree.setProperty (name, element.getAttributeValue (i), nullptr);
    }
    // Text between the elements has no place in a value tree.
    for (const auto* child : element.getChildIterator())
        if (! child->isTextElement())
            tree.appendChild (toTextTree (*child), nullptr);
    return tree;
}
} // namespace trob::xml
