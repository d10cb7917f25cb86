// The plug-in window: a 700-unit-wide face (358 units high with the advanced
// section closed, 683 open) drawn at one scale, with the drive face, fifteen
// knobs, two text sliders, badges, meters, the preset strip, the advanced
// section and the visual effects. Everything here runs on the message thread.
//
// Members are declared in the order the teardown relies on: the look-and-feel
// before every control, each attachment after the control it binds, each
// readout after its meter.
#pragma once

#include "editor/EditorFace.h"
#include "editor/Glow.h"
#include "editor/desktop/HostKeys.h"
#include "editor/PresetBrowser.h"
#include "editor/desktop/ScreenBound.h"
#include "engine/PluginProcessor.h"
#include "controls/AdvancedPanel.h"
#include "controls/AdvancedToggle.h"
#include "controls/BrandBadge.h"
#include "look/ColorScheme.h"
#include "controls/CornerResizeGrip.h"
#include "controls/ErosionPad.h"
#include "look/HoverAnim.h"
#include "controls/LevelMeter.h"
#include "controls/MeterReadout.h"
#include "controls/OutsideClickCommitter.h"
#include "controls/ParticleOverlay.h"
#include "controls/ScreenGlass.h"
#include "controls/SettingsCog.h"
#include "controls/SoftClipBadge.h"
#include "controls/SyncBadge.h"
#include "controls/TextSlider.h"
#include "controls/TrobKnob.h"
#include "look/TrobLnF.h"
#include "look/UiClock.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class GainAudioProcessorEditor : public juce::AudioProcessorEditor,
                                 public juce::TooltipClient,
                                 public juce::Timer
{
public:
    explicit GainAudioProcessorEditor (GainAudioProcessor& p);
    ~GainAudioProcessorEditor() override;

    // ---- framework overrides -------------------------------------------------
    void mouseMove (const juce::MouseEvent&) override;        // DriveFace
    void mouseExit (const juce::MouseEvent&) override;        // DriveFace
    void mouseDown (const juce::MouseEvent&) override;        // DriveFace
    void mouseDrag (const juce::MouseEvent&) override;        // DriveFace
    void mouseUp (const juce::MouseEvent&) override;          // DriveFace
    void mouseDoubleClick (const juce::MouseEvent&) override; // DriveFace
    void focusGained (FocusChangeType) override;              // PluginEditor
    void paint (juce::Graphics&) override;                    // EditorFace
    void paintOverChildren (juce::Graphics&) override;        // BypassOverlay
    void resized() override;                                  // EditorLayout
    void parentHierarchyChanged() override;                   // EditorLayout
    juce::String getTooltip() override;                       // DriveFace
    // The tip at a point in the window's pixels: the drive dial's over the
    // face, none elsewhere.
    juce::String tooltipAt (juce::Point<int> pixels) const; // DriveFace
    void timerCallback() override;                            // EditorTick

    // ---- other member functions ----------------------------------------------
    void applyScheme (int index);  // SchemeApply
    void applyTooltipPref();       // SettingsMenu
    void openSettingsMenu();       // SettingsMenu
    void advanceParamGlides();     // PresetGlides
    void showDriveValueEditor();   // DriveFace
    void commitDriveValueEditor(); // DriveFace
    void writeDriveAsOneGesture (double value); // DriveFace
    void paintBackground (juce::Graphics& g, const cvn::ColorScheme& s, float pixelScale); // EditorFace
    void paintModules (juce::Graphics& g, const cvn::ColorScheme& s);                      // EditorFace
    void paintLeftModule (juce::Graphics& g, const cvn::ColorScheme& s);                   // EditorFace
    juce::Rectangle<float> bypassCaptionArea() const;                                      // BypassOverlay
    // The bounce mark's drawing to design units, and the area it covers (design units).
    juce::AffineTransform bypassMarkPlacement() const;                                     // BypassOverlay
    juce::Rectangle<float> bypassMarkArea() const;                                         // BypassOverlay
    static juce::Font bypassCaptionFont();                                                 // BypassOverlay

    // ---- control set and wiring (PluginEditor.cpp) -----------------------------
    void makeKnob (std::unique_ptr<TrobKnob>& slot, const juce::String& parameterId, const juce::String& label,
                   const juce::String& suffix, const juce::String& tooltipText);
    double presetResetValue (const juce::String& parameterId, double fallback) const;
    void updateParticleDirection();
    void refreshShiftKnob();
    void toggleBypass();
    bool bypassEngaged() const;

    // ---- layout and sizing (EditorLayout.cpp) --------------------------------
    static int designHeightFor (float openAmount);
    // The window's size limits, on the editor's own constrainer.
    void setSizeLimits (int minWidth, int minHeight, int maxWidth, int maxHeight);
    void applySteadyLimits (int h, bool keepSize = false);
    // The largest width or height the window may take: the face's own limit
    // in a host, none where the editor fills any window.
    int largestSize (int faceLimit) const;
    void applyScaledSize (float s, int h);
    void initialSizing();
    // The size a window opens at: the chosen scale, or the largest that fits
    // the screen if that is smaller.
    void applyOpeningSize();
    // Everything around the editor out to its window's outer edge: in a
    // window of its own (the Standalone's) the window's border, title bar and
    // notice; in a host's window made for it what the host shows beside it
    // (a menu bar); and the window manager's frame, once the window shows.
    juce::BorderSize<int> frameAround() const;
    // Where a frame drag of the editor's own window stops (none in a host).
    std::optional<juce::Rectangle<int>> roomForFrameDrag (juce::Rectangle<int> previous) const;
    // On the ticks after opening: once the window shows with its frame, the
    // window is kept within the work area.
    void fitOnceShown();
    // The work area of the display the window is on (the primary display's
    // before it is on screen); none when no display is known.
    std::optional<juce::Rectangle<int>> workArea() const;
    // The largest scale at which the window, the face h units high, fits the
    // work area: anywhere in it, or from the window's top-left corner on.
    float largestScaleOnScreen (int h, bool fromWindowsCorner) const;
    // A window reaching past the work area takes the largest scale that fits;
    // a window of the editor's own is moved into the area.
    void keepWithinWorkArea();
    // Moves a window of the editor's own so that it lies within the area
    // with the editor at the size given.
    void moveWindowInto (juce::Rectangle<int> area, juce::Point<int> editorSize);
    void gripHeightDragged (int newHeight);
    void gripDragEnded();
    // Whether the user drags the window's frame now (trob::userDragsTheFrame:
    // the Standalone's, or the window manager's around a host); the time is
    // kept if so.
    bool noteFrameDrag();
    // The scale the window's size gave the face, kept for the next window
    // when the user resized the window by its frame.
    void rememberUserSizedScale();
    // The scale the face shows now becomes the one chosen, kept for the next window.
    void keepShownScale();
    void toggleAdvanced();
    TrobKnob* knobFor (const juce::String& parameterId) const;
    // Design units to window pixels: the scale, then the face's place in the window.
    juce::AffineTransform faceTransform() const;
    // A point of the window in design units, truncated.
    juce::Point<int> designPointAt (juce::Point<int> pixels) const;
    // The window pixels a design rectangle touches.
    juce::Rectangle<int> pixelsCovering (juce::Rectangle<float> design) const;

    // ---- preset-load glides (PresetGlides.cpp) -------------------------------
    void takeGlideSnapshot();
    void startParamGlides();

    // ---- settings menu (SettingsMenu.cpp) -------------------------------------
    void handleSettingsResult (int result);
    void setOversamplingOrder (int order);
    // The menu as built (shown by openSettingsMenu); tests read its items.
    juce::PopupMenu buildSettingsMenu();

    // ---- scheme application (SchemeApply.cpp) --------------------------------
    // The EQ analyser's colour: a pale tint of primary, moved toward fxAccent
    // until it stands out from the background.
    static juce::Colour spectrumColourFor (const cvn::ColorScheme& s);
    // SYNC lies under the screen glass: its text is chosen for what shows
    // through the glass where it lies (after the glass's scheme, style or
    // place changes).
    void seeSyncBadgeThroughGlass();

    // ---- records ----------------------------------------------------------------
    struct ParamGlide
    {
        juce::String paramId;
        float from = 0.0f;
        float to = 0.0f;
        juce::int64 startMs = 0;
        juce::int32 durationMs = 180;
    };

    // The inputs that decide the face's look at its last repaint.
    struct FaceFrame
    {
        float knobDisplay = -1.0f;
        float driveGlow = -1.0f;
        float driveUpper = -1.0f;
        float highlight = -1.0f;
        int percent = -1;
        juce::Point<float> readoutShake;
        juce::Point<float> titleShake;
        size_t chargeCount = 0;
        size_t arcCount = 0;
        bool typeInOpen = false;
        bool blinkOn = false;
        float driveHeat = -1.0f; // the output level counts only where it heats the face
        double timeSeconds = 0.0;
    };

    // The bypass overlay's darkening mask and the two rectangles it was built
    // for, and the darkening drawn through it in one colour.
    struct BadgeGlowCache
    {
        juce::Image mask; // one byte a pixel
        juce::Rectangle<int> editorArea;
        juce::Rectangle<int> badgeArea;
        trob::CachedPicture cover;
        juce::uint32 coverColour = 0;
    };

    static constexpr int numKnobs = 15;
    static constexpr int designWidth = 700;
    static constexpr int closedHeight = 358;
    static constexpr int advancedHeight = 325;
    static constexpr float minScale = 0.7f;
    static constexpr float maxScale = 2.5f;

    // ---- members, in declaration order -----------------------------------------
    bool faceHover = false;
    juce::Point<float> readoutShake;
    juce::Point<float> titleShake;
    float driveHeat = 0.0f;
    float outputEnvelope = 1.0f;
    float driveGlow = 0.0f;
    const cvn::ColorScheme* scheme = nullptr; // null reads as registry entry 0
    GainAudioProcessor& processor;
    TrobLnF lnf;
    juce::Slider driveSlider;
    std::unique_ptr<TrobKnob> knobs[numKnobs];
    SoftClipBadge softClipBadge;
    SyncBadge syncBadge;
    SettingsCog settingsCog;
    BrandBadge brandBadge;
    CornerResizeGrip resizeGrip;
    float uiScale = 1.0f;
    juce::Point<int> faceOrigin; // the face's top-left corner in the window; the background fills around it
    std::vector<ParamGlide> paramGlides;
    std::map<juce::String, float> glideSnapshot;
    std::unique_ptr<PresetBrowser> presetBrowser;
    ParticleOverlay particles;
    LevelMeter inputMeter;
    LevelMeter outputMeter;
    MeterReadout inputReadout;
    MeterReadout outputReadout;
    std::unique_ptr<AdvancedPanel> advancedPanel;
    std::unique_ptr<ScreenGlass> screenGlass;
    std::unique_ptr<ErosionPad> fuzzTonePad;
    AdvancedToggle advancedToggle;
    bool advancedOpen = false;
    float advancedProgress = 0.0f;
    float advancedOpenAmount = 0.0f;
    bool advancedAnimating = false;
    // A frame drag gave the window its size during the animation: the rest
    // of it plays inside that size instead of giving the window the face's.
    bool advancedInUsersWindow = false;
    // The scale the section's frames take, at which the open face fits the
    // work area, and the one a closed section ends at (taken in one step).
    float advancedAnimScale = 1.0f;
    float advancedClosedScale = 1.0f;
    // The scale the user chose (the stored one, the grip's or a frame drag's):
    // kept for the next window, and the one an advanced-section toggle takes.
    float chosenScale = 1.0f;
    static constexpr double kNoFrameDrag = -1.0e9;
    double lastFrameDragTime = kNoFrameDrag; // seconds, the editor's clock
    bool applyingScale = false;
    // The editor's size limits, and where a frame drag of its own window stops.
    trob::ScreenBoundConstrainer screenBound;
    // Ticks left to look for the window on screen, and its frame last seen (fitOnceShown).
    static constexpr int kScreenFitTurns = 600;
    int screenFitTurnsLeft = kScreenFitTurns;
    std::optional<juce::BorderSize<int>> shownFrame;
    // In the Standalone the editor is the whole window: it takes any size the
    // window is given (no fixed shape, no largest size) and the fit places the
    // face. In a host the limits keep the face's shape.
    bool fillsAnyWindow = false;
    std::unique_ptr<TextSlider> mixSlider;
    std::unique_ptr<TextSlider> drySlider;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> driveAttachment;
    // Open from a drag's first move on the drive face to its release: the drag
    // is one change gesture of "trob" for the host. Declared after the attachment, so that it closes
    // the gesture before the attachment goes.
    std::unique_ptr<juce::Slider::ScopedDragNotification> driveGesture;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> softClipAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> syncAttachment;
    std::unique_ptr<juce::Drawable> knobSvg;
    std::unique_ptr<juce::Drawable> brandMark;
    float bypassAmount = 0.0f;
    juce::Point<float> captionPos;
    juce::Point<float> captionVelocity;
    int captionBounces = 0;
    bool captionBouncing = false;
    juce::Rectangle<int> captionRepaintArea;
    std::unique_ptr<juce::Drawable> bounceMarks[4];
    float knobDisplay = 0.0f;
    juce::Image backgroundTexture;
    juce::uint32 backgroundTextureColour = 0;
    juce::Image faceCache;
    const cvn::ColorScheme* faceCacheScheme = nullptr;
    double lastResizeTime = 0.0;
    double lastTickSeconds = 0.0;
    juce::Random rng;
    FaceFrame lastFrame;
    bool rateProbing = true;
    double probeStart = 0.0;
    double probeEnd = 0.0;
    int paintCount = 0;
    double autoFrameHz = 60.0;
    juce::Rectangle<int> faceBounds;
    juce::Rectangle<int> valueTextBounds;
    BadgeGlowCache badgeGlowCache;
    double blinkClock = 0.0;
    bool blinkOn = true;
    bool lastBypass = false;
    juce::Point<int> dragStartPos;
    double dragStartValue = 0.0;
    bool dragging = false;
    trob::HoverAnim<float> faceHoverAnim =
        trob::HoverAnim<float>::make (0.0f, 1.0f, 90, trob::HoverAnim<float>::easeOutCubic,
                                      trob::HoverAnim<float>::easeInSine);
    trob::HoverAnim<float> facePressAnim =
        trob::HoverAnim<float>::make (0.0f, 1.0f, 60, trob::HoverAnim<float>::easeOutCubic,
                                      trob::HoverAnim<float>::easeInSine);
    std::unique_ptr<juce::TextEditor> driveValueEditor;
    std::unique_ptr<OutsideClickCommitter> driveEditorCommitter;
    trob::KeptDropShadow bodyShadow;
    trob::KeptDropShadow highlightShadow;
    trob::face::Pictures facePictures;
    trob::BloomScratch relayBloom;
    // Last, so that it goes first: it listens to the editor's presses.
    trob::HostKeys hostKeys { *this };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GainAudioProcessorEditor)
};
