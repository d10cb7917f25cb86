// The built Standalone on a JACK server: with JACK picked in its audio
// settings it joins the server as a client of its own, and a tone sent into
// its inputs comes back out of its outputs, processed. The server is a dummy
// one (no sound card) that the test starts under a name of its own, so no
// user's server is touched and parallel runs never meet.
#include <gtest/gtest.h>

#include "DummyJackServer.h"
#include "StandaloneSettings.h"
#include "window/Pump.h"
#include "window/XInput.h"

#include <jack/jack.h>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <memory>

namespace
{
using trob::host::ChildProcess;
using trob::host::DummyJackServer;
using trob::window::waitUntil;

// The test's own client on the server: plays a tone out of one port and
// measures what reaches its two inputs, from the block after each
// listenAfresh(). Only atomics cross between its process callback, the one
// writer of the measures, and the test's thread.
class ToneClient
{
public:
    static constexpr float toneLevel = 0.25f; // -12 dBFS peak
    static constexpr double toneHz = 220.0;

    ~ToneClient()
    {
        if (client != nullptr)
            jack_client_close (client);
    }

    // Whether the client joined the server under the given name, is set up and runs.
    bool open (const juce::String& serverName, const juce::String& clientName)
    {
        const auto options = static_cast<jack_options_t> (JackNoStartServer | JackServerName | JackUseExactName);
        jack_status_t status {};
        client = jack_client_open (clientName.toRawUTF8(), options, &status, serverName.toRawUTF8());
        if (client == nullptr)
            return false;
        name = clientName;
        tone = jack_port_register (client, "tone", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        ears[0] = jack_port_register (client, "left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        ears[1] = jack_port_register (client, "right", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        phaseStep = juce::MathConstants<double>::twoPi * toneHz / jack_get_sample_rate (client);
        running = tone != nullptr && ears[0] != nullptr && ears[1] != nullptr
                  && jack_set_process_callback (client, process, this) == 0 && jack_activate (client) == 0;
        return running;
    }

    bool hasPort (const char* port) const { return jack_port_by_name (client, port) != nullptr; }
    // One of this client's ports by its full name.
    juce::String port (const char* shortName) const { return name + ":" + shortName; }

    bool connect (const juce::String& from, const juce::String& to) const
    {
        const auto result = jack_connect (client, from.toRawUTF8(), to.toRawUTF8());
        return result == 0 || result == EEXIST;
    }

    bool setBufferSize (int frames) const
    {
        return jack_set_buffer_size (client, static_cast<jack_nframes_t> (frames)) == 0
               && static_cast<int> (jack_get_buffer_size (client)) == frames;
    }

    void listenAfresh() { restart = true; }

    // Frames measured since the last listenAfresh(), none while it is pending.
    long framesHeard() const { return restart ? 0 : frames.load(); }
    long secondOfFrames() const { return static_cast<long> (jack_get_sample_rate (client)); }
    // The quieter input's level (RMS, dBFS).
    float quieterDb() const
    {
        const auto n = static_cast<double> (juce::jmax (1L, frames.load()));
        const auto quieter = juce::jmin (energy[0].load(), energy[1].load());
        return juce::Decibels::gainToDecibels (static_cast<float> (std::sqrt (quieter / n)), -200.0f);
    }
    int nonFiniteSamples() const { return nonFinite.load(); }

private:
    static int process (jack_nframes_t n, void* arg)
    {
        static_cast<ToneClient*> (arg)->render (n);
        return 0;
    }

    void render (jack_nframes_t n)
    {
        auto* out = static_cast<float*> (jack_port_get_buffer (tone, n));
        for (jack_nframes_t i = 0; i < n; ++i)
        {
            out[i] = toneLevel * static_cast<float> (std::sin (phase));
            phase = std::fmod (phase + phaseStep, juce::MathConstants<double>::twoPi);
        }
        if (restart)
        {
            energy[0] = energy[1] = 0.0;
            frames = 0;
            listening = true;
            restart = false;
        }
        if (! listening)
            return;
        for (int channel = 0; channel < 2; ++channel)
        {
            const auto* in = static_cast<const float*> (jack_port_get_buffer (ears[channel], n));
            double sum = 0.0;
            int bad = 0;
            for (jack_nframes_t i = 0; i < n; ++i)
            {
                if (std::isfinite (in[i]))
                    sum += static_cast<double> (in[i]) * in[i];
                else
                    ++bad;
            }
            energy[channel] = energy[channel].load() + sum;
            nonFinite += bad;
        }
        frames += static_cast<long> (n);
    }

    jack_client_t* client = nullptr;
    juce::String name;
    bool running = false;
    jack_port_t* tone = nullptr;
    jack_port_t* ears[2] {};
    double phase = 0.0, phaseStep = 0.0;
    bool listening = false;

    std::atomic<bool> restart { false };
    std::atomic<double> energy[2] { 0.0, 0.0 };
    std::atomic<long> frames { 0 };
    std::atomic<int> nonFinite { 0 };
};

// What the Standalone's Audio/MIDI Settings dialog saves when JACK and the
// server's own ports are picked, with the input unmuted, in the file the
// Standalone reads its audio set-up from at start.
void pickJackInTheStandalonesSettings()
{
    const auto options = trob::test::standaloneSettingsOptions();
    juce::PropertiesFile settings (options);
    juce::XmlElement setup ("DEVICESETUP");
    setup.setAttribute ("deviceType", "JACK");
    setup.setAttribute ("audioInputDeviceName", "system");
    setup.setAttribute ("audioOutputDeviceName", "system");
    settings.setValue ("audioSetup", &setup);
    settings.setValue ("shouldMuteInput", false);
    ASSERT_TRUE (settings.save()) << options.getDefaultFile().getFullPathName();
}

TEST (StandaloneJack, JoinsAJackServerAndPlaysThroughIt)
{
    if (! DummyJackServer::program().existsAsFile())
        GTEST_SKIP() << "jackd is not installed (Debian package jackd2)";
    trob::window::XInput x;
    ASSERT_TRUE (x.isOpen()) << "needs an X display with XTEST (run under scripts/x-server.sh)";
    const juce::File app (TROB_STANDALONE_APP);
    ASSERT_TRUE (app.existsAsFile()) << app.getFullPathName();

    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    DummyJackServer server (256);
    const bool answering = server.waitUntilAnswering (20000);
    if (! answering && server.refusal().isNotEmpty())
        GTEST_SKIP() << "JACK would not start a server of the test's own: " << server.refusal();
    ASSERT_TRUE (answering) << "the dummy JACK server started:\n" << server.output();
    ToneClient test;
    ASSERT_TRUE (test.open (server.name(), server.clientName ("tone"))) << "the test's client joins the server:\n"
                                                                      << server.output();

    const char* trobPorts[] = { "TROB:in_1", "TROB:in_2", "TROB:out_1", "TROB:out_2" };
    const auto allThere = [&]
    {
        for (const auto* port : trobPorts)
            if (! test.hasPort (port))
                return false;
        return true;
    };
    // A Standalone whose client JACK refused is started again (its settings
    // written afresh: it saves its own as it quits).
    std::unique_ptr<ChildProcess> standalone;
    juce::String refused;
    for (int attempt = 0; attempt < DummyJackServer::kJoinAttempts; ++attempt)
    {
        standalone.reset();
        ASSERT_NO_FATAL_FAILURE (pickJackInTheStandalonesSettings());
        standalone = std::make_unique<ChildProcess> (app, juce::StringArray(), server.clientEnvironment(),
                                                     home.getChildFile ("standalone.log"));
        waitUntil ([&]
        {
            return allThere() || ! standalone->isRunning()
                   || DummyJackServer::clientRefusal (standalone->output()).isNotEmpty();
        }, 30000);
        refused = allThere() ? juce::String() : DummyJackServer::clientRefusal (standalone->output());
        if (refused.isEmpty())
            break;
    }
    if (refused.isNotEmpty())
        GTEST_SKIP() << "JACK refused the Standalone's client " << DummyJackServer::kJoinAttempts << " times: " << refused;
    ASSERT_TRUE (allThere()) << "the Standalone opened the JACK device picked in its settings (two inputs, two outputs):\n"
                             << standalone->output();

    // The Standalone connects its ports to the server's own when it opens the
    // device; a connection made before its client is active is refused, so
    // the test's are tried until they hold.
    const auto connected = [&]
    {
        return test.connect (test.port ("tone"), "TROB:in_1") && test.connect (test.port ("tone"), "TROB:in_2")
               && test.connect ("TROB:out_1", test.port ("left")) && test.connect ("TROB:out_2", test.port ("right"));
    };
    ASSERT_TRUE (waitUntil (connected, 10000)) << "the test's ports connect to the Standalone's";

    // A second of server time, at least, and the tone heard on both outputs
    // above -40 dBFS RMS (it goes in at -15).
    const auto heard = [&] { return test.framesHeard() >= test.secondOfFrames() && test.quieterDb() > -40.0f; };
    const auto plays = [&]
    {
        test.listenAfresh();
        return waitUntil ([&] { return heard() || ! standalone->isRunning(); }, 30000) && heard();
    };
    EXPECT_TRUE (plays()) << "the quieter output was at " << test.quieterDb() << " dBFS over " << test.framesHeard()
                          << " frames:\n" << standalone->output();

    // JUCE's JACK device does not tell the Standalone when the server's
    // buffer changes (PipeWire changes its quantum as other programs come and
    // go), so the processor now gets blocks four times longer than it was
    // prepared for, and must go on playing.
    ASSERT_TRUE (test.setBufferSize (1024)) << "the dummy server takes a new buffer size";
    EXPECT_TRUE (plays()) << "after the buffer grew, the quieter output was at " << test.quieterDb() << " dBFS over "
                          << test.framesHeard() << " frames:\n" << standalone->output();
    EXPECT_EQ (test.nonFiniteSamples(), 0) << "non-finite output samples";

    // It quits cleanly with the JACK device open when its window is asked to close.
    unsigned long window = 0;
    EXPECT_TRUE (waitUntil ([&] { return (window = x.findTopLevel ("TROB")) != 0; }, 15000)) << "its window appears";
    for (int attempt = 0; attempt < 5 && window != 0 && standalone->isRunning(); ++attempt)
    {
        x.requestClose (window);
        standalone->waitForExit (2000);
    }
    EXPECT_FALSE (standalone->isRunning()) << "closing the window quits";
    standalone->stop();
    EXPECT_TRUE (standalone->exitedCleanly()) << standalone->output();
    EXPECT_TRUE (server.isRunning()) << "the server outlived the Standalone:\n" << server.output();
}
} // namespace
