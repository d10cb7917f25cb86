// The brand badge.
#include "controls/BrandBadge.h"

#include "look/TrobFonts.h"

#include <cmath>

#ifndef TROB_MAKER_PAGE
 // Defining the macro in the build replaces the page, and with it the host named in the tooltips.
 #define TROB_MAKER_PAGE "https://corvane.audio"
#endif

BrandBadge::BrandBadge()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

BrandBadge::~BrandBadge() = default;

juce::URL BrandBadge::makerPage()
{
    return juce::URL (TROB_MAKER_PAGE);
}

void BrandBadge::mouseUp (const juce::MouseEvent& e)
{
    // A press dragged off the badge and released outside does nothing.
    if (e.x < 0 || e.y < 0 || e.x >= getWidth() || e.y >= getHeight())
        return;

    // Tested before onClick, so a right-click does not flip bypass even when openPage is empty.
    if (e.mods.isPopupMenu())
    {
        if (openPage)
            openPage (makerPage());
    }
    else if (onClick)
    {
        onClick();
    }
}

juce::String BrandBadge::getTooltip()
{
    const auto host = makerPage().getDomain();
    if (isBypassed && isBypassed())
        return "BYPASSED - the plugin is passing audio through untouched. Click to switch it back on. Right-click opens "
               + host;
    return "BYPASS - click to bypass the whole plugin. Right-click opens " + host;
}

void BrandBadge::paint (juce::Graphics& g)
{
    const auto& s = *(scheme != nullptr ? scheme : cvn::getScheme (0));
    const float w = (float) getWidth(), h = (float) getHeight();

    const bool bypassed = isBypassed ? isBypassed() : false;
    // Bypass counts like a hover, which keeps the badge at full strength while the plugin is
    // bypassed.
    const float alpha = (hovered || bypassed) ? 1.0f : 0.72f;

    const float side = juce::jmin (w, h);
    if (mark != nullptr)
    {
        const auto area = juce::Rectangle<float> (0.0f, 0.0f, side, h).reduced (0.5f);
        // A drawable with empty bounds has no size to scale into the area, so it is drawn at its
        // own coordinates.
        if (mark->getDrawableBounds().isEmpty())
            mark->draw (g, alpha);
        else
            mark->drawWithin (g, area, juce::RectanglePlacement::centred, alpha);
    }

    const auto alphaByte = (juce::uint8) (alpha >= 1.0f ? 255 : (int) std::lround (alpha * 255.0f));
    g.setFont (wordmarkFont());
    g.setColour (s.text.withAlpha (alphaByte));
    g.drawText ("Corvane", wordmarkArea(), juce::Justification::centredLeft, false);
}

juce::Font BrandBadge::wordmarkFont() const { return TrobFonts::brand (0.6f * (float) getHeight()); }

juce::Rectangle<float> BrandBadge::wordmarkArea() const
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // The mark gets a square as wide as the height, the text the rest. A badge of 120 by 20 puts
    // the text at 24.4 with a width of 95.6. In one narrower than it is high, rest and gap are
    // both 0, so the width does not go negative.
    const float side = juce::jmin (w, h);
    const float rest = w - side;
    const float gap = juce::jmin (0.22f * h, rest);
    return { side + gap, 0.0f, rest - gap, h };
}
