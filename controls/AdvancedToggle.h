// The bar under the drive face that opens and closes the advanced section:
// a chevron that turns from pointing down (closed) to up (open).
#pragma once

#include "look/CachedPicture.h"
#include "controls/HoverableButton.h"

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

    // Everything the bar's look is drawn from: while it holds, the bar is
    // copied from its picture (it lies under the drive face's repaints).
    struct Look
    {
        juce::Colour bg, text, dim, primary, secondary;
        int width = 0, height = 0;
        float hover = 0.0f, open = 0.0f;
        bool down = false;
        bool operator== (const Look& o) const
        {
            return bg == o.bg && text == o.text && dim == o.dim && primary == o.primary && secondary == o.secondary
                && width == o.width && height == o.height && hover == o.hover && open == o.open && down == o.down;
        }
    };
    trob::KeyedPicture<Look> picture;

    // Paints the bar itself in the look's state (the picture's render).
    void paintLook (juce::Graphics&, const Look&) const;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AdvancedToggle)
};
