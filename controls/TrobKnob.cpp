// The knob keeps no value of its own: a hidden slider, kept in step with the
// parameter by its attachment, holds value, range and interval; the knob reads
// it and writes new values into it.
#include "controls/TrobKnob.h"
#include "store/NumberText.h"

#include "look/Drawing.h"
#include "controls/OneGesture.h"
#include "controls/ResetTarget.h"
#include "look/TrobFonts.h"
#include "look/UiClock.h"

#include <array>
#include <cmath>
#include <limits>

namespace
{
using Anim = trob::HoverAnim<float>;

constexpr float kPi = juce::MathConstants<float>::pi;
// The sweep runs from -135 to +135 degrees, with the middle of the range straight up.
constexpr float kArcStart = -0.75f * kPi; // angles run clockwise from 12 o'clock
constexpr float kArcSpan = 1.5f * kPi;
// 50 pixels move the drag position by a quarter of its travel.
constexpr double kCoarsePixels = 200.0;   // a coarse drag this long covers the whole range
// One fine step takes eight pixels.
constexpr double kFineStepsPerPixel = 0.125;
constexpr int kTimerMs = 16;
// Below this height the type-in opens over the cap instead of the text row.
constexpr float kNoTextRow = 8.0f;        // text rows lower than this do not exist

// Fine-drag steps tried against the formatter, smallest first.
constexpr std::array<double, 13> kLadder { 0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0 };

const char* const kTypeInCharacters = "0123456789.-+/ kKhHzZdDbBOoFfTt%";

// Returns a reference that is valid even before a scheme has been set.
const cvn::ColorScheme& schemeOrDefault (const cvn::ColorScheme* scheme)
{
    return scheme != nullptr ? *scheme : *cvn::getScheme (0);
}

// Halves go away from zero (2.5 to 3, -2.5 to -3), so dragging up and down by the same distance
// gives the same number of steps.
double roundHalfAway (double v) { return std::round (v); }

// sign (u) * |u|^exponent about the centre c, spanning to the nearer end on
// each side; the drag warp and its inverse.
double warpAround (double n, double c, double exponent)
{
    // The side n lies on sets the span, so both ends stay reachable with an off-centre c. With c =
    // 0.25, n = 0.625 and exponent 2, the span is 0.75, u is 0.5 and the result is 0.25 + 0.75 *
    // 0.25 = 0.4375.
    const double span = c <= n ? 1.0 - c : c;
    // A centre on the very end leaves no span to divide by.
    if (span <= 0.0)
        return n;
    const double u = (n - c) / span;
    // The sign is taken off first, because pow of a negative base with a fractional exponent is
    // not a number.
    const double sign = u < 0.0 ? -1.0 : (u > 0.0 ? 1.0 : 0.0);
    return c + span * sign * std::pow (std::abs (u), exponent);
}

juce::uint8 alphaByte (float fraction)
{
    // Written as a negated comparison so that NaN also gives 0.
    if (! (fraction > 0.0f))
        return 0;
    if (fraction >= 1.0f)
        return 255;
    return static_cast<juce::uint8> (juce::roundToInt (fraction * 255.0f));
}

// Reads the leading number of s (see trob::text::readDouble); false when s
// does not start with one (so empty and wordy text is refused).
bool readLeadingNumber (const juce::String& s, double& out)
{
    // The cursor only checks the start of the text: blanks, one sign and one point may come before
    // the first digit, so "-.5" passes and "k5" does not. On refusal out is left untouched.
    auto p = s.getCharPointer();
    while (p.isWhitespace())
        ++p;
    if (*p == '+' || *p == '-')
        ++p;
    if (*p == '.')
        ++p;
    if (! p.isDigit())
        return false;
    out = trob::text::readDouble (s);
    return true;
}
} // namespace

TrobKnob::TrobKnob (juce::AudioProcessorValueTreeState& state, const juce::String& id, const juce::String& labelText,
                    const juce::String& suffixText)
    : label (labelText), suffix (suffixText), parameterId (id)
{
    // Hover takes 90 ms and press 60 ms; timerCallback advances both and paint only reads them.
    hoverAnim = Anim::make (0.0f, 1.0f, 90, Anim::easeOutCubic, Anim::easeInSine);
    pressAnim = Anim::make (0.0f, 1.0f, 60, Anim::easeOutCubic, Anim::easeInSine);

    slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    // The slider is a store for the value, added without being made visible; the mouse belongs to
    // the knob.
    slider.setInterceptsMouseClicks (false, false);
    addChildComponent (slider);
    // Changes from the knob's own writes and from the host through the attachment both arrive
    // here, so this is where a new value leads to a repaint.
    slider.onValueChange = [this]
    {
        refreshTooltip();
        if (onValueChanged)
            onValueChanged();
        repaint();
    };

    attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, id, slider);
    // Null when the state has no parameter of this id, hence the checks elsewhere.
    param = state.getParameter (id);

    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    setName (label);
    refreshTooltip();
}

TrobKnob::~TrobKnob()
{
    // Stopped first, so that no tick can write a value during the teardown.
    stopTimer();
    // A drag, glide or commit cut short by the window closing still ends its
    // host gesture.
    glideActive = dragging = committing = false;
    // The gesture refers to the slider, so it has to end while the slider and its attachment still
    // exist.
    gesture.reset();

    trob::discardValueField (valueEditor, outsideClick);
}

//==============================================================================
void TrobKnob::setTooltipText (const juce::String& text)
{
    tooltipText = text;
    refreshTooltip();
}

void TrobKnob::refreshTooltip()
{
    setTooltip (tooltipText.isEmpty() ? label : label + " - " + tooltipText);
}

// Stores the layout for paint, textArea and the type-in; a field that is already open keeps its
// bounds.
void TrobKnob::setGeometry (float arcRadius, float textRowTop, float textRowHeight, float captionFontHeight)
{
    radius = arcRadius;
    textTop = textRowTop;
    textHeight = textRowHeight;
    fontHeight = captionFontHeight;
    repaint();
}

void TrobKnob::setBipolar (bool shouldBeBipolar)
{
    bipolar = shouldBeBipolar;
    repaint();
}

void TrobKnob::setDecoration (int style)
{
    decoration = style;
    repaint();
}

// Affects only how the position is shown; drags go through the parameter's own mapping either way.
void TrobKnob::setSkewedPosition (bool followSkew)
{
    skewedPosition = followSkew;
    repaint();
}

// The value a coarse drag snaps to within width. It also becomes the centre of the drag curve; a
// width of 0 or less turns both off.
void TrobKnob::setDetent (double centreValue, double width)
{
    detentValue = centreValue;
    detentWidth = width;
}

// Above 1 the value moves more slowly near the centre and faster towards the ends; at 1 or below
// the drag is linear.
void TrobKnob::setDragCurve (double exponent) { dragCurve = exponent; }

void TrobKnob::setScheme (const cvn::ColorScheme* newScheme)
{
    scheme = newScheme;
    // A type-in that is open takes on the new colours at once.
    styleEditor();
    repaint();
}

//==============================================================================
double TrobKnob::getNormValue() const
{
    const double value = slider.getValue();
    if (skewedPosition && param != nullptr)
        return juce::jlimit (0.0, 1.0, (double) param->getNormalisableRange().convertTo0to1 ((float) value));

    const double lo = slider.getMinimum(), hi = slider.getMaximum();
    // An empty range has no position, so the pointer stands straight up and the division by zero
    // is avoided.
    if (lo >= hi)
        return 0.5;
    return juce::jlimit (0.0, 1.0, (value - lo) / (hi - lo));
}

double TrobKnob::dragCentreNorm() const
{
    if (param == nullptr || detentWidth <= 0.0)
        return 0.5;
    return juce::jlimit (0.0, 1.0, (double) param->getNormalisableRange().convertTo0to1 ((float) detentValue));
}

// Remembers where a drag starts, in value and in drag position. The position passes through the
// inverse warp, so the first movement goes on from the current value: with exponent 2 and centre
// 0.5, n = 0.625 is stored as 0.75, which mouseDrag warps back to 0.625.
void TrobKnob::anchorDrag (float mouseY)
{
    anchorY = mouseY;
    anchorValue = slider.getValue();

    // Uses the parameter's mapping even when the knob shows a linear position, because mouseDrag
    // converts back through the same range.
    const double n = param != nullptr
                         ? juce::jlimit (0.0, 1.0, (double) param->getNormalisableRange().convertTo0to1 ((float) anchorValue))
                         : getNormValue();
    anchorWarped = dragCurve > 1.0 ? warpAround (n, dragCentreNorm(), 1.0 / dragCurve) : n;
}

// Finds the smallest step that changes the shown text twice in a row; one change alone could come
// from a value next to a rounding edge. With a formatter that prints whole numbers, value 3 and
// step 0.5 give "3", "4", "4" and fail, while step 1 gives "3", "4", "5" and is taken.
double TrobKnob::probeFormatterStep (double value) const
{
    if (! textFromValue)
        return kLadder.back();

    for (const double s : kLadder)
    {
        const auto a = textFromValue (value), b = textFromValue (value + s), c = textFromValue (value + 2.0 * s);
        if (a != b && b != c)
            return s;
    }
    return kLadder.back();
}

// Takes anchorValue, not the current value, so the step stays the same until the drag is anchored
// again.
double TrobKnob::fineStep() const
{
    const double interval = slider.getInterval();
    if (textFromValue)
        return std::max (probeFormatterStep (anchorValue), interval);
    // 440 Hz moves in steps of 1, 1000 Hz and above in steps of 10.
    if (suffix == "Hz")
        return std::abs (anchorValue) < 1000.0 ? 1.0 : 10.0;
    // One percent of the maximum: a slider ending at 1.0 moves by 0.01 unless its interval is
    // coarser.
    if (suffix == "%")
        return std::max (slider.getMaximum() > 0.0 ? slider.getMaximum() / 100.0 : 1.0, interval);
    if (suffix == "dB")
        return std::max (0.1, interval);
    // A continuous range with no known unit is split into 127 steps.
    return interval > 0.0 ? interval : (slider.getMaximum() - slider.getMinimum()) / 127.0;
}

juce::String TrobKnob::formatValue() const
{
    const double value = slider.getValue();
    if (textFromValue)
        return textFromValue (value);
    if (suffix == "Hz")
        return formatHz (value);
    // The percentage is relative to the maximum: 0.25 on a slider ending at 0.5 reads "50%".
    if (suffix == "%" && slider.getMaximum() > 0.0)
        return juce::String ((juce::int64) std::llround (value * 100.0 / slider.getMaximum())) + "%";

    // Values within 0.05 of a whole number drop their decimals: 3.04 reads "3" and 3.06 reads
    // "3.06".
    const double r = roundHalfAway (value);
    juce::String text = std::abs (value - r) < 0.05 ? juce::String ((juce::int64) r) : juce::String (value, 2);
    if (suffix.isNotEmpty())
        text << " " << suffix;
    return text;
}

juce::String TrobKnob::formatHz (double hz)
{
    if (std::abs (hz) >= 1000.0)
    {
        auto text = juce::String (hz / 1000.0, 2);
        // The two decimals always put a point in the text, which stops the loop before it can eat
        // zeros of the whole part: "10.00" shrinks to "10." and then to "10".
        while (text.endsWithChar ('0'))
            text = text.dropLastCharacters (1);
        if (text.endsWithChar ('.'))
            text = text.dropLastCharacters (1);
        return text + " kHz";
    }
    return juce::String ((juce::int64) std::llround (hz)) + " Hz";
}

//==============================================================================
void TrobKnob::startTimerIfIdle()
{
    // Starting a running timer again would put off its next tick.
    if (! isTimerRunning())
        startTimer (kTimerMs);
}

// Drag, glide and commit share one gesture, which ends only when none of them is active. Callers
// set their flag first, so one can hand the open gesture to the next.
void TrobKnob::updateGesture()
{
    if (! (dragging || glideActive || committing))
        gesture.reset();
}

void TrobKnob::writeValue (double value)
{
    // Written synchronously, so every value reaches the host inside the
    // gesture, which the first write that moves the value opens. A range of
    // zero length can make the drag maths undefined; such a value never
    // reaches the host.
    if (! std::isfinite (value) || (param != nullptr && trob::leavesPlainUnchanged (*param, value)))
        return;
    if (gesture == nullptr && (dragging || glideActive || committing))
        gesture = std::make_unique<juce::Slider::ScopedDragNotification> (slider);
    slider.setValue (value, juce::sendNotificationSync);
}

void TrobKnob::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    hoverAnim.retarget (true);
    startTimerIfIdle();
    repaint();
}

void TrobKnob::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    hoverAnim.retarget (false);
    startTimerIfIdle();
    repaint();
}

// Presses are ignored while the type-in is open, and a right press opens it without starting a
// drag.
void TrobKnob::mouseDown (const juce::MouseEvent& e)
{
    if (valueEditor != nullptr)
        return;

    if (e.mods.isRightButtonDown())
    {
        showValueEditor();
        return;
    }

    // A new press takes over from a running reset glide.
    glideActive = false;
    dragging = true;
    // dragging is already true here, so a gesture opened by the glide carries on into the drag.
    updateGesture();
    pressAnim.retarget (true);
    startTimerIfIdle();
    repaint();
    // Set before anchoring, so the first mouseDrag sees no change of mode.
    fineMode = e.mods.isShiftDown();
    anchorDrag (e.position.y);
}

void TrobKnob::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging || param == nullptr)
        return;

    const bool shift = e.mods.isShiftDown();
    // Pressing or releasing Shift starts over from the current value, so the change of rate causes
    // no jump.
    if (shift != fineMode)
    {
        fineMode = shift;
        anchorDrag (e.position.y);
    }

    // Measured from the anchor each time, so roundings do not pile up from event to event.
    const double dy = (double) anchorY - (double) e.position.y;
    const auto& range = param->getNormalisableRange();
    double value;

    if (! fineMode)
    {
        // The drag position moves linearly and is then warped: from 0.5 with exponent 2 and centre
        // 0.5, 50 pixels up give 0.75, which becomes 0.625.
        double n = juce::jlimit (0.0, 1.0, anchorWarped + dy / kCoarsePixels);
        if (dragCurve > 1.0)
            n = juce::jlimit (0.0, 1.0, warpAround (n, dragCentreNorm(), dragCurve));
        value = range.convertFrom0to1 ((float) n);
        // The anchor is left as it is, so dragging on leaves the detent again.
        if (detentWidth > 0.0 && std::abs (value - detentValue) <= detentWidth)
            value = detentValue;
    }
    else
    {
        const double q = fineStep();
        // A range or interval of zero length has no step to take.
        if (! (q > 0.0) || ! std::isfinite (q))
            return;
        // Steps of a known unit start from a whole multiple: 1234 Hz with a step of 10 starts at
        // 1230, and 24 pixels up give 1260. With a formatter the step is merely probed, so the
        // drag starts from the exact value.
        const double base = textFromValue ? anchorValue : std::round (anchorValue / q) * q;
        value = base + roundHalfAway (dy * kFineStepsPerPixel) * q;
        // Whole steps can overshoot the end of the range.
        value = juce::jlimit ((double) range.start, (double) range.end, value);
    }

    writeValue (value);
}

void TrobKnob::mouseUp (const juce::MouseEvent&)
{
    // A press that opened the type-in, or came while it was open, started no drag and has nothing
    // to end.
    if (! dragging)
        return;
    dragging = false;
    updateGesture();
    pressAnim.retarget (false);
    startTimerIfIdle();
    repaint();
}

void TrobKnob::mouseDoubleClick (const juce::MouseEvent& e)
{
    // On the text row a double-click opens the type-in; anywhere else it starts the glide to the
    // reset value.
    if (textHeight >= kNoTextRow
        && juce::Rectangle<float> (0.0f, textTop, (float) getWidth(), textHeight).contains (e.position))
    {
        showValueEditor();
        return;
    }

    if (param == nullptr)
        return;

    const double target = trob::resetTarget (*param, parameterId, resetValue);
    // Only start, target and time are stored; the timer writes the values in between.
    glideFrom = slider.getValue();
    glideTo = target;
    glideStartMs = trob::nowMs();
    glideActive = true;
    updateGesture();
    startTimerIfIdle();
}

// Drives the hover and press animations and the reset glide, and stops itself once a tick finds
// none of them running.
void TrobKnob::timerCallback()
{
    bool moved = false;
    for (auto* anim : { &hoverAnim, &pressAnim })
        if (anim->isMoving())
        {
            anim->advance();
            moved = true;
        }
    if (moved)
        repaint();

    if (! moved && ! glideActive)
    {
        stopTimer();
        return;
    }

    if (glideActive)
    {
        const double elapsed = (double) (trob::nowMs() - glideStartMs);
        // The lower bound of 1 keeps a glide time of zero from dividing by zero.
        const double t = juce::jlimit (0.0, 1.0, elapsed / (double) std::max (1, glideMs));
        if (t < 1.0)
        {
            // Fast at first, then slowing: halfway through the time, u is 0.5 and 1 - 0.125 =
            // 0.875 of the way is done.
            const double u = 1.0 - t;
            writeValue (glideFrom + (glideTo - glideFrom) * (1.0 - u * u * u));
        }
        else
        {
            // Lands exactly on the target. It has to come before the flag is cleared, because
            // writeValue opens a gesture only while a drag, glide or commit is active.
            writeValue (glideTo);
            glideActive = false;
            updateGesture();
            // If an animation moved in this tick, the timer runs on and a later tick stops it.
            if (! moved)
                stopTimer();
        }
        repaint();
    }
}

//==============================================================================
void TrobKnob::paint (juce::Graphics& g)
{
    const auto& sc = schemeOrDefault (scheme);
    // On light schemes colours are mixed towards the text colour by 0.3 times the dark amount, for
    // instance 0.198 instead of 0.66.
    const bool light = cvn::ui::isLightScheme (sc);
    const auto toText = [&] (juce::Colour c, float dark, float lightAmount)
    { return c.interpolatedWith (sc.text, light ? lightAmount : dark); };

    const float R = radius;
    const float w = (float) getWidth();
    const float cx = w * 0.5f;
    // The track is 0.069 * R wide, so adding half of that leaves its outer edge 1.5 units below
    // the top.
    const float cy = R + 1.5f + 0.0345f * R;

    // The cap's and the rim's shading over a disc of radius r: a lit top, the inner disc's tone halfway, a
    // darkened bottom.
    const auto litFromAbove = [&] (float r, float topDark, float topLight, float bottomDarkening)
    {
        juce::ColourGradient grad (toText (sc.bg, topDark, topLight), cx, cy - 0.72f * r,
                                   sc.bg.darker (bottomDarkening), cx, cy + 0.72f * r, false);
        grad.addColour (0.5, toText (sc.bg, 0.31f, 0.093f));
        return grad;
    };

    const double n = getNormValue();
    const float angle = n > 1.0 ? kArcStart + kArcSpan : (n < 0.0 ? kArcStart : kArcStart + (float) n * kArcSpan);

    // Track.
    {
        juce::Path track;
        track.addCentredArc (cx, cy, R, R, 0.0f, kArcStart, kArcStart + kArcSpan, true);
        g.setColour (toText (sc.panel, 0.14f, 0.042f));
        g.strokePath (track, juce::PathStrokeType (0.069f * R, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
    }

    // Value arc.
    const float s0 = bipolar ? 0.0f : kArcStart;
    // An arc of no length is skipped. A bipolar arc starts at 12 o'clock and may run to the left,
    // hence min and max: n = 0.25 draws from -67.5 degrees to 0.
    if (std::abs (angle - s0) > 0.001f)
    {
        juce::Path arc;
        arc.addCentredArc (cx, cy, R, R, 0.0f, std::min (angle, s0), std::max (angle, s0), true);
        g.setGradientFill (juce::ColourGradient (sc.primary, cx - R, cy, sc.secondary, cx + R, cy, false));
        g.strokePath (arc, juce::PathStrokeType (0.049f * R, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
    }

    // Body.
    const float rb = 0.855f * R;
    {
        juce::Path body;
        body.addEllipse (cx - rb, cy - rb, 2.0f * rb, 2.0f * rb);
        // Drawn before the body, which covers its middle. At R = 40, rb is 34.2, giving a blur of
        // 6 and an offset of 4.
        bodyShadow.draw (g, body, juce::Colours::black.withAlpha ((juce::uint8) 168), juce::roundToInt (0.18f * rb),
                         { 0, juce::roundToInt (0.12f * rb) });
        g.setColour (toText (sc.bg, 0.05f, 0.015f));
        g.fillPath (body);
    }

    // Cap.
    const float rc = 0.9f * rb;
    juce::Path cap;
    cap.addEllipse (cx - rc, cy - rc, 2.0f * rc, 2.0f * rc);
    g.setGradientFill (litFromAbove (rc, 0.66f, 0.198f, 0.55f));
    g.fillPath (cap);

    // Inner disc with its rim.
    const float ri = 0.712f * R;
    {
        juce::Path inner;
        inner.addEllipse (cx - ri, cy - ri, 2.0f * ri, 2.0f * ri);
        if (light)
        {
            // Keeps the inner disc's shadow on the cap; the braces lift the clip again before the
            // disc is filled.
            juce::Graphics::ScopedSaveState save (g);
            g.reduceClipRegion (cap);
            trob::drawClippedShadow (g, inner, juce::Colours::black.withAlpha ((juce::uint8) 107),
                                     std::max (1, juce::roundToInt (0.14f * ri)), { 0, std::max (1, juce::roundToInt (0.09f * ri)) });
        }
        g.setColour (toText (sc.bg, 0.31f, 0.093f));
        g.fillPath (inner);

        juce::Graphics::ScopedSaveState save (g);
        juce::Path clip;
        // The clip is half a unit wider than the disc, which leaves room for the rim's smoothed
        // edge.
        clip.addEllipse (cx - ri - 0.5f, cy - ri - 0.5f, 2.0f * ri + 1.0f, 2.0f * ri + 1.0f);
        g.reduceClipRegion (clip);
        const float t = std::max (1.0f, 0.032f * ri);
        // A stroke is centred on its path, so moving in by half the thickness keeps the rim inside
        // the disc.
        const float rr = ri - t * 0.5f;
        juce::Path rim;
        rim.addEllipse (cx - rr, cy - rr, 2.0f * rr, 2.0f * rr);
        g.setGradientFill (litFromAbove (ri, 0.95f, 0.285f, 0.6f));
        g.strokePath (rim, juce::PathStrokeType (t, juce::PathStrokeType::mitered));
    }

    // Pointer, its glow and its fill.
    {
        const float hover = hoverAnim.value(), press = pressAnim.value();
        // The pointer's measures are for an inner disc of radius 60. Its tip at 66 reaches 1.1 *
        // ri, or about 0.783 * R, just past the cap and still on the body.
        const float s = ri / 60.0f;
        const float pw = 6.0f * s * (1.0f + 0.14f * hover);
        juce::Path pointer;
        // Built upright around the origin, so the rotation turns it about the knob's centre before
        // it is moved there.
        pointer.addRoundedRectangle (-pw * 0.5f, -66.0f * s, pw, 65.0f * s, pw * 0.5f, pw * 0.5f);
        pointer.applyTransform (juce::AffineTransform::rotation (angle).translated (cx, cy));

        // Hover alone gives 0.55 and a full press gives 0.55 + 0.45 = 1.
        drawPointerGlow (g, pointer, sc.primary, R, 0.55f * std::max (press, hover) + 0.45f * press);

        // The pointer's direction as a unit vector, (0, -1) at angle 0, so the gradient runs along
        // it from base to tip.
        const float dx = std::sin (angle), dyDir = -std::cos (angle);
        g.setGradientFill (juce::ColourGradient (sc.primary.brighter (0.05f), cx + dx * s, cy + dyDir * s,
                                                 sc.primary.darker (0.2f), cx + dx * 66.0f * s, cy + dyDir * 66.0f * s,
                                                 false));
        g.fillPath (pointer);
    }

    // Side marks.
    g.setColour (sc.text.withAlpha ((juce::uint8) 224));
    const float lineWidth = std::max (1.1f, 0.058f * R);
    // Style 1 draws a minus on the left and a plus on the right, style 2 an arrow down and an
    // arrow up; other values draw nothing.
    if (decoration == 1)
    {
        const float y = cy + 0.86f * R, half = 0.14f * R;
        const float xm = cx - 0.98f * R, xp = cx + 0.98f * R;
        g.drawLine (xm - half, y, xm + half, y, lineWidth);
        g.drawLine (xp - half, y, xp + half, y, lineWidth);
        g.drawLine (xp, y - half, xp, y + half, lineWidth);
    }
    else if (decoration == 2 && ((! hovered && ! dragging) || valueEditor != nullptr))
    {
        // These arrows sit beside the text row, so they give way while the value is shown there.
        const float y0 = textTop + 0.42f * textHeight;
        const float shaft = 0.13f * R, wing = 0.12f * R, lift = 0.01f * R;
        const float xd = cx - R, xu = cx + R;
        g.drawLine (xd, y0 - shaft, xd, y0 + shaft, lineWidth);
        g.drawLine (xd, y0 + shaft, xd - wing, y0 + lift, lineWidth);
        g.drawLine (xd, y0 + shaft, xd + wing, y0 + lift, lineWidth);
        g.drawLine (xu, y0 - shaft, xu, y0 + shaft, lineWidth);
        g.drawLine (xu, y0 - shaft, xu - wing, y0 - lift, lineWidth);
        g.drawLine (xu, y0 - shaft, xu + wing, y0 - lift, lineWidth);
    }

    // Caption, or the value while the pointer is over the knob.
    juce::String text;
    bool showingValue = false;
    // A field over the text row replaces the text, while one over the cap leaves the row free for
    // the label.
    if (valueEditor != nullptr)
        text = textHeight >= kNoTextRow ? juce::String() : label;
    else if (hovered || dragging)
    {
        text = formatValue();
        showingValue = true;
    }
    else
        text = label;

    if (text.isNotEmpty())
        trob::drawSlantedLabel (g, text, textArea(), textFont (showingValue), sc, sc.text);
}

juce::Font TrobKnob::textFont (bool showingValue) const
{
    return TrobFonts::display (showingValue ? 0.9f * fontHeight : fontHeight);
}

void TrobKnob::drawPointerGlow (juce::Graphics& g, const juce::Path& pointer, juce::Colour colour, float size,
                                float intensity)
{
    // Skips a glow too faint to see, and NaN as well.
    if (! (intensity > 0.004f))
        return;

    // At size 40 the two layers get radii of 6 and 3, a wide halo with a tighter one on top.
    const auto glowRadius = [size] (float share) { return std::max (1, juce::roundToInt (share * size)); };
    trob::drawClippedShadow (g, pointer, colour.withAlpha (alphaByte (0.85f * intensity)), glowRadius (0.16f), {});
    trob::drawClippedShadow (g, pointer, colour.withAlpha (alphaByte (0.55f * intensity)), glowRadius (0.07f), {});
}

//==============================================================================
void TrobKnob::showValueEditor()
{
    if (valueEditor != nullptr)
        return;

    const float H = textHeight, R = radius, w = (float) getWidth();
    juce::Rectangle<float> area;
    juce::Font font;
    if (H >= kNoTextRow)
    {
        // Grows the row upwards only: top 100 and height 20 give a field from 93 to 120.
        area = { 0.0f, textTop - 0.35f * H, w, std::max (0.0f, 1.35f * H) };
        font = TrobFonts::display (1.2f * H);
    }
    else
    {
        // The same centre as in paint; change both together, or the field will sit off the cap.
        const float cx = w * 0.5f, cy = R + 1.5f + 0.0345f * R;
        const float h = std::max (0.5f * R, 12.0f);
        area = { cx - 0.8f * R, cy - h * 0.5f, 1.6f * R, h };
        font = TrobFonts::mono (std::max (0.32f * R, 8.0f));
    }

    auto& field = trob::createValueField (valueEditor, *this, area.toNearestInt(), formatValue());
    field.setJustification (juce::Justification::centred);
    field.setIndents (2, 1);
    field.applyFontToAllText (font);
    field.setInputRestrictions (0, kTypeInCharacters);
    styleEditor();

    trob::armValueField (*this, valueEditor, outsideClick, [this] { commitValueEditor(); },
                         [this] { cancelValueEditor(); });
    repaint();
}

void TrobKnob::styleEditor()
{
    if (valueEditor == nullptr)
        return;

    const auto& sc = schemeOrDefault (scheme);
    // Over the text row the field is transparent, while over the cap it needs a solid ground to
    // hide the pointer.
    trob::setValueFieldColours (*valueEditor, { textHeight >= kNoTextRow ? juce::Colours::transparentBlack : sc.bg,
                                                sc.primary, sc.primary.withAlpha ((juce::uint8) 0x4C), sc.text,
                                                sc.primary });
}

double TrobKnob::valueFromTypedText (const juce::String& text) const
{
    // An owner's parser takes over completely, with no unit or percentage handling here.
    if (valueFromText)
        return valueFromText (text);

    auto s = text.trim().toLowerCase();
    // Noted before the unit is removed: "1.5 kHz" becomes 1.5 with a multiplier of 1000, so 1500.
    const bool kilo = s.contains ("khz");
    s = s.replace ("khz", "").replace ("hz", "").replace ("db", "").replace ("%", "").trim();

    double multiplier = kilo ? 1000.0 : 1.0;
    // A bare "k" counts as thousands too, so "2k" gives 2000.
    if (s.endsWithChar ('k'))
    {
        s = s.dropLastCharacters (1);
        multiplier = 1000.0;
    }

    double v = 0.0;
    // NaN tells commitValueEditor to leave the value alone.
    if (! readLeadingNumber (s, v))
        return std::numeric_limits<double>::quiet_NaN();
    v *= multiplier;

    // The reverse of formatValue: "50" on a slider ending at 0.5 gives 0.25.
    if (suffix == "%" && slider.getMaximum() > 0.0)
        v = v * slider.getMaximum() / 100.0;
    return v;
}

void TrobKnob::commitValueEditor()
{
    if (valueEditor == nullptr)
        return;

    // Typed text that holds no number, or a parser answer that is not a
    // number, leaves the value alone; anything else lands inside the range.
    const double v = valueFromTypedText (valueEditor->getText());
    if (! std::isnan (v))
    {
        // The flag lets writeValue open a gesture, and the second updateGesture ends it unless a
        // glide still needs it. A typed value equal to the current one opens none.
        committing = true;
        updateGesture();
        writeValue (juce::jlimit (slider.getMinimum(), slider.getMaximum(), v));
        committing = false;
        updateGesture();
    }

    closeValueEditor();
}

// Closes without writing, so the value stays as it was.
void TrobKnob::cancelValueEditor()
{
    closeValueEditor();
}

void TrobKnob::closeValueEditor()
{
    trob::closeValueField (*this, valueEditor, outsideClick);
}
