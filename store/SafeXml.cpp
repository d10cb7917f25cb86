// Expat builds the tree from its callbacks alone: each element is opened on
// a stack and moved into its parent when it closes, and a handler that finds
// a bound passed stops the parse at once. The one search is for a name in
// the names met so far, an ordered set that the bound on them keeps small.
#include "store/SafeXml.h"

#include <expat.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <string_view>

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

bool isContinuationByte (unsigned char byte) { return (byte & 0xc0) == 0x80; }

struct TreeBuilder
{
    XML_Parser parser;
    int maxDepth;
    std::vector<Element> open {}; // the elements not closed yet, innermost last
    std::optional<Element> root {};
    // Each name becomes a juce::Identifier, kept in the framework's pool, a
    // sorted array every new name is inserted into: new names without end
    // would cost time with the square of their number.
    std::set<std::string, std::less<>> names {};
    int elements = 0;
    bool refused = false;

    void refuse()
    {
        refused = true;
        XML_StopParser (parser, XML_FALSE);
    }

    // False once the name would be one more than kMaxNames.
    bool counts (const XML_Char* name)
    {
        const std::string_view view (name);
        if (names.find (view) != names.end())
            return true;
        if (names.size() >= static_cast<std::size_t> (kMaxNames))
            return false;
        names.emplace (view);
        return true;
    }
};

void XMLCALL startElement (void* user, const XML_Char* name, const XML_Char** attributes)
{
    auto& builder = *static_cast<TreeBuilder*> (user);
    if (builder.refused)
        return;
    if (++builder.elements > kMaxElements || static_cast<int> (builder.open.size()) >= builder.maxDepth)
        return builder.refuse();

    if (! builder.counts (name))
        return builder.refuse();
    int count = 0;
    while (attributes[2 * count] != nullptr)
        if (++count > kMaxAttributes || ! builder.counts (attributes[2 * count - 2]))
            return builder.refuse();

    Element element;
    element.name = juce::String::fromUTF8 (name);
    element.attributes.reserve (static_cast<size_t> (count));
    for (int i = 0; i < count; ++i)
        element.attributes.emplace_back (juce::String::fromUTF8 (attributes[2 * i]),
                                         juce::String::fromUTF8 (attributes[2 * i + 1]));
    builder.open.push_back (std::move (element));
}

void XMLCALL endElement (void* user, const XML_Char*)
{
    auto& builder = *static_cast<TreeBuilder*> (user);
    // After a stop the parser may still close the element it stopped in.
    if (builder.refused || builder.open.empty())
        return;
    auto element = std::move (builder.open.back());
    builder.open.pop_back();
    if (builder.open.empty())
        builder.root = std::move (element);
    else
        builder.open.back().children.push_back (std::move (element));
}

// A document type, with or without entities, internal or naming a file.
void XMLCALL startDoctype (void* user, const XML_Char*, const XML_Char*, const XML_Char*, int)
{
    static_cast<TreeBuilder*> (user)->refuse();
}

void XMLCALL entityDeclaration (void* user, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                const XML_Char*, const XML_Char*, const XML_Char*)
{
    static_cast<TreeBuilder*> (user)->refuse();
}

struct ParserDeleter
{
    void operator() (XML_Parser parser) const { XML_ParserFree (parser); }
};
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

std::optional<Element> parseBounded (const char* bytes, std::size_t count, std::size_t maxBytes, int maxDepth)
{
    if (bytes == nullptr || count == 0 || count > maxBytes || count > static_cast<std::size_t> (INT_MAX))
        return std::nullopt;

    // Named, the encoding overrides whatever the text's declaration says.
    const std::unique_ptr<XML_ParserStruct, ParserDeleter> parser (XML_ParserCreate ("UTF-8"));
    if (parser == nullptr)
        return std::nullopt;
    TreeBuilder builder { parser.get(), maxDepth };
    XML_SetUserData (parser.get(), &builder);
    XML_SetElementHandler (parser.get(), startElement, endElement);
    XML_SetStartDoctypeDeclHandler (parser.get(), startDoctype);
    XML_SetEntityDeclHandler (parser.get(), entityDeclaration);
    // No external entity reference handler is set either: expat then loads
    // nothing, and parameter entities stay unparsed.
    XML_SetParamEntityParsing (parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);

    const auto status = XML_Parse (parser.get(), bytes, static_cast<int> (count), XML_TRUE);
    if (status != XML_STATUS_OK || builder.refused || ! builder.root.has_value())
        return std::nullopt;
    return std::move (builder.root);
}

std::optional<Element> parseBounded (const juce::String& text, std::size_t maxBytes, int maxDepth)
{
    const char* start = text.toRawUTF8();
    return parseBounded (start, std::strlen (start), maxBytes, maxDepth);
}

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

std::optional<Element> parseFileBytes (const juce::MemoryBlock& bytes, std::size_t maxBytes, int maxDepth)
{
    // The framework's own decoding, as its file readers did it: the string is
    // only handed to the parser, which checks its text.
    juce::MemoryInputStream stream (bytes, false);
    return parseBounded (stream.readEntireStreamAsString(), maxBytes, maxDepth);
}

std::optional<Element> parseBoundedFile (const juce::File& file, std::size_t maxBytes, int maxDepth)
{
    const auto bytes = readBoundedBytes (file, maxBytes);
    if (! bytes.has_value())
        return std::nullopt;
    return parseFileBytes (*bytes, maxBytes, maxDepth);
}

std::optional<Element> parseBoundedBinary (const void* data, int sizeInBytes, std::size_t maxBytes, int maxDepth)
{
    if (data == nullptr || sizeInBytes <= kBinaryHeaderBytes
        || juce::ByteOrder::littleEndianInt (data) != kBinaryXmlMagic)
        return std::nullopt;

    const auto length = static_cast<int> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));
    if (length <= 0)
        return std::nullopt;

    const int available = juce::jmin (sizeInBytes - kBinaryHeaderBytes, length);
    if (static_cast<std::size_t> (available) > maxBytes)
        return std::nullopt;

    const auto* text = static_cast<const char*> (data) + kBinaryHeaderBytes;
    const auto* zero = static_cast<const char*> (std::memchr (text, 0, static_cast<std::size_t> (available)));
    const auto textBytes = zero != nullptr ? static_cast<std::size_t> (zero - text) : static_cast<std::size_t> (available);
    return parseBounded (text, textBytes, maxBytes, maxDepth);
}

juce::ValueTree toTextTree (const Element& element)
{
    juce::ValueTree tree { juce::Identifier (element.name) };
    for (const auto& [name, value] : element.attributes)
        tree.setProperty (juce::Identifier (name), value, nullptr);
    for (const auto& child : element.children)
        tree.appendChild (toTextTree (child), nullptr);
    return tree;
}

std::unique_ptr<juce::XmlElement> toXmlElement (const Element& element)
{
    auto xml = std::make_unique<juce::XmlElement> (element.name);
    for (const auto& [name, value] : element.attributes)
        xml->setAttribute (juce::Identifier (name), value);
    // Prepended from the last, each in constant time: appending walks the list.
    for (auto child = element.children.rbegin(); child != element.children.rend(); ++child)
        xml->prependChildElement (toXmlElement (*child).release());
    return xml;
}
} // namespace trob::xml
