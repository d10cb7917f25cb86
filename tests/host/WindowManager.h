// A window manager on the test's X display, as every musician's desktop has:
// Openbox with its default configuration, started and stopped by the test.
// Under it a host's window is framed and placed by the manager, which honours
// the windows' size hints, moves focus between top-level windows and answers
// configure requests itself: what a window test sees on a bare X server is
// not what a user sees.
#pragma once

#include "ChildProcess.h"
#include "window/Pump.h"

#include <juce_core/juce_core.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace trob::host
{
class WindowManager
{
public:
    static juce::File program() { return programOnPath ("openbox"); }

    // Starts the manager on $DISPLAY, its output in openbox.log in the test's
    // home, and waits until it has taken the display.
    WindowManager()
    {
        const juce::File home (juce::SystemStats::getEnvironmentVariable ("HOME", {}));
        juce::StringPairArray environment;
        environment.set ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName());
        process = std::make_unique<ChildProcess> (program(), juce::StringArray { "--sm-disable" }, environment,
                                                  home.getChildFile ("openbox.log"));
        running = trob::window::waitUntil ([this] { return ! process->isRunning() || managesDisplay(); }, 30000)
                  && process->isRunning();
    }

    ~WindowManager() { process->stop(); }

    // True once the manager runs and has announced itself on the root window.
    bool isRunning() const noexcept { return running; }
    juce::String logTail() const { return process->logTail(); }

    WindowManager (const WindowManager&) = delete;
    WindowManager& operator= (const WindowManager&) = delete;

private:
    // An EWMH manager puts _NET_SUPPORTING_WM_CHECK on the root once it runs.
    static bool managesDisplay()
    {
        Display* display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return false;
        const Atom check = XInternAtom (display, "_NET_SUPPORTING_WM_CHECK", False);
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const bool found = XGetWindowProperty (display, DefaultRootWindow (display), check, 0, 1, False, XA_WINDOW, &type,
                                               &format, &count, &after, &data)
                               == Success
                           && type == XA_WINDOW && count == 1;
        if (data != nullptr)
            XFree (data);
        XCloseDisplay (display);
        return found;
    }

    std::unique_ptr<ChildProcess> process;
    bool running = false;
};
} // namespace trob::host
