// A JACK server of a test's own: jackd's dummy backend (no sound card) under a
// name no other run or test uses, so no user's server is touched, with client
// names of its own for the clients a test names. It ends with the test as any
// ChildProcess does.
#pragma once

#include "ChildProcess.h"
#include "window/Pump.h"

#include <jack/jack.h>

#include <atomic>

namespace trob::host
{
class DummyJackServer : public ChildProcess
{
public:
    static juce::File program() { return programOnPath ("jackd"); }

    // At 48 kHz in periods of the given length; its output goes to jackd.log
    // in the test's home.
    explicit DummyJackServer (int periodFrames) : DummyJackServer (uniqueName(), periodFrames) {}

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

private:
    DummyJackServer (const juce::String& name, int periodFrames)
        : ChildProcess (program(),
                        { "--no-realtime", "--name", name, "-d", "dummy", "-r", "48000", "-p", juce::String (periodFrames) },
                        serverEnvironment(),
                        juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("jackd.log")),
          serverName (name)
    {
    }

    static juce::String uniqueName()
    {
        static std::atomic<int> serial { 0 };
        return "trob-test-" + juce::String (static_cast<int> (::getpid())) + "-" + juce::String (++serial);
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

    bool answers() const
    {
        jack_status_t status {};
        auto* client = jack_client_open (clientName ("probe").toRawUTF8(),
                                         static_cast<jack_options_t> (JackNoStartServer | JackServerName), &status,
                                         serverName.toRawUTF8());
        if (client == nullptr)
            return false;
        jack_client_close (client);
        return true;
    }

    juce::String serverName;
};
} // namespace trob::host
