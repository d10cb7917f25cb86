// Reading XML that comes from outside the program (preset and theme files,
// saved host state, the preferences file). The framework's parser recurses
// once per nesting level and follows document type declarations, so every
// such text is measured by a flat scan first and only parsed when it is
// small and shallow enough for what the program ever writes.
#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>
#include <optional>

namespace trob::xml
{
// Far more than a preset, a saved state, a theme or the preferences need.
inline constexpr std::size_t kMaxBytes = 1u << 20;
// Every format of the program nests three levels or fewer.
inline constexpr int kMaxDepth = 16;

// True when the text is at most maxBytes long (as UTF-8), no element nests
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
// enough and, where it holds XML text, within the bounds above: what the framework's own readers (such as
// juce::PropertiesFile) may be let loose on.
bool isFileWithinBounds (const juce::File& file, std::size_t maxBytes = kMaxBytes, int maxDepth = kMaxDepth);

// The XML a plug-in state block carries (the framework's binary wrapping of
// juce::AudioProcessor::copyXmlToBinary), parsed with the bounds above; null
// for a block that is not such a wrapping or is out of bounds.
std::unique_ptr<juce::XmlElement> parseBoundedBinary (const void* data, int sizeInBytes,
                                                      std::size_t maxBytes = kMaxBytes, int maxDepth = kMaxDepth);
} // namespace trob::xml
