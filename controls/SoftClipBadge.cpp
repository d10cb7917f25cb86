// The soft-clip badge: a lamp that follows the toggle state.
#include "controls/SoftClipBadge.h"

#include "look/Drawing.h"

#include <cmath>

SoftClipBadge::SoftClipBadge() : HoverableButton ("SoftClip"), lamp (fadeRecord (160))
{
    setClickingTogglesState (true);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setPaintingIsUnclipped (true); // the lamp's glow reaches beyond the badge
    setTooltip ("SOFT CLIP - Rounds off peaks so nothing clips harshly");
    onClick = [this] { followToggleState(); };
}

SoftClipBadge::~SoftClipBadge() = default;

// Order matters little here, but the repaint must cover the margin too, since the lamp shines
// outside the badge.
void SoftClipBadge::followToggleState()
{
    lamp.retarget (getToggleState());
    startAnimating();
    repaintGlow();
}

// The base class handles the hover state; the extra repaint covers the glow around the badge.
void SoftClipBadge::mouseEnter (const juce::MouseEvent& e)
{
    HoverableButton::mouseEnter (e);
    repaintGlow();
}

void SoftClipBadge::mouseExit (const juce::MouseEvent& e)
{
    HoverableButton::mouseExit (e);
    repaintGlow();
}

bool SoftClipBadge::extraAnimating() const
{
    return lamp.isMoving();
}

// The margin is 9/23 of the height but at least 12: height 23 gives 12, height 46 gives 18.
int SoftClipBadge::glowMargin (int height)
{
    return juce::jmax (12, (int) std::lround (height * 9.0 / 23.0));
}

// The badge's own repaint() would leave the surrounding glow stale, so the parent repaints the
// enlarged area, cut to its bounds.
void SoftClipBadge::repaintGlow()
{
    auto* parent = getParentComponent();
    if (parent == nullptr)
    {
        repaint();
        return;
    }

    const auto area = getBoundsInParent().expanded (glowMargin (getHeight())).getIntersection (parent->getLocalBounds());
    if (area.getWidth() > 0 && area.getHeight() > 0)
        parent->repaint (area);
}

void SoftClipBadge::paintButton (juce::Graphics& g, bool, bool)
{
    const auto& s = *(scheme != nullptr ? scheme : cvn::getScheme (0));

    // Snaps at the first paint, by when the toggle state may have been set without a click.
    if (! lampInitialised)
    {
        lamp.snapTo (getToggleState());
        lampInitialised = true;
    }

    // Each paint advances the lamp and, while it still moves, asks for the next one.
    const float on = lamp.advance();
    if (lamp.isMoving())
        repaintGlow();

    const float hoverAmount = advanceHover();
    trob::drawLamp (g, { 0.0f, 0.0f, (float) getWidth(), (float) getHeight() }, s, on, hoverAmount,
                    juce::Colours::transparentBlack);
}
