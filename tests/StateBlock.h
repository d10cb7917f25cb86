// Saved-state blocks as a host hands them over: any text, even one no parser
// accepts, in the framework's binary XML wrapping.
#pragma once

#include <juce_core/juce_core.h>

#include <cstring>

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
} // namespace trob::test
