// The Standalone's entry point: the framework's application, started once the
// X server knows the window-manager protocol names its windows answer to.
#if defined (__linux__) || defined (__FreeBSD__) || defined (__NetBSD__) || defined (__OpenBSD__)
 #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1 // before JUCE's platform macros exist
#endif
#include <juce_gui_basics/juce_gui_basics.h>

juce::JUCEApplicationBase* juce_CreateApplication();

namespace
{
#if JUCE_LINUX || JUCE_BSD
// The framework looks WM_PROTOCOLS and WM_DELETE_WINDOW up as it connects and
// only takes them if they exist by then. A window manager creates them, a bare
// server has none: there the windows would carry no protocols, and a close
// request sent later would name atoms the framework never matched. Created
// here on a connection of our own, kept open until the framework's is, so
// that the server does not reset (and forget them) in between.
void nameWindowManagerProtocols()
{
    auto* x = juce::X11Symbols::getInstance();
    if (! x->loadAllSymbols())
        return;
    // Xlib wants thread support set up before any other call; the framework
    // sets it up too, and a second call changes nothing.
    if (! x->xInitThreads())
        return;
    const juce::String name (getenv ("DISPLAY"));
    ::Display* own = x->xOpenDisplay (name.isEmpty() ? ":0.0" : name.toRawUTF8());
    if (own == nullptr)
        return;
    for (const char* protocol : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING" })
        x->xInternAtom (own, protocol, False);
    x->xSync (own, False);
    juce::XWindowSystem::getInstance();
    x->xCloseDisplay (own);
}
#endif
} // namespace

extern "C" int main (int argc, char* argv[])
{
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    // Held across the application's run, so that the framework's connection
    // made here is the one its windows use.
    const juce::ScopedJuceInitialiser_GUI framework;
#if JUCE_LINUX || JUCE_BSD
    nameWindowManagerProtocols();
#endif
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
