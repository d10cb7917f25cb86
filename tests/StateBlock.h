// Saved-state blocks as a host hands them over: any text, even one no parser
// accepts, in the framework's binary XML wrapping, and a saved state with some
// of its values replaced.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <utility>

namespace trob::test
{
// The wrapping written by hand so that any text fits in it: a magic number, the
// text's length (both little-endian, as the stream writes integers), the text
// and a closing zero byte.
inline juce::MemoryBlock wrapStateText (const juce::String& xmlText)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt (0);
    out << xmlText;
    out.writeByte (0);
    juce::MemoryBlock block = out.getMemoryBlock();
    const auto length = static_cast<juce::uint32> (block.getSize() - 9);
    std::memcpy (static_cast<char*> (block.getData()) + 4, &length, 4);
    return block;
}

// The state with some attributes of its root replaced by the given texts;
// empty (and a failure) when the state holds no XML.
inline juce::MemoryBlock withAttributes (const juce::MemoryBlock& state,
                                         std::initializer_list<std::pair<const char*, const char*>> changes)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize()));
    EXPECT_NE (xml, nullptr);
    if (xml == nullptr)
        return {};
    for (const auto& [name, text] : changes)
        xml->setAttribute (name, text);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}
} // namespace trob::test
