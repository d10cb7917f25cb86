// The editor's 16 ms tick: in a fixed order it steps the glides, the advanced
// section's animation, the bypass fade with its caption, the drive glow and
// the shakes, the relay particles, the meters, the advanced section's pieces
// and the dimming of switched-off modules, then decides whether, and where,
// the drive face repaints at the chosen animation rate; last it hands on any
// window events that Xlib holds and the message loop has not seen. Everything
// it reads from the audio thread is an atomic.
#include "editor/PluginEditor.h"

#include "editor/LiveSpectrum.h"
#include "editor/desktop/QueuedXEvents.h"
#include "editor/RelayParticles.h"
#include "controls/AdvancedPanel.h"
#include "store/ParamIds.h"

#include <cmath>
#include <limits>

namespace
{
using Editor = GainAudioProcessorEditor;

constexpr double kMaxTickSeconds = 0.05;   // a stalled thread moves animations by at most this much
constexpr float kAdvancedSeconds = 0.2f;   // a full open or close of the advanced section
constexpr float kBypassFadeSeconds = 0.16f;
constexpr float kBypassSnap = 0.002f;
constexpr double kBlinkPeriod = 1.15, kBlinkOnFor = 0.68;
constexpr float kMarkMargin = 30.4f;       // the bouncing mark's half size at the walls
const juce::Point<float> kDriveCentre { 349.5f, 192.0f };
const juce::Point<float> kMarkVelocity { 58.9f, -74.1f };
constexpr float kEnvelopeReleaseSeconds = 0.15f;
constexpr float kMeterReleaseSeconds = 0.06f;
constexpr float kMeterFloorDb = -60.0f;
constexpr float kDimmedAlpha = 0.42f;
constexpr double kTolerance = 1.0 / 120.0; // half a frame at 60 Hz

// The advanced panel, when the editor has one; the live spectrum, the panel's
// refresh and the dimming of switched-off modules skip it otherwise.
AdvancedPanel* panelOf (Editor& e) { return e.advancedPanel.get(); }

float peakDb (float peak)
{
    return peak > 0.0f ? std::max (20.0f * std::log10 (peak), kMeterFloorDb) : kMeterFloorDb;
}

// Moves the advanced section's open or close animation on by dt.
void stepAdvancedSection (Editor& e, float dt)
{
    if (! e.advancedAnimating)
        return;
    // A frame drag during the animation may reach the editor only once the
    // drag has stopped (GTK hands a plug-in's view the window's size then):
    // looked for on every step, so that the size it gives counts as the user's.
    // In a host's window the follow leaves the window to the user from the
    // press on (HostWindowFollow), and so do the frames: the rest of the
    // animation plays inside whatever size the window has (the frames asking
    // the host for the face's sizes meanwhile left jalv.qt5's container at
    // the last of them inside the window the user held, an empty band beside
    // it). A window of the editor's own is the user's once the drag gives it
    // a size (rememberUserSizedScale): a move by its title bar gives none.
    if (e.noteFrameDrag() && ! e.fillsAnyWindow)
        e.advancedInUsersWindow = true;

    const float direction = e.advancedOpen ? 1.0f : -1.0f;
    e.advancedProgress = juce::jlimit (0.0f, 1.0f, e.advancedProgress + direction * dt / kAdvancedSeconds);
    const float p = e.advancedProgress;
    e.advancedOpenAmount = p * p * (3.0f - 2.0f * p);
    const float scale = juce::jlimit (Editor::minScale, Editor::maxScale, e.advancedAnimScale);

    const bool finished = e.advancedOpen ? p >= 1.0f : p <= 0.0f;
    if (! finished)
    {
        // (A new size repaints the whole window; the same size with the face
        // moved in it must be repainted too.)
        if (e.advancedInUsersWindow)
        {
            e.resized();
            e.repaint();
        }
        else
            e.applyScaledSize (scale, Editor::designHeightFor (e.advancedOpenAmount));
        return;
    }

    if (e.advancedInUsersWindow)
    {
        // The window keeps the size the user's drag gave it, the face at the
        // largest scale that fits it, and that scale is kept.
        e.advancedInUsersWindow = false;
        e.advancedOpenAmount = e.advancedOpen ? 1.0f : 0.0f;
        e.advancedAnimating = false;
        if (auto* panel = panelOf (e))
            panel->setVisible (e.advancedOpen);
        e.applySteadyLimits (Editor::designHeightFor (e.advancedOpenAmount), true);
        e.resized();
        e.repaint();
        e.keepShownScale();
        return;
    }

    const juce::ScopedValueSetter<bool> holding (e.applyingScale, true);
    const float endScale = juce::jlimit (Editor::minScale, Editor::maxScale,
                                         e.advancedOpen ? e.advancedAnimScale : e.advancedClosedScale);
    e.advancedOpenAmount = e.advancedOpen ? 1.0f : 0.0f;
    e.advancedAnimating = false;
    if (auto* panel = panelOf (e))
        panel->setVisible (e.advancedOpen);
    const int h = Editor::designHeightFor (e.advancedOpenAmount);
    e.applySteadyLimits (h);
    e.applyScaledSize (endScale, h);
    e.resized();
}

// On a change of the bypass state: clears the meters and the particles.
void followBypassChange (Editor& e, bool bypass)
{
    if (bypass == e.lastBypass)
        return;

    e.lastBypass = bypass;
    e.particles.charges.clear();
    e.particles.arcs.clear();
    e.inputMeter.setLevelDb (kMeterFloorDb);
    e.outputMeter.setLevelDb (kMeterFloorDb);
    if (bypass)
    {
        e.captionPos = kDriveCentre;
        e.captionVelocity = kMarkVelocity;
        e.captionBounces = 0;
    }
    e.repaint();
}

// One axis of the mark's bounce between two walls.
void bounceAxis (float& position, float& velocity, float low, float high, int& bounces)
{
    if (position < low || position > high)
    {
        position = position < low ? low : high;
        velocity = -velocity;
        ++bounces;
    }
}

// Steps the bypass fade, the caption's blink and the mark's bounce.
void stepBypassFade (Editor& e, float dt, bool bypass, bool vfx)
{
    const float target = bypass ? 1.0f : 0.0f;
    e.bypassAmount += (target - e.bypassAmount) * (1.0f - std::exp (-dt / kBypassFadeSeconds));
    if (std::abs (target - e.bypassAmount) < kBypassSnap)
        e.bypassAmount = target;

    if (e.bypassAmount > 0.0f)
    {
        e.blinkClock += dt;
        if (e.blinkClock >= kBlinkPeriod)
            e.blinkClock -= kBlinkPeriod;
        e.blinkOn = e.blinkClock < kBlinkOnFor;
        e.captionBouncing = vfx;
        if (vfx)
        {
            e.captionPos += e.captionVelocity * dt;
            const float h = (float) Editor::designHeightFor (e.advancedOpenAmount);
            float x = e.captionPos.x, y = e.captionPos.y, vx = e.captionVelocity.x, vy = e.captionVelocity.y;
            bounceAxis (x, vx, kMarkMargin, (float) Editor::designWidth - kMarkMargin, e.captionBounces);
            bounceAxis (y, vy, kMarkMargin, h - kMarkMargin, e.captionBounces);
            e.captionPos = { x, y };
            e.captionVelocity = { vx, vy };
        }
    }
    else
    {
        e.blinkClock = 0.0;
        e.blinkOn = true;
        e.captionBouncing = false;
    }
}

// Steps the drive glow, the output envelope and the smoothed knob position.
void stepDriveGlow (Editor& e, float dt, bool bypass)
{
    const float d = (float) (e.driveSlider.getValue() / 127.0);
    if (bypass)
    {
        e.driveGlow = 0.0f;
        e.outputEnvelope = 0.0f;
    }
    else
    {
        e.driveGlow = std::max (d - 0.4f, 0.0f) / 0.6f;
        const float peak = e.processor.outputPeak.load (std::memory_order_relaxed);
        const float level = peak > 0.0f ? juce::jlimit (0.0f, 1.0f, (peakDb (peak) + 60.0f) / 60.0f) : 0.0f;
        if (level > e.outputEnvelope)
            e.outputEnvelope = level;
        else
            e.outputEnvelope += (level - e.outputEnvelope) * (1.0f - std::exp (-dt / kEnvelopeReleaseSeconds));
        if (std::abs (level - e.outputEnvelope) < 0.0005f)
            e.outputEnvelope = level;
    }
    e.driveHeat = e.driveGlow * e.outputEnvelope;

    e.knobDisplay += (d - e.knobDisplay) * 0.25f;
    if (std::abs (d - e.knobDisplay) < 0.0005f)
        e.knobDisplay = d;
}

// Picks the random offsets of the drive percentage and the title while the drive runs hot.
void stepShakes (Editor& e, bool live)
{
    e.readoutShake = {};
    e.titleShake = {};
    if (! live)
        return;
    if (e.driveHeat >= 0.2f)
    {
        const float k = (e.driveHeat - 0.2f) / 0.8f * 0.8125f;
        const float x = (e.rng.nextFloat() - 0.5f) * 6.0f * k;
        const float y = (e.rng.nextFloat() - 0.5f) * 6.0f * k;
        e.readoutShake = { x, y };
    }
    if (e.driveHeat >= 0.3f)
    {
        const float k = (e.driveHeat - 0.3f) / 0.7f * 0.7857143f;
        const float x = (e.rng.nextFloat() - 0.5f) * 4.0f * k;
        const float y = (e.rng.nextFloat() - 0.5f) * 4.0f * k;
        e.titleShake = { x, y };
    }
}

// Steps one meter: instant attack, a 60 ms release.
void stepMeter (LevelMeter& meter, float peak, float dt)
{
    const float target = peakDb (peak);
    const float level = meter.levelDb;
    const float next = target >= level
                         ? target
                         : std::max (level + (target - level) * (1.0f - std::exp (-std::min (dt, 0.25f) / kMeterReleaseSeconds)),
                                     target);
    meter.setLevelDb (next);
}

void stepMeters (Editor& e, float dt)
{
    stepMeter (e.inputMeter, e.processor.inputPeak.load (std::memory_order_relaxed), dt);
    stepMeter (e.outputMeter, e.processor.outputPeak.load (std::memory_order_relaxed), dt);
    e.inputReadout.refresh();
    e.outputReadout.refresh();
}

// Keeps the open advanced panel on the current rate and its parameters.
void stepPanel (Editor& e, AdvancedPanel& panel)
{
    if (! e.advancedOpen)
        return;
    panel.eqCurve.followSampleRate (e.processor.preparedRateForEditor.load (std::memory_order_relaxed));
    panel.refreshFromParams();
}

// The controls of a switched-off module fade to 42 % in the switch's own time.
struct ModuleControls
{
    int switchIndex; // into the panel's on animations: 0 disp_on, 1 shift_on, 2 ts_on, 3 tight_on
    const char* knobIds[2];
    bool withSyncBadge;
};
constexpr ModuleControls kModuleControls[] = {
    { 3, { trob::ids::tight, nullptr }, false },
    { 0, { trob::ids::disp, trob::ids::dispFreq }, false },
    { 1, { trob::ids::shift, trob::ids::shiftFreq }, true },
    { 2, { trob::ids::tsAmount, trob::ids::tsSpeed }, false },
};

void dimModules (Editor& e, AdvancedPanel& panel)
{
    for (const auto& module : kModuleControls)
    {
        const float v = panel.onAnim (module.switchIndex).value();
        const float alpha = v < 0.0f ? kDimmedAlpha : kDimmedAlpha + (1.0f - kDimmedAlpha) * std::min (v, 1.0f);
        for (const char* id : module.knobIds)
            if (id != nullptr)
                if (auto* knob = e.knobFor (id))
                    knob->setAlpha (alpha);
        if (module.withSyncBadge)
            e.syncBadge.setAlpha (alpha);
    }
}

bool nearlyEqual (float a, float b)
{
    return std::abs (a - b) <= std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
}

// The seconds between animation frames: from the fixed rate, or measured by
// the automatic probe.
double framePeriod (Editor& e, double now)
{
    const int hz = e.processor.vfxFrameHz;
    if (hz > 0)
        return 1.0 / (double) hz;

    auto startProbe = [&e, now]
    {
        e.rateProbing = true;
        e.probeStart = now;
        e.probeEnd = now + 1.0;
        e.paintCount = 0;
        return 1.0 / 60.0;
    };

    if (e.probeEnd <= 0.0)
        return startProbe();
    if (now >= e.probeEnd)
    {
        if (! e.rateProbing)
            return startProbe();
        if (e.paintCount >= 4)
        {
            const double rate = (double) e.paintCount / std::max (now - e.probeStart, 0.25);
            e.autoFrameHz = rate >= 55.0 ? 60.0 : (0.85 * rate < 8.0 ? 8.0 : std::min (0.85 * rate, 60.0));
        }
        e.rateProbing = false;
        e.probeEnd = now + 10.0;
        return 1.0 / e.autoFrameHz;
    }
    return e.rateProbing ? 1.0 / 60.0 : 1.0 / e.autoFrameHz;
}

// Repaints what changed on the drive face, animation-only changes at the frame rate.
void stepFace (Editor& e, double now, bool bypass)
{
    const float hover = e.faceHoverAnim.advance();
    const float press = e.facePressAnim.advance();

    const double drive = e.driveSlider.getValue();
    Editor::FaceFrame f;
    f.knobDisplay = e.knobDisplay;
    f.driveGlow = e.driveGlow;
    f.driveUpper = juce::jlimit (0.0f, 1.0f, (float) (2.0 * (drive / 127.0 - 0.5)));
    f.highlight = 0.55f * std::max (hover, press) + 0.45f * press;
    f.percent = (int) std::lround (drive * 100.0 / 127.0);
    f.readoutShake = e.readoutShake;
    f.titleShake = e.titleShake;
    f.chargeCount = e.particles.charges.size();
    f.arcCount = e.particles.arcs.size();
    f.typeInOpen = e.driveValueEditor != nullptr;
    f.blinkOn = e.bypassAmount > 0.0f && e.blinkOn;
    // Below the particles' least heat the level heats nothing that shows.
    f.driveHeat = e.driveHeat < trob::relay::kMinHeat ? 0.0f : e.driveHeat;
    f.timeSeconds = now;

    const auto& last = e.lastFrame;
    const bool settled = nearlyEqual (e.bypassAmount, bypass ? 1.0f : 0.0f);
    const bool animating = f.chargeCount > 0 || f.arcCount > 0 || ! settled || e.captionBouncing;
    const bool knobChanged = f.knobDisplay != last.knobDisplay || f.driveGlow != last.driveGlow
                          || f.driveUpper != last.driveUpper || f.percent != last.percent
                          || f.typeInOpen != last.typeInOpen || f.highlight != last.highlight;
    const bool motion = animating || f.readoutShake != last.readoutShake || f.titleShake != last.titleShake
                     || f.chargeCount != last.chargeCount || f.arcCount != last.arcCount
                     || f.driveHeat != last.driveHeat || f.blinkOn != last.blinkOn;

    const double period = framePeriod (e, now);
    const bool due = motion && now - last.timeSeconds >= period - kTolerance;

    const auto knobArea = e.pixelsCovering ({ 213.0f, 31.0f, 271.0f, 328.0f });
    // The mark's own pixels, and one more round them for its antialiased edge
    // (while it shows: the knob's picture holds it otherwise).
    const auto markArea = e.bypassAmount > 0.0f ? e.pixelsCovering (e.bypassMarkArea()).expanded (1) : juce::Rectangle<int>();

    // Each part that changed is its own rectangle: the window repaints only
    // those, where their union would reach across the face.
    juce::RectangleList<int> dirty;
    if (! settled)
    {
        dirty.add (e.getLocalBounds());
    }
    else
    {
        // The drive face: when it changed or moves; the mark's bounce alone leaves it as it was.
        const bool faceMoved = f.chargeCount > 0 || f.arcCount > 0 || f.chargeCount != last.chargeCount
                            || f.arcCount != last.arcCount || f.readoutShake != last.readoutShake
                            || f.titleShake != last.titleShake;
        if (knobChanged || faceMoved || ! e.captionBouncing)
            dirty.add (knobArea);
        if (e.captionBouncing)
        {
            dirty.add (markArea);
            dirty.add (e.captionRepaintArea);
        }
    }
    if (e.bypassAmount > 0.0f && f.blinkOn != last.blinkOn)
        dirty.add (e.pixelsCovering (e.bypassCaptionArea()).expanded (2));

    if (knobChanged || due)
    {
        e.lastFrame = f;
        // Where the mark was last painted: the next paint clears it from there.
        e.captionRepaintArea = markArea;
        dirty.clipTo (e.getLocalBounds());
        for (const auto& area : dirty)
            e.repaint (area);
    }
}
} // namespace

void GainAudioProcessorEditor::timerCallback()
{
    // Inside a plug-in wrapper a SHIFT swap lands in a block, which notifies
    // no one; the host and this editor hear of it from here, as of a drag.
    processor.shiftSwap.deliverLanded();
    advanceParamGlides();

    const double now = static_cast<double> (trob::nowMs()) * 0.001;
    const float dt = static_cast<float> (juce::jlimit (0.0, kMaxTickSeconds, now - lastTickSeconds));
    lastTickSeconds = now;

    stepAdvancedSection (*this, dt);
    fitOnceShown();

    const bool bypass = bypassEngaged();
    followBypassChange (*this, bypass);
    const bool vfx = processor.vfxEnabled;
    stepBypassFade (*this, dt, bypass, vfx);
    stepDriveGlow (*this, dt, bypass);

    const bool live = vfx && ! bypass;
    stepShakes (*this, live);
    trob::relay::step (particles, dt, driveHeat, live);

    if (! bypass)
        stepMeters (*this, dt);

    if (fuzzTonePad != nullptr)
        fuzzTonePad->refreshFromParams();

    auto* panel = panelOf (*this);
    if (panel != nullptr)
        trob::spectrum::step (panel->eqCurve, dt, (advancedOpen || advancedAnimating) && ! bypass);
    if (panel != nullptr)
        stepPanel (*this, *panel);

    if (mixSlider != nullptr)
        mixSlider->refreshFromParam();
    if (drySlider != nullptr)
        drySlider->refreshFromParam();

    if (panel != nullptr)
        dimModules (*this, *panel);

    stepFace (*this, now, bypass);

    // Last: an event handed on here may close the editor.
    trob::dispatchQueuedXEvents();
}
