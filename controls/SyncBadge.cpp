// The sync badge.
#include "controls/SyncBadge.h"

#include "look/Drawing.h"
#include "look/TrobFonts.h"

#include <cmath>

SyncBadge::SyncBadge() : HoverableButton ("SYNC")
{
    setClickingTogglesState (true);
}

SyncBadge::~SyncBadge() = default;

void SyncBadge::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    if (scheme == nullptr)
        return;

    const auto& s = *scheme;
    const float w = (float) getWidth(), h = (float) getHeight();

    // Under the mouse the body is at full brightness at once; leaving fades it.
    const float hoverAmount = advanceHover();
    const float hi = shouldDrawButtonAsHighlighted ? 1.0f : 0.0f;
    const float lift = 0.1f + 0.12f * juce::jmax (hi, hoverAmount) + (shouldDrawButtonAsDown ? 0.06f : 0.0f);
    const auto body = s.panelAccent.brighter (lift);
    g.setColour (body);
    g.fillPath (cvn::ui::chamferPath ({ 0.0f, 0.0f, w, h }, 7.0f, 2.0f, 7.0f, 2.0f));

    // Off is told from on by its colour, a quiet grey against the accent; both read.
    const auto halfDim = s.dim.withAlpha ((juce::uint8) juce::jmin (255, (int) std::lround (s.dim.getAlpha() * 0.5f)));
    g.setColour (trob::readableOn (body, getToggleState() ? accent.brighter (0.5f) : halfDim, seenThrough));
    g.setFont (captionFont());
    g.drawText ("SYNC", juce::Rectangle<float> (0.0f, 0.0f, w, h), juce::Justification::centred, false);
}

juce::Font SyncBadge::captionFont() { return TrobFonts::display (10.5f); }
