// Reading XML that comes from outside the program (preset and theme files,
// saved host state, the preferences file). The framework's parser recurses
// once per nesting level and follows document type declarations, so every
// such text is measured by a flat scan first and only parsed when it is
// small and shallow enough for what the program ever writes. The parser also
// steps over a multi-byte character by its first byte alone, so text that
// ends inside one would have it read past the end: only valid UTF-8 reaches it.
#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <memory>
#include <optional>

namespace trob::xml
{
// Far more than a preset, a saved state, a theme or the preferences need.
inline constexpr std::size_t kMaxBytes = 1u << 20;
// Every format of the program nests three levels or fewer.
inline constexpr int kMaxDepth = 16;

// True when the bytes are UTF-8 as the standard defines it: no sequence cut
// short, no stray continuation byte, no overlong form, no surrogate, nothing
// past U+10FFFF. A zero byte counts as a character.
bool isValidUtf8 (const char* bytes, std::size_t count);

// True when the text is valid UTF-8 at most maxBytes long, no element nests
// deeper than maxDepth and it declares no document type (a document type can
// name files and expand into further elements). A scan without recursion.
bool isWithinBounds (const juce::String& text, std::size_t maxBytes = kMaxBytes, int maxDepth = kMaxDepth);

// The parsed document element, or null when the text is out of bounds or not
// well-formed XML.
std::unique_ptr<juce::XmlElement> parseBounded (const juce::String& text, std::size_t maxBytes = kMaxBytes,
                                                int maxDepth = kMaxDepth);

// The text of a regular file (a symbolic link is followed), or nothing for a
// file that is missing, unreadable, not a regular file (a FIFO would block the
// reader for good, a device such as /dev/zero never ends) or longer than
// maxBytes. Reading stops past maxBytes whatever size the file reports.
std::optional<juce::String> readBoundedFile (const juce::File& file, std::size_t maxBytes = kMaxBytes);

// The same for a file, read with readBoundedFile.
std::unique_ptr<juce::XmlElement> parseBoundedFile (const juce::File& file, std::size_t maxBytes = kMaxBytes,
                                                    int maxDepth = kMaxDepth);

// True when nothing is at the file's path, or it is a regular file small
// enough whose text, unless it is one of juce::PropertiesFile's binary forms,
// is valid UTF-8 and, where it holds XML, within the bounds above: what the
// framework's own readers (such as juce::PropertiesFile, which parses the
// file's bytes as they are) may be let loose on.
bool isFileWithinBounds (const juce::File& file, std::size_t maxBytes = kMaxBytes, int maxDepth = kMaxDepth);

// The XML a plug-in state block carries (the framework's binary wrapping of
// juce::AudioProcessor::copyXmlToBinary), parsed with the bounds above; null
// for a block that is not such a wrapping or is out of bounds. The text ends
// at the block's end, at its length field or at a zero byte, whichever comes
// first.
std::unique_ptr<juce::XmlElement> parseBoundedBinary (const void* data, int sizeInBytes,
                                                      std::size_t maxBytes = kMaxBytes, int maxDepth = kMaxDepth);

// The element as a value tree: element names become tree types and every
// attribute a text property, the first of a name kept, as
// juce::ValueTree::fromXml makes them, except that an attribute named
// "base64:…" stays text too: the framework decodes one into binary data of
// the size its text names, read with its unchecked integer parsing.
juce::ValueTree toTextTree (const juce::XmlElement& element);
} // namespace trob::xml
