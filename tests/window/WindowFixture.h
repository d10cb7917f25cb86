// A window test case: the editor opens in its window before the case and
// closes after it (whatever the case left open), the noise rendered meanwhile
// must have stayed finite, and no window of the editor may outlive it.
#pragma once

#include "window/WindowRig.h"

#include <gtest/gtest.h>

namespace trob::window
{
class WindowFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (rig.input.isOpen()) << "needs an X display with XTEST (run under scripts/x-server.sh)";
        desktopBefore = juce::Desktop::getInstance().getNumComponents();
        rig.open();
        ASSERT_FALSE (rig.editor().faceBounds.isEmpty()) << "the editor painted in its window";
    }
    void TearDown() override
    {
        rig.close();
        EXPECT_TRUE (rig.outputStayedFinite());
        EXPECT_EQ (rig.processor().getActiveEditor(), nullptr);
        EXPECT_TRUE (WindowRig::waitUntil ([this] { return juce::Desktop::getInstance().getNumComponents() <= desktopBefore; }))
            << "every window of the editor is gone";
    }

    WindowRig rig;
    int desktopBefore = 0;
};
} // namespace trob::window
