// A top-level window as a simple host gives a plug-in's editor: no title bar,
// the editor as its content, the window's size following the editor's.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace trob::window
{
class HostWindow : public juce::DocumentWindow
{
public:
    HostWindow (juce::Component& content, juce::Point<int> topLeft)
        : juce::DocumentWindow ("TROB", juce::Colours::black, 0, true)
    {
        setUsingNativeTitleBar (false);
        setTitleBarHeight (0);
        setContentNonOwned (&content, true);
        setTopLeftPosition (topLeft);
        setVisible (true);
        toFront (true);
    }
};
} // namespace trob::window
