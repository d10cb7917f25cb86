// Gives one test a home folder of its own inside the process's temporary home,
// so preference and preset files never leak from one test into the next.
#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstdlib>

namespace trob::test
{
class ScopedTestHome
{
public:
    ScopedTestHome()
        : previousHome (juce::SystemStats::getEnvironmentVariable ("HOME", {})),
          previousConfig (juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {}))
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const juce::String leaf = info != nullptr ? juce::String (info->test_suite_name()) + "." + info->name()
                                                  : juce::String ("test");
        home = juce::File (previousHome).getChildFile (juce::File::createLegalFileName (leaf));
        home.deleteRecursively();
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedTestHome()
    {
        setenv ("HOME", previousHome.toRawUTF8(), 1);
        setenv ("XDG_CONFIG_HOME", previousConfig.toRawUTF8(), 1);
        home.setReadOnly (false, true);
        home.deleteRecursively();
    }

    ScopedTestHome (const ScopedTestHome&) = delete;
    ScopedTestHome& operator= (const ScopedTestHome&) = delete;

    juce::File home;

private:
    juce::String previousHome, previousConfig;
};
} // namespace trob::test
