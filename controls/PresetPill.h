// The preset strip's middle button: the current preset's name in capitals
// and a drop-down arrow that turns over while the strip's menu is open.
#pragma once

#include "controls/HoverableButton.h"

class PresetPill : public HoverableButton
{
public:
    PresetPill();
    ~PresetPill() override;

    // Shows a new text; the component's own name stays "Preset".
    void setName (const juce::String& newText) override;

    // Marks the strip's menu open or closed and turns the arrow over 220 ms;
    // a repeated call with the same state starts no second animation.
    void setMenuOpen (bool open);

    // The text as drawn, in capitals: a name too long for the pill ends in
    // "..." before the modified mark "*", which always stays in sight.
    juce::String shownText() const;
    // The same for any text, font and width.
    static juce::String fitText (const juce::String& text, const juce::Font& font, float width);

    void paintButton (juce::Graphics&, bool shouldDrawAsHighlighted, bool shouldDrawAsDown) override;
    bool extraAnimating() const override;

    // The text, in capitals, is centred in this area (the arrow keeps the right 16 units).
    static juce::Font textFont();
    juce::Rectangle<float> textArea() const;

    juce::String text { "INIT" };
    bool menuOpen = false;
    const cvn::ColorScheme* scheme = nullptr; // null paints with registry entry 0
    trob::HoverAnim<float> openAnim;          // 0 arrow down to 1 arrow up

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetPill)
};
