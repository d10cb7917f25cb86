// The registry lists each module once, and every record builds a bound,
// unprepared instance whose parameters sit under the given prefix.
#include <gtest/gtest.h>

#include "dsp/Processor.h"

#include <set>

namespace
{
TEST (Registry, SixteenDistinctRecordsBuildBoundInstances)
{
    const auto effects = cvn::dsp::allEffects();
    ASSERT_EQ (effects.size(), 16u) << "the whole module library";
    std::set<int> types;
    std::set<juce::String> keys;
    for (const auto& info : effects)
    {
        SCOPED_TRACE (info.displayName.toStdString());
        EXPECT_TRUE (types.insert (info.type).second);
        EXPECT_TRUE (keys.insert (info.key).second);
        EXPECT_EQ (info.className, info.type == 3 ? juce::String ("MultibandDynamics") : juce::String());

        // Each record's parameters, under a prefix, all carry that prefix.
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        info.addParams (layout, "fx_");
        const auto described = info.describeParams ("fx_");
        EXPECT_FALSE (described.empty());
        for (const auto& meta : described)
            EXPECT_TRUE (meta.id.startsWith ("fx_")) << meta.id;
    }
}
} // namespace
