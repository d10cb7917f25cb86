// A program a test starts and always ends (a JACK server, an LV2 host, the
// built Standalone), with an environment of the test's choosing and its output
// in a log that failure messages quote.
#pragma once

#include "window/Pump.h"

#include <juce_core/juce_core.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace trob::host
{
// A program found on PATH, or a file that does not exist.
inline juce::File programOnPath (const juce::String& name)
{
    for (const auto& folder : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
        if (const auto candidate = juce::File::isAbsolutePath (folder) ? juce::File (folder).getChildFile (name) : juce::File();
            candidate.existsAsFile())
            return candidate;
    return {};
}

// Asked to stop (SIGTERM) when the test is done with it, as a session manager
// does, and killed if it has not ended after a bounded number of turns of the
// message loop; killed by the kernel if the test process dies first.
class ChildProcess
{
public:
    // The test's environment with `environment` added over it.
    ChildProcess (const juce::File& program, const juce::StringArray& arguments, const juce::StringPairArray& environment,
                  const juce::File& logFile)
        : log (logFile)
    {
        // Everything the child needs is built before the fork: after it, only
        // calls that are safe in a copy of a threaded process.
        std::vector<std::string> args { program.getFullPathName().toStdString() };
        for (const auto& a : arguments)
            args.push_back (a.toStdString());
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e)
            if (! environment.containsKey (juce::String (*e).upToFirstOccurrenceOf ("=", false, false)))
                env.emplace_back (*e);
        for (const auto& key : environment.getAllKeys())
            env.push_back ((key + "=" + environment[key]).toStdString());
        std::vector<char*> argv, envp;
        for (auto& a : args)
            argv.push_back (a.data());
        argv.push_back (nullptr);
        for (auto& e : env)
            envp.push_back (e.data());
        envp.push_back (nullptr);

        // Close-on-exec, so that no other child the test starts holds the log open.
        const int logFd = ::open (log.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const pid_t parent = ::getpid();
        pid = ::fork();
        if (pid == 0)
        {
            // SIGKILL rather than SIGTERM: when the test dies no one is left to
            // wait for the child and kill it if it does not end, and a program
            // may catch SIGTERM and then hang (a client stuck in a JACK
            // shutdown, a host asking to save), outliving the test for good.
            // The kernel sends it when the forking thread ends, which for the
            // tests' message thread is when the test process ends. A parent
            // gone before the call was made leaves the child to end itself.
            ::prctl (PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit (127);
            if (logFd >= 0)
            {
                ::dup2 (logFd, STDOUT_FILENO);
                ::dup2 (logFd, STDERR_FILENO);
            }
            ::execve (argv[0], argv.data(), envp.data());
            ::_exit (127);
        }
        if (logFd >= 0)
            ::close (logFd);
    }

    ~ChildProcess() { stop(); }

    // -1 once the process has ended.
    int processId() const noexcept { return pid; }

    bool isRunning()
    {
        if (pid <= 0)
            return false;
        int status = 0;
        const auto result = ::waitpid (pid, &status, WNOHANG);
        if (result == 0 || (result < 0 && errno == EINTR))
            return true;
        if (result == pid)
            exitStatus = status;
        pid = -1;
        return false;
    }

    // Waits a bounded number of message-loop turns for the process to end by itself.
    bool waitForExit (int timeoutMs)
    {
        return trob::window::waitUntil ([this] { return ! isRunning(); }, timeoutMs);
    }

    void stop()
    {
        if (! isRunning())
            return;
        ::kill (pid, SIGTERM);
        if (waitForExit (10000))
            return;
        ::kill (pid, SIGKILL);
        while (::waitpid (pid, &exitStatus, 0) < 0 && errno == EINTR)
        {
        }
        pid = -1;
    }

    bool exitedCleanly() const { return WIFEXITED (exitStatus) && WEXITSTATUS (exitStatus) == 0; }

    juce::String output() const { return log.loadFileAsString(); }
    juce::String logTail() const { return output().getLastCharacters (2000); }

    ChildProcess (const ChildProcess&) = delete;
    ChildProcess& operator= (const ChildProcess&) = delete;

private:
    juce::File log;
    pid_t pid = -1;
    int exitStatus = -1;
};
} // namespace trob::host
