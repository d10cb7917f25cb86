// Entry point of the host tests that carry no JUCE of their own (the lilv
// tests, the fresh-process tests): as in TestMain.cpp, the process gets a home folder of its own and every test a
// fresh one inside it, so nothing the plug-in saves (its preferences) lands
// in the real home or reaches the next test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace
{
namespace fs = std::filesystem;

void useHome (const fs::path& home)
{
    setenv ("HOME", home.c_str(), 1);
    setenv ("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
}

class FreshHomePerTest : public ::testing::EmptyTestEventListener
{
public:
    explicit FreshHomePerTest (fs::path processHome) : base (std::move (processHome)) {}

private:
    void OnTestStart (const ::testing::TestInfo& info) override
    {
        auto leaf = std::string (info.test_suite_name()) + "." + info.name();
        std::replace (leaf.begin(), leaf.end(), '/', '_');
        home = base / leaf;
        std::error_code ignored;
        fs::remove_all (home, ignored);
        fs::create_directories (home, ignored);
        useHome (home);
    }

    void OnTestEnd (const ::testing::TestInfo&) override
    {
        useHome (base);
        std::error_code ignored;
        fs::remove_all (home, ignored);
    }

    fs::path base, home;
};
} // namespace

int main (int argc, char** argv)
{
    const char* tmp = std::getenv ("TMPDIR");
    std::string pattern = std::string (tmp != nullptr ? tmp : "/tmp") + "/trob-test-home-XXXXXX";
    ::testing::InitGoogleTest (&argc, argv);
    if (mkdtemp (pattern.data()) == nullptr)
        return RUN_ALL_TESTS();

    useHome (pattern);
    ::testing::UnitTest::GetInstance()->listeners().Append (new FreshHomePerTest (pattern));
    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    fs::remove_all (pattern, ignored);
    return result;
}
