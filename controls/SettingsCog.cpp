// The settings cog.
#include "controls/SettingsCog.h"

#include "look/Drawing.h"

SettingsCog::SettingsCog() : HoverableButton ("Settings")
{
    setTooltip ("Settings");
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

SettingsCog::~SettingsCog() = default;

void SettingsCog::paintButton (juce::Graphics& g, bool, bool)
{
    // Without a scheme the cog still paints, so it may be shown before one is set.
    const auto& s = *(scheme != nullptr ? scheme : cvn::getScheme (0));
    const float w = (float) getWidth(), h = (float) getHeight();
    const float cx = w * 0.5f, cy = h * 0.5f, R = 0.28f * h;

    const float a = advanceHover();
    const auto iconColour = s.dim.interpolatedWith (s.text, a);

    // The cut follows the shorter side: a 30 x 25 button gets cuts of 5 units.
    const float cut = 0.2f * juce::jmin (w, h);
    const auto tile = cvn::ui::chamferPath ({ 0.0f, 0.0f, w, h }, cut, 0.0f, cut, 0.0f);
    // While the menu is closed the fill has alpha 0 and only the outline shows.
    g.setColour (menuOpen ? s.primary : s.bg.withAlpha ((juce::uint8) 0));
    g.fillPath (tile);
    g.setColour (menuOpen ? s.primary : iconColour);
    g.strokePath (tile, { 1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt });

    g.setColour (menuOpen ? s.bg : iconColour);

    // Each tooth is built at 12 o'clock and turned by 45 degrees times k. At height 25 the ring's
    // radius is 7 and a tooth reaches from 9 down to 6 units from the centre, so it overlaps the
    // ring without a gap.
    juce::Path teeth;
    for (int k = 0; k < 8; ++k)
    {
        juce::Path tooth;
        tooth.addRectangle (cx - 1.2f, cy - R - 2.0f, 2.4f, 3.0f);
        tooth.applyTransform (juce::AffineTransform::rotation (juce::degreesToRadians (45.0f * (float) k), cx, cy));
        teeth.addPath (tooth);
    }
    g.fillPath (teeth);

    g.drawEllipse (cx - R, cy - R, 2.0f * R, 2.0f * R, 1.2f);
    const float hub = 0.42f * R;
    g.drawEllipse (cx - hub, cy - hub, 2.0f * hub, 2.0f * hub, 1.0f);
}
