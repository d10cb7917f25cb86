// Hover fade shared by the small buttons, and the preset strip's icon tiles.
#include "controls/HoverableButton.h"

#include "look/Drawing.h"

namespace
{
constexpr int hoverFadeMs = 140;

// The shuffle arrows in their 24-unit design square.
juce::Path shufflePath()
{
    // Each row holds x, y pairs for up to seven points. The first row has only four, and the
    // language fills its remaining entries with zeros.
    const float polygons[][14] = {
        { 10.59f, 9.17f, 5.41f, 4.0f, 4.0f, 5.41f, 9.17f, 10.59f },
        { 14.83f, 13.41f, 13.42f, 14.83f, 16.55f, 17.96f, 14.5f, 20.0f, 20.0f, 20.0f, 20.0f, 14.5f, 17.96f, 16.55f },
        { 14.5f, 4.0f, 16.54f, 6.04f, 4.0f, 18.59f, 5.41f, 20.0f, 17.96f, 7.46f, 20.0f, 9.5f, 20.0f, 4.0f },
    };
    // Must match the points really given in each row: a 7 in the first place would draw the
    // padding as lines to the corner at 0, 0.
    const int pointCounts[] = { 4, 7, 7 };

    juce::Path p;
    for (int k = 0; k < 3; ++k)
    {
        p.startNewSubPath (polygons[k][0], polygons[k][1]);
        for (int i = 1; i < pointCounts[k]; ++i)
            p.lineTo (polygons[k][2 * i], polygons[k][2 * i + 1]);
        p.closeSubPath();
    }
    return p;
}

// A direction of 1 puts the tip on the left and -1 puts it on the right. The path stays open, so
// it has to be stroked, not filled.
juce::Path chevron (float cx, float cy, float direction)
{
    juce::Path p;
    p.startNewSubPath (cx + 3.0f * direction, cy - 5.0f);
    p.lineTo (cx - 3.0f * direction, cy);
    p.lineTo (cx + 3.0f * direction, cy + 5.0f);
    return p;
}
} // namespace

HoverableButton::HoverableButton (const juce::String& name)
    : juce::Button (name), hover (fadeRecord (hoverFadeMs))
{
    // A button never holds the keyboard focus (a click on one leaves it with
    // the editor) and a window that regains the focus never hands it to one:
    // keys are for the value fields, and a Return or space must not press
    // whichever button took the focus last.
    setWantsKeyboardFocus (false);
}

HoverableButton::~HoverableButton()
{
    // Ends the ticks before the members they use are destroyed.
    stopTimer();
}

void HoverableButton::mouseEnter (const juce::MouseEvent& e)
{
    // The base handler keeps juce::Button's own over and down state up to date.
    juce::Button::mouseEnter (e);
    hover.retarget (true);
    startAnimating();
}

void HoverableButton::mouseExit (const juce::MouseEvent& e)
{
    juce::Button::mouseExit (e);
    hover.retarget (false);
    startAnimating();
}

void HoverableButton::timerCallback()
{
    // The fade advances only when painted, so the repaint comes before the check. The tick that
    // finds everything settled has therefore already asked for the final frame.
    repaint();
    if (hover.isMoving() || extraAnimating())
        return;
    stopTimer();
}

void HoverableButton::startAnimating()
{
    if (! isTimerRunning())
        startTimer (timerPeriodMs);
}

float HoverableButton::advanceHover()
{
    return hover.advance();
}

trob::HoverAnim<float> HoverableButton::fadeRecord (int durationMs)
{
    using Anim = trob::HoverAnim<float>;
    return Anim::make (0.0f, 1.0f, durationMs, Anim::easeOutSine, Anim::easeOutSine);
}

IconButton::IconButton (Icon iconKind, const juce::String& name) : HoverableButton (name), icon (iconKind)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

IconButton::~IconButton() = default;

// Ignores the highlighted and down flags: the look depends on the hover fade alone, so a press
// shows no state of its own.
void IconButton::paintButton (juce::Graphics& g, bool, bool)
{
    const auto& s = *(scheme != nullptr ? scheme : cvn::getScheme (0));
    const float w = (float) getWidth(), h = (float) getHeight();
    const float cx = w * 0.5f, cy = h * 0.5f;

    const float a = advanceHover();

    // Sized from the shorter side, so a 40 by 30 tile loses 6 units at each of two corners while
    // the other two stay square.
    const float cut = 0.2f * juce::jmin (w, h);
    g.setColour (s.panelAccent.brighter (0.1f + 0.12f * a));
    g.fillPath (cvn::ui::chamferPath ({ 0.0f, 0.0f, w, h }, cut, 0.0f, cut, 0.0f));

    const auto iconColour = s.primary.interpolatedWith (s.primary.brighter (0.25f), a);
    g.setColour (iconColour);

    switch (icon)
    {
        case Icon::Shuffle:
        {
            auto p = shufflePath();
            // The margin comes from the height on all four sides: a 32 by 32 tile leaves about
            // 18.2 units for the arrows. A tile narrower than 0.43 of its height leaves no area,
            // and the scaling is skipped.
            const auto area = juce::Rectangle<float> (0.0f, 0.0f, w, h).reduced (0.215f * h);
            if (! area.isEmpty())
                p.applyTransform (p.getTransformToScaleToFit (area, true, juce::Justification::centred));
            g.fillPath (p);
            break;
        }
        case Icon::Prev:
        case Icon::Next:
        {
            const juce::PathStrokeType stroke (2.2f, juce::PathStrokeType::mitered, juce::PathStrokeType::square);
            g.strokePath (chevron (cx, cy, icon == Icon::Prev ? 1.0f : -1.0f), stroke);
            break;
        }
        case Icon::Save:
        {
            // The margin is a quarter of the height even horizontally, so a tile narrower than
            // half its height would give a negative width; the limit holds it at 0. A 32 by 32
            // tile gives a 16 unit body.
            const float p = 0.25f * h;
            const float W = juce::jmax (w - 2.0f * p, 0.0f), H = juce::jmax (h - 2.0f * p, 0.0f);

            juce::Path body;
            body.startNewSubPath (p, p);
            body.lineTo (p + 0.8f * W, p);
            // The bevel uses W in both directions, which keeps it at 45 degrees when the body is
            // not square.
            body.lineTo (p + W, p + 0.2f * W);
            body.lineTo (p + W, p + H);
            body.lineTo (p, p + H);
            body.closeSubPath();
            g.strokePath (body, { 1.8f, juce::PathStrokeType::mitered, juce::PathStrokeType::square });

            juce::Path shutter, label;
            // Ends at 0.7 of the width, short of the bevel that begins at 0.8, so the two strokes
            // stay apart at normal tile sizes.
            shutter.addRectangle (p + 0.2f * W, p, 0.5f * W, 0.28f * H);
            label.addRectangle (p + 0.15f * W, p + 0.48f * H, 0.7f * W, 0.4f * H);
            g.strokePath (shutter, { 1.8f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt });
            g.strokePath (label, { 1.6f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt });
            break;
        }
    }
}
