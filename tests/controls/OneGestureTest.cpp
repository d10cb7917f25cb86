// A click's write as the host sees it: one gesture opened, the one value sent
// inside it, the gesture closed.
#include "KnobTestUtil.h"

#include "controls/OneGesture.h"

using namespace trob::test;

namespace
{
using OneGesture = ProcessorFixture;

TEST_F (OneGesture, ToggleFlipsTheSwitchInsideOneWholeGesture)
{
    struct Case
    {
        const char* id;
        float before, after;
    };
    const Case cases[] = {
        { "bypass", 0.0f, 1.0f }, { "bypass", 1.0f, 0.0f }, { "tight_on", 0.0f, 1.0f }, { "tight_on", 1.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " from " + juce::String (c.before));
        auto* p = parameter (c.id);
        ASSERT_NE (p, nullptr);
        p->setValueNotifyingHost (c.before);
        GestureCounter gestures (p);

        trob::toggleInOneGesture (*p);

        EXPECT_FLOAT_EQ (p->getValue(), c.after);
        EXPECT_EQ (gestures.begins, 1);
        EXPECT_EQ (gestures.ends, 1);
        EXPECT_EQ (gestures.changes, 1);
        EXPECT_EQ (gestures.changesOutsideGesture, 0);
        EXPECT_EQ (gestures.unbalanced, 0);
    }
}
} // namespace
