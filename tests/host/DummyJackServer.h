// A JACK server of a test's own: jackd's dummy backend (no sound card) under a
// name no other run or test uses while it runs, so no user's server is
// touched, with client names of its own for the clients a test names. It ends
// with the test as any ChildProcess does.
#pragma once

#include "ChildProcess.h"
#include "window/Pump.h"

#include <jack/jack.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <utility>

namespace trob::host
{
class DummyJackServer : public ChildProcess
{
public:
    static juce::File program() { return programOnPath ("jackd"); }

    // At 48 kHz in periods of the given length; its output goes to jackd.log
    // in the test's home.
    explicit DummyJackServer (int periodFrames) : DummyJackServer (NameHold::take(), periodFrames) {}

    // Stopped before its name is let go, so no other test's server takes the
    // name while this one still holds it.
    ~DummyJackServer() { stop(); }

    const juce::String& name() const noexcept { return serverName; }

    // A client name no other run or test uses. JACK names the socket a client
    // joins through after the client alone, not its server: two clients of
    // one name joining two servers at the same moment can take each other's,
    // and one of them is refused.
    juce::String clientName (const char* role) const { return serverName + "-" + role; }

    // JACK's own words when it would not start this server, empty while it
    // runs or when it ended for another reason. Its registry of servers holds
    // eight at most, and is shared by every user's and every run's servers.
    juce::String refusal()
    {
        if (isRunning())
            return {};
        return lineOf (output(), [] (const juce::String& line) { return line.contains ("Too many servers already active"); });
    }

    // What a client's library printed when JACK refused the client, empty if
    // it did not. A program whose client name a test cannot choose (jalv.qt5
    // and the Standalone take the plug-in's name, JUCE's device scan a fixed
    // one) is refused when a client of that name joins another server at the
    // same moment; tried again, it joins.
    static juce::String clientRefusal (const juce::String& programOutput)
    {
        return lineOf (programOutput, [] (const juce::String& line)
        {
            return line.startsWith ("Cannot open ") && line.trimEnd().endsWith (" client");
        });
    }
    // How many times a test starts such a program before it says JACK refused it.
    static constexpr int kJoinAttempts = 3;

    // What a client needs in its environment to join this server, and never
    // to start one in its place.
    juce::StringPairArray clientEnvironment() const
    {
        juce::StringPairArray environment;
        environment.set ("JACK_DEFAULT_SERVER", serverName);
        environment.set ("JACK_NO_START_SERVER", "1");
        return environment;
    }

    // Waits a bounded number of message-loop turns until the server answers a
    // client (it is up once it does); false if it ended or never answered.
    // JACK's client library is quiet from then on in this process: a server
    // still starting answers each try with an error line.
    bool waitUntilAnswering (int timeoutMs)
    {
        jack_set_error_function ([] (const char*) {});
        jack_set_info_function ([] (const char*) {});
        return trob::window::waitUntil ([this] { return answers() || ! isRunning(); }, timeoutMs) && isRunning();
    }

    // The latency a host reports to JACK for its plug-in: the largest range
    // the server's clients set on their audio ports (jalv puts its plug-in's
    // latency on its inputs' capture and its outputs' playback ranges); -1
    // when no client has an audio port.
    int clientLatency() const
    {
        auto* client = openClient ("latency");
        if (client == nullptr)
            return -1;
        int latency = -1;
        if (const char** ports = jack_get_ports (client, nullptr, JACK_DEFAULT_AUDIO_TYPE, 0))
        {
            for (const char** name = ports; *name != nullptr; ++name)
                if (! juce::String (*name).startsWith ("system:"))
                    if (auto* port = jack_port_by_name (client, *name))
                    {
                        for (const auto mode : { JackCaptureLatency, JackPlaybackLatency })
                        {
                            jack_latency_range_t range {};
                            jack_port_get_latency_range (port, mode, &range);
                            latency = std::max (latency, static_cast<int> (range.max));
                        }
                    }
            jack_free (ports);
        }
        jack_client_close (client);
        return latency;
    }

private:
    // The server's name, held for as long as the server lives. JACK's registry
    // frees the slot of a server that was killed (the test process died, or
    // the server hung and was killed) only when a server of the same name
    // registers: servers named once each filled the registry's eight slots
    // for good, and every JACK test skipped. So the names come from a pool of
    // eight, each taken by an exclusive lock on a file of its own that the
    // kernel lets go with the process, and a name taken again reclaims its
    // dead server's slot. With every name taken (eight tests' servers at
    // once), a name of this process's own: its server is refused as the
    // registry is full, and the test skips.
    class NameHold
    {
    public:
        static NameHold take()
        {
            const auto folder = juce::File ("/tmp");
            for (int k = 0; k < kPoolSize; ++k)
            {
                const auto name = "trob-test-" + juce::String (k);
                const auto lockPath = folder.getChildFile (name + "-" + juce::String (static_cast<int> (::getuid())) + ".lock");
                const int fd = ::open (lockPath.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
                if (fd < 0)
                    continue;
                if (::flock (fd, LOCK_EX | LOCK_NB) == 0)
                    return NameHold (name, fd);
                ::close (fd);
            }
            static std::atomic<int> serial { 0 };
            return NameHold ("trob-test-" + juce::String (static_cast<int> (::getpid())) + "-" + juce::String (++serial), -1);
        }

        NameHold (NameHold&& other) noexcept : name (other.name), fd (std::exchange (other.fd, -1)) {}
        NameHold& operator= (NameHold&&) = delete;
        ~NameHold()
        {
            if (fd >= 0)
                ::close (fd); // lets the lock go
        }

        juce::String name;

    private:
        static constexpr int kPoolSize = 8; // the registry's slots
        NameHold (juce::String nameToHold, int lockFd) : name (std::move (nameToHold)), fd (lockFd) {}
        int fd = -1;
    };

    DummyJackServer (NameHold hold, int periodFrames)
        : ChildProcess (program(),
                        { "--no-realtime", "--name", hold.name, "-d", "dummy", "-r", "48000", "-p", juce::String (periodFrames) },
                        serverEnvironment(),
                        juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("jackd.log")),
          serverName (hold.name),
          nameHold (std::move (hold))
    {
    }

    // A dummy server has no device to reserve from the desktop's audio manager.
    static juce::StringPairArray serverEnvironment()
    {
        juce::StringPairArray environment;
        environment.set ("JACK_NO_AUDIO_RESERVATION", "1");
        return environment;
    }

    template <typename Predicate>
    static juce::String lineOf (const juce::String& text, Predicate holds)
    {
        for (const auto& line : juce::StringArray::fromLines (text))
            if (holds (line))
                return line;
        return {};
    }

    // A client of the test's own on this server, never starting one; null
    // when the server does not answer.
    jack_client_t* openClient (const char* role) const
    {
        jack_status_t status {};
        return jack_client_open (clientName (role).toRawUTF8(),
                                 static_cast<jack_options_t> (JackNoStartServer | JackServerName), &status,
                                 serverName.toRawUTF8());
    }

    bool answers() const
    {
        auto* client = openClient ("probe");
        if (client == nullptr)
            return false;
        jack_client_close (client);
        return true;
    }

    juce::String serverName;
    NameHold nameHold;
};
} // namespace trob::host
