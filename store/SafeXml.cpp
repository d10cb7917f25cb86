// Expat builds the tree from its callbacks alone: each element is opened on
// a stack and moved into its parent when it closes, and a handler that finds
// a bound passed stops the parse at once. The one search is for a name in
// the names met so far, an ordered set that the bound on them keeps small.
//
// The framework's writer puts every character but a few ASCII ones as a
// character reference, those XML cannot carry too (a control character, a
// lone surrogate, U+FFFE and U+FFFF, and what its strings decode a byte
// that is no UTF-8 to), and expat refuses the whole document for one of
// them. So before the parse one pass spells each such reference as a mark
// that XML carries, U+E000 followed by two private-use characters holding
// the code point, and doubles every U+E000 the text holds (raw or as a
// reference); a value is decoded back after the parse. Every other byte goes
// to expat as it came, so everything else it refuses stays refused.
#include "store/SafeXml.h"

#include <expat.h>

#include <algorithm>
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

// The mark, U+E000 in UTF-8; twice it stands for itself.
constexpr char kMark[] = "\xee\x80\x80";
constexpr std::size_t kMarkBytes = 3;
// After a mark, a code point is held by two characters: its high bits
// added to kHighBase, its eleven low bits to kLowBase. The largest code
// point the framework's strings decode a byte sequence to has 22 bits.
constexpr juce::uint32 kHighBase = 0xe400;
constexpr juce::uint32 kLowBase = 0xf000;
constexpr int kLowBits = 11;
constexpr juce::uint32 kLargestSpelled = 0x3fffff;
constexpr juce::uint32 kMarkCodePoint = 0xe000;

// A code point the framework's writer puts as a reference that XML 1.0 has
// no character for; zero never, for its strings end there.
bool isUnwritable (juce::uint32 c)
{
    return (c >= 0x1 && c <= 0x8) || c == 0xb || c == 0xc || (c >= 0xe && c <= 0x1f) || (c >= 0xd800 && c <= 0xdfff)
           || c == 0xfffe || c == 0xffff || (c >= 0x110000 && c <= kLargestSpelled);
}

// The UTF-8 the framework's strings hold for a code point, as they encode
// one (surrogates and code points past U+10FFFF included).
void appendAsTheFrameworkEncodes (std::string& out, juce::uint32 c)
{
    if (c < 0x80)
    {
        out += static_cast<char> (c);
        return;
    }
    const int extra = c < 0x800 ? 1 : (c < 0x10000 ? 2 : 3);
    out += static_cast<char> ((0xffu << (7 - extra)) | (c >> (extra * 6)));
    for (int shift = (extra - 1) * 6; shift >= 0; shift -= 6)
        out += static_cast<char> (0x80 | ((c >> shift) & 0x3f));
}

// The code point of the character reference at text[0] ("&#"), its length
// through the ';', or nothing when no whole reference starts there. Digits
// past what kLargestSpelled needs only keep the value above it.
std::optional<std::pair<juce::uint32, std::size_t>> referenceAt (const char* text, std::size_t available)
{
    std::size_t at = 2;
    const bool hex = at < available && text[at] == 'x';
    if (hex)
        ++at;
    const std::size_t firstDigit = at;
    juce::uint32 value = 0;
    for (; at < available; ++at)
    {
        const char c = text[at];
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            break;
        if (value <= kLargestSpelled)
            value = value * (hex ? 16u : 10u) + static_cast<juce::uint32> (digit);
    }
    if (at == firstDigit || at >= available || text[at] != ';')
        return std::nullopt;
    return std::make_pair (value, at + 1);
}

// The text as expat is given it (see the top of the file), or nothing when
// it holds no character reference and no mark, and goes as it is.
std::optional<std::string> withUnwritableReferencesMarked (const char* bytes, std::size_t count)
{
    const std::string_view text (bytes, count);
    if (text.find ("&#") == std::string_view::npos && text.find (kMark) == std::string_view::npos)
        return std::nullopt;

    std::string out;
    out.reserve (count + count / 4);
    for (std::size_t at = 0; at < count;)
    {
        if (text.compare (at, kMarkBytes, kMark) == 0)
        {
            out.append (kMark).append (kMark);
            at += kMarkBytes;
            continue;
        }
        if (text.compare (at, 2, "&#") == 0)
        {
            if (const auto reference = referenceAt (bytes + at, count - at))
            {
                const auto [value, length] = *reference;
                if (isUnwritable (value))
                {
                    out.append (kMark);
                    appendAsTheFrameworkEncodes (out, kHighBase + (value >> kLowBits));
                    appendAsTheFrameworkEncodes (out, kLowBase + (value & ((1u << kLowBits) - 1)));
                    at += length;
                    continue;
                }
                if (value == kMarkCodePoint)
                {
                    out.append (kMark).append (kMark);
                    at += length;
                    continue;
                }
            }
        }
        out += text[at++];
    }
    return out;
}

// The BMP character at text[0] when it lies in [base, base + span).
std::optional<juce::uint32> bmpAt (std::string_view text, std::size_t at, juce::uint32 base, juce::uint32 span)
{
    if (text.size() < at + 3)
        return std::nullopt;
    const auto byte = [&] (std::size_t i) { return static_cast<juce::uint32> (static_cast<unsigned char> (text[at + i])); };
    if ((byte (0) & 0xf0) != 0xe0 || ! isContinuationByte (static_cast<unsigned char> (byte (1)))
        || ! isContinuationByte (static_cast<unsigned char> (byte (2))))
        return std::nullopt;
    const auto c = ((byte (0) & 0x0f) << 12) | ((byte (1) & 0x3f) << 6) | (byte (2) & 0x3f);
    if (c < base || c >= base + span)
        return std::nullopt;
    return c - base;
}

// Text as expat gives it, its marks decoded; nothing when a mark stands for
// nothing the pass before the parse writes.
std::optional<juce::String> unmarked (const XML_Char* text)
{
    const std::string_view view (text);
    auto mark = view.find (kMark);
    if (mark == std::string_view::npos)
        return juce::String::fromUTF8 (text);

    std::string out;
    out.reserve (view.size());
    std::size_t from = 0;
    for (; mark != std::string_view::npos; mark = view.find (kMark, from))
    {
        out.append (view.substr (from, mark - from));
        const auto after = mark + kMarkBytes;
        if (view.compare (after, kMarkBytes, kMark) == 0)
        {
            out.append (kMark);
            from = after + kMarkBytes;
            continue;
        }
        const auto high = bmpAt (view, after, kHighBase, (kLargestSpelled >> kLowBits) + 1);
        const auto low = bmpAt (view, after + 3, kLowBase, 1u << kLowBits);
        if (! high.has_value() || ! low.has_value())
            return std::nullopt;
        appendAsTheFrameworkEncodes (out, (*high << kLowBits) | *low);
        from = after + 6;
    }
    out.append (view.substr (from));
    // The framework's own reading of its encoding, which holds surrogates and
    // code points past U+10FFFF as they were.
    return juce::String (juce::CharPointer_UTF8 (out.data()), juce::CharPointer_UTF8 (out.data() + out.size()));
}

struct TreeBuilder
{
    XML_Parser parser;
    int maxDepth;
    std::vector<Element> open {}; // the elements not closed yet, innermost last
    std::optional<Element> root {};
    // The distinct names, counted against kMaxNames.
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

    // No name holds a mark: expat takes no private-use character into one.
    Element element;
    element.name = juce::String::fromUTF8 (name);
    element.attributes.reserve (static_cast<size_t> (count));
    for (int i = 0; i < count; ++i)
    {
        auto value = unmarked (attributes[2 * i + 1]);
        if (! value.has_value())
            return builder.refuse();
        element.attributes.emplace_back (juce::String::fromUTF8 (attributes[2 * i]), std::move (*value));
    }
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

    const auto marked = withUnwritableReferencesMarked (bytes, count);
    if (marked.has_value() && marked->size() > static_cast<std::size_t> (INT_MAX))
        return std::nullopt;
    const auto status = marked.has_value()
                            ? XML_Parse (parser.get(), marked->data(), static_cast<int> (marked->size()), XML_TRUE)
                            : XML_Parse (parser.get(), bytes, static_cast<int> (count), XML_TRUE);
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

const juce::String* attributeOf (const Element& element, juce::StringRef name)
{
    for (const auto& [attribute, value] : element.attributes)
        if (attribute == name)
            return &value;
    return nullptr;
}

std::unique_ptr<juce::XmlElement> toXmlElement (const Element& element, std::initializer_list<const char*> attributeNames)
{
    auto xml = std::make_unique<juce::XmlElement> (element.name);
    const auto keeps = [&attributeNames] (const juce::String& name)
    {
        return attributeNames.size() == 0
               || std::any_of (attributeNames.begin(), attributeNames.end(),
                               [&name] (const char* kept) { return name == kept; });
    };
    for (const auto& [name, value] : element.attributes)
        if (keeps (name))
            xml->setAttribute (juce::Identifier (name), value);
    // Prepended from the last, each in constant time: appending walks the list.
    for (auto child = element.children.rbegin(); child != element.children.rend(); ++child)
        xml->prependChildElement (toXmlElement (*child, attributeNames).release());
    return xml;
}
} // namespace trob::xml
