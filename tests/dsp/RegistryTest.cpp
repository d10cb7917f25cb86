// The registry lists each module once, and every record builds a bound,
// unprepared instance whose parameters sit under the given prefix.
#include <gtest/gtest.h>

#include "dsp/Processor.h"
#include "ParamTree.h"

#include <algorithm>

#include <set>

namespace
{
// Walks the whole registry and checks that records can be told apart by type and by key, and that
// each describes its parameters under the prefix it is given.
TEST (Registry, SixteenDistinctRecordsBuildBoundInstances)
{
    const auto effects = cvn::dsp::allEffects();
    ASSERT_EQ (effects.size(), 16u) << "the whole module library";
    std::set<int> types;
    std::set<juce::String> keys;
    for (const auto& info : effects)
    {
        SCOPED_TRACE (info.displayName.toStdString());
        // The second member of insert's result is false for a value already in the set, so a
        // repeated type or key fails at the record that repeats it.
        EXPECT_TRUE (types.insert (info.type).second);
        EXPECT_TRUE (keys.insert (info.key).second);
        EXPECT_EQ (info.className, info.type == 3 ? juce::String ("MultibandDynamics") : juce::String());

        // Each record's parameters, under a prefix, all carry that prefix.
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        info.addParams (layout, "fx_");
        const auto described = info.describeParams ("fx_");
        // An empty list would let the prefix loop below pass without checking anything.
        EXPECT_FALSE (described.empty());
        for (const auto& meta : described)
            EXPECT_TRUE (meta.id.startsWith ("fx_")) << meta.id;
    }
}
// Names and units beyond ASCII reach the tree and the description list as written.
struct TextCase
{
    const char* key;
    // Looked up with an empty prefix, so it is the whole parameter ID; it also names the test
    // case, so it must be unique and hold only characters GoogleTest accepts in names.
    const char* suffix;
    const char* name; // nullptr: not checked
    const char* unit;
};

class RegistryTexts : public ::testing::TestWithParam<TextCase>
{
};

TEST_P (RegistryTexts, ReadAsWritten)
{
    const auto& c = GetParam();
    // Decodes the bytes explicitly as UTF-8, since JUCE's plain char constructor is meant for
    // ASCII text.
    const auto utf8 = [] (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); };
    const auto effects = cvn::dsp::allEffects();
    const auto info = std::find_if (effects.begin(), effects.end(), [&] (const auto& e) { return e.key == c.key; });
    // Stops the test here, because the end iterator must not be dereferenced below.
    ASSERT_NE (info, effects.end());

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    info->addParams (layout, "");
    trob::test::TreeOwner owner;
    juce::AudioProcessorValueTreeState tree (owner, nullptr, "T", std::move (layout));
    auto* parameter = tree.getParameter (c.suffix);
    ASSERT_NE (parameter, nullptr);
    if (c.name != nullptr)
    {
        // The argument is a maximum length, well above these names, so nothing is cut off.
        EXPECT_EQ (parameter->getName (100), utf8 (c.name));
    }

    // The description list is a second route to the same texts, and the one the unit is checked
    // through.
    const auto described = info->describeParams ("");
    const auto meta = std::find_if (described.begin(), described.end(), [&] (const auto& m) { return m.id == c.suffix; });
    ASSERT_NE (meta, described.end());
    if (c.name != nullptr)
    {
        EXPECT_EQ (meta->name, utf8 (c.name));
    }
    EXPECT_EQ (meta->unit, utf8 (c.unit));
}

// The arrow's literal is split before "Delay" and "Filter" because D and F are hex digits: "\x92"
// followed directly by "De" would be read as one longer escape.
INSTANTIATE_TEST_SUITE_P (BeyondAscii, RegistryTexts,
                          ::testing::Values (TextCase { "delay", "lfoDelayAmt", "LFO\xe2\x86\x92" "Delay", "%" },
                                             TextCase { "delay", "lfoFiltAmt", "LFO\xe2\x86\x92" "Filter", "%" },
                                             TextCase { "phaserflanger", "modPhaseDeg", "Mod Phase", "\xc2\xb0" },
                                             TextCase { "chorus", "offsetDeg", "Offset", "\xc2\xb0" }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.suffix); });
} // namespace
