// The EQ curve: binding to a stage, refresh, the response model on the stage's
// parameters, mouse interaction and painting.
#include "controls/EqCurve.h"

#include "controls/OneGesture.h"
#include "look/Drawing.h"
#include "look/TrobFonts.h"
#include "controls/TrobKnob.h"
#include "store/ParamIds.h"

#include <cmath>

using namespace trob::eqmodel;

namespace
{
using Anim = trob::HoverAnim<float>;

using trob::withAlphaFraction;

// Each channel moved towards white: c' = 255 - (255 - c) * keep; alpha kept.
juce::Colour towardsWhite (juce::Colour c, float keep)
{
    // With keep between 0 and 1 the result stays within a byte: 100 at 0.8 becomes 255 - 155 * 0.8
    // = 131. A keep of 1 changes nothing and 0 gives white.
    auto channel = [keep] (juce::uint8 v) { return (juce::uint8) juce::roundToInt (255.0f - (255.0f - (float) v) * keep); };
    return juce::Colour (channel (c.getRed()), channel (c.getGreen()), channel (c.getBlue()), c.getAlpha());
}

// An animation at rest stands at 1 when its target is true and at 0 when it is false; short of
// that end it still has frames to draw.
bool isMoving (const Anim& a) { return a.target ? a.progress < 1.0f : a.progress > 0.0f; }

// What one notch of a mouse wheel reports as its vertical delta through the
// framework's window peers: 50/256 per button press on X11, half of Windows'
// 120 per notch over 256, and 10/256 per line on macOS for a wheel without
// precise deltas.
#if JUCE_MAC
constexpr float kWheelNotch = 10.0f / 256.0f;
#elif JUCE_WINDOWS
constexpr float kWheelNotch = 60.0f / 256.0f;
#else
constexpr float kWheelNotch = 50.0f / 256.0f;
#endif

// Treats both directions alike, so a drag half a step up and one half a step down move equally
// far: 0.5 gives 1 and -0.5 gives -1.
int roundHalfAway (float v) { return (int) (v < 0.0f ? -std::floor (-v + 0.5f) : std::floor (v + 0.5f)); }

const char* commandKeyName()
{
#if JUCE_MAC
    return "Cmd";
#else
    return "Ctrl";
#endif
}

const juce::String kOnlyBelowFullMix ("Only does anything while MIX is below 100 %");

// Where spectrum point i lies across the plot.
float spectrumX (int i, const Plot& pl) { return 1.0f + (float) i * pl.w / (float) (EqCurve::kSpectrumPoints - 1); }

// The width is tied to the reach in spectrumMoved: three widths are 2.7 pixels, inside its 4. A
// wider stroke needs a larger reach, or remains of the old line would stay on screen.
const juce::PathStrokeType kSpectrumStroke (0.9f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
} // namespace

EqCurve::EqCurve (juce::AudioProcessorValueTreeState& tree) : apvts (tree)
{
    // A Hann window. Dividing by kFftSize - 1 closes the full circle on the last sample, so both
    // ends are 0 and the middle comes to about 1.
    for (int i = 0; i < kFftSize; ++i)
        window[(size_t) i] = 0.5f - 0.5f * std::cos (juce::MathConstants<float>::twoPi * (float) i / (float) (kFftSize - 1));
    bins.fill (kSpectrumFloorDb);

    // The tree returns null for an unknown id, which is why the methods below test these pointers.
    // The parameters belong to the processor, so the curve must not outlive it.
    inSwitch = apvts.getParameter (trob::ids::inEqOn);
    outSwitch = apvts.getParameter (trob::ids::outEqOn);
    drySwitch = apvts.getParameter (trob::ids::dryEqOn);
    mixParam = apvts.getParameter (trob::ids::mix);
    trobParam = apvts.getParameter (trob::ids::trob);
    buzzParam = apvts.getParameter (trob::ids::buzz);
    wideParam = apvts.getParameter (trob::ids::wdWide);
    dispParam = apvts.getParameter (trob::ids::disp);
    dryGainParam = apvts.getParameter (trob::ids::dryGain);

    lampHover = Anim::make (0.0f, 1.0f, 120, Anim::easeOutSine, Anim::easeOutSine);
    lampOn = Anim::make (0.0f, 1.0f, 160, Anim::easeOutSine, Anim::easeOutSine);
    stageFade = Anim::make (0.0f, 1.0f, 160, Anim::easeOutSine, Anim::easeOutSine);

    // Comes last: it refreshes from the parameters, which reads the switches and MIX found above
    // and snaps the lamp and stage animations just made. Editing starts on the wet path's OUT
    // stage.
    rebind (false, true);
}

EqCurve::~EqCurve()
{
    // A drag cut short by the window closing still ends its host gestures.
    endDrag();
    // Withdraws the request for spectrum data when one is pending, since nobody is left to show
    // it.
    if (tap != nullptr && tap->requestedSource.load (std::memory_order_relaxed) != 0)
        tap->requestSource (trob::SpectrumTap::Source::none);
    // The solo mode lives outside the curve, so without this reset one path would stay soloed
    // after the window has closed.
    if (soloModeTarget != nullptr)
        soloModeTarget->store (0, std::memory_order_relaxed);
}

// ---------------------------------------------------------------- binding

void EqCurve::rebind (bool dry, bool out)
{
    // editOut is stored even while the dry stage is edited. The DRY/WET box passes it back
    // unchanged, so going to DRY and back returns to the same wet stage.
    editDry = dry;
    editOut = out;
    namespace stage = trob::ids::stage;
    const juce::String prefix = dry ? stage::dry : (out ? stage::out : stage::in);

    // Must follow the order of the Handle enum, because the index is the handle. The bells also
    // rely on frequency, gain and Q lying side by side: other methods reach them as base, base + 1
    // and base + 2.
    static const char* const suffixes[numHandles] = { stage::hp, stage::lp, stage::hpSlope, stage::hpRes,
                                                      stage::lpRes, stage::hpShelf, stage::lpShelf, stage::lpSlope,
                                                      stage::eq1Freq, stage::eq1Gain, stage::eq1Q, stage::eq2Freq,
                                                      stage::eq2Gain, stage::eq2Q };
    for (int i = 0; i < numHandles; ++i)
        handles[(size_t) i] = apvts.getParameter (prefix + suffixes[i]);

    curveDirty = true;
    // The old spectrum belongs to the stage just left. With hasSpectrum false the paths are
    // rebuilt empty, so nothing is drawn for the new stage until data for it arrives.
    bins.fill (kSpectrumFloorDb);
    hasSpectrum = false;
    spectrumDirty = true;

    refreshNodeTooltip();
    reread();
}

void EqCurve::reread()
{
    // Normalised values run from 0 to 1, so -1 matches none of them. The refresh then sees a
    // change in each handle, a missing one included as that reads 0, and marks the curve for
    // rebuilding.
    cachedValues.fill (-1.0f);
    refreshFromParams();
    repaint();
}

juce::RangedAudioParameter* EqCurve::stageSwitch() const
{
    return editDry ? drySwitch : (editOut ? outSwitch : inSwitch);
}

void EqCurve::followSampleRate (double rate)
{
    // The filters' response depends on the rate, so a real change rebuilds the curve. Zero,
    // negative and NaN rates fail the first test and leave the last good rate in place.
    if (rate > 0.0 && rate != sampleRate)
    {
        sampleRate = rate;
        curveDirty = true;
        repaint();
    }
}

void EqCurve::refreshFromParams()
{
    // Compares the parameters with cached copies instead of listening to them, so host automation
    // and edits made here arrive by the same path. A call that finds no change and no running fade
    // asks for no repaint of the curve.
    bool changed = false;
    for (int i = 0; i < numHandles; ++i)
    {
        const float v = handles[(size_t) i] != nullptr ? handles[(size_t) i]->getValue() : 0.0f;
        auto& cached = cachedValues[(size_t) i];
        // A value that is not finite compares unequal, so it is stored and noted once.
        if (! (std::abs (v - cached) <= 0.00001f) && ! (std::isnan (v) && std::isnan (cached)))
        {
            cached = v;
            changed = true;
        }
    }

    const auto* sw = stageSwitch();
    // A stage without a switch parameter counts as on; otherwise the normalised value is split at
    // one half.
    const bool on = sw == nullptr || sw->getValue() > 0.5f;
    if (on != stageOn)
    {
        stageOn = on;
        changed = true;
    }

    auto follow = [on] (Anim& anim, bool& initialised)
    {
        // The first refresh snaps, so a newly opened editor shows the lamp in its state instead of
        // fading it in. Later flips, and changes to a stage whose switch differs, fade from where
        // the animation stands.
        if (! initialised)
        {
            anim.snapTo (on);
            initialised = true;
        }
        else if (anim.target != on)
        {
            anim.retarget (on);
        }
    };
    follow (lampOn, lampOnInitialised);
    follow (stageFade, stageFadeInitialised);

    // MIX decides whether SOLO is offered: the strip and the processor's mode
    // follow it at once, not at the next mouse move.
    const bool soloShown = isSoloShown();
    if (soloShown != soloShownDrawn)
    {
        soloShownDrawn = soloShown;
        // The SOLO box has just become empty, so the pointer cannot be on it. A hover left
        // standing would keep the SOLO tooltip up.
        if (! soloShown)
            soloHover = false;
        // soloActive itself is kept. While MIX is at an end the mode sent is 0, and solo resumes
        // by itself when MIX moves back between the ends.
        applySoloMode();
        refreshNodeTooltip();
        repaint (stripArea());
    }

    if (changed || isMoving (lampOn) || isMoving (stageFade) || isMoving (lampHover))
    {
        // The fades change opacity and not shape, so frames repainted just for them keep the paths
        // as they are.
        if (changed)
            curveDirty = true;
        repaint();
    }
}

float EqCurve::valueOf (Handle h, float fallback) const
{
    // Gives the value in plain units such as Hz or dB. The fallback covers a missing parameter
    // alone: a value that is not finite comes through unchanged, and callers that cannot use one
    // test for it.
    const auto* p = handles[(size_t) h];
    return p != nullptr ? p->convertFrom0to1 (p->getValue()) : fallback;
}

float EqCurve::mixValue() const
{
    return mixParam != nullptr ? mixParam->convertFrom0to1 (mixParam->getValue()) : -1.0f;
}

bool EqCurve::isSoloShown() const
{
    const float mix = mixValue();
    // Both ends are excluded, since at 0 or 100 % one path is already heard by itself. A MIX that
    // is NaN fails both comparisons and hides SOLO as well.
    return mixParam != nullptr && mix > 0.0f && mix < 100.0f;
}

// ---------------------------------------------------------------- model on the stage

float EqCurve::edgeDbAt (bool lowPass, float hz) const
{
    // A missing frequency falls back to the edge's outermost position, kMaxHz for the low pass and
    // kMinHz for the high pass, which is where dragEdge treats an edge as switched off.
    const float corner = valueOf (lowPass ? lpFreq : hpFreq, lowPass ? kMaxHz : kMinHz);
    const float slope = valueOf (lowPass ? lpSlope : hpSlope, 0.0f);
    const float q = valueOf (lowPass ? lpRes : hpRes, kButterworthQ);
    const float shelf = valueOf (lowPass ? lpShelf : hpShelf, -6.0f);
    // A corrupted value draws nothing for its edge rather than a curve of NaNs.
    if (! std::isfinite (corner) || ! std::isfinite (slope) || ! std::isfinite (q) || ! std::isfinite (shelf))
        return 0.0f;
    return edgeDb (lowPass, corner, slopeChoice (slope), q, shelf, sampleRate, hz);
}

float EqCurve::responseDbAt (float hz) const
{
    // The filters act one after the other, so their levels in dB add up: an edge at -3 dB under a
    // bell at +6 dB gives +3 dB.
    float db = edgeDbAt (false, hz) + edgeDbAt (true, hz);
    for (int bell = 0; bell < 2; ++bell)
    {
        // The two bells' handles are consecutive groups of three, so adding 3 to bell1Freq lands
        // on bell2Freq.
        const auto base = (Handle) (bell1Freq + 3 * bell);
        const float fc = valueOf (base, 1000.0f);
        const float gain = valueOf ((Handle) (base + 1), 0.0f);
        const float q = valueOf ((Handle) (base + 2), 0.9f);
        // A bell with a corrupted value drops out alone, and the rest of the response is still
        // drawn.
        if (std::isfinite (fc) && std::isfinite (gain) && std::isfinite (q))
            db += bellDb (fc, gain, q, sampleRate, hz);
    }
    return std::isfinite (db) ? db : 0.0f;
}

bool EqCurve::nodeIsValid (int node) const
{
    // The fallbacks here just need to be finite. A node whose parameter is missing therefore
    // counts as valid, and code that wants to write to it has to test the handle for null
    // separately.
    auto finite = [this] (Handle h, float fallback) { return std::isfinite (valueOf (h, fallback)); };
    switch (node)
    {
        case highPassNode: return finite (hpFreq, kMinHz) && finite (hpSlope, 0) && finite (hpRes, 1) && finite (hpShelf, 0);
        case lowPassNode:  return finite (lpFreq, kMaxHz) && finite (lpSlope, 0) && finite (lpRes, 1) && finite (lpShelf, 0);
        case bell1Node:    return finite (bell1Freq, 1000) && finite (bell1Gain, 0) && finite (bell1Q, 1);
        case bell2Node:    return finite (bell2Freq, 1000) && finite (bell2Gain, 0) && finite (bell2Q, 1);
        default:           return false;
    }
}

EqCurve::Handle EqCurve::frequencyHandle (int node) const
{
    // Node numbers are not handle indices. The low pass is served by the default, as would be a
    // number out of range, so callers have to check the node first.
    switch (node)
    {
        case highPassNode: return hpFreq;
        case bell1Node:    return bell1Freq;
        case bell2Node:    return bell2Freq;
        default:           return lpFreq;
    }
}

float EqCurve::nodeFrequency (int node) const
{
    const float fallback = node == highPassNode ? kMinHz : (node == lowPassNode ? kMaxHz : 1000.0f);
    return valueOf (frequencyHandle (node), fallback);
}

bool EqCurve::edgeIsOff (bool lowPass) const
{
    const float f = nodeFrequency (lowPass ? lowPassNode : highPassNode);
    return lowPass ? f >= kMaxHz : f <= kMinHz;
}

juce::Point<float> EqCurve::nodePos (int node, juce::Rectangle<float> area) const
{
    const Plot p { area.getX(), area.getY(), area.getWidth(), area.getHeight() };
    const float hz = nodeFrequency (node);
    float db = 0.0f;
    // An edge has no level of its own and sits on the total response. A bell sits at its own gain,
    // so it can lie off the line: a +6 dB bell where an edge takes away 3 dB is drawn at +6 while
    // the line passes at +3.
    if (node == highPassNode || node == lowPassNode)
        db = responseDbAt (hz);
    else
        db = valueOf (node == bell1Node ? bell1Gain : bell2Gain, 0.0f);
    return { xForHz (hz, p), yForDb (db, p) };
}

int EqCurve::nodeAt (juce::Point<float> p) const
{
    const auto area = plotArea();
    // The search keeps the nearest node closer than kHitRadius. The comparison is strict, so a
    // node exactly at the radius is missed and the first of two equally near ones wins. The result
    // is -1 when none is in reach, and nodes with corrupted values cannot be picked.
    int found = -1;
    float best = kHitRadius;
    for (int node = 0; node < numNodes; ++node)
    {
        if (! nodeIsValid (node))
            continue;
        const auto pos = nodePos (node, area);
        const float d = std::hypot (p.x - pos.x, p.y - pos.y);
        if (d < best)
        {
            best = d;
            found = node;
        }
    }
    return found;
}

// ---------------------------------------------------------------- strip boxes

juce::Rectangle<float> EqCurve::lampBox() const { return { 4.0f, 4.0f, 15.0f, 15.0f }; }

juce::Rectangle<float> EqCurve::soloBox() const
{
    // An empty rectangle contains no point, so the mouse handlers can test this box without asking
    // whether SOLO is shown.
    return isSoloShown() ? juce::Rectangle<float> { 25.0f, 4.0f, 14.0f, 14.0f } : juce::Rectangle<float>();
}

juce::Rectangle<float> EqCurve::inOutBox() const
{
    // The dry path has a single EQ, so there is no IN or OUT to choose. On a curve 300 wide this
    // box runs from 218 to 252 and the DRY/WET box from 258 to 296, leaving 6 pixels between them.
    return editDry ? juce::Rectangle<float>() : juce::Rectangle<float> { (float) getWidth() - 82.0f, 4.0f, 34.0f, 14.0f };
}

juce::Rectangle<float> EqCurve::dryWetBox() const { return { (float) getWidth() - 42.0f, 4.0f, 38.0f, 14.0f }; }

// ---------------------------------------------------------------- interaction

void EqCurve::applySoloMode()
{
    // The target receives 0 for no solo, 1 for the dry path and 2 for the wet one. Relaxed order
    // is enough because the number stands alone and no other data is handed over with it.
    int mode = 0;
    if (soloActive && isSoloShown())
        mode = editDry ? 1 : 2;
    if (soloModeTarget != nullptr)
        soloModeTarget->store (mode, std::memory_order_relaxed);
}

// One whole gesture, or nothing when the value would stay as it is.
void EqCurve::writeInGesture (juce::RangedAudioParameter* p, float plainValue)
{
    // The limit further down would let a NaN through, as NaN fails both of its comparisons, so it
    // has to be stopped here.
    if (p == nullptr || ! std::isfinite (plainValue))
        return;
    trob::setInOneGesture (*p, juce::jlimit (0.0f, 1.0f, p->convertTo0to1 (plainValue)));
}

// A drag's writes: each parameter's gesture opens with the first one that moves it.
void EqCurve::dragPlain (juce::RangedAudioParameter* p, float plainValue)
{
    // The plain value is converted here because dragGestures takes normalised ones. The gestures
    // it opens stay open across mouse events until endDrag closes them.
    if (p != nullptr && std::isfinite (plainValue))
        dragGestures.write (p, p->convertTo0to1 (plainValue));
}

void EqCurve::mouseMove (const juce::MouseEvent& e)
{
    const auto pos = e.position;
    const bool onLamp = lampBox().contains (pos), onSolo = soloBox().contains (pos);
    const bool onInOut = inOutBox().contains (pos), onDryWet = dryWetBox().contains (pos);
    const bool anyBox = onLamp || onSolo || onInOut || onDryWet;

    // With the box flags unchanged the pointer is either still in the same box or still outside
    // them, so the one thing left to follow is the node under it. Moves that change neither cause
    // no repaint.
    if (onLamp == lampHovered && onSolo == soloHover && onInOut == inOutHover && onDryWet == dryWetHover)
    {
        if (! anyBox)
        {
            const int n = nodeAt (pos);
            if (n == hoverNode)
                return;
            hoverNode = n;
            refreshNodeTooltip();
            setMouseCursor (n >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
            repaint();
        }
        else if (hoverNode != -1)
        {
            // A pointer that goes from a node straight into a box first takes the branch below,
            // which leaves hoverNode alone. The next move inside the box clears it here.
            hoverNode = -1;
            refreshNodeTooltip();
            repaint();
        }
        return;
    }

    // Reached when a box was entered or left. The flags are set before refreshNodeTooltip because
    // the text is chosen from them.
    lampHovered = onLamp;
    soloHover = onSolo;
    inOutHover = onInOut;
    dryWetHover = onDryWet;
    refreshNodeTooltip();
    lampHover.retarget (onLamp);
    setMouseCursor (anyBox ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void EqCurve::mouseExit (const juce::MouseEvent&)
{
    if (lampHovered || soloHover || inOutHover || dryWetHover)
    {
        lampHovered = soloHover = inOutHover = dryWetHover = false;
        lampHover.retarget (false);
        refreshNodeTooltip();
        repaint();
    }
    if (hoverNode != -1)
    {
        hoverNode = -1;
        refreshNodeTooltip();
        repaint();
    }
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void EqCurve::mouseDown (const juce::MouseEvent& e)
{
    // The strip's boxes are tested before the nodes, so where a node lies under a box the press
    // goes to the box.
    const auto pos = e.position;
    if (lampBox().contains (pos))
    {
        if (auto* sw = stageSwitch())
            trob::toggleInOneGesture (*sw);
        // Picks the flipped switch up at once, so the lamp and the stage start fading with the
        // click and not at the next refresh.
        reread();
        return;
    }
    if (inOutBox().contains (pos))
    {
        // The box exists for the wet stages alone, so dry is false here. The solo mode needs no
        // update, since IN and OUT both belong to the wet path's mode 2.
        rebind (false, ! editOut);
        repaint();
        return;
    }
    if (dryWetBox().contains (pos))
    {
        rebind (! editDry, editOut);
        // Must follow rebind, because the mode depends on editDry. With solo on, going from WET to
        // DRY changes it from 2 to 1, and the refresh inside rebind sends it just when SOLO
        // appears or disappears.
        applySoloMode();
        repaint();
        return;
    }
    if (soloBox().contains (pos))
    {
        soloActive = ! soloActive;
        applySoloMode();
        refreshNodeTooltip();
        repaint();
        return;
    }

    const int n = nodeAt (pos);
    if (n < 0)
        return;
    // Handled before dragNode is set, so opening the text box does not start a drag.
    if (e.mods.isPopupMenu())
    {
        showFreqTypeIn (n);
        return;
    }

    const bool command = e.mods.isCommandDown();
    dragNode = n;
    anchorDrag (n, pos, command);
    setMouseCursor (command ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::DraggingHandCursor);
    repaint();
}

void EqCurve::anchorDrag (int node, juce::Point<float> p, bool command)
{
    // Takes the snapshot a drag is measured from. Later events apply their whole distance to these
    // values instead of adding to the last result, so limits and rounding on the way do not build
    // up.
    anchorPoint = p;
    anchorCommand = command;
    if (node == highPassNode || node == lowPassNode)
    {
        const bool lp = node == lowPassNode;
        anchorHz = valueOf (lp ? lpFreq : hpFreq, lp ? kMaxHz : kMinHz);
        // The edge that is not dragged is remembered too. The octave rule may push it aside, and
        // working from this value lets it come back when the drag is reversed.
        otherEdgeHz = valueOf (lp ? hpFreq : lpFreq, lp ? kMinHz : kMaxHz);
        const auto* slope = handles[(size_t) (lp ? lpSlope : hpSlope)];
        // This is the place in kModeOrder and not the slope choice itself, so that one step up or
        // down moves to the neighbour in that order. Without a slope parameter it is 1.
        slopePosition = slope != nullptr ? kModePosition[slopeChoice (slope->convertFrom0to1 (slope->getValue()))] : 1;
    }
    else
    {
        const auto base = node == bell1Node ? bell1Freq : bell2Freq;
        anchorHz = valueOf (base, 1000.0f);
        anchorGainDb = valueOf ((Handle) (base + 1), 0.0f);
        const auto* q = handles[(size_t) (base + 2)];
        // Kept normalised, unlike the frequency and the gain above, because the command drag in
        // dragBell moves Q along its normalised range.
        anchorQ = q != nullptr ? q->getValue() : 0.0f;
    }
}

void EqCurve::mouseDrag (const juce::MouseEvent& e)
{
    if (dragNode < 0)
        return;

    const auto pos = e.position;
    const bool command = e.mods.isCommandDown();
    // Pressing or releasing the command key in mid-drag changes what the movement controls. Taking
    // a new anchor at the current point makes the new control start from its present value instead
    // of jumping by the distance already covered.
    if (command != anchorCommand)
    {
        anchorDrag (dragNode, pos, command);
        setMouseCursor (command ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::DraggingHandCursor);
    }

    const bool edge = dragNode == highPassNode || dragNode == lowPassNode;
    if (edge && command)
    {
        const bool lp = dragNode == lowPassNode;
        if (auto* slope = handles[(size_t) (lp ? lpSlope : hpSlope)])
        {
            // One step per 30 pixels, upwards positive: 45 pixels up give 1.5 and so 2 steps. The
            // position is then held to the four entries of kModeOrder, so dragging further stays
            // on the last one.
            const int steps = roundHalfAway ((pos.y - anchorPoint.y) / -30.0f);
            const int wanted = kModeOrder[juce::jlimit (0, 3, slopePosition + steps)];
            if (wanted != slopeChoice (slope->convertFrom0to1 (slope->getValue())))
                dragPlain (slope, (float) wanted);
        }
    }
    else if (edge)
    {
        dragEdge (dragNode == lowPassNode, pos);
    }
    else
    {
        dragBell (dragNode, pos, command);
    }

    // Marks the response for rebuilding in the next paint, so several drag events between two
    // paints cost one rebuild.
    curveDirty = true;
    repaint();
}

void EqCurve::dragEdge (bool lowPass, juce::Point<float> pos)
{
    const auto pl = plot();
    // The pointer's movement counts as a frequency ratio, so a node grabbed beside its centre does
    // not jump: from an anchor of 200 Hz, moving the pointer from 210 to 420 Hz gives 400 Hz. The
    // floor of 0.001 keeps the division away from zero.
    const float ratio = hzForX (pos.x, pl) / std::max (hzForX (anchorPoint.x, pl), 0.001f);
    float dragged = juce::jlimit (kMinHz, kMaxHz, anchorHz * ratio);
    float other = juce::jlimit (kMinHz, kMaxHz, otherEdgeHz);
    float hp = lowPass ? other : dragged, lp = lowPass ? dragged : other;

    auto* hpHandle = handles[hpFreq];
    auto* lpHandle = handles[lpFreq];
    if (hpHandle != nullptr && lpHandle != nullptr)
    {
        // The high pass's range bounds both edges here. hp and lp are passed on to be adjusted,
        // and lowPass tells which of them is being dragged.
        const auto& range = hpHandle->getNormalisableRange();
        keepEdgesAnOctaveApart (hp, lp, lowPass, range.start, range.end);
    }
    // Both edges are written, even when just one was dragged, so that an edge pushed aside earlier
    // returns towards its anchored frequency. These writes must come before the level is worked
    // out below, as responseDbAt and edgeDbAt read the parameters.
    dragPlain (hpHandle, hp);
    dragPlain (lpHandle, lp);

    // An edge at the outer end of its range is switched off, so the height of the mouse says
    // nothing about it; its resonance and shelf gain stay as they were.
    if (lowPass ? lp >= kMaxHz : hp <= kMinHz)
        return;

    // The edge's own share of the level under the mouse.
    const float f = lowPass ? lp : hp;
    const float wanted = dbForY (pos.y, pl);
    // The difference in brackets is what the other filters add at this frequency. With the mouse
    // at +6 dB and 2 dB coming from a bell, the edge has to supply 4 dB: a shelf gain of 8 dB, or
    // a resonance of 10^(4/20), about 1.58.
    const float share = wanted - (responseDbAt (f) - edgeDbAt (lowPass, f));
    const auto* slope = handles[(size_t) (lowPass ? lpSlope : hpSlope)];
    const bool shelf = slope != nullptr && slopeChoice (slope->convertFrom0to1 (slope->getValue())) == slopeShelf;
    if (shelf)
        dragPlain (handles[(size_t) (lowPass ? lpShelf : hpShelf)], 2.0f * share); // the shelf passes half its gain at the corner
    else
        dragPlain (handles[(size_t) (lowPass ? lpRes : hpRes)], std::pow (10.0f, share / 20.0f)); // the cascade's corner gain is its resonance
}

void EqCurve::dragBell (int node, juce::Point<float> pos, bool command)
{
    const auto base = node == bell1Node ? bell1Freq : bell2Freq;
    if (command)
    {
        // Goes to dragGestures directly because the value is already normalised. 90 pixels span
        // the whole range, so 45 pixels up add 0.5.
        dragGestures.write (handles[(size_t) (base + 2)], anchorQ + (pos.y - anchorPoint.y) / -90.0f);
        return;
    }
    const auto pl = plot();
    const float ratio = hzForX (pos.x, pl) / std::max (hzForX (anchorPoint.x, pl), 0.001f);
    dragPlain (handles[(size_t) base], anchorHz * ratio);
    // pixelsPer18Db pixels stand for kDbRange dB, so the node keeps pace with the pointer: if 18
    // dB take 60 pixels, moving 20 pixels up adds 6 dB. The gain starts from the anchor, not from
    // the pointer's own level, so grabbing a node off centre does not shift it.
    dragPlain (handles[(size_t) (base + 1)], anchorGainDb - (pos.y - anchorPoint.y) / pl.pixelsPer18Db() * kDbRange);
}

void EqCurve::mouseUp (const juce::MouseEvent& e)
{
    if (dragNode < 0)
        return;
    // Ends the drag before the hover is worked out again, since the pointer may have been released
    // away from the node it was moving.
    endDrag();
    hoverNode = nodeAt (e.position);
    refreshNodeTooltip();
    setMouseCursor (hoverNode >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void EqCurve::endDrag()
{
    // Makes the call harmless when no drag is running, as in the destructor of a curve that is not
    // being dragged.
    if (dragNode < 0)
        return;
    dragGestures.endAll();
    dragNode = -1;
    anchorCommand = false;
}

void EqCurve::mouseDoubleClick (const juce::MouseEvent& e)
{
    const int n = nodeAt (e.position);
    if (n < 0)
        return;
    auto reset = [] (juce::RangedAudioParameter* p)
    {
        if (p != nullptr)
            trob::setInOneGesture (*p, p->getDefaultValue());
    };
    // An edge gets its frequency, resonance and shelf gain back but keeps its slope. A bell gets
    // back its gain alone and keeps frequency and Q. Each reset is a gesture of its own.
    if (n == highPassNode || n == lowPassNode)
    {
        const bool lp = n == lowPassNode;
        reset (handles[(size_t) (lp ? lpFreq : hpFreq)]);
        reset (handles[(size_t) (lp ? lpRes : hpRes)]);
        reset (handles[(size_t) (lp ? lpShelf : hpShelf)]);
    }
    else
    {
        reset (handles[(size_t) (n == bell1Node ? bell1Gain : bell2Gain)]);
    }
    curveDirty = true;
    reread();
}

void EqCurve::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // During a drag the wheel stays with the dragged node, even where the pointer has moved off
    // it.
    const int node = dragNode >= 0 ? dragNode : nodeAt (e.position);
    if (node < 0)
        return;
    const float d = wheel.isReversed ? -wheel.deltaY : wheel.deltaY;

    if (node == highPassNode || node == lowPassNode)
    {
        auto* slope = handles[(size_t) (node == lowPassNode ? lpSlope : hpSlope)];
        if (slope == nullptr)
            return;
        // Travel is counted in notches, and a run in one direction starts half
        // a notch ahead: its first step comes after half a notch, each further
        // one a notch later. So every notch is one step even where a wheel
        // reports a little less than the usual notch, and the fractions a
        // touchpad sends add up to one step per notch of travel.
        if (node != wheelNode || (d > 0.0f) != (wheelAccum > 0.0f))
            wheelAccum = d > 0.0f ? 0.5f : -0.5f;
        wheelNode = node;
        // In a run of full notches the count goes from 0.5 to 1.5, gives one step and keeps 0.5
        // for the next. A wheel reporting 0.9 of a notch reaches 1.4, then 1.3, and still gives
        // one step per notch.
        wheelAccum += d / kWheelNotch;
        const int steps = (int) wheelAccum;
        if (steps == 0)
            return;
        // The steps are taken off before the limits are applied, so scrolling on at the end of the
        // order stores nothing that would have to be scrolled back first.
        wheelAccum -= (float) steps;
        const int current = slopeChoice (slope->convertFrom0to1 (slope->getValue()));
        const int wanted = kModeOrder[juce::jlimit (0, 3, kModePosition[current] + steps)];
        if (wanted == current)
            return;
        writeInGesture (slope, (float) wanted);
    }
    else
    {
        auto* q = handles[(size_t) (node == bell1Node ? bell1Q : bell2Q)];
        // Q moves along its normalised range by 0.6 of the reported travel: a Windows notch of
        // 60/256 changes it by about 0.14. Movement too small to matter, such as a purely sideways
        // scroll, returns below without opening a gesture.
        const float delta = 0.6f * d;
        if (q == nullptr || std::abs (delta) < 0.000001f)
            return;
        trob::setInOneGesture (*q, juce::jlimit (0.0f, 1.0f, q->getValue() + delta));
    }
    curveDirty = true;
    reread();
}

// ---------------------------------------------------------------- typed frequency

void EqCurve::showFreqTypeIn (int node)
{
    // Must come before the lookup, because frequencyHandle answers an unknown node with the low
    // pass's handle.
    if (node < 0 || node >= numNodes)
        return;
    auto* p = handles[(size_t) frequencyHandle (node)];
    if (p == nullptr || ! nodeIsValid (node))
        return;

    const auto pos = nodePos (node, plotArea());
    // Half of 62 and half of 16 are taken off, which centres the text box on the node.
    const juce::Rectangle<int> area (juce::roundToInt (pos.x) - 31, juce::roundToInt (pos.y) - 8, 62, 16);
    const auto* colours = scheme != nullptr ? scheme : cvn::getScheme (0);
    // The text may be committed after the curve has been deleted. The pointer is null by then, and
    // the callback does nothing.
    const juce::Component::SafePointer<EqCurve> safeThis (this);
    freqTypeIn.open (*this, area, TrobKnob::formatHz (p->convertFrom0to1 (p->getValue())), *colours,
                     [safeThis, node] (const juce::String& text)
                     {
                         if (auto* curve = safeThis.getComponent())
                             curve->commitTypedFrequency (node, text);
                     });
}

void EqCurve::commitTypedFrequency (int node, const juce::String& text)
{
    auto* p = handles[(size_t) frequencyHandle (node)];
    if (p == nullptr)
        return;

    const auto& range = p->getNormalisableRange();
    const float current = p->convertFrom0to1 (p->getValue());
    const float hz = juce::jlimit (range.start, range.end, trob::parseHzText (text, current));

    auto* hpHandle = handles[hpFreq];
    auto* lpHandle = handles[lpFreq];
    const bool edge = node == highPassNode || node == lowPassNode;
    if (edge && hpHandle != nullptr && lpHandle != nullptr)
    {
        const bool lowPass = node == lowPassNode;
        // The typed edge takes the new frequency and the other one its current value. The octave
        // rule may then move either, which is why both are written below. A bell has no such
        // partner and is written by itself.
        float hp = lowPass ? hpHandle->convertFrom0to1 (hpHandle->getValue()) : hz;
        float lp = lowPass ? hz : lpHandle->convertFrom0to1 (lpHandle->getValue());
        const auto& hpRange = hpHandle->getNormalisableRange();
        keepEdgesAnOctaveApart (hp, lp, lowPass, hpRange.start, hpRange.end);

        // One edit of the edges that move.
        trob::DragGestures edges;
        edges.write (hpHandle, hpHandle->convertTo0to1 (hp));
        edges.write (lpHandle, lpHandle->convertTo0to1 (lp));
    }
    else
    {
        writeInGesture (p, hz);
    }

    // Forget the cache so the refresh sees every value, and rebuild the response.
    curveDirty = true;
    reread();
}

// ---------------------------------------------------------------- tooltip and readout

void EqCurve::refreshNodeTooltip()
{
    // Builds the text anew from the hover flags, the stage and the solo state, so code that
    // changes one of these calls it afterwards. The boxes come before the node because hoverNode
    // can still be set when the pointer enters a box. With nothing hovered the tip is empty.
    const juce::String path = editDry ? "DRY" : "WET";
    juce::String tip;
    if (inOutHover)
        tip = "IN / OUT - Which stage you are editing: the EQ before the effects, or the one after them. Click to swap";
    else if (dryWetHover)
        tip = editDry ? "DRY - Editing the EQ on the unprocessed signal. " + kOnlyBelowFullMix + ". Click for WET"
                      : juce::String ("WET - Editing the EQ on the processed signal. Click for DRY");
    else if (soloHover)
        tip = soloActive ? "SOLO - Hearing the " + path + " path on its own, at the level MIX is giving it. Click to stop"
                         : "SOLO - Hear the " + path + " path on its own, without moving MIX";
    else if (lampHovered)
        tip = editDry ? "Turns the DRY EQ on or off. " + kOnlyBelowFullMix : juce::String ("Turns this EQ on or off");
    else if (hoverNode >= 0)
    {
        // Names what the command drag and the wheel change on this kind of node.
        const juce::String what = hoverNode == highPassNode || hoverNode == lowPassNode ? "slope" : "Q";
        tip = juce::String (commandKeyName()) + " + click + drag to change " + what + ". Scroll to change " + what
            + ". Right click to set frequency";
    }
    setTooltip (tip);
}

juce::String EqCurve::nodeReadout (int node) const
{
    // A negative number brings its own sign, so just the plus is added; zero reads +0.0 dB.
    auto signedDb = [] (float db) { return (db >= 0.0f ? "+" : "") + juce::String (db, 1) + " dB"; };
    if (node == highPassNode || node == lowPassNode)
    {
        const bool lp = node == lowPassNode;
        const int slope = slopeChoice (valueOf (lp ? lpSlope : hpSlope, 0.0f));
        auto text = TrobKnob::formatHz (nodeFrequency (node)) + " - " + slopeName (slope);
        // Shows the value that dragging the edge up or down changes: the shelf's gain for a shelf
        // slope, the resonance for the others.
        if (slope == slopeShelf)
            return text + "  " + signedDb (valueOf (lp ? lpShelf : hpShelf, -6.0f));
        return text + "  Q " + juce::String (valueOf (lp ? lpRes : hpRes, kButterworthQ), 2);
    }
    if (node == bell1Node || node == bell2Node)
    {
        const auto base = node == bell1Node ? bell1Freq : bell2Freq;
        return TrobKnob::formatHz (valueOf (base, 1000.0f)) + "  " + signedDb (valueOf ((Handle) (base + 1), 0.0f))
             + "  Q " + juce::String (valueOf ((Handle) (base + 2), 0.9f), 2);
    }
    return {};
}

// ---------------------------------------------------------------- painting

void EqCurve::resized()
{
    // Both sets of paths are stored in pixels of the old size, so a new size makes them useless.
    curveDirty = true;
    spectrumDirty = true;
}

void EqCurve::rebuildResponsePaths()
{
    curveDirty = false;
    // The revision is part of responsePicture's key. Without the step the picture drawn from the
    // old paths would still match and stay on screen.
    ++responseRevision;
    curvePath.clear();
    curveFillPath.clear();
    const auto pl = plot();
    // A plot without area leaves both paths empty.
    if (! (pl.w > 0.0f && pl.h > 0.0f))
        return;

    const int n = responseSegments (pl.w);
    const float cy = pl.centreY(), half = pl.pixelsPer18Db();
    curveFillPath.startNewSubPath (1.0f, cy);
    for (int i = 0; i <= n; ++i)
    {
        const float t = (float) i / (float) n;
        // The width covers three decades from 20 Hz up: t = 0 gives 20 Hz, one third gives 200 Hz
        // and 1 gives 20 kHz. Equal steps in x are therefore equal frequency ratios.
        const float f = std::pow (10.0f, 3.0f * t + kLog10Of20);
        const float x = 1.0f + pl.w * t;
        const float level = responseDbAt (f);
        // Levels are held between -80 and +40 dB, which keeps the coordinates bounded on steep
        // slopes. Both limits lie outside the visible range, so the clip in paintResponse hides
        // the flattened parts.
        const float y = level >= -80.0f ? cy - half * std::min (level, 40.0f) / kDbRange : cy + half * 80.0f / kDbRange;
        if (i == 0)
            curvePath.startNewSubPath (x, y);
        else
            curvePath.lineTo (x, y);
        curveFillPath.lineTo (x, y);
    }
    // The fill returns along the 0 dB line, so it covers the space between that line and the
    // curve, above it for a boost and below it for a cut.
    curveFillPath.lineTo (pl.w + 1.0f, cy);
    curveFillPath.closeSubPath();
}

float EqCurve::spectrumY (int point, const Plot& pl) const
{
    const float level = std::isfinite (bins[(size_t) point]) ? bins[(size_t) point] : kSpectrumFloorDb;
    // Maps -84 dB to the bottom of the plot and +6 dB to its top, with -39 dB half way. Levels
    // beyond are held at the edge, and a bin that is not finite counts as the floor.
    const float v = juce::jlimit (0.0f, 1.0f, (level + 84.0f) / 90.0f);
    return (pl.h + 1.0f) - pl.h * v;
}

void EqCurve::rebuildSpectrumPaths()
{
    spectrumDirty = false;
    spectrumPath.clear();
    spectrumFillPath.clear();
    // No display has a scale of 0, so the next paint has to build the stroke again. The size is
    // cleared as well, which makes spectrumMoved ask for a full repaint until a line has been
    // recorded.
    spectrumStrokeScale = 0.0f;
    drawnSpectrumSize = {};
    const auto pl = plot();
    if (! (pl.w > 0.0f && pl.h > 0.0f && hasSpectrum))
        return;

    drawnSpectrumSize = { getWidth(), getHeight() };
    // The fill starts and ends 4 pixels below the plot, so its closing edge lies outside the clip.
    spectrumFillPath.startNewSubPath (1.0f, pl.h + 5.0f);
    for (int i = 0; i < kSpectrumPoints; ++i)
    {
        const float x = spectrumX (i, pl);
        const float y = spectrumY (i, pl);
        // Records the line as drawn; spectrumMoved compares new levels with it to find what has to
        // be painted again.
        drawnSpectrumY[(size_t) i] = y;
        if (i == 0)
            spectrumPath.startNewSubPath (x, y);
        else
            spectrumPath.lineTo (x, y);
        spectrumFillPath.lineTo (x, y);
    }
    spectrumFillPath.lineTo (pl.w + 1.0f, pl.h + 5.0f);
    spectrumFillPath.closeSubPath();
}

juce::RectangleList<int> EqCurve::spectrumMoved()
{
    spectrumDirty = true;
    const auto pl = plot();
    // Without a line drawn at the present size there is nothing to compare with, so the whole
    // component is repainted and reported.
    if (! hasSpectrum || drawnSpectrumSize.isEmpty() || drawnSpectrumSize != juce::Rectangle<int> (getWidth(), getHeight()))
    {
        repaint();
        return getLocalBounds();
    }

    // The fill looks different only between the old line and the new one; the
    // stroke reaches under half its width to each side of a line and its
    // mitred joints up to three widths past a point. Each strip of the plot
    // is compared with what it shows: a strip whose points all stay is not
    // painted again. Neighbouring strips are joined while that adds fewer
    // than mergeSlack pixels: every rectangle more in the area repainted
    // costs each fill under it about as much as that many pixels.
    constexpr float reach = 4.0f;
    constexpr int pointsPerStrip = 8;
    constexpr int mergeSlack = 1000;
    auto pixelCount = [] (juce::Rectangle<int> r) { return r.getWidth() * r.getHeight(); };
    juce::RectangleList<int> area;
    juce::Rectangle<int> pending;
    for (int first = 0; first < kSpectrumPoints - 1; first += pointsPerStrip)
    {
        // Neighbouring strips share their end point: one covers points 0 to 8, the next 8 to 16.
        // The line between two strips is therefore not left out.
        const int last = std::min (first + pointsPerStrip, kSpectrumPoints - 1);
        bool moved = false;
        // Starts inside out, with top at the bottom of the plot and bottom at its top, so the
        // first point pulls both to real values.
        float top = pl.h + 1.0f, bottom = 1.0f;
        for (int i = first; i <= last; ++i)
        {
            const float was = drawnSpectrumY[(size_t) i], now = spectrumY (i, pl);
            moved = moved || now != was;
            top = std::min (top, std::min (was, now));
            bottom = std::max (bottom, std::max (was, now));
        }
        if (! moved)
            continue;
        const auto strip = juce::Rectangle<float>::leftTopRightBottom (spectrumX (first, pl) - reach, top - reach,
                                                                       spectrumX (last, pl) + reach, bottom + reach)
                               .getSmallestIntegerContainer()
                               .getIntersection (getLocalBounds().reduced (1)); // the spectrum's clip
        // For example, a pending 40 by 20 area and a 40 by 30 neighbour hold 800 and 1200 pixels.
        // If the two together span 80 by 30, that is 2400, less than 800 + 1200 + 1000, and they
        // are joined.
        const auto joined = pending.getUnion (strip);
        if (pending.isEmpty() || pixelCount (joined) <= pixelCount (pending) + pixelCount (strip) + mergeSlack)
        {
            pending = joined;
        }
        else
        {
            area.add (pending);
            pending = strip;
        }
    }
    // The last run is still pending when the loop ends. If no strip moved it is empty, which the
    // list ignores, so nothing is repainted.
    area.add (pending);
    for (const auto& r : area)
        repaint (r);
    return area;
}

void EqCurve::paint (juce::Graphics& g)
{
    if (scheme == nullptr)
        return;
    // The border's stroke would reach half a pixel past the edges.
    g.reduceClipRegion (getLocalBounds());

    // The paths are rebuilt here, when they are needed, and ahead of the pictures, because the
    // rebuild raises the revision that the response picture is keyed by.
    if (curveDirty)
        rebuildResponsePaths();
    if (spectrumDirty)
        rebuildSpectrumPaths();

    // An opacity factor: 0.35 with the stage off, 1 with it on and 0.675 half way through the
    // fade. It is part of both picture keys, so a fade renders them anew and a resting stage can
    // reuse them.
    const float k = 0.35f + 0.65f * stageFade.advance();

    // The background and grid through their picture, the spectrum moving over
    // them, and the response and border through theirs.
    const auto bounds = getLocalBounds().toFloat();
    gridPicture.draw (g, bounds, { scheme, getWidth(), getHeight(), k }, {},
                      [this, k] (juce::Graphics& pg) { paintGrid (pg, k); });

    if (! spectrumFillPath.isEmpty())
    {
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (1, 1, std::max (getWidth() - 2, 0), std::max (getHeight() - 2, 0));
        g.setColour (withAlphaFraction (spectrumColour, 0.14f * k));
        g.fillPath (spectrumFillPath);
        // The outline is made for the screen's pixel scale and kept until the scale or the
        // spectrum changes, so repaints caused by a hover do not stroke the line again.
        const float density = g.getInternalContext().getPhysicalPixelScaleFactor();
        if (density != spectrumStrokeScale)
        {
            kSpectrumStroke.createStrokedPath (spectrumStroke, spectrumPath, {}, density);
            spectrumStrokeScale = density;
        }
        g.setColour (withAlphaFraction (spectrumColour, 0.45f * k));
        g.fillPath (spectrumStroke);
    }

    responsePicture.draw (g, bounds, { scheme, getWidth(), getHeight(), k, responseRevision }, {},
                          [this, k] (juce::Graphics& pg) { paintResponse (pg, k); });

    // Nodes and strip are drawn directly on top, so hovering and dragging can change them without
    // a new grid picture.
    paintNodes (g, k);
    paintStrip (g, k);
}

// The response line over its fill, and the border.
void EqCurve::paintResponse (juce::Graphics& g, float k)
{
    const auto& s = *scheme;
    const float W = (float) getWidth(), H = (float) getHeight();
    {
        juce::Graphics::ScopedSaveState clip (g);
        // Keeps the curve a pixel away from the edges. The clip ends with the block, as the border
        // drawn next lies on those very edges.
        g.reduceClipRegion (1, 1, std::max (getWidth() - 2, 0), std::max (getHeight() - 2, 0));
        g.setColour (withAlphaFraction (s.primary, 0.16f * k));
        g.fillPath (curveFillPath);
        g.setColour (withAlphaFraction (s.primary, k));
        g.strokePath (curvePath, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
    }

    const auto outline = cvn::ui::chamferPath ({ 0.0f, 0.0f, W, H }, 3.0f, 3.0f, 3.0f, 3.0f);
    const auto border = towardsWhite (s.panelAccent, 0.74626863f);
    g.setGradientFill (juce::ColourGradient (border.withAlpha ((juce::uint8) 0x30), 0.0f, 0.0f,
                                             border.withAlpha ((juce::uint8) 0xA6), 0.0f, H, false));
    g.strokePath (outline, juce::PathStrokeType (1.0f));
}

// The background and the grid: decades and their 2x and 5x lines, the -12,
// -6, +6 and +12 dB lines and the dashed 0 dB line.
void EqCurve::paintGrid (juce::Graphics& g, float k)
{
    const auto& s = *scheme;
    const float W = (float) getWidth(), H = (float) getHeight();
    const auto pl = plot();
    const float cy = pl.centreY(), half = pl.pixelsPer18Db();
    g.setColour (s.bg);
    g.fillPath (cvn::ui::chamferPath ({ 0.0f, 0.0f, W, H }, 3.0f, 3.0f, 3.0f, 3.0f));

    for (float base : { 10.0f, 100.0f, 1000.0f, 10000.0f })
        for (float mult : { 1.0f, 2.0f, 5.0f })
        {
            const float f = base * mult;
            // Strict on both sides: a line at either end of the range would fall on the plot's
            // edge.
            if (! (f > kMinHz && f < kMaxHz))
                continue;
            const float x = xForHz (f, pl);
            g.setColour (withAlphaFraction (s.dim, 0.22f * k));
            g.drawLine (x, 1.0f, x, pl.h + 1.0f, mult == 1.0f ? 0.7f : 0.4f);
        }
    g.setColour (withAlphaFraction (s.dim, 0.16f * k));
    // Thirds of the 18 dB half-height, so each step is 6 dB. As y grows downwards, +2/3 is the -12
    // dB line.
    for (float frac : { 2.0f / 3.0f, 1.0f / 3.0f, -1.0f / 3.0f, -2.0f / 3.0f })
        g.drawLine (1.0f, cy + half * frac, pl.w + 1.0f, cy + half * frac, 0.4f);
    // The dashes never touch one another: one path draws them all at once.
    juce::Path dashes;
    // Dashes of 2 pixels with gaps of 2; the last one is cut short at the plot's right edge.
    for (float x = 1.0f; x < pl.w + 1.0f; x += 4.0f)
        dashes.addLineSegment ({ x, cy, std::min (x + 2.0f, pl.w + 1.0f), cy }, 0.5f);
    g.setColour (withAlphaFraction (s.dim, 0.45f * k));
    g.fillPath (dashes);
}

void EqCurve::paintNodes (juce::Graphics& g, float k)
{
    const auto& s = *scheme;
    const auto area = plotArea();
    for (int i = 0; i < numNodes; ++i)
    {
        if (! nodeIsValid (i))
            continue;
        const auto p = nodePos (i, area);
        if (! std::isfinite (p.x) || ! std::isfinite (p.y))
            continue;
        const bool hovered = i == hoverNode, dragged = i == dragNode;
        const float r = dragged ? 8.4f : (hovered ? 7.4f : 6.2f);
        const float a = dragged ? 1.0f : (hovered ? 0.9f : 0.75f);
        const bool edge = i == highPassNode || i == lowPassNode;

        // Nothing of a node the area being repainted cannot show: its halo
        // reaches 1.9 r, an edge's line runs the plot's height.
        const float reach = 1.9f * r + 2.0f;
        auto shown = juce::Rectangle<float> (p.x - reach, p.y - reach, 2.0f * reach, 2.0f * reach);
        if (edge)
            shown = shown.getUnion ({ p.x - 2.0f, 0.0f, 4.0f, (float) getHeight() });
        if (! g.clipRegionIntersects (shown.getSmallestIntegerContainer()))
            continue;

        if (edge)
        {
            // The line and the halo go down before the body, so the node covers their middle.
            g.setColour (withAlphaFraction (s.primary, k * (dragged ? 0.5f : (hovered ? 0.35f : 0.18f))));
            g.drawLine (p.x, 1.0f, p.x, area.getHeight() + 1.0f, hovered || dragged ? 1.2f : 0.8f);
        }
        if (hovered || dragged)
        {
            g.setColour (withAlphaFraction (s.primary, k * (dragged ? 0.3f : 0.2f)));
            g.fillEllipse (p.x - 1.9f * r, p.y - 1.9f * r, 3.8f * r, 3.8f * r);
        }
        g.setColour (withAlphaFraction (s.primary, k * a));
        if (edge)
        {
            const float outer = 0.9f * r, inner = 0.432f * r;
            g.fillRoundedRectangle (p.x - outer, p.y - outer, 2.0f * outer, 2.0f * outer, 0.4f * r);
            // Opaque whatever k is, so the edge's line and the curve do not show through the hole
            // in the node.
            g.setColour (s.bg.withAlpha (1.0f));
            g.fillRoundedRectangle (p.x - inner, p.y - inner, 2.0f * inner, 2.0f * inner, 0.45f * inner);
        }
        else
        {
            g.fillEllipse (p.x - r, p.y - r, 2.0f * r, 2.0f * r);
            g.setColour (s.bg.withAlpha (1.0f));
            g.fillEllipse (p.x - 0.4f * r, p.y - 0.4f * r, 0.8f * r, 0.8f * r);
        }
    }
}

void EqCurve::paintStrip (juce::Graphics& g, float k)
{
    const auto& s = *scheme;
    const float W = (float) getWidth();

    // Painting is what moves the two lamp fades on; refreshFromParams keeps asking for repaints
    // until they have arrived.
    const float on = lampOn.advance();
    const float hover = lampHover.advance();
    trob::drawLamp (g, lampPicture, lampBox(), s, on, hover, juce::Colours::transparentBlack);

    // Text is laid out anew at every paint: nothing is drawn that the area
    // being repainted cannot show (the glyphs stay within 2 pixels of their box).
    auto shows = [&g] (juce::Rectangle<float> r) { return g.clipRegionIntersects (r.expanded (2.0f).getSmallestIntegerContainer()); };
    auto box = [&] (juce::Rectangle<float> r, bool hovered, const juce::String& text, juce::Colour textColour)
    {
        if (! shows (r))
            return;
        g.setFont (stripFont());
        g.setColour (towardsWhite (s.panelAccent, hovered ? 0.8196721f : 0.9090909f));
        g.fillPath (cvn::ui::chamferPath (r, 2.8f, 0.0f, 2.8f, 0.0f));
        g.setColour (textColour);
        g.drawText (text, r, juce::Justification::centred, false);
    };
    if (! editDry)
        box (inOutBox(), inOutHover, editOut ? "OUT" : "IN", s.primary);
    if (editDry)
        box (dryWetBox(), dryWetHover, "DRY", s.primary);
    else
        box (dryWetBox(), dryWetHover, "WET", unselectedWetColour (s, dryWetHover));

    const bool soloShown = isSoloShown();
    if (soloShown && shows (soloBox()))
    {
        const auto colour = soloActive ? s.primary : s.dim.interpolatedWith (s.primary, soloHover ? 0.55f : 0.0f);
        g.setColour (colour);
        // This is soloBox inset by 0.6, half the stroke's width, so the ring's outer rim touches
        // the box. The numbers have to follow if the box moves, and so does the centre at 32, 11
        // used for the letter.
        const juce::Rectangle<float> ring (25.6f, 4.6f, 12.8f, 12.8f);
        g.drawEllipse (ring, 1.2f);
        juce::GlyphArrangement glyphs;
        glyphs.addFittedText (TrobFonts::ui (11.0f, true), "S", ring.getX(), ring.getY(), ring.getWidth(), ring.getHeight(),
                              juce::Justification::centred, 1);
        juce::Path letter;
        glyphs.createPath (letter);
        // The letter is centred by its drawn outline and not by the font's metrics, which would
        // leave it slightly off the ring's middle. An empty outline has no centre to move.
        const auto bounds = letter.getBounds();
        if (! bounds.isEmpty())
            letter.applyTransform (juce::AffineTransform::translation (32.0f - bounds.getCentreX(), 11.0f - bounds.getCentreY()));
        g.fillPath (letter);
    }

    // A dragged node comes first, because hoverNode is not updated during a drag and may name
    // another.
    const int node = dragNode >= 0 ? dragNode : hoverNode;
    const float x1 = soloShown ? 45.0f : 25.0f;
    // The readout ends 6 pixels before the leftmost box on the right. On a wet stage 300 wide with
    // SOLO shown it runs from 45 to 212.
    const float right = editDry ? W - 42.0f : W - 82.0f;
    const juce::Rectangle<float> readout (x1, 4.0f, right - 6.0f - x1, 15.0f);
    if (node >= 0 && shows (readout) && nodeIsValid (node))
    {
        g.setFont (TrobFonts::ui (10.0f, true));
        g.setColour (withAlphaFraction (s.text, 0.9f * k));
        g.drawText (nodeReadout (node), readout, juce::Justification::centredLeft, false);
    }
}

juce::Colour EqCurve::unselectedWetColour (const cvn::ColorScheme& s, bool hovered)
{
    // Faded towards its box to say the wet stage is not the one chosen, but
    // only as far as it still reads: where the full colour reads barely, no fading.
    const auto box = towardsWhite (s.panelAccent, hovered ? 0.8196721f : 0.9090909f).withAlpha (1.0f);
    // Starts at about 75 % opacity and rises one step at a time until the text reads against the
    // box. It stops at 0xFF even if the contrast is still too low, so the loop ends after at most
    // 64 steps.
    int alpha = 0xBF;
    while (alpha < 0xFF && trob::contrastRatio (box.overlaidWith (s.primary.withAlpha ((juce::uint8) alpha)), box)
                               < trob::kReadableContrast)
        ++alpha;
    return s.primary.withAlpha ((juce::uint8) alpha);
}

juce::Font EqCurve::stripFont() { return TrobFonts::ui (8.5f, true); }
