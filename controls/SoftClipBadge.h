// The SOFT CLIP on/off badge: a toggle whose lamp lights and dims with an
// animation of its own and glows beyond the badge's bounds.
#pragma once

#include "controls/HoverableButton.h"

class SoftClipBadge : public HoverableButton
{
public:
    SoftClipBadge();
    ~SoftClipBadge() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void paintButton (juce::Graphics&, bool shouldDrawAsHighlighted, bool shouldDrawAsDown) override;
    bool extraAnimating() const override;

    // Points the lamp at the current toggle state. Installed as onClick, which
    // the framework calls on clicks and on notifying toggle changes (the
    // parameter attachment's updates): keep it there.
    void followToggleState();

    // Repaints the badge plus the margin of its parent that the glow reaches.
    void repaintGlow();

    // The margin around the badge that its glow reaches, for a given height.
    static int glowMargin (int height);

    const cvn::ColorScheme* scheme = nullptr; // null paints with registry entry 0
    trob::HoverAnim<float> lamp;              // 0 off to 1 on, 160 ms
    bool lampInitialised = false;             // the first paint shows the state without animating

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SoftClipBadge)
};
