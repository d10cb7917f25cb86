// The FUZZ TONE pad: parameter mapping, relative drags inside host gestures,
// the band's shape and its painting.
#include "controls/ErosionPad.h"

#include "look/Drawing.h"
#include "look/TrobFonts.h"
#include "controls/TrobKnob.h"
#include "store/ParamIds.h"

#include <cmath>

namespace
{
using Anim = trob::HoverAnim<float>;

// Stands in for the frequency when the tree has no such parameter, so the node, the curve and the
// drag anchor still have a number to work with.
constexpr float kFallbackHz = 4000.0f;
constexpr float kFallbackWidth = 1.0f;
// Compared against normalised 0..1 values, not Hz or width units.
constexpr float kChangeEpsilon = 1.0e-5f;
constexpr float kWidthDragUnits = 70.0f; // dragging this far covers the whole width range
// Applied to the normalised width: a wheel delta of 0.1 moves it by 0.06.
constexpr float kWheelScale = 0.6f;

// Grid lines at 1, 2, 5 and 10 kHz as fractions of the log axis, and their strokes.
constexpr float kGridFractions[] { 0.35766804f, 0.51170725f, 0.71533608f, 0.86937529f };
// Paired by index with kGridFractions; the paint loop counts on that array's size, so both need
// the same length.
constexpr float kGridThickness[] { 0.7f, 0.4f, 0.4f, 0.7f };

float normalisedOf (const juce::RangedAudioParameter* p) { return p != nullptr ? p->getValue() : 0.0f; }

float clamp01 (float v) { return juce::jlimit (0.0f, 1.0f, v); }

// 10^(log10 200 + log10 90 * t): the frequency at a fraction of the axis.
float axisFrequency (float t) { return std::pow (10.0f, ErosionPad::kLog10MinHz + ErosionPad::kLog10Span * t); }
} // namespace

// The parameters are looked up once and kept as raw pointers. getParameter gives null for an
// unknown ID, which is why each later use checks or substitutes a fallback.
ErosionPad::ErosionPad (juce::AudioProcessorValueTreeState& tree)
    : apvts (tree),
      buzzParam (tree.getParameter (trob::ids::buzz)),
      freqParam (tree.getParameter (trob::ids::fuzzToneFreq)),
      widthParam (tree.getParameter (trob::ids::fuzzToneWidth)),
      onParam (tree.getParameter (trob::ids::fuzzToneOn)),
      onAnim (Anim::make (0.0f, 1.0f, 160, Anim::easeOutSine, Anim::easeOutSine)),
      lampHoverAnim (Anim::make (0.0f, 1.0f, 120, Anim::easeOutSine, Anim::easeOutSine))
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

ErosionPad::~ErosionPad()
{
    // A drag cut short by the window closing still ends its host gestures.
    endDragGestures();
}

void ErosionPad::endDragGestures()
{
    // Makes a second call do nothing, as when the destructor runs after a mouseUp has already
    // ended the drag.
    if (! dragging)
        return;
    dragGestures.endAll();
    dragging = false;
    anchorWidthMode = false;
}

// ---- geometry ---------------------------------------------------------------

float ErosionPad::frequencyToX (float hz, int w)
{
    // Frequencies outside 200 Hz..18 kHz sit on the axis ends. For a 208 px pad the axis is 190 px
    // long: 200 Hz lands at x 9, 1 kHz at about 77 and 18 kHz at 199.
    const float f = std::max (juce::jlimit (kMinHz, kMaxHz, hz), 1.0e-6f);
    const float t = (std::log10 (f) - kLog10MinHz) / kLog10Span;
    return 9.0f + t * (innerWidth (w) - 10.0f);
}

float ErosionPad::xToFrequency (float x, int w)
{
    // Inverse of frequencyToX, but x is not limited: the curve starts at x 4, left of the axis,
    // which on a 208 px pad reads as about 178 Hz. The lower bound of 1 avoids dividing by zero on
    // very narrow pads.
    return axisFrequency ((x - 9.0f) / std::max (innerWidth (w) - 10.0f, 1.0f));
}

float ErosionPad::amountToY (float normalisedAmount, int h)
{
    const float ih = innerHeight (h);
    // Amount 0 lies on the curve's baseline and amount 1 five units below the pad's inner top.
    // With h 108 that is y 104 and y 9.
    return ih + 4.0f - clamp01 (normalisedAmount) * (ih - 5.0f);
}

int ErosionPad::curveSegments (int w)
{
    // The lower limit also keeps the count above zero, since paint divides by it.
    return juce::jlimit (56, 400, (int) (2.0f * innerWidth (w)));
}

ErosionPad::BandShape ErosionPad::bandShapeFor (float width, bool hasWidthParam)
{
    // Sharpness follows a power law up to width 1.9 and an exponential from there to 3. The two
    // meet at about 0.8276, so the curve does not jump at the join; k is 1.252 at width 1 and
    // reaches about 0.25 at width 3, where the exponent is capped.
    BandShape shape;
    if (width <= 1.9005f)
        shape.k = 1.252f / std::pow (std::max (width, 0.05f), 0.645f);
    else
        shape.k = 0.8275767f * std::pow (0.3020868f, std::min (1.0f, (width - 1.9f) / 1.1f));

    // Depth stays full until 1.9, then falls slowly at first: width 2.45 is halfway and still
    // gives about 0.82. From 3 on it is set to exactly 0, which readoutText tests for. The 1.9005
    // threshold keeps the base of the power positive.
    if (! hasWidthParam || width <= 1.9005f)
        shape.d = 1.0f;
    else if (width >= 3.0f)
        shape.d = 0.0f;
    else
        shape.d = 1.0f - std::pow ((width - 1.9f) / 1.1f, 2.5f);
    return shape;
}

float ErosionPad::bandResponse (float hz, float centreHz, BandShape shape, bool on)
{
    if (! on)
        return 1.0f;
    // The difference of rho and its reciprocal makes the band symmetric on a log axis: an octave
    // above gives 1.5 and an octave below gives -1.5, which square to the same value. At width 1
    // both sides respond with about 0.22.
    const float rho = hz / std::max (centreHz, 1.0f);
    const float q = shape.k * (rho - 1.0f / std::max (rho, 1.0e-6f));
    // The part outside the depth is a constant floor, so a depth of 0 gives 1 at every frequency
    // and the band turns flat.
    return (1.0f - shape.d) + shape.d / (1.0f + q * q);
}

// ---- values -----------------------------------------------------------------

float ErosionPad::amountNormalised() const { return normalisedOf (buzzParam); }

float ErosionPad::frequencyHz() const
{
    return freqParam != nullptr ? freqParam->convertFrom0to1 (freqParam->getValue()) : kFallbackHz;
}

float ErosionPad::widthValue() const
{
    return widthParam != nullptr ? widthParam->convertFrom0to1 (widthParam->getValue()) : kFallbackWidth;
}

// The same 0.5 threshold decides the lamp click in mouseDown. An absent parameter counts as off.
bool ErosionPad::toneOn() const { return onParam != nullptr && onParam->getValue() > 0.5f; }

juce::Point<float> ErosionPad::nodePosition() const
{
    // Derived from the parameters on every call; painting and the hit tests all use it, so the
    // clickable spot moves with the drawn node.
    return { frequencyToX (frequencyHz(), getWidth()), amountToY (amountNormalised(), getHeight()) };
}

juce::String ErosionPad::readoutText() const
{
    const auto shape = bandShapeFor (widthValue(), widthParam != nullptr);
    auto text = TrobKnob::formatHz (frequencyHz());
    // The exact comparison works because bandShapeFor assigns a literal 0 from width 3 upwards
    // instead of computing it.
    if (shape.d == 0.0f)
        return text + "   FLAT";
    return text + "   W " + juce::String (widthValue(), 2);
}

// A click's, a reset's, a wheel step's or a typed value's write: one whole
// gesture, or nothing when the value would stay as it is.
void ErosionPad::writeGesture (juce::RangedAudioParameter* param, float normalised)
{
    // The clamp matters for the wheel, whose step can carry the normalised value past 0 or 1.
    if (param != nullptr)
        trob::setInOneGesture (*param, clamp01 (normalised));
}

// ---- refresh ----------------------------------------------------------------

void ErosionPad::refreshFromParams()
{
    bool changed = false;
    const juce::RangedAudioParameter* params[] { buzzParam, freqParam, widthParam, onParam };
    // The order fixes which lastValues slot belongs to which parameter. The slots start at -1,
    // outside the normalised range, so the first call always finds a change and repaints.
    for (int i = 0; i < 4; ++i)
    {
        const float v = normalisedOf (params[i]);
        // The stored value is only replaced once the difference passes the threshold, so a slow
        // drift adds up and is still noticed.
        if (std::abs (v - lastValues[i]) > kChangeEpsilon)
        {
            lastValues[i] = v;
            changed = true;
        }
    }

    const bool on = toneOn();
    // Snapping first means an editor opened with the tone on shows it lit at once instead of
    // fading in.
    if (! synced)
    {
        onAnim.snapTo (on);
        synced = true;
    }
    else if (on != onAnim.target)
    {
        onAnim.retarget (on);
    }

    // The fades advance inside paint, so each tick has to ask for another repaint until both have
    // settled.
    if (changed || onAnim.isMoving() || lampHoverAnim.isMoving())
        repaint();
}

// ---- mouse ------------------------------------------------------------------

void ErosionPad::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.position;
    const bool node = p.getDistanceFrom (nodePosition()) < kNodeRadius;
    const bool lamp = lampBox().contains (p);
    // Plain movement that changes neither hover state costs no repaint.
    if (node == nodeHover && lamp == lampHover)
        return;
    nodeHover = node;
    lampHover = lamp;
    lampHoverAnim.retarget (lampHover);
    repaint();
}

void ErosionPad::mouseExit (const juce::MouseEvent&)
{
    if (! nodeHover && ! lampHover)
        return;
    nodeHover = false;
    lampHover = false;
    lampHoverAnim.retarget (false);
    repaint();
}

void ErosionPad::anchorAt (juce::Point<float> p, bool widthMode)
{
    // Stores the pointer together with the values at that moment. mouseDrag works from this pair,
    // so pressing anywhere on the pad moves nothing by itself, and the node keeps its offset from
    // the pointer.
    dragAnchor = p;
    anchorBuzz = amountNormalised();
    anchorFreq = frequencyHz();
    anchorWidth = widthValue();
    anchorWidthMode = widthMode;
}

void ErosionPad::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.position;
    // Tested before anything else, so the lamp wins over a node lying beneath it. Returning before
    // dragging is set makes the rest of this press inert in mouseDrag and mouseUp.
    if (lampBox().contains (p))
    {
        if (onParam != nullptr)
            writeGesture (onParam, onParam->getValue() > 0.5f ? 0.0f : 1.0f);
        repaint();
        return;
    }

    // A context click never starts a drag, whether or not it hits the node.
    if (e.mods.isPopupMenu())
    {
        if (p.getDistanceFrom (nodePosition()) <= kNodeRadius && freqParam != nullptr)
            showFreqTypeIn();
        return;
    }

    dragging = true;
    anchorAt (p, e.mods.isCommandDown());
    repaint();
}

void ErosionPad::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
        return;

    const auto p = e.position;
    const bool widthMode = e.mods.isCommandDown();
    // Pressing or releasing command in mid-drag changes what vertical movement means, so the
    // anchor is taken afresh.
    if (widthMode != anchorWidthMode)
        anchorAt (p, widthMode); // continues from the current values, no jump

    if (! widthMode)
    {
        if (freqParam != nullptr)
        {
            const float span = std::max (innerWidth (getWidth()) - 10.0f, 1.0f);
            // The drag multiplies the frequency by the ratio of the two pointer frequencies, which
            // is an equal distance on the log axis. On a 208 px pad, moving from x 9 to x 104 is
            // half the axis, a factor of about 9.49, so 1 kHz becomes about 9.49 kHz.
            const float fA = axisFrequency (clamp01 ((dragAnchor.x - 9.0f) / span));
            const float fP = axisFrequency (clamp01 ((p.x - 9.0f) / span));
            const float f = anchorFreq * fP / std::max (fA, 1.0f);
            // The product can exceed the parameter's range, so it is brought to a legal value
            // before it is normalised.
            dragGestures.write (freqParam, freqParam->convertTo0to1 (freqParam->getNormalisableRange().snapToLegalValue (f)));
        }
        if (buzzParam != nullptr)
        {
            // The same travel as in amountToY, so the node keeps pace with the pointer. With h
            // 108, dragging up 19 px adds 0.2; y grows downwards, hence anchor minus pointer.
            const float travel = std::max (innerHeight (getHeight()) - 5.0f, 1.0f);
            dragGestures.write (buzzParam, anchorBuzz + (dragAnchor.y - p.y) / travel);
        }
    }
    else if (widthParam != nullptr)
    {
        const auto& range = widthParam->getNormalisableRange();
        // Dragging down widens the band: 35 px adds half of the parameter's range.
        const float w = anchorWidth + (p.y - dragAnchor.y) / kWidthDragUnits * (range.end - range.start);
        dragGestures.write (widthParam, widthParam->convertTo0to1 (range.snapToLegalValue (w)));
    }
    repaint();
}

void ErosionPad::mouseUp (const juce::MouseEvent&)
{
    if (! dragging)
        return;
    endDragGestures();
    repaint();
}

void ErosionPad::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (e.position.getDistanceFrom (nodePosition()) > kNodeRadius)
        return;
    // Only frequency and width return to their defaults; the amount and the on switch stay as they
    // are.
    for (auto* param : { freqParam, widthParam })
        if (param != nullptr)
            writeGesture (param, param->getDefaultValue());
    repaint();
}

void ErosionPad::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    if (widthParam == nullptr)
        return;
    float d = kWheelScale * wheel.deltaY;
    // Undoes the system's reversed scrolling, so the same wheel direction has the same effect
    // under either setting.
    if (wheel.isReversed)
        d = -d;
    // Drops events without vertical movement and keeps a NaN or infinite delta from reaching the
    // parameter.
    if (std::abs (d) < 1.0e-6f || ! std::isfinite (d))
        return;
    writeGesture (widthParam, widthParam->getValue() - d);
    repaint();
}

// ---- type-in ----------------------------------------------------------------

void ErosionPad::showFreqTypeIn()
{
    const auto* s = scheme != nullptr ? scheme : cvn::getScheme (0);
    if (s == nullptr)
        return;
    const auto node = nodePosition().roundToInt();
    const juce::Rectangle<int> area (node.x - 31, node.y - 8, 62, 16);
    // Reads as null once the pad is deleted, so the callback can test for that before it touches
    // any member.
    juce::Component::SafePointer<ErosionPad> safe (this);
    typeIn.open (*this, area, TrobKnob::formatHz (frequencyHz()), *s,
                 [safe] (const juce::String& text)
                 {
                     auto* pad = safe.getComponent();
                     if (pad == nullptr || pad->freqParam == nullptr)
                         return;
                     const auto& range = pad->freqParam->getNormalisableRange();
                     // A typed frequency beyond the parameter's range ends at the nearest limit.
                     const float f = juce::jlimit (range.start, range.end, trob::parseHzText (text, pad->frequencyHz()));
                     writeGesture (pad->freqParam, pad->freqParam->convertTo0to1 (f));
                     pad->repaint();
                 });
}

// ---- painting ---------------------------------------------------------------

void ErosionPad::paint (juce::Graphics& g)
{
    if (scheme == nullptr)
        return;
    const auto& s = *scheme;
    const int w = getWidth(), h = getHeight();
    const float iw = innerWidth (w), ih = innerHeight (h);
    const float baseY = ih + 4.0f;
    const bool on = toneOn();

    // Everything scaled by vis fades between 35 % when off and 100 % when on. This call moves the
    // fade on for the frame; the lamp further down reads the same amount through value().
    const float vis = 0.35f + 0.65f * onAnim.advance();
    const auto outline = cvn::ui::chamferPath ({ 0.0f, 0.0f, (float) w, (float) h }, 3.0f, 3.0f, 3.0f, 3.0f);
    g.setColour (s.bg);
    g.fillPath (outline);

    {
        // The chamfer clip lasts only for this block; the borders, lamp and readout are drawn
        // after it is released.
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (outline);

        g.setColour (s.dim.withAlpha (0.28f * vis));
        for (size_t i = 0; i < std::size (kGridFractions); ++i)
        {
            // The same mapping as frequencyToX, with the logarithm already worked out in the
            // table.
            const float x = 9.0f + kGridFractions[i] * (iw - 10.0f);
            g.drawLine (x, 4.0f, x, ih + 4.0f, kGridThickness[i]);
        }
        for (const float frac : { 0.25f, 0.5f, 0.75f })
            g.drawLine (4.0f, 4.0f + ih * frac, iw + 4.0f, 4.0f + ih * frac, 0.4f);

        const float f0 = frequencyHz();
        const auto node = nodePosition();
        const auto shape = bandShapeFor (widthValue(), widthParam != nullptr);
        const int n = curveSegments (w);
        juce::Path stroke, fill;
        fill.startNewSubPath (4.0f, baseY);
        for (int i = 0; i <= n; ++i)
        {
            const float x = 4.0f + ((float) i / (float) n) * iw;
            // The response scales the node's height above the baseline, so the curve peaks level
            // with the node. While the tone is off the response is 1 and the line runs flat at
            // that height.
            const float y = baseY - (baseY - node.y) * bandResponse (xToFrequency (x, w), f0, shape, on);
            if (i == 0)
                stroke.startNewSubPath (x, y);
            else
                stroke.lineTo (x, y);
            fill.lineTo (x, y);
        }
        // Drops to the baseline at the right end so that closing the path runs along the bottom.
        fill.lineTo (iw + 4.0f, baseY);
        fill.closeSubPath();

        if (on)
        {
            g.setColour (s.primary.withAlpha ((juce::uint8) 0x29));
            g.fillPath (fill);
        }
        g.setColour (s.primary.withAlpha (vis));
        g.strokePath (stroke, juce::PathStrokeType (1.3f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));

        // Dragging takes precedence over hover, because the pointer may leave the node during a
        // drag.
        const float r = dragging ? 8.4f : (nodeHover ? 7.4f : 6.2f);
        if (dragging || nodeHover)
        {
            g.setColour (s.primary.withAlpha ((dragging ? 0.3f : 0.2f) * vis));
            g.fillEllipse (juce::Rectangle<float> (3.8f * r, 3.8f * r).withCentre (node));
        }
        g.setColour (s.primary.withAlpha ((dragging ? 1.0f : (nodeHover ? 0.9f : 0.75f)) * vis));
        g.fillEllipse (juce::Rectangle<float> (2.0f * r, 2.0f * r).withCentre (node));
        g.setColour (s.bg);
        g.fillEllipse (juce::Rectangle<float> (0.8f * r, 0.8f * r).withCentre (node));
    }

    const juce::PathStrokeType border (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
    const auto bright = s.panelAccent.brighter (0.34f);
    g.setGradientFill (juce::ColourGradient::vertical (bright.withAlpha ((juce::uint8) 0x30), 0.0f,
                                                       bright.withAlpha ((juce::uint8) 0xA6), (float) h));
    g.strokePath (outline, border);

    trob::drawLamp (g, lampBox(), s, onAnim.value(), lampHoverAnim.advance(), juce::Colours::transparentBlack);

    if (on && (dragging || nodeHover))
    {
        g.setFont (TrobFonts::ui (10.0f, true));
        g.setColour (s.text.withAlpha (0.9f * vis));
        // Starts at x 25 to clear the lamp, whose box ends at 19.
        g.drawText (readoutText(), juce::Rectangle<float> (25.0f, 4.0f, (float) std::max (w - 29, 20), 15.0f),
                    juce::Justification::centredLeft, false);
    }

    // A second pass over the same outline, drawn last so that it lies over the brighter rim and
    // grows opaque towards the bottom.
    g.setGradientFill (juce::ColourGradient::vertical (s.panelAccent.withAlpha ((juce::uint8) 0x73), 0.0f,
                                                       s.panelAccent.withAlpha ((juce::uint8) 0xFF), (float) h));
    g.strokePath (outline, border);
}
