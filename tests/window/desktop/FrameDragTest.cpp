// The rule for "the user drags the window's frame", with real presses on a
// bare X server: a window of ours holding a face with a border of the
// window's own around it, a second window of ours (as a menu is), and the
// root beside them, where a window manager's frame would be. A press is
// asked about before this process has seen it (as a window manager that
// holds a click back leaves it) and after.
#include "window/XInput.h"
#include "window/Pump.h"

#include "editor/desktop/FrameDrag.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace
{
enum class Where
{
    face,
    border,
    otherWindow,
    offEveryWindow
};

struct Press
{
    const char* what;
    Where where;
    const char* key; // held with the button, or none
    bool seen;       // this process has seen the press
    bool framesDrag;
};

void PrintTo (const Press& press, std::ostream* out) { *out << press.what; }

class UserDragsTheFrame : public ::testing::TestWithParam<Press>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (x.isOpen()) << "needs an X display with XTEST (run under scripts/x-server.sh)";
        window.setBounds (100, 100, 400, 300);
        window.addAndMakeVisible (face);
        face.setBounds (20, 20, 360, 220);
        window.addAndMakeVisible (border);
        border.setBounds (0, 260, 400, 40);
        other.setBounds (700, 100, 200, 200);
        for (auto* c : { &window, &other })
        {
            c->setOpaque (true);
            c->addToDesktop (juce::ComponentPeer::windowIsTemporary);
            c->setVisible (true);
        }
        ASSERT_TRUE (trob::window::waitUntil ([&]
        {
            return window.getPeer() != nullptr && other.getPeer() != nullptr
                   && x.isViewable (window.getPeer()->getNativeHandle())
                   && x.isViewable (other.getPeer()->getNativeHandle());
        }, 15000)) << "the windows show";
    }

    void TearDown() override
    {
        x.button (1, false);
        if (GetParam().key != nullptr)
            x.key (GetParam().key, false);
        trob::window::waitUntil ([] { return juce::Desktop::getInstance().getNumDraggingMouseSources() == 0; }, 2000);
        window.removeFromDesktop();
        other.removeFromDesktop();
    }

    // The component the press lands on, none off every window of ours.
    juce::Component* componentAt (Where where)
    {
        switch (where)
        {
            case Where::face: return &face;
            case Where::border: return &border;
            case Where::otherWindow: return &other;
            case Where::offEveryWindow: break;
        }
        return nullptr;
    }

    juce::Point<int> pointOf (Where where) const
    {
        switch (where)
        {
            case Where::face: return face.localPointToGlobal (juce::Point<int> (180, 110));
            case Where::border: return border.localPointToGlobal (juce::Point<int> (200, 20));
            case Where::otherWindow: return other.localPointToGlobal (juce::Point<int> (100, 100));
            case Where::offEveryWindow: break;
        }
        return { 1200, 900 };
    }

    struct Plain : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }
    };

    trob::window::XInput x;
    Plain window, face, border, other;
};

TEST_P (UserDragsTheFrame, AsThePressIsAndWhereItLands)
{
    const auto& press = GetParam();
    // The pointer has been where the press lands for a while, as a user's has.
    x.moveTo (pointOf (press.where));
    ASSERT_TRUE (trob::window::waitUntil ([&]
    {
        return juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse() == componentAt (press.where);
    }, 4000)) << "this process saw the pointer there";
    EXPECT_FALSE (trob::userDragsTheFrame (face)) << "no button held";

    if (press.key != nullptr)
        x.key (press.key, true);
    x.button (1, true);
    if (press.seen)
        ASSERT_TRUE (trob::window::waitUntil ([] { return juce::Desktop::getInstance().getNumDraggingMouseSources() > 0; },
                                              4000))
            << "this process saw the press";
    else
        ASSERT_EQ (juce::Desktop::getInstance().getNumDraggingMouseSources(), 0) << "the press is still on its way";
    EXPECT_EQ (trob::userDragsTheFrame (face), press.framesDrag);
}

// Alt and Super are a window manager's keys for moving and resizing a window
// from anywhere inside it; Shift and Ctrl are the face's own.
INSTANTIATE_TEST_SUITE_P (
    Presses, UserDragsTheFrame,
    ::testing::Values (Press { "OnTheFaceNotSeenYet", Where::face, nullptr, false, false },
                       Press { "AltOnTheFaceNotSeenYet", Where::face, "Alt_L", false, true },
                       Press { "SuperOnTheFaceNotSeenYet", Where::face, "Super_L", false, true },
                       Press { "ShiftOnTheFaceNotSeenYet", Where::face, "Shift_L", false, false },
                       Press { "CtrlOnTheFaceNotSeenYet", Where::face, "Control_L", false, false },
                       Press { "OnTheBorderNotSeenYet", Where::border, nullptr, false, true },
                       Press { "OffEveryWindowOfOurs", Where::offEveryWindow, nullptr, false, true },
                       Press { "OnTheFaceSeen", Where::face, nullptr, true, false },
                       Press { "AltOnTheFaceSeen", Where::face, "Alt_L", true, false },
                       Press { "OnTheBorderSeen", Where::border, nullptr, true, true },
                       Press { "InAnotherWindowOfOursSeen", Where::otherWindow, nullptr, true, false }),
    [] (const ::testing::TestParamInfo<Press>& tested) { return std::string (tested.param.what); });
} // namespace
