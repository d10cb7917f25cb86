// A window test case: the editor opens in its window before the case and
// closes after it, and the noise rendered meanwhile must have stayed finite.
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
        ASSERT_TRUE (rig.input.isOpen()) << "needs an X display with XTEST (run under xvfb-run)";
        rig.open();
    }
    void TearDown() override
    {
        rig.close();
        EXPECT_TRUE (rig.outputStayedFinite());
    }

    WindowRig rig;
};
} // namespace trob::window
