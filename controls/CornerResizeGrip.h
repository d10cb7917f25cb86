// The diagonal grip in the editor's bottom-right corner: a vertical drag
// reports the window height it asks for.
#pragma once

#include "look/ColorScheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class CornerResizeGrip : public juce::Component
{
public:
    CornerResizeGrip();
    ~CornerResizeGrip() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    std::function<int()> getCurrentHeight;    // empty counts as 0
    std::function<void (int)> onHeightChange; // the height asked for, unclamped
    std::function<void()> onDragEnd;          // the drag has finished (store what it settled on)
    int startHeight = 0;
    int startScreenY = 0;
    const cvn::ColorScheme* scheme = nullptr; // null paints with registry entry 0

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CornerResizeGrip)
};
