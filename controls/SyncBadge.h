// The "SYNC" toggle badge under the SHIFT knobs of the advanced section.
#pragma once

#include "controls/HoverableButton.h"

class SyncBadge : public HoverableButton
{
public:
    SyncBadge();
    ~SyncBadge() override;

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    // "SYNC" is drawn in this font, centred in the whole badge.
    static juce::Font captionFont();

    const cvn::ColorScheme* scheme = nullptr; // null draws nothing
    juce::Colour accent = juce::Colours::white; // text colour while on
    // What is drawn over the badge afterwards (a pane of glass), through
    // which its text is read; transparent when nothing is.
    juce::Colour seenThrough = juce::Colours::transparentBlack;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SyncBadge)
};
