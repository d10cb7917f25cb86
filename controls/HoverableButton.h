// The base of the small animated buttons: a button that fades a hover amount
// in and out, with a private repaint timer that only runs while something
// moves, and the icon tile of the preset strip built on it.
#pragma once

#include "look/ColorScheme.h"
#include "look/HoverAnim.h"

#include <juce_gui_basics/juce_gui_basics.h>

class HoverableButton : public juce::Button, private juce::Timer
{
public:
    explicit HoverableButton (const juce::String& name);
    ~HoverableButton() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    // True while an animation of the subclass still moves; keeps the repaint
    // timer alive after the hover fade has settled.
    virtual bool extraAnimating() const { return false; }

    // Repaints, then stops the timer once the hover fade and every subclass
    // animation have reached their targets.
    void timerCallback() override;

    // Whether the repaint timer currently runs.
    bool isAnimating() const { return isTimerRunning(); }

    // 0 (idle) to 1 (hovered) over 140 ms; advanced only by painting.
    trob::HoverAnim<float> hover;

protected:
    static constexpr int timerPeriodMs = 16;

    // Starts the repaint timer unless it already runs, so its phase is kept.
    void startAnimating();

    // Advances the hover fade to now and returns the eased hover amount.
    float advanceHover();

    // A 0-to-1 record over the given time, easeOutSine both ways, at rest.
    static trob::HoverAnim<float> fadeRecord (int durationMs);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HoverableButton)
};

// A chamfered tile with one vector icon: shuffle, previous, next or save.
class IconButton : public HoverableButton
{
public:
    enum class Icon
    {
        Shuffle = 0,
        Prev = 1,
        Next = 2,
        Save = 3
    };

    IconButton (Icon icon, const juce::String& name);
    ~IconButton() override;

    void paintButton (juce::Graphics&, bool shouldDrawAsHighlighted, bool shouldDrawAsDown) override;

    const Icon icon;
    const cvn::ColorScheme* scheme = nullptr; // null paints with registry entry 0

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IconButton)
};
