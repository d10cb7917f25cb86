// A click's write as the host sees it: one gesture opened, the one value sent
// inside it, the gesture closed; and a write that changes nothing tells the
// host nothing at all.
#include "KnobTestUtil.h"

#include "controls/OneGesture.h"
#include "controls/TextSlider.h"
#include "controls/TrobKnob.h"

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

// A double-click reset on each kind of control, once at the value it resets to
// and once away from it. A host that is told of a gesture counts an edit, so
// the reset at the value must open none and send no value.
TEST_F (OneGesture, AResetToTheValueAlreadyHeldMakesNoGesture)
{
    struct Case
    {
        const char* id;
        bool knob;
        float away;
    };
    const Case cases[] = {
        { "in_gain", true, 12.0f }, { "disp", true, 20.0f }, { "mix", false, 70.0f }, { "dry_gain", false, -6.0f },
    };
    for (const auto& c : cases)
        for (const bool atDefault : { true, false })
        {
            SCOPED_TRACE (juce::String (c.id) + (atDefault ? " at its default" : " away from its default"));
            ScopedFakeClock clock;
            auto* p = parameter (c.id);
            ASSERT_NE (p, nullptr);
            p->setValueNotifyingHost (atDefault ? p->getDefaultValue() : p->convertTo0to1 (c.away));
            ASSERT_NE (p->getValue() == p->getDefaultValue(), ! atDefault);

            std::unique_ptr<juce::Component> control;
            juce::Point<float> onTheDial; // away from the value text, which opens the type-in
            if (c.knob)
            {
                control = std::make_unique<TrobKnob> (tree(), c.id, "KNOB", "");
                control->setBounds (0, 0, 80, 80);
                onTheDial = { 40.0f, 30.0f };
            }
            else
            {
                auto slider = std::make_unique<TextSlider> (tree(), c.id, "MIX");
                slider->setBounds (0, 0, 120, 22);
                slider->setScheme (cvn::getScheme (0));
                slider->refreshFromParam();
                control = std::move (slider);
                onTheDial = { 8.0f, 11.0f };
            }
            GestureCounter gestures (p);

            SyntheticMouse (*control).doubleClick (onTheDial);
            if (auto* knob = dynamic_cast<TrobKnob*> (control.get()))
                for (int tick = 0; tick < 20; ++tick)
                {
                    clock.advance (16);
                    knob->timerCallback();
                }

            EXPECT_FLOAT_EQ (p->getValue(), p->getDefaultValue());
            EXPECT_EQ (gestures.begins, atDefault ? 0 : 1);
            EXPECT_EQ (gestures.ends, gestures.begins);
            EXPECT_EQ (gestures.changes > 0, ! atDefault);
            EXPECT_EQ (gestures.changesOutsideGesture, 0);
        }
}

TEST_F (OneGesture, AWriteOfTheHeldValueSendsNothing)
{
    auto* p = parameter ("mix");
    p->setValueNotifyingHost (p->convertTo0to1 (70.0f));
    GestureCounter gestures (p);
    trob::setInOneGesture (*p, p->getValue());
    EXPECT_EQ (gestures.begins, 0);
    EXPECT_EQ (gestures.changes, 0);
}
} // namespace
