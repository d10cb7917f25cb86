// Every registered module processes and resets without touching the heap,
// at its defaults, at both ends of every parameter and while ramps glide.
#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "ParamTree.h"
#include "TestSignals.h"
#include "dsp/Processor.h"

namespace
{
// Proves the counter reacts to a heap allocation; without this, the zero counts asserted in the
// next test could come from a counter that sees nothing.
TEST (RealtimeSafety, CounterSeesAnAllocation)
{
    trob::test::ScopedAllocationCount count;
    std::vector<float> v (100);
    EXPECT_GE (count.count(), 1u);
}

TEST (RealtimeSafety, ModulesNeverAllocateOnTheAudioPath)
{
    for (const auto& info : cvn::dsp::allEffects())
    {
        SCOPED_TRACE (info.displayName.toStdString());
        // Destruction runs in reverse order, so the module goes before the tree it was created
        // from, and the tree before its owner.
        trob::test::TreeOwner owner;
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        info.addParams (layout, "m_");
        juce::AudioProcessorValueTreeState tree (owner, nullptr, "T", std::move (layout));
        auto module = info.create (tree, "m_");
        module->prepare ({ 48000.0, 256, 2 });

        juce::AudioBuffer<float> buffer (2, 256);
        for (float setting : { -1.0f, 1.0f, 0.0f, 0.5f })
        {
            // The -1 pass changes no parameter and so runs at the defaults; the later passes move
            // every parameter first, with the module's state carried over.
            if (setting >= 0.0f)
                for (auto* p : owner.getParameters())
                    p->setValueNotifyingHost (setting);
            for (int block = 0; block < 8; ++block)
            {
                trob::test::fillNoise (buffer, 0.5f, block);
                // Starts after the noise fill, so that only process and reset are counted.
                trob::test::ScopedAllocationCount count;
                module->process (buffer);
                if (block == 4)
                    module->reset();
                ASSERT_EQ (count.count(), 0u) << "setting " << setting << " block " << block;
            }
        }
    }
}
} // namespace
