// The editor's look-and-feel.
#include "look/TrobLnF.h"

#include "look/Drawing.h"

#include <cmath>

namespace
{
// Draws scrollbars, toggles, popup menus and tooltips in the colours of the current scheme, and
// tells the framework how large menu items and tooltips should be. Measuring and drawing work in
// pairs that share fonts, wrapping and margins, so a change to one side has to be matched on the
// other or text gets cut. The drawing methods fetch the scheme through colours() when they run.
// Windows that may outlive this object are dealt with separately: the destructor detaches them,
// and dismissMenusDrawnWith closes open menus.
constexpr float tooltipMaxWidth = 340.0f;

// Used for both measuring and drawing a tooltip. The wrap width is fixed at 340, so the lines
// break at the same words in getTooltipBounds and in drawTooltip.
juce::TextLayout trobTooltipLayout (const juce::String& text, juce::Colour colour)
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::topLeft);
    s.setWordWrap (juce::AttributedString::byWord);
    s.setLineSpacing (1.0f);
    s.append (text, TrobFonts::ui (15.0f, false), colour);

    juce::TextLayout layout;
    layout.createLayout (s, tooltipMaxWidth);
    return layout;
}

const juce::PathStrokeType thinStroke (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);

void fillAndOutline (juce::Graphics& g, const juce::Path& shape, juce::Colour fill, juce::Colour outline)
{
    // The fill goes first because the stroke is centred on the edge: half of its 1 pixel lies over
    // the fill and would otherwise be covered.
    g.setColour (fill);
    g.fillPath (shape);
    g.setColour (outline);
    g.strokePath (shape, thinStroke);
}

// Forgets this look-and-feel on a component tree, so nothing keeps drawing
// through it once it is gone.
void detach (juce::Component& c, const juce::LookAndFeel* lnf)
{
    for (auto* child : c.getChildren())
        detach (*child, lnf);
    // getLookAndFeel also reports a look inherited from a parent, so a child without one of its
    // own can match here; clearing its empty setting changes nothing.
    if (&c.getLookAndFeel() == lnf)
        c.setLookAndFeel (nullptr);
}
} // namespace

TrobLnF::TrobLnF() = default;

TrobLnF::~TrobLnF()
{
    // Popup menus and tooltip windows are desktop windows of their own: one
    // still open here would otherwise keep a reference to this object.
    auto& desktop = juce::Desktop::getInstance();
    // Counting down with a null check copes with a window that leaves the desktop while the loop
    // runs.
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* window = desktop.getComponent (i))
            detach (*window, this);
}

void TrobLnF::dismissMenusDrawnWith (juce::LookAndFeel& look)
{
    // A menu is a modal desktop window; its submenus go with it.
    juce::Array<juce::Component::SafePointer<juce::Component>> menus;
    auto& desktop = juce::Desktop::getInstance();
    // Matches are collected before any is closed, since closing a menu can change the desktop's
    // list. The safe pointers turn null if a window is deleted in the meantime. Passing false
    // accepts a window anywhere in the modal stack, not just the front one.
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent (i);
            window != nullptr && &window->getLookAndFeel() == &look && window->isCurrentlyModal (false))
            menus.add (window);

    for (auto& menu : menus)
        if (auto* window = menu.getComponent())
        {
            // It lingers until its modal state's end is delivered: not with this look.
            window->setLookAndFeel (nullptr);
            // The key is handed straight to the window, so the menu needs no keyboard focus to
            // receive it.
            window->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        }
}

const cvn::ColorScheme& TrobLnF::colours() const
{
    // Until a scheme is set, registry entry 0 supplies the colours.
    return *(scheme != nullptr ? scheme : cvn::getScheme (0));
}

void TrobLnF::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height,
                             bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver, bool)
{
    const auto& s = colours();
    g.setColour (s.bgAccent);
    g.fillRect (x, y, width, height);

    juce::Rectangle<float> thumb;
    juce::Path shape;
    if (isScrollbarVertical)
    {
        // The thumb is inset by 1 pixel on both long sides: a track 10 wide gives a thumb 8 wide.
        // Its position and length along the track are taken as given.
        thumb = { (float) x + 1.0f, (float) thumbStartPosition, (float) width - 2.0f, (float) thumbSize };
        // Pointed at both ends; a thumb shorter than 12 crosses itself.
        shape.startNewSubPath (thumb.getCentreX(), thumb.getY());
        shape.lineTo (thumb.getRight(), thumb.getY() + 6.0f);
        shape.lineTo (thumb.getRight(), thumb.getBottom() - 6.0f);
        shape.lineTo (thumb.getCentreX(), thumb.getBottom());
        shape.lineTo (thumb.getX(), thumb.getBottom() - 6.0f);
        shape.lineTo (thumb.getX(), thumb.getY() + 6.0f);
        shape.closeSubPath();
    }
    else
    {
        thumb = { (float) thumbStartPosition, (float) y + 1.0f, (float) thumbSize, (float) height - 2.0f };
        shape.addRectangle (thumb);
    }

    // The gradient follows the direction of travel, top to bottom or left to right, so it spans
    // the thumb's whole length at any size.
    const auto end = isScrollbarVertical ? thumb.getBottomLeft() : thumb.getTopRight();
    g.setGradientFill (juce::ColourGradient (s.primary, thumb.getTopLeft(), s.secondary, end, false));
    g.fillPath (shape);

    if (isMouseOver)
    {
        // White at 38 of 255, about 15 percent, lightens the gradient already painted instead of
        // replacing it.
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 38));
        g.fillPath (shape);
    }
}

juce::Font TrobLnF::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // The height grows with the button up to a limit: 24 gives 12.48, and from 29 upwards it stays
    // at 15. TrobFonts::display then applies its own scale on top.
    return TrobFonts::display (juce::jmin (0.52f * (float) buttonHeight, 15.0f));
}

void TrobLnF::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool shouldDrawButtonAsHighlighted, bool)
{
    const auto& s = colours();
    const float h = (float) button.getHeight(), W = (float) button.getWidth();

    // The box is at most 16 square and centred vertically: in a button 24 high it starts at y 4.
    const float b = juce::jmin (h, 16.0f);
    const juce::Rectangle<float> box (0.0f, h * 0.5f - b * 0.5f, b, b);
    // Scales the opacity of the outline's gradient. The top end goes from 0.36 to about 0.43 on
    // hover; the bottom end works out at 1.24 or 1.47 and is held at 1, the highest valid alpha,
    // so hovering shows in the upper part.
    const float k = shouldDrawButtonAsHighlighted ? 0.95f : 0.8f;

    juce::Path boxShape;
    boxShape.addRoundedRectangle (box, 2.0f);
    g.setGradientFill (juce::ColourGradient (s.panelAccent.withAlpha (0.45f * k), box.getX(), box.getY(),
                                             s.panelAccent.withAlpha (juce::jmin (1.0f, 1.55f * k)), box.getX(),
                                             box.getBottom(), false));
    g.strokePath (boxShape, { 1.2f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt });

    if (button.getToggleState())
    {
        // The tick keeps a margin of 28 percent of the box. For a box of 16 that is 4.48, leaving
        // a square of 7.04 in which the stroke runs from the middle left, down to the bottom, then
        // up to the top right.
        const float m = 0.28f * b, side = juce::jmax (0.0f, b - 2.0f * m), top = box.getY() + m;
        juce::Path tick;
        tick.startNewSubPath (m, top + side * 0.5f);
        tick.lineTo (m + 0.42f * side, top + side);
        tick.lineTo (m + side, top);
        g.setColour (s.primary);
        g.strokePath (tick, { 2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded });
    }

    juce::Colour textColour;
    // Hover moves the label halfway from dim to text. A disabled button ignores hover and halves
    // the alpha of dim, so 255 becomes 128.
    if (button.isEnabled())
        textColour = shouldDrawButtonAsHighlighted ? s.dim.interpolatedWith (s.text, 0.5f) : s.dim;
    else
        textColour = s.dim.withAlpha ((juce::uint8) juce::jmin (255, (int) std::lround (s.dim.getAlpha() * 0.5f)));

    g.setColour (textColour);
    g.setFont (TrobFonts::ui (12.0f, false));
    // The label starts 8 pixels after the box and ends in an ellipsis if too long. The width is
    // held at 0 or more for buttons narrower than the box and gap.
    g.drawText (button.getButtonText(), juce::Rectangle<float> (b + 8.0f, 0.0f, juce::jmax (0.0f, W - (b + 8.0f)), h),
                juce::Justification::centredLeft, true);
}

void TrobLnF::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    const auto& s = colours();
    fillAndOutline (g, cvn::ui::chamferPath ({ 0.0f, 0.0f, (float) width, (float) height }, 2.0f, 10.0f, 2.0f, 10.0f),
                    s.panel, s.panelAccent);
}

void TrobLnF::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                                 bool isHighlighted, bool isTicked, bool, const juce::String& text,
                                 const juce::String&, const juce::Drawable*, const juce::Colour*)
{
    const auto& s = colours();
    const auto a = area.toFloat();
    // The same inset as in menuItemTextArea, so keep the two equal. An area of 200 by 26 at the
    // origin gives a row at 3, 1.5 that is 194 by 23.
    const juce::Rectangle<float> r (a.getX() + 3.0f, a.getY() + 1.5f, juce::jmax (0.0f, a.getWidth() - 6.0f),
                                    juce::jmax (0.0f, a.getHeight() - 3.0f));

    if (isSeparator)
    {
        g.setColour (s.panelAccent);
        // A 1 pixel line at mid-height, covering the middle 90 percent of the row. The return
        // below skips the marker and text.
        g.fillRect (r.getX() + 0.05f * r.getWidth(), r.getY() + (r.getHeight() - 1.0f) * 0.5f, 0.9f * r.getWidth(), 1.0f);
        return;
    }

    if (isHighlighted)
    {
        g.setColour (s.panelAccent);
        g.fillPath (cvn::ui::chamferPath (r, 6.0f, 2.0f, 6.0f, 2.0f));
    }

    // The marker is a diamond reaching from 9.5 to 14.5 pixels into the row, which leaves a gap
    // before the text at 22.
    const float mx = r.getX() + 12.0f, my = r.getY() + r.getHeight() * 0.5f, half = 2.5f;
    juce::Path marker;
    marker.startNewSubPath (mx, my - half);
    marker.lineTo (mx + half, my);
    marker.lineTo (mx, my + half);
    marker.lineTo (mx - half, my);
    marker.closeSubPath();
    if (isTicked)
    {
        g.setColour (s.primary);
        g.fillPath (marker);
    }
    else
    {
        g.setColour (isHighlighted ? s.text.withAlpha ((juce::uint8) 178) : s.dim);
        g.strokePath (marker, thinStroke);
    }

    // The order sets the priority: a ticked item keeps the primary colour even when highlighted or
    // inactive, and highlighting outranks the active state.
    if (isTicked)
        g.setColour (s.primary);
    else if (isHighlighted)
        g.setColour (s.text);
    else if (isActive)
        g.setColour (s.text.withAlpha ((juce::uint8) 217));
    else
        g.setColour (s.dim);

    g.setFont (menuItemFont());
    // The capitals must match getIdealPopupMenuItemSize, which measures the text in the same form.
    g.drawText (text.toUpperCase(), menuItemTextArea (area), juce::Justification::centredLeft, true);
}

juce::Font TrobLnF::menuItemFont() { return TrobFonts::ui (11.0f, true); }

juce::Rectangle<float> TrobLnF::menuItemTextArea (juce::Rectangle<int> area)
{
    const auto a = area.toFloat();
    const juce::Rectangle<float> r (a.getX() + 3.0f, a.getY() + 1.5f, juce::jmax (0.0f, a.getWidth() - 6.0f),
                                    juce::jmax (0.0f, a.getHeight() - 3.0f));
    // For an area 200 wide, the row is 194, tw is 170 and p is 10, so the text starts at 25 and is
    // 160 wide. The 40 lost in total is what getIdealPopupMenuItemSize adds to the measured text.
    // In a very narrow area tw and p shrink to 0, which keeps the width from going negative.
    const float tw = juce::jmax (0.0f, r.getWidth() - 24.0f);
    const float p = juce::jmin (10.0f, tw);
    return { r.getX() + 12.0f + p, r.getY(), tw - p, r.getHeight() };
}

void TrobLnF::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                          const juce::String& sectionName)
{
    const auto& s = colours();
    g.setColour (trob::readableOn (s.panel, s.dim.withAlpha ((juce::uint8) 166)));
    g.setFont (TrobFonts::ui (7.0f, true));
    g.drawText (sectionName, menuSectionHeaderTextArea (area), juce::Justification::bottomLeft, false);
}

juce::Rectangle<float> TrobLnF::menuSectionHeaderTextArea (juce::Rectangle<int> area)
{
    const auto a = area.toFloat();
    // The left edge of 25 lines headers up with the item text, which starts at 3 + 12 + 10. The
    // width is the area's less 28, so the 40 added when a header is measured leaves 12 to spare.
    return { a.getX() + 25.0f, a.getY() + 1.5f, juce::jmax (0.0f, juce::jmax (0.0f, a.getWidth() - 6.0f) - 22.0f),
             juce::jmax (0.0f, a.getHeight() - 3.0f) };
}

void TrobLnF::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                         int& idealWidth, int& idealHeight)
{
    if (isSeparator)
    {
        idealWidth = 50;
        // Half the standard height, so 26 gives 13, or 8 when no standard height is given.
        idealHeight = standardMenuItemHeight > 0 ? standardMenuItemHeight / 2 : 8;
        return;
    }

    // Measured as drawn, in capitals: in its own letters the last ones were cut.
    // A long item (a preset's name, say) is cut short with "..." rather than
    // widening the whole menu.
    idealWidth = juce::jmin (kMaxMenuItemWidth,
                             (int) std::ceil (menuItemFont().getStringWidthFloat (text.toUpperCase())) + 40);
    idealHeight = standardMenuItemHeight > 0 ? standardMenuItemHeight : 26;
}

void TrobLnF::getIdealPopupMenuSectionHeaderSizeWithOptions (const juce::String& text, int, int& idealWidth,
                                                             int& idealHeight, const juce::PopupMenu::Options&)
{
    // Measured without capitals because drawPopupMenuSectionHeader draws the name as it stands.
    idealWidth = (int) std::ceil (TrobFonts::ui (7.0f, true).getStringWidthFloat (text)) + 40;
    idealHeight = 14;
}

void TrobLnF::getIdealPopupMenuItemSizeWithOptions (const juce::String& text, bool isSeparator,
                                                    int standardMenuItemHeight, int& idealWidth, int& idealHeight,
                                                    const juce::PopupMenu::Options& options)
{
    // A negative height on anything but a separator is taken to mean a section header and goes to
    // the code below; zero still counts as an ordinary item.
    if (isSeparator || standardMenuItemHeight >= 0)
    {
        getIdealPopupMenuItemSize (text, isSeparator, standardMenuItemHeight, idealWidth, idealHeight);
        return;
    }

    int width = 0, height = 0;
    getIdealPopupMenuSectionHeaderSizeWithOptions (text, standardMenuItemHeight, width, height, options);
    idealWidth = 0;
    // Finds the smallest width that reaches the header's width once a quarter is added in whole
    // numbers: for 100 the result is 80. The height loop does the same with a half: for 14 it
    // stops at 10, since 9 + 4 is 13 and 10 + 5 is 15.
    while (idealWidth + idealWidth / 4 < width)
        ++idealWidth;
    idealHeight = 0;
    while (idealHeight + idealHeight / 2 < height)
        ++idealHeight;
}

juce::Rectangle<int> TrobLnF::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                juce::Rectangle<int> parentArea)
{
    const auto layout = trobTooltipLayout (tipText, juce::Colours::black);
    // The extra 24 and 18 are the margins drawTooltip leaves, 12 at each side and 9 above and
    // below. Rounding up keeps a fractional text size from being cut.
    const int boxW = (int) std::ceil (layout.getWidth()) + 24;
    const int boxH = (int) std::ceil (layout.getHeight()) + 18;

    const int centreX = parentArea.getX() + parentArea.getWidth() / 2;
    const int centreY = parentArea.getY() + parentArea.getHeight() / 2;
    // The box opens towards the centre of the area. With an area from 0 to 1000 and a box 200
    // wide, a pointer at 900 puts it at 688, and a pointer at 100 puts it at 114.
    int x = screenPos.x > centreX ? screenPos.x - boxW - 12 : screenPos.x + 14;
    int y = screenPos.y > centreY ? screenPos.y - boxH - 8 : screenPos.y + 8;

    // The lower bound wins, so an oversized box sits at the area's top-left.
    x = juce::jmax (parentArea.getX(), juce::jmin (x, parentArea.getX() + juce::jmax (0, parentArea.getWidth() - boxW)));
    y = juce::jmax (parentArea.getY(), juce::jmin (y, parentArea.getY() + juce::jmax (0, parentArea.getHeight() - boxH)));

    // The size is limited as well, so a box larger than the area is shrunk to fit it.
    return { x, y, juce::jmin (boxW, parentArea.getWidth()), juce::jmin (boxH, parentArea.getHeight()) };
}

void TrobLnF::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto& s = colours();
    fillAndOutline (g, cvn::ui::chamferPath ({ 0.0f, 0.0f, (float) width, (float) height }, 2.0f, 6.0f, 2.0f, 6.0f),
                    s.panel, s.panelAccent);
    // The text starts at the margins that getTooltipBounds allowed for, and its space is held at 0
    // or more if the window is smaller than them.
    trobTooltipLayout (text, s.text)
        .draw (g, { 12.0f, 9.0f, juce::jmax (0.0f, (float) width - 24.0f), juce::jmax (0.0f, (float) height - 18.0f) });
}
