// The editor in a real top-level window on a processor that a second thread
// renders noise through, driven by real input events from the X server.
// Points are given in a component's own coordinates; the rig maps them to
// the screen. Everything but the render thread runs on the message thread,
// which the rig pumps while it waits.
#pragma once

#include "editor/EditorTestUtil.h"
#include "window/NoiseRenderer.h"
#include "window/Pump.h"
#include "window/XInput.h"

#include <functional>
#include <memory>

namespace trob::window
{
class WindowRig
{
public:
    static constexpr double rate = 48000.0;
    static constexpr int block = 256;

    WindowRig();
    ~WindowRig();

    // Returns once the server shows the window, the editor has painted in it
    // and the window has the keyboard focus.
    GainAudioProcessorEditor& open();
    void close();
    bool isOpen() const noexcept { return window != nullptr; }
    GainAudioProcessorEditor& editor() { return *rig.editor; }
    GainAudioProcessor& processor() { return *rig.processor; }
    juce::DocumentWindow& topLevel() { return *window; }
    float plain (const char* id) const { return rig.plain (id); }
    int blocksRendered() const noexcept { return noise->blocksRendered(); }
    bool outputStayedFinite() const noexcept { return noise->outputStayedFinite(); }

    // Runs the message loop for a while, or until the condition holds.
    static void pump (int ms) { trob::window::pump (ms); }
    static bool waitUntil (const std::function<bool()>& condition, int timeoutMs = 4000)
    {
        return trob::window::waitUntil (condition, timeoutMs);
    }
    static bool waitForTimerTicks (int ticks, int intervalMs = 50)
    {
        return trob::window::waitForTimerTicks (ticks, intervalMs);
    }

    // Input at a point of a component (its centre when no point is given).
    void moveTo (juce::Component& c, juce::Point<float> local);
    void moveTo (juce::Component& c) { moveTo (c, c.getLocalBounds().toFloat().getCentre()); }
    // Each press and release is waited for until a component has seen it; the
    // button is held for a while in between: popup menus poll its state.
    void click (juce::Component& c, juce::Point<float> local, int button = 1, int holdMs = 20);
    void click (juce::Component& c, int button = 1) { click (c, c.getLocalBounds().toFloat().getCentre(), button); }
    void doubleClick (juce::Component& c, juce::Point<float> local);
    void doubleClick (juce::Component& c) { doubleClick (c, c.getLocalBounds().toFloat().getCentre()); }
    // Presses at the point, moves by the offset in a few steps, releases.
    void drag (juce::Component& c, juce::Point<float> from, juce::Point<float> offset, int steps = 8);
    void pressKey (const char* keysymName);
    void typeText (const juce::String& text);

    // The visible popup menu item whose text is given, if one is showing.
    static juce::Component* findMenuItem (const juce::String& text);
    static bool menuShowing();
    // Clicks a popup menu item (opening a submenu on the way); false if it never showed.
    bool clickMenuItem (const juce::String& text);

    // A PNG of the window's content at the editor's current size, written into the build folder.
    juce::File screenshot (const juce::String& name);
    static juce::File screenshotFolder();

    XInput input;
    trob::test::EditorRig rig;

private:
    // Counts the presses and releases that reach any of the process's
    // components, so that input waits for the windows to have seen it.
    struct PressCount : juce::MouseListener
    {
        void mouseDown (const juce::MouseEvent&) override { ++downs; }
        void mouseUp (const juce::MouseEvent&) override { ++ups; }
        int downs = 0, ups = 0;
    };
    void press (int button, bool down);

    juce::Point<int> toScreen (juce::Component& c, juce::Point<float> local) const;
    PressCount presses;
    std::unique_ptr<juce::DocumentWindow> window;
    std::unique_ptr<NoiseRenderer> noise;
};
} // namespace trob::window
