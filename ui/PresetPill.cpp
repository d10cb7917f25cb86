// The preset name pill.
#include "ui/PresetPill.h"

#include "ui/Drawing.h"
#include "ui/TrobFonts.h"

PresetPill::PresetPill() : HoverableButton ("Preset"), openAnim (fadeRecord (220))
{    setMouseCursor (juce::MouseCursor::PointingHandCursor);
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

bool PresetPill::extraAnimating() const
{
    return openAnim.isMoving();
}

void PresetPill::paintButton (juce::Graphics& g, bool, bool)
{
    const auto& s = *(scheme != nullptr ? scheme : cvn::getScheme (0));
    const float w = (float) getWidth(), h = (float) getHeight();

    const float a = advanceHover();
    g.setColour (s.panel.brighter (0.1f + 0.12f * a));
    g.fillRect (0.0f, 0.0f, w, h);

    // The right 16 units stay free for the arrow.
    g.setFont (textFont());
    g.setColour (s.primary);
    g.drawText (text.toUpperCase(), textArea(), juce::Justification::centred, false);

    const float o = openAnim.advance();

    juce::Path arrow;
    arrow.addTriangle (-4.0f, -2.0f, 4.0f, -2.0f, 0.0f, 3.0f);
    arrow.applyTransform (juce::AffineTransform (1.0f, 0.0f, w - 10.0f, 0.0f, 1.0f - 2.0f * o, h * 0.5f));
    g.setColour (s.dim);
    g.fillPath (arrow);
}

juce::Font PresetPill::textFont() { return TrobFonts::ui (11.0f, true); }

juce::Rectangle<float> PresetPill::textArea() const
{
    const float w = (float) getWidth();
    return { 0.0f, 0.0f, w - juce::jmin (w, 16.0f), (float) getHeight() };
}
