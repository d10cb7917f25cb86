// The preset name pill.
#include "controls/PresetPill.h"

#include "look/Drawing.h"
#include "look/TrobFonts.h"

namespace
{
constexpr float kArrowWidth = 16.0f; // the pill's right end, kept free for the arrow
constexpr float kTextHeight = 11.0f;

} // namespace

PresetPill::PresetPill() : HoverableButton ("Preset"), openAnim (fadeRecord (220))
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

PresetPill::~PresetPill() = default;

void PresetPill::setName (const juce::String& newText)
{
    text = newText;
    repaint();
}

void PresetPill::setMenuOpen (bool open)
{
    if (open != menuOpen)
    {
        menuOpen = open;
        openAnim.retarget (open);
        startAnimating();
    }
    repaint();
}

// Shortens the name with "..." until it fits the width. A trailing "*" is taken off first and put
// back behind the dots, so the mark survives the cut.
juce::String PresetPill::fitText (const juce::String& text, const juce::Font& font, float width)
{
    if (font.getStringWidthFloat (text) <= width)
        return text;

    const bool marked = text.endsWithChar ('*');
    const auto name = marked ? text.dropLastCharacters (1) : text;
    const juce::String tail = marked ? "...*" : "...";
    // The longest start of the name that fits beside the tail.
    int fits = 0, tooLong = name.length() + 1;
    // Binary search between a length taken as fitting and one taken as too long. For 10 characters
    // it starts with 0 and 11 and tries 5. Length 0 is never measured, so a width too small even
    // for the tail still returns the tail.
    while (tooLong - fits > 1)
    {
        const int mid = (fits + tooLong) / 2;
        // Spaces at the cut are trimmed before measuring, so "Deep Pad" cut after five characters
        // gives "Deep...".
        if (font.getStringWidthFloat (name.substring (0, mid).trimEnd() + tail) <= width)
            fits = mid;
        else
            tooLong = mid;
    }
    return name.substring (0, fits).trimEnd() + tail;
}

juce::String PresetPill::shownText() const
{
    // Upper case comes before the fitting, since capitals have other widths than the stored text.
    return fitText (text.toUpperCase(), textFont(), textArea().getWidth());
}

bool PresetPill::extraAnimating() const
{
    // Reports the arrow's turn, which runs separately from the hover fade.
    return openAnim.isMoving();
}

void PresetPill::paintButton (juce::Graphics& g, bool, bool)
{
    const auto& s = *(scheme != nullptr ? scheme : cvn::getScheme (0));
    const float w = (float) getWidth(), h = (float) getHeight();

    const float a = advanceHover();
    g.setColour (s.panel.brighter (0.1f + 0.12f * a));
    g.fillRect (0.0f, 0.0f, w, h);

    g.setFont (textFont());
    g.setColour (s.primary);
    g.drawText (shownText(), textArea(), juce::Justification::centred, false);

    const float o = openAnim.advance();

    juce::Path arrow;
    arrow.addTriangle (-4.0f, -2.0f, 4.0f, -2.0f, 0.0f, 3.0f);
    // The vertical scale 1 - 2 * o turns the arrow over: at 0 it points down, at 0.5 it is flat,
    // at 1 it points up. Its centre stays 10 pixels from the right edge.
    arrow.applyTransform (juce::AffineTransform (1.0f, 0.0f, w - 10.0f, 0.0f, 1.0f - 2.0f * o, h * 0.5f));
    g.setColour (s.dim);
    g.fillPath (arrow);
}

juce::Font PresetPill::textFont() { return TrobFonts::ui (kTextHeight, true); }

juce::Rectangle<float> PresetPill::textArea() const
{
    const float w = (float) getWidth();
    // A pill 120 wide leaves 104 for the text; one narrower than the arrow's space gives a width
    // of 0, never a negative one.
    return { 0.0f, 0.0f, w - juce::jmin (w, kArrowWidth), (float) getHeight() };
}
