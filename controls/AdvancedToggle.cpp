// The advanced-section toggle.
#include "controls/AdvancedToggle.h"

#include "look/Drawing.h"
#include "controls/TrobKnob.h"

#include <cmath>

namespace
{
// The clamp runs before the rounding so that the cast cannot wrap: 0.55 gives 140.25 and so 140,
// while 1.2 gives 255 rather than 306 cut down to 50.
juce::uint8 alphaByte (float a)
{
    return (juce::uint8) std::lround (juce::jlimit (0.0f, 1.0f, a) * 255.0f);
}
} // namespace

AdvancedToggle::AdvancedToggle()
    : HoverableButton ("advanced"),
      openAnim (trob::HoverAnim<float>::make (0.0f, 1.0f, 200, trob::HoverAnim<float>::easeOutCubic,
                                              trob::HoverAnim<float>::easeOutCubic))
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTooltip ("ADVANCED - Explore more settings");
}

AdvancedToggle::~AdvancedToggle() = default;

bool AdvancedToggle::extraAnimating() const
{
    // Speaks for the chevron's turn alone; the hover fade is not counted here.
    return openAnim.isMoving();
}

void AdvancedToggle::setOpen (bool shouldBeOpen)
{
    if (shouldBeOpen == open)
        return;
    // The flag flips at once and the animation catches up, so open holds the state aimed for and
    // openAnim the position drawn on the way there.
    open = shouldBeOpen;
    openAnim.retarget (shouldBeOpen);
    startAnimating();
    repaint();
}

void AdvancedToggle::paintButton (juce::Graphics& g, bool, bool shouldDrawButtonAsDown)
{
    // Also guards paintLook, which dereferences the scheme without a check of its own.
    if (scheme == nullptr)
        return;

    const auto& s = *scheme;
    // Both animations advance once per paint and their values go into the look, so the picture's
    // key and its rendering agree.
    const float hoverAmount = advanceHover();
    const float turned = openAnim.advance();
    const Look look { s.bg, s.text, s.dim, s.primary, s.secondary, getWidth(), getHeight(),
                      hoverAmount, turned, shouldDrawButtonAsDown };
    picture.draw (g, getLocalBounds().toFloat(), look, {}, [this, &look] (juce::Graphics& pg) { paintLook (pg, look); });
}

// Takes the changing state from the look, not from the component. A new input to the drawing must
// join Look and its operator==, or an old picture would still count as current.
void AdvancedToggle::paintLook (juce::Graphics& g, const Look& look) const
{
    const auto& s = *scheme;
    const float w = (float) look.width, h = (float) look.height;
    const float hoverAmount = look.hover;
    const bool down = look.down;
    const bool light = cvn::ui::isLightScheme (s);
    const float mix = light ? 0.3f : 1.0f; // light schemes mix far less text into the body

    const float c = 0.2f * juce::jmin (w, h);
    const auto outer = cvn::ui::chamferPath ({ 0.0f, 0.0f, w, h }, c, 0.0f, c, 0.0f);
    const float wi = juce::jmax (w - 3.0f, 0.0f), hi = juce::jmax (h - 3.0f, 0.0f);
    const float ci = 0.2f * juce::jmin (wi, hi);
    const auto inner = cvn::ui::chamferPath ({ 1.5f, 1.5f, wi, hi }, ci, 0.0f, ci, 0.0f);

    g.setColour (s.bg.interpolatedWith (s.text, 0.11f * mix));
    g.fillPath (outer);
    g.setColour (s.bg.interpolatedWith (s.text, (0.21f + 0.04f * hoverAmount - (down ? 0.05f : 0.0f)) * mix));
    g.fillPath (inner);

    {
        // The highlight and the shade are plain rectangles; this clip trims them to the chamfered
        // body and ends with the block, so the outline below is not cut.
        juce::Graphics::ScopedSaveState clipped (g);
        g.reduceClipRegion (inner);

        if (! down)
        {
            g.setColour (s.bg.interpolatedWith (s.text, 0.44f * mix).withAlpha (alphaByte (0.55f + 0.2f * hoverAmount)));
            g.fillRect (1.5f, 1.5f, w - 3.0f, 1.0f);
        }

        const auto shade = s.bg.interpolatedWith (s.text, 0.05f * mix);
        g.setGradientFill (juce::ColourGradient (shade.withAlpha ((juce::uint8) 0), w * 0.5f, h - 4.5f,
                                                 shade.withAlpha ((juce::uint8) 0x73), w * 0.5f, h - 1.5f, false));
        g.fillRect (0.0f, h - 4.5f, w, 4.5f);
    }

    if (light)
    {
        g.setColour (s.dim.withAlpha (alphaByte (0.55f + 0.3f * hoverAmount)));
        g.strokePath (outer, { 1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt });
    }

    // The chevron's centroid stays on the middle line while it turns.
    const float o = look.open;
    // Falls from 3.6 when closed through 0 half way to -3.6 when open. As y grows downwards, a
    // positive tip points down.
    const float tip = 3.6f * (1.0f - 2.0f * o);
    const float cx = w * 0.5f, cy = h * 0.5f + tip / 3.0f;
    juce::Path chevron;
    chevron.addTriangle (cx - 5.5f, cy - tip, cx, cy + tip, cx + 5.5f, cy - tip);

    const auto k = s.primary.interpolatedWith (s.secondary, juce::jlimit (0.0f, 1.0f, hoverAmount));
    TrobKnob::drawPointerGlow (g, chevron, k, 38.0f, 0.45f + 0.45f * hoverAmount);
    g.setColour (k);
    g.fillPath (chevron);
}
