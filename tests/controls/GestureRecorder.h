// What the advanced section's tests add to the knob tests' processor fixture:
// a gesture recorder over every parameter of the processor and scheme lookup
// by name.
#pragma once

#include "KnobTestUtil.h"
#include "SchemeLookup.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace trob::test
{

// Counts gesture begins and ends per parameter and every value change made
// while that parameter had no gesture open.
class GestureRecorder : private juce::AudioProcessorParameter::Listener
{
public:
    explicit GestureRecorder (juce::AudioProcessor& processor)
    {
        for (auto* p : processor.getParameters())
        {
            p->addListener (this);
            watched.push_back (p);
        }
    }
    ~GestureRecorder() override
    {
        for (auto* p : watched)
            p->removeListener (this);
    }

    struct Counts
    {
        int begins = 0, ends = 0, changes = 0, changesOutsideGesture = 0, open = 0;
    };
    std::map<int, Counts> counts;

    Counts of (juce::AudioProcessor& processor, const juce::String& id) const
    {
        for (auto* p : processor.getParameters())
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p); withId != nullptr && withId->paramID == id)
            {
                const auto it = counts.find (p->getParameterIndex());
                return it != counts.end() ? it->second : Counts {};
            }
        return {};
    }

    int totalChangesOutsideGesture() const
    {
        int n = 0;
        for (const auto& [index, c] : counts)
            n += c.changesOutsideGesture;
        return n;
    }

private:
    void parameterValueChanged (int index, float) override
    {
        auto& c = counts[index];
        ++c.changes;
        if (c.open <= 0)
            ++c.changesOutsideGesture;
    }
    void parameterGestureChanged (int index, bool starting) override
    {
        auto& c = counts[index];
        starting ? ++c.begins : ++c.ends;
        c.open += starting ? 1 : -1;
    }

    std::vector<juce::AudioProcessorParameter*> watched;
};

} // namespace trob::test
