// The Standalone's entry point: the framework's own application, started once
// what it reads before any code of ours runs is ready for it. Its settings
// file, and the audio set-up kept in it, go through the framework's XML
// parser: a file this program's reader would not let through is removed, and
// the application starts on its defaults, as it does the first time. And the
// X server must know the window-manager protocol names its windows answer to.
#if defined (__linux__) || defined (__FreeBSD__) || defined (__NetBSD__) || defined (__OpenBSD__)
 #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1 // before JUCE's platform macros exist
#endif
#include <juce_gui_basics/juce_gui_basics.h>

#include "store/TrobPrefs.h"

juce::JUCEApplicationBase* juce_CreateApplication();

namespace
{
// The file the framework's Standalone application keeps its settings in (its
// window's place, the audio set-up, the plug-in's state), named as that
// application names it.
juce::File standaloneSettingsFile()
{
    juce::PropertiesFile::Options options;
    options.applicationName = juce::CharPointer_UTF8 (JucePlugin_Name);
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
   #if JUCE_LINUX || JUCE_BSD
    options.folderName = "~/.config";
   #endif
    return options.getDefaultFile();
}

// Only a file the framework wrote itself is left to it (see
// isAsTheFrameworkWritesIt): anything else may be text its parser never
// finishes, and is replaced by the defaults.
void keepOnlySettingsTheFrameworkWrote()
{
    const auto settings = standaloneSettingsFile();
    if ((settings.exists() || settings.isSymbolicLink()) && ! trob::prefs::isAsTheFrameworkWritesIt (settings))
        settings.deleteFile();
}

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
    keepOnlySettingsTheFrameworkWrote();

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    // Held across the application's run, so that the framework's connection
    // made here is the one its windows use.
    const juce::ScopedJuceInitialiser_GUI framework;
#if JUCE_LINUX || JUCE_BSD
    nameWindowManagerProtocols();
#endif
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
