// The base of the controls whose hover is a plain flag, without a fade: the
// pointer's entering and leaving set or clear it and repaint the control.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class PlainHoverComponent : public juce::Component
{
public:
    void mouseEnter (const juce::MouseEvent&) override { setHovered (true); }
    void mouseExit (const juce::MouseEvent&) override { setHovered (false); }

    bool hovered = false;

private:
    void setHovered (bool isOver)
    {
        hovered = isOver;
        repaint();
    }
};
