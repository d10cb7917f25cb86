// Test entry point: every test process gets a home folder of its own, so
// nothing a test writes lands in the real one, every test gets a fresh home
// inside it, so no preference or preset one test leaves reaches the next
// whatever the order, and JUCE is initialised once.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "ScopedTestHome.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace
{
void useTemporaryHome()
{
    const char* base = std::getenv ("TMPDIR");
    std::string pattern = std::string (base != nullptr ? base : "/tmp") + "/trob-test-home-XXXXXX";
    if (char* dir = mkdtemp (pattern.data()))
    {
        setenv ("HOME", dir, 1);
        setenv ("XDG_CONFIG_HOME", (std::string (dir) + "/.config").c_str(), 1);
    }
}
// Opens a home of its own for each test and removes it when the test ends.
class FreshHomePerTest : public ::testing::EmptyTestEventListener
{
    void OnTestStart (const ::testing::TestInfo&) override { home = std::make_unique<trob::test::ScopedTestHome>(); }
    void OnTestEnd (const ::testing::TestInfo&) override { home.reset(); }

    std::unique_ptr<trob::test::ScopedTestHome> home;
};
} // namespace

int main (int argc, char** argv)
{
    useTemporaryHome();
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append (new FreshHomePerTest());
    juce::ScopedJuceInitialiser_GUI juceInit;
    return RUN_ALL_TESTS();
}
