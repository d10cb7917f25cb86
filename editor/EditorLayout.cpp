// Layout and sizing: every child keeps fixed bounds in design units under one
// transform (the scale, then the face's place in the window); the window's
// height follows the advanced section's open amount, its width the scale.
#include "editor/PluginEditor.h"

#include "editor/desktop/FrameDrag.h"
#include "editor/desktop/ScreenBound.h"
#include "store/TrobPrefs.h"
#include "look/UiClock.h"

#include <cmath>

namespace
{
constexpr int kMinWidth = 490;  // 700 x 0.7
constexpr int kMaxWidth = 1750; // 700 x 2.5
constexpr int kAnimMinHeight = 250;  // closed height x 0.7
constexpr int kAnimMaxHeight = 1707; // open height x 2.5
constexpr float kSmallestGripStep = 0.0005f;
// A window manager's last steps of a frame drag can reach the window after the
// button's release.
constexpr double kFrameDragTailSeconds = 1.0;
// The framework's own "no limit" for a size.
constexpr int kNoSizeLimit = 0x3fffffff;

struct KnobLayout
{
    float arcRadius, labelTop, labelHeight, labelFontSize;
};
constexpr KnobLayout kLarge { 51.0f, 105.2595f, 20.0f, 22.0f };
constexpr KnobLayout kAdvancedRow { 28.5f, 66.48325f, 15.0f, 16.5f };
constexpr KnobLayout kGain { 17.0f, 36.0865f, 11.0f, 11.0f };
constexpr KnobLayout kFilter { 22.0f, 52.259f, 12.0f, 13.0f };

float clampScale (float s) { return juce::jlimit (GainAudioProcessorEditor::minScale, GainAudioProcessorEditor::maxScale, s); }
} // namespace

int GainAudioProcessorEditor::designHeightFor (float openAmount)
{
    return closedHeight + juce::roundToInt (static_cast<float> (advancedHeight) * openAmount);
}

int GainAudioProcessorEditor::largestSize (int faceLimit) const
{
    return fillsAnyWindow ? kNoSizeLimit : faceLimit;
}

void GainAudioProcessorEditor::setSizeLimits (int minWidth, int minHeight, int maxWidth, int maxHeight)
{
    screenBound.setSizeLimits (minWidth, minHeight, maxWidth, maxHeight);
    setBoundsConstrained (getBounds());
}

void GainAudioProcessorEditor::applySteadyLimits (int h, bool keepSize)
{
    // A size the user gave the window stays as it is, whatever the limits
    // (a host's window may take any): held to them, the editor would ask the
    // host for another.
    const int minHeight = static_cast<int> (0.7 * h), maxHeight = largestSize (static_cast<int> (2.5 * h));
    if (keepSize)
        screenBound.setSizeLimits (kMinWidth, minHeight, largestSize (kMaxWidth), maxHeight);
    else
        setSizeLimits (kMinWidth, minHeight, largestSize (kMaxWidth), maxHeight);
    if (auto* c = getConstrainer())
        c->setFixedAspectRatio (fillsAnyWindow ? 0.0 : static_cast<double> (designWidth) / static_cast<double> (h));
}

void GainAudioProcessorEditor::applyScaledSize (float s, int h)
{
    const juce::ScopedValueSetter<bool> holding (applyingScale, true);
    uiScale = s;
    setBounds (getX(), getY(), juce::roundToInt (static_cast<float> (designWidth) * s),
               juce::roundToInt (static_cast<float> (h) * s));
}

void GainAudioProcessorEditor::initialSizing()
{
    juce::SharedResourcePointer<TrobPrefs> prefs;
    advancedOpen = prefs->get (trob::prefs::advancedOpen);
    advancedProgress = advancedOpenAmount = advancedOpen ? 1.0f : 0.0f;
    if (advancedPanel != nullptr)
        advancedPanel->setVisible (advancedOpen);
    advancedToggle.setOpen (advancedOpen);

    chosenScale = clampScale (static_cast<float> (prefs->get (trob::prefs::editorScale)));
    applyOpeningSize();
    applySteadyLimits (designHeightFor (advancedOpenAmount));
}

void GainAudioProcessorEditor::applyOpeningSize()
{
    // Within the screen, at the scale the user chose or at the largest that
    // fits there if that is smaller.
    const int h = designHeightFor (advancedOpenAmount);
    applyScaledSize (std::min (chosenScale, largestScaleOnScreen (h, false)), h);
}

juce::BorderSize<int> GainAudioProcessorEditor::frameAround() const
{
    return trob::frameAroundOnScreen (*this);
}

std::optional<juce::Rectangle<int>> GainAudioProcessorEditor::roomForFrameDrag (juce::Rectangle<int> previous) const
{
    // Only a window of the editor's own hands its frame drag to the editor's
    // constrainer, with the editor's bounds on the screen.
    if (! fillsAnyWindow || ! isShowing() || previous != getScreenBounds())
        return std::nullopt;
    const auto area = workArea();
    if (! area)
        return std::nullopt;
    return frameAround().subtractedFrom (*area);
}

void GainAudioProcessorEditor::fitOnceShown()
{
    // What a host's window and the window manager put around the editor is
    // known only once that window shows, after the editor took its first
    // size: looked at on the ticks after opening until the window shows and
    // its frame has held for two ticks, then the window is kept within the
    // work area. Bounded by turns.
    if (screenFitTurnsLeft <= 0 || advancedAnimating)
        return;
    --screenFitTurnsLeft;
    if (! isShowing() || ! trob::windowIsOnScreen (*this))
        return;
    const auto frame = frameAround();
    if (! shownFrame || ! (*shownFrame == frame))
    {
        shownFrame = frame;
        return;
    }
    screenFitTurnsLeft = 0;
    // A window of the editor's own shown at the smallest scale was not sized
    // so by anyone: a busy window manager mapped it at the size it had before
    // it took the editor's (JUCE's first, held to the size limits) and handed
    // the editor that. It takes the size the editor asked for. Any other size
    // may be a window manager's or the user's, given as soon as it showed.
    if (fillsAnyWindow && uiScale <= minScale)
        applyOpeningSize();
    keepWithinWorkArea();
}

std::optional<juce::Rectangle<int>> GainAudioProcessorEditor::workArea() const
{
    return trob::workAreaFor (isShowing() ? getScreenBounds() : juce::Rectangle<int>());
}

float GainAudioProcessorEditor::largestScaleOnScreen (int h, bool fromWindowsCorner) const
{
    auto area = workArea();
    if (! area)
        return maxScale;
    const auto frame = frameAround();
    if (fromWindowsCorner)
    {
        const auto corner = getScreenPosition() - juce::Point<int> (frame.getLeft(), frame.getTop());
        area = area->withLeft (std::max (area->getX(), corner.x)).withTop (std::max (area->getY(), corner.y));
    }
    return trob::largestScaleWithin (*area, frame, designWidth, h, minScale, maxScale);
}

void GainAudioProcessorEditor::keepWithinWorkArea()
{
    const auto area = workArea();
    if (! area || advancedAnimating)
        return;
    const int h = designHeightFor (advancedOpenAmount);
    const auto frame = frameAround();
    if (getWidth() + frame.getLeftAndRight() > area->getWidth() || getHeight() + frame.getTopAndBottom() > area->getHeight())
        applyScaledSize (std::min (uiScale, largestScaleOnScreen (h, false)), h);
    moveWindowInto (*area, { getWidth(), getHeight() });
}

void GainAudioProcessorEditor::moveWindowInto (juce::Rectangle<int> area, juce::Point<int> editorSize)
{
    // A window not shown yet has no place the window manager keeps: moved
    // then, it sent the server the size it had before it took the editor's
    // (JUCE's first, at the size limits), and a busy manager mapped it at
    // that size in the corner the move aimed at.
    auto* window = findParentComponentOfClass<juce::ResizableWindow>();
    if (window == nullptr || ! window->isOnDesktop() || ! window->isVisible())
        return;
    const auto frame = frameAround();
    const auto at = getScreenPosition();
    const juce::Rectangle<int> outer (at.x - frame.getLeft(), at.y - frame.getTop(), editorSize.x + frame.getLeftAndRight(),
                                      editorSize.y + frame.getTopAndBottom());
    const auto within = outer.constrainedWithin (area);
    if (within.getPosition() != outer.getPosition())
        window->setTopLeftPosition (window->getPosition() + (within.getPosition() - outer.getPosition()));
}

void GainAudioProcessorEditor::parentHierarchyChanged()
{
    // Put into a window of its own, or that window shown: its frame is known now.
    if (findParentComponentOfClass<juce::ResizableWindow>() != nullptr)
        keepWithinWorkArea();
}

void GainAudioProcessorEditor::gripHeightDragged (int newHeight)
{
    const int h = designHeightFor (advancedOpenAmount);
    // The window's bottom-right corner stops at the edge of the work area.
    const float s = std::min (clampScale (static_cast<float> (newHeight) / static_cast<float> (h)),
                              largestScaleOnScreen (h, true));
    if (std::abs (s - uiScale) >= kSmallestGripStep)
        applyScaledSize (s, h);
}

void GainAudioProcessorEditor::gripDragEnded()
{
    // Stored once per drag, not at every mouse event.
    chosenScale = uiScale;
    juce::SharedResourcePointer<TrobPrefs> prefs;
    prefs->set (trob::prefs::editorScale, static_cast<double> (uiScale));
}

bool GainAudioProcessorEditor::noteFrameDrag()
{
    if (! trob::userDragsTheFrame (*this))
        return false;
    lastFrameDragTime = static_cast<double> (trob::nowMs()) * 0.001;
    return true;
}

void GainAudioProcessorEditor::rememberUserSizedScale()
{
    // A window nobody sees chose no size.
    if (! isShowing())
        return;
    // Only the user's drag of the window's frame chooses a size; a host's fit
    // at opening, a clamp or a host catching up with a toggle does not.
    const double now = static_cast<double> (trob::nowMs()) * 0.001;
    const bool dragged = noteFrameDrag() || now - lastFrameDragTime <= kFrameDragTailSeconds;
    if (! dragged)
        return;
    // During the advanced section's animation the size is the user's from
    // then on: the rest of the animation plays inside it (stepAdvancedSection),
    // and the scale the face shows once it has ended is the one kept.
    if (advancedAnimating)
    {
        advancedInUsersWindow = true;
        return;
    }
    keepShownScale();
}

void GainAudioProcessorEditor::keepShownScale()
{
    chosenScale = uiScale;
    juce::SharedResourcePointer<TrobPrefs> prefs;
    if (std::abs (static_cast<float> (prefs->get (trob::prefs::editorScale)) - uiScale) >= kSmallestGripStep)
        prefs->set (trob::prefs::editorScale, static_cast<double> (uiScale));
}

void GainAudioProcessorEditor::toggleAdvanced()
{
    advancedOpen = ! advancedOpen;
    advancedToggle.setOpen (advancedOpen);
    if (advancedPanel != nullptr)
    {
        advancedPanel->setVisible (true);
        if (advancedOpen)
            advancedPanel->refreshFromParams();
    }
    {
        juce::SharedResourcePointer<TrobPrefs> prefs;
        prefs->set (trob::prefs::advancedOpen, advancedOpen);
    }
    if (! advancedAnimating)
    {
        // The scale the user chose, whatever shape a host holds the window
        // in, and every size on the way within the work area: at the largest
        // scale that fits there if that is smaller. Worked out once: the
        // frames keep the scale at which the open face, the tallest they pass
        // near, fits; a closed section takes its own in one step as it ends.
        // A window of the editor's own is moved to where all of them fit.
        const int openHeight = designHeightFor (1.0f), shutHeight = designHeightFor (0.0f);
        advancedAnimScale = std::min (chosenScale, largestScaleOnScreen (openHeight, false));
        advancedClosedScale = std::max (advancedAnimScale, std::min (chosenScale, largestScaleOnScreen (shutHeight, false)));
        const float endScale = advancedOpen ? advancedAnimScale : advancedClosedScale;
        const auto pixels = [] (int units, float s) { return juce::roundToInt (static_cast<float> (units) * s); };
        if (const auto area = workArea())
            moveWindowInto (*area, { pixels (designWidth, endScale),
                                     std::max (pixels (openHeight, advancedAnimScale),
                                               pixels (advancedOpen ? openHeight : shutHeight, endScale)) });
        advancedAnimating = true;
        advancedInUsersWindow = false;
        lastFrameDragTime = kNoFrameDrag;
        setSizeLimits (kMinWidth, kAnimMinHeight, largestSize (kMaxWidth), largestSize (kAnimMaxHeight));
        if (auto* c = getConstrainer())
            c->setFixedAspectRatio (0.0);
    }
    resized();
}

juce::AffineTransform GainAudioProcessorEditor::faceTransform() const
{
    return juce::AffineTransform::scale (uiScale, uiScale).translated (faceOrigin.toFloat());
}

juce::Point<int> GainAudioProcessorEditor::designPointAt (juce::Point<int> pixels) const
{
    const auto onFace = pixels - faceOrigin;
    return { static_cast<int> (static_cast<float> (onFace.x) / uiScale),
             static_cast<int> (static_cast<float> (onFace.y) / uiScale) };
}

juce::Rectangle<int> GainAudioProcessorEditor::pixelsCovering (juce::Rectangle<float> design) const
{
    return design.transformedBy (faceTransform()).getSmallestIntegerContainer();
}

TrobKnob* GainAudioProcessorEditor::knobFor (const juce::String& parameterId) const
{
    for (const auto& knob : knobs)
        if (knob != nullptr && knob->getParameter() != nullptr && knob->getParameter()->getParameterID() == parameterId)
            return knob.get();
    return nullptr;
}

void GainAudioProcessorEditor::resized()
{
    lastResizeTime = static_cast<double> (trob::nowMs()) * 0.001;
    const int faceHeight = designHeightFor (advancedOpenAmount);
    if (! applyingScale)
    {
        // A host may give the window any shape: the whole face fits it both ways.
        const float fitWidth = static_cast<float> (getWidth()) / static_cast<float> (designWidth);
        const float fitHeight = static_cast<float> (getHeight()) / static_cast<float> (faceHeight);
        uiScale = clampScale (std::min (fitWidth, fitHeight));
        rememberUserSizedScale();
    }
    // Centred on whole pixels, so the cached pictures stay sharp; a window
    // smaller than the smallest face keeps the face's top-left corner in view.
    faceOrigin = { std::max (0, (getWidth() - juce::roundToInt (static_cast<float> (designWidth) * uiScale)) / 2),
                   std::max (0, (getHeight() - juce::roundToInt (static_cast<float> (faceHeight) * uiScale)) / 2) };

    const auto t = faceTransform();
    const bool advancedShown = advancedOpen || advancedAnimating;

    auto place = [&t] (juce::Component& c, int x, int y, int w, int h)
    {
        c.setBounds (x, y, w, h);
        c.setTransform (t);
    };
    auto placeKnob = [&] (int slot, const KnobLayout& layout, int x, int y, int w, int h, bool front, bool advanced)
    {
        auto* knob = knobs[slot].get();
        if (knob == nullptr)
            return;
        knob->setGeometry (layout.arcRadius, layout.labelTop, layout.labelHeight, layout.labelFontSize);
        knob->repaint();
        place (*knob, x, y, w, h);
        if (front)
            knob->toFront (false);
        if (advanced)
            knob->setVisible (advancedShown);
    };

    place (settingsCog, 8, 4, 21, 21);
    place (brandBadge, 50, 4, 90, 21);
    if (presetBrowser != nullptr)
        place (*presetBrowser, 222, 4, 256, 21);
    if (mixSlider != nullptr)
        place (*mixSlider, 592, 4, 100, 21);
    if (drySlider != nullptr)
        place (*drySlider, 486, 4, 100, 21);
    place (softClipBadge, 7, 39, 24, 24);
    place (syncBadge, 327, 654, 46, 15);
    syncBadge.toFront (false);
    syncBadge.setVisible (advancedShown);
    placeKnob (0, kLarge, 14, 138, 140, 126, false, false);
    placeKnob (1, kLarge, 547, 138, 140, 126, false, false);
    if (fuzzTonePad != nullptr)
    {
        place (*fuzzTonePad, 6, 364, 158, 150);
        fuzzTonePad->toFront (false);
        fuzzTonePad->setVisible (advancedShown);
    }
    placeKnob (2, kAdvancedRow, 33, 558, 85, 82, true, true);
    placeKnob (3, kAdvancedRow, 133, 558, 85, 82, true, true);
    placeKnob (4, kAdvancedRow, 258, 558, 85, 82, true, true);
    placeKnob (5, kAdvancedRow, 358, 558, 85, 82, true, true);
    placeKnob (6, kAdvancedRow, 483, 558, 85, 82, true, true);
    placeKnob (7, kAdvancedRow, 583, 558, 85, 82, true, true);
    placeKnob (8, kAdvancedRow, 609, 398, 85, 82, true, true);
    place (particles, 215, 33, 267, 324);
    particles.toFront (false);
    place (driveSlider, 299, 134, 100, 116);
    place (inputMeter, 181, 52, 21, 228);
    place (outputMeter, 496, 52, 21, 228);
    place (inputReadout, 171, 281, 40, 14);
    place (outputReadout, 486, 281, 40, 14);
    placeKnob (9, kGain, 170, 299, 42, 48, true, false);
    placeKnob (10, kGain, 485, 299, 42, 48, true, false);
    place (advancedToggle, 291, 332, 116, 18);
    advancedToggle.toFront (false);
    if (advancedPanel != nullptr && advancedShown)
        place (*advancedPanel, 0, 358, 700, 325);
    placeKnob (11, kFilter, 204, 108, 64, 65, true, false);
    placeKnob (12, kFilter, 204, 234, 64, 65, true, false);
    placeKnob (13, kFilter, 380, 108, 64, 65, true, false);
    placeKnob (14, kFilter, 380, 234, 64, 65, true, false);

    if (screenGlass != nullptr)
    {
        // The glass covers the advanced panel; without a panel there is nothing to glaze.
        const bool glassShown = advancedPanel != nullptr && advancedShown;
        if (glassShown)
        {
            place (*screenGlass, 0, 358, 700, 325);
            screenGlass->toFront (false);
        }
        screenGlass->setVisible (glassShown);
        screenGlass->setGlareEdges ({ { { 6.0f, 6.0f, 158.0f, 150.0f }, 3.0f }, { { 169.0f, 6.0f, 432.0f, 150.0f }, 3.0f } });
    }
    seeSyncBadgeThroughGlass();

    // Halves away from zero, and never below 12 pixels.
    const int grip = std::max (12, static_cast<int> (std::round (14.0f * uiScale)));
    resizeGrip.setTransform ({});
    resizeGrip.setBounds (getWidth() - grip, getHeight() - grip, grip, grip);
    resizeGrip.toFront (false);
}
