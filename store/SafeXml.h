// Reading XML that comes from outside the program (preset and theme files,
// saved host state, the preferences file). Such text is parsed by expat, a
// parser made for hostile input, never by the framework's own (which reads
// past the end of a text cut inside an entity and loops for good on text
// after a processing instruction), into a plain tree of elements, within
// bounds on size, depth and counts far above what the program ever writes.
// No document type is accepted, so no entity is ever declared or expanded and
// nothing names a file to load.
#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace trob::xml
{
// Far more than a preset, a saved state, a theme or the preferences need.
inline constexpr std::size_t kMaxBytes = 1u << 20;
// Every format of the program nests three levels or fewer.
inline constexpr int kMaxDepth = 16;
// The saved state's root, the element with the most attributes, has about a hundred.
inline constexpr int kMaxAttributes = 1024;
// A preset, the document with the most elements, has about a hundred.
inline constexpr int kMaxElements = 8192;
// Distinct element and attribute names in one document: the saved state, the
// one with the most, has about a hundred.
inline constexpr int kMaxNames = 2048;

// An element as read: its name, its attributes in the order of the text (no
// two of one name: XML allows none) and its child elements. Text, CDATA,
// comments and processing instructions have no place in any format of ours
// and are left out.
struct Element
{
    juce::String name;
    std::vector<std::pair<juce::String, juce::String>> attributes;
    std::vector<Element> children;
};

// True when the bytes are UTF-8 as the standard defines it: no sequence cut
// short, no stray continuation byte, no overlong form, no surrogate, nothing
// past U+10FFFF. A zero byte counts as a character. The parser checks its
// text itself; this is for outside bytes that become a juce::String without
// it (the framework's string keeps them as they are, and steps over a
// character by its first byte alone).
bool isValidUtf8 (const char* bytes, std::size_t count);

// The document element of UTF-8 text (a declaration naming another encoding
// is overridden), or nothing when the text is longer than maxBytes, is not
// well-formed XML, declares a document type, or holds an element nested
// deeper than maxDepth, with more than kMaxAttributes attributes, or more
// than kMaxElements elements or kMaxNames distinct names in all. A character
// reference the framework's writer puts down for a character XML 1.0 cannot
// carry (a control character, U+FFFE, U+FFFF, a lone surrogate, a code point
// past U+10FFFF its strings hold) reads as that character in an attribute's
// value, and is passed over like any text between elements; a reference to
// zero or to a code point no writer puts down is refused. Time and memory
// grow with the text's length alone.
std::optional<Element> parseBounded (const char* bytes, std::size_t count, std::size_t maxBytes = kMaxBytes,
                                     int maxDepth = kMaxDepth);

// The same for a string's text, up to its first zero character.
std::optional<Element> parseBounded (const juce::String& text, std::size_t maxBytes = kMaxBytes,
                                     int maxDepth = kMaxDepth);

// The bytes of a regular file (a symbolic link is followed), or nothing for a
// file that is missing, unreadable, not a regular file (a FIFO would block the
// reader for good, a device such as /dev/zero never ends) or longer than
// maxBytes. Reading stops past maxBytes whatever size the file reports.
std::optional<juce::MemoryBlock> readBoundedBytes (const juce::File& file, std::size_t maxBytes = kMaxBytes);

// A file's bytes parsed as the text the framework decodes them to (UTF-16
// with a byte-order mark, else UTF-8, else Windows-1252), as parseBounded.
std::optional<Element> parseFileBytes (const juce::MemoryBlock& bytes, std::size_t maxBytes = kMaxBytes,
                                       int maxDepth = kMaxDepth);

// The same for a file, read with readBoundedBytes.
std::optional<Element> parseBoundedFile (const juce::File& file, std::size_t maxBytes = kMaxBytes,
                                         int maxDepth = kMaxDepth);

// The XML a plug-in state block carries (the framework's binary wrapping of
// juce::AudioProcessor::copyXmlToBinary), parsed as parseBounded; nothing for
// a block that is not such a wrapping or is out of bounds. The text ends at
// the block's end, at its length field or at a zero byte, whichever comes
// first.
std::optional<Element> parseBoundedBinary (const void* data, int sizeInBytes, std::size_t maxBytes = kMaxBytes,
                                           int maxDepth = kMaxDepth);

// The value of the element's attribute of that name, or null when it has none.
// Readers take the names they know this way, so that no name of outside text
// becomes a juce::Identifier: those stay in the framework's process-wide pool,
// a sorted array every new name is inserted into, cleared only now and then,
// and a host restoring states that each bring new names would grow it without
// end, each restore slower than the one before.
const juce::String* attributeOf (const Element& element, juce::StringRef name);

// The element as the framework's XML element, for readers and writers made
// for one, with only the attributes of the names given (each becomes a
// juce::Identifier, see attributeOf), or with every attribute when none are
// given: for the preferences' values kept as XML, which the framework's writer
// must write again as it found them (their names are the file's own, the
// same at every read). Its attributes are set one by one, each in time growing with
// the number before it: the bound on attributes keeps that small.
std::unique_ptr<juce::XmlElement> toXmlElement (const Element& element,
                                                std::initializer_list<const char*> attributeNames = {});
} // namespace trob::xml
