// The plug-in's own saved-state block inside the state a host keeps for it:
// the VST3 host's XML carries it as base64 text in "IComponent", the LV2 host's
// Turtle as a quoted base64 literal. Shared by the tests that hand a hosted
// instance a state of their own making.
#pragma once

#include "HostUtil.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstring>

namespace trob::host
{
// The LV2 host's Turtle holds the plug-in's state as base64 text, the only
// quoted literal that starts with a length and a dot; where it lies.
inline juce::Range<int> base64LiteralIn (const juce::String& turtle)
{
    for (int open = turtle.indexOfChar ('"'); open >= 0;)
    {
        const int close = turtle.indexOfChar (open + 1, '"');
        if (close < 0)
            break;
        const auto literal = turtle.substring (open + 1, close);
        const int dot = literal.indexOfChar ('.');
        if (dot > 0 && literal.substring (0, dot).containsOnly ("0123456789"))
            return { open + 1, close };
        open = turtle.indexOfChar (close + 1, '"');
    }
    return {};
}

// What the wrapper stored in the host's state, as base64: for VST3 the
// component state in the host's XML, for LV2 the literal above.
inline juce::String storedBase64 (Format format, const juce::MemoryBlock& hostState)
{
    if (format == Format::Vst3)
    {
        if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), static_cast<int> (hostState.getSize())))
            if (auto* component = xml->getChildByName ("IComponent"))
                return component->getAllSubText().trim();
        return {};
    }
    const auto turtle = hostState.toString();
    const auto range = base64LiteralIn (turtle);
    return turtle.substring (range.getStart(), range.getEnd());
}

// Size of the plug-in's own block at the start of what the wrapper stored
// (the VST3 wrapper appends data of its own).
inline size_t ownBlockSize (const juce::MemoryBlock& stored)
{
    const auto length = juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (stored.getData(), 4));
    return juce::jmin (stored.getSize(), static_cast<size_t> (length) + 9);
}

// Everything the wrapper stored in the host's state: the plug-in's own block
// and, for VST3, the wrapper's data after it. Empty when there is none.
inline juce::MemoryBlock storedBytesOf (Format format, const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock stored;
    if (! stored.fromBase64Encoding (storedBase64 (format, hostState)))
        return {};
    return stored;
}

// The plug-in's own block out of the host's state.
inline juce::MemoryBlock pluginBlockOf (Format format, const juce::MemoryBlock& hostState)
{
    auto stored = storedBytesOf (format, hostState);
    if (stored.getSize() < 9)
        return {};
    stored.setSize (ownBlockSize (stored));
    return stored;
}

// The host's state with everything the wrapper stored replaced by the given bytes.
inline juce::MemoryBlock hostStateWithStored (Format format, const juce::MemoryBlock& hostState,
                                              const juce::MemoryBlock& stored)
{
    const auto text = stored.toBase64Encoding();

    if (format == Format::Vst3)
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), static_cast<int> (hostState.getSize()));
        auto* component = xml != nullptr ? xml->getChildByName ("IComponent") : nullptr;
        if (component == nullptr)
            return {};
        component->deleteAllChildElements();
        component->addTextElement (text);
        juce::MemoryBlock result;
        juce::AudioProcessor::copyXmlToBinary (*xml, result);
        return result;
    }

    const auto turtle = hostState.toString();
    const auto range = base64LiteralIn (turtle);
    if (range.isEmpty())
        return {};
    const auto result = turtle.substring (0, range.getStart()) + text + turtle.substring (range.getEnd());
    return juce::MemoryBlock (result.toRawUTF8(), result.getNumBytesAsUTF8());
}

// The host's state with the plug-in's own block inside replaced; empty when
// the host's state holds no block of the plug-in's.
inline juce::MemoryBlock hostStateWith (Format format, const juce::MemoryBlock& hostState, const juce::MemoryBlock& block)
{
    const auto stored = storedBytesOf (format, hostState);
    if (stored.getSize() < 9)
        return {};
    const auto own = ownBlockSize (stored);
    juce::MemoryBlock replaced (block);
    replaced.append (juce::addBytesToPointer (stored.getData(), own), stored.getSize() - own);
    return hostStateWithStored (format, hostState, replaced);
}

// The plug-in's own state travels inside the host's, as JUCE's size-dot-base64
// text: "osOrder" is edited in place (one digit for another, so every length
// field stays right).
inline juce::String withOsOrder (const juce::String& encoded, int order)
{
    juce::MemoryBlock inner;
    if (! inner.fromBase64Encoding (encoded))
        return encoded;
    auto* bytes = static_cast<char*> (inner.getData());
    bool found = false;
    for (size_t i = 0; i + 10 < inner.getSize(); ++i)
        if (std::memcmp (bytes + i, "osOrder=\"", 9) == 0)
        {
            bytes[i + 9] = static_cast<char> ('0' + order);
            found = true;
        }
    if (! found)
        return encoded;
    return inner.toBase64Encoding();
}

// Hands the instance its own state with another oversampling order, as a
// host's restore; false when the state holds none.
inline bool setOsOrder (juce::AudioPluginInstance& plugin, Format format, int order)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    if (format == Format::Vst3)
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize()));
        auto* component = xml != nullptr ? xml->getChildByName ("IComponent") : nullptr;
        if (component == nullptr)
            return false;
        const auto edited = withOsOrder (component->getAllSubText().trim(), order);
        component->deleteAllTextElements();
        component->addTextElement (edited);
        juce::AudioProcessor::copyXmlToBinary (*xml, state);
    }
    else
    {
        auto text = state.toString();
        const juce::String key ("StateString> \"");
        const int start = text.indexOf (key);
        if (start < 0)
            return false;
        const int from = start + key.length();
        const int to = text.indexOfChar (from, '"');
        text = text.replaceSection (from, to - from, withOsOrder (text.substring (from, to), order));
        state.replaceAll (text.toRawUTF8(), text.getNumBytesAsUTF8());
    }
    plugin.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    return true;
}
} // namespace trob::host
