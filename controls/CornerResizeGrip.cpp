// The corner resize grip. Each drag event reports a height relative to the
// state captured at the press, so dropped events never make it drift.
#include "controls/CornerResizeGrip.h"

CornerResizeGrip::CornerResizeGrip()
{
    setMouseCursor (juce::MouseCursor::BottomRightCornerResizeCursor);
}

CornerResizeGrip::~CornerResizeGrip() = default;

void CornerResizeGrip::mouseDown (const juce::MouseEvent& e)
{
    startHeight = getCurrentHeight ? getCurrentHeight() : 0;
    startScreenY = e.getScreenPosition().y;
}

void CornerResizeGrip::mouseDrag (const juce::MouseEvent& e)
{
    if (onHeightChange)
        onHeightChange (startHeight + (e.getScreenPosition().y - startScreenY));
}

void CornerResizeGrip::mouseUp (const juce::MouseEvent&)
{
    if (onDragEnd)
        onDragEnd();
}

void CornerResizeGrip::paint (juce::Graphics& g)
{
    const auto& s = *(scheme != nullptr ? scheme : cvn::getScheme (0));
    const float w = (float) getWidth(), h = (float) getHeight();

    g.setColour (s.dim.withAlpha ((juce::uint8) 0x8C));
    g.drawLine (w - 6.0f, h - 2.0f, w - 2.0f, h - 6.0f, 1.2f);
    g.drawLine (w - 10.0f, h - 2.0f, w - 2.0f, h - 10.0f, 1.2f);
}
