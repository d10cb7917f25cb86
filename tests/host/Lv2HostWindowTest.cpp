// The LV2 editor in the LV2 hosts people run: jalv (GTK and Qt, which embed
// the plug-in's window through suil) on a dummy JACK server of the test's own,
// both started and stopped here. The window opens showing the whole face, and
// after the window is resized to shapes other than the face's (with xdotool,
// as a user's window manager would) the whole face shows at the largest scale
// that fits, centred on the background.
#include <gtest/gtest.h>

#include "FaceFit.h"
#include "TestNames.h"
#include "window/Pump.h"
#include "window/XInput.h"

#include <jack/jack.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
using trob::window::coloursIn;
using trob::window::waitUntil;

constexpr const char* kPluginUri = "https://corvane.audio/plugins/trob";

// A program found on PATH, or an empty path.
juce::File programOnPath (const juce::String& name)
{
    for (const auto& folder : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
    {
        const auto candidate = juce::File::isAbsolutePath (folder) ? juce::File (folder).getChildFile (name) : juce::File();
        if (candidate.existsAsFile())
            return candidate;
    }
    return {};
}

// A program the test runs, with an environment of the test's choosing and its
// output in a log file. It ends with the test whatever happens: stopped when
// this goes, and killed by the kernel if the test process dies first.
class Program
{
public:
    Program (const juce::File& executable, const juce::StringArray& arguments, const juce::StringPairArray& environment,
             const juce::File& logFile)
        : log (logFile)
    {
        std::vector<std::string> args { executable.getFullPathName().toStdString() };
        for (const auto& a : arguments)
            args.push_back (a.toStdString());
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e)
        {
            const juce::String entry (*e);
            if (! environment.containsKey (entry.upToFirstOccurrenceOf ("=", false, false)))
                env.push_back (*e);
        }
        for (const auto& key : environment.getAllKeys())
            env.push_back ((key + "=" + environment[key]).toStdString());

        std::vector<char*> argv, envp;
        for (auto& a : args)
            argv.push_back (a.data());
        argv.push_back (nullptr);
        for (auto& e : env)
            envp.push_back (e.data());
        envp.push_back (nullptr);

        const int out = ::open (log.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const auto parent = ::getpid();
        pid = ::fork();
        if (pid == 0)
        {
            // Only async-signal-safe calls between fork and exec.
            ::prctl (PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit (127);
            if (out >= 0)
            {
                ::dup2 (out, STDOUT_FILENO);
                ::dup2 (out, STDERR_FILENO);
            }
            ::execve (argv[0], argv.data(), envp.data());
            ::_exit (127);
        }
        if (out >= 0)
            ::close (out);
    }

    ~Program() { stop(); }

    int processId() const noexcept { return pid; }
    bool isRunning() { return pid > 0 && ! reaped(); }

    // Asks the program to end, as a session manager does, and kills it if it
    // has not ended after a bounded number of turns of the message loop.
    void stop()
    {
        if (pid <= 0 || reaped())
            return;
        ::kill (pid, SIGTERM);
        if (! waitUntil ([this] { return reaped(); }, 10000))
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
            pid = -1;
        }
    }

    juce::String logTail() const { return log.loadFileAsString().getLastCharacters (2000); }

    Program (const Program&) = delete;
    Program& operator= (const Program&) = delete;

private:
    bool reaped()
    {
        if (pid <= 0)
            return true;
        if (::waitpid (pid, nullptr, WNOHANG) != pid)
            return false;
        pid = -1;
        return true;
    }

    juce::File log;
    pid_t pid = -1;
};

// Whether a JACK server of this name answers a client: it is up once it does.
bool jackServerAnswers (const juce::String& serverName)
{
    jack_status_t status {};
    auto* client = jack_client_open ("trob-probe", static_cast<jack_options_t> (JackNoStartServer | JackServerName),
                                     &status, serverName.toRawUTF8());
    if (client == nullptr)
        return false;
    jack_client_close (client);
    return true;
}

juce::String serverNameForThisTest()
{
    static std::atomic<int> serial { 0 };
    return "trob-test-" + juce::String (static_cast<int> (::getpid())) + "-" + juce::String (++serial);
}

class Lv2HostWindow : public ::testing::TestWithParam<const char*>
{
protected:
    static void SetUpTestSuite()
    {
        // Every refused connection while the server starts would print a line.
        jack_set_error_function ([] (const char*) {});
        jack_set_info_function ([] (const char*) {});
    }

    // The plug-in's view inside the host's window, found once the host shows it.
    juce::Rectangle<int> viewArea() { return x.areaOf (x.largestInnermost (topLevel)); }

    // The end of the host's output, and the server's when it is not running.
    juce::String diagnostics()
    {
        juce::String text;
        if (host != nullptr)
            text << "\n--- " << GetParam() << " ---\n" << host->logTail();
        if (jack != nullptr && ! jack->isRunning())
            text << "\n--- jackd ---\n" << jack->logTail();
        return text;
    }

    trob::window::XInput x;
    std::unique_ptr<Program> jack, host;
    unsigned long topLevel = 0;
};

TEST_P (Lv2HostWindow, TheWholeFaceShowsAtTheFirstSizeAndAfterTheWindowTakesOtherShapes)
{
    const auto hostProgram = programOnPath (GetParam());
    const auto jackd = programOnPath ("jackd");
    if (! hostProgram.existsAsFile() || ! jackd.existsAsFile())
        GTEST_SKIP() << GetParam() << " or jackd is not installed (scripts/setup.sh installs both)";
    const auto xdotool = programOnPath ("xdotool");
    ASSERT_TRUE (xdotool.existsAsFile()) << "xdotool is not installed (scripts/setup.sh installs it)";
    ASSERT_TRUE (x.isOpen()) << "needs an X display with XTEST (run under xvfb-run)";

    // The test's own home (from the test main), the built bundle and no other,
    // and a JACK server no one else uses, which no client may start in its place.
    const juce::File home (juce::SystemStats::getEnvironmentVariable ("HOME", {}));
    const auto serverName = serverNameForThisTest();
    juce::StringPairArray environment;
    environment.set ("LV2_PATH", juce::File (TROB_LV2_BUNDLE).getParentDirectory().getFullPathName());
    environment.set ("JACK_DEFAULT_SERVER", serverName);
    environment.set ("JACK_NO_START_SERVER", "1");
    environment.set ("NO_AT_BRIDGE", "1");

    jack = std::make_unique<Program> (jackd,
                                      juce::StringArray { "--no-realtime", "--name", serverName, "-d", "dummy", "-r", "48000", "-p", "512" },
                                      environment, home.getChildFile ("jackd.log"));
    ASSERT_TRUE (waitUntil ([&] { return jackServerAnswers (serverName) || ! jack->isRunning(); }, 30000)
                 && jack->isRunning())
        << "the JACK server did not start" << diagnostics();

    host = std::make_unique<Program> (hostProgram, juce::StringArray { kPluginUri }, environment,
                                      home.getChildFile ("host.log"));

    // The host maps its window, then the plug-in's view inside it maps and
    // paints, late on a busy machine: waited for by what shows.
    juce::Rectangle<int> first;
    ASSERT_TRUE (waitUntil ([&]
    {
        if (! host->isRunning())
            return true;
        if (topLevel == 0)
            topLevel = x.findTopLevelOf (host->processId());
        first = viewArea();
        return first.getWidth() > 100 && coloursIn (x.grab (first)) > 16;
    }, 30000) && host->isRunning()) << "the host showed no painted plug-in view" << diagnostics();

    // The first size: the face's own at scale 1, all of it in view once painted.
    EXPECT_EQ (first.getWidth(), trob::host::kFaceDesignWidth) << "opens at scale 1";
    const int faceHeight = first.getHeight();
    EXPECT_TRUE (faceHeight == 358 || faceHeight == 683) << "the face's height at scale 1, closed or open: " << faceHeight;
    EXPECT_TRUE (waitUntil ([&] { return trob::host::lookAtFace (x.grab (first), faceHeight).holds(); }, 15000))
        << "the whole face shows at the first size";

    // Each request as a user's drag of the window's corner would make it. A
    // toolkit may keep the window at least as large as the view first asked
    // for (GTK does: 1400 x 500 ends at 1400 x 708 there), so what is checked
    // is the shape the view ends at, which differs from the face's either way.
    auto previous = first;
    for (const auto request : { juce::Point<int> (1400, 500), juce::Point<int> (500, 1000) })
    {
        SCOPED_TRACE ("window resized to " + request.toString().toStdString());
        juce::ChildProcess resize;
        ASSERT_TRUE (resize.start (juce::StringArray { xdotool.getFullPathName(), "windowsize", juce::String (topLevel),
                                                       juce::String (request.x), juce::String (request.y) }, 0));
        ASSERT_TRUE (resize.waitForProcessToFinish (60000));

        // The view follows the window on a later turn of the host's loop, and
        // paints after that: looked at until it holds, then checked.
        juce::Rectangle<int> area;
        trob::host::FaceInWindow shown;
        const bool held = waitUntil ([&]
        {
            area = viewArea();
            if (area.getWidth() < 100 || area.getWidth() != x.areaOf (topLevel).getWidth()
                || area.withPosition (0, 0) == previous.withPosition (0, 0))
                return false;
            return (shown = trob::host::lookAtFace (x.grab (area), faceHeight)).holds();
        }, 6000);
        SCOPED_TRACE ("the view ended at " + area.toString().toStdString());
        ASSERT_NE (area.withPosition (0, 0), previous.withPosition (0, 0)) << "the view did not follow the window" << diagnostics();
        const double aspect = static_cast<double> (area.getWidth()) / static_cast<double> (area.getHeight());
        EXPECT_GT (std::abs (aspect - static_cast<double> (trob::host::kFaceDesignWidth) / faceHeight), 0.1)
            << "the view took another shape than the face's";
        EXPECT_TRUE (held) << diagnostics();
        EXPECT_TRUE (shown.left) << "left of the face";
        EXPECT_TRUE (shown.right) << "right of the face";
        EXPECT_TRUE (shown.above) << "above the face";
        EXPECT_TRUE (shown.below) << "below the face";
        EXPECT_GT (shown.bottomRowColours, 4) << "the bottom row shows";
        previous = area;
    }

    host->stop();
    jack->stop();
}

INSTANTIATE_TEST_SUITE_P (Hosts, Lv2HostWindow, ::testing::Values ("jalv.gtk3", "jalv.qt5"),
                          [] (const auto& info) { return trob::test::labelName (info.param); });
} // namespace
