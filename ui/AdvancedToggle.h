// The bar under the drive face that opens and closes the advanced section:
// a chevron that turns from pointing down (closed) to up (open).
#pragma once

#include "ui/HoverableButton.h"

class AdvancedToggle : public HoverableButton
{
public:
    AdvancedToggle();
    ~AdvancedToggle() override;

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    bool extraAnimating() const override;

    // Turns the chevron towards the new state over 200 ms; the same state again does nothing.
    void setOpen (bool shouldBeOpen);

    const cvn::ColorScheme* scheme = nullptr; // null draws nothing
    bool open = false;
    trob::HoverAnim<float> openAnim; // 0 closed to 1 open

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AdvancedToggle)
};
