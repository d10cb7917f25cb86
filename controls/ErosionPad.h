// The FUZZ TONE pad of the advanced section: an x/y pad whose node places the
// fuzz tone's band (frequency on a log axis 200 Hz..18 kHz, FUZZ amount up the
// side), whose wheel or command-drag sets the band's width, and whose corner
// lamp switches the tone. It draws the band's shape over a frequency grid.
#pragma once

#include "look/ColorScheme.h"
#include "look/HoverAnim.h"
#include "controls/InlineTypeIn.h"
#include "controls/OneGesture.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

class ErosionPad : public juce::Component,
                   public juce::SettableTooltipClient
{
public:
    explicit ErosionPad (juce::AudioProcessorValueTreeState& apvts);
    ~ErosionPad() override;

    // Called on every editor tick: picks up host and preset changes, follows
    // the on/off switch (the first call snaps the lamp) and repaints only when
    // something changed or still moves.
    void refreshFromParams();

    // Opens the frequency field centred on the node (right-click on the node).
    void showFreqTypeIn();

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;

    // ---- the pad's geometry for a w x h pad (design units) ----------------
    static constexpr float kMinHz = 200.0f, kMaxHz = 18000.0f;
    static constexpr float kLog10MinHz = 2.30103f; // log10 200
    static constexpr float kLog10Span = 1.9542425f; // log10 (18000 / 200)
    static constexpr float kNodeRadius = 12.0f;     // hover, double-click and type-in reach

    static float innerWidth (int w) { return (float) juce::jmax (w - 8, 0); }
    static float innerHeight (int h) { return (float) juce::jmax (h - 8, 0); }
    static float frequencyToX (float hz, int w);
    static float xToFrequency (float x, int w);
    static float amountToY (float normalisedAmount, int h);
    static juce::Rectangle<float> lampBox() { return { 4.0f, 4.0f, 15.0f, 15.0f }; }
    // Number of curve segments at a pad width: 2 per inner unit, 56..400.
    static int curveSegments (int w);

    // The band around the tone frequency: sharpness k and depth d from the width.
    struct BandShape
    {
        float k = 1.0f;
        float d = 1.0f;
    };
    static BandShape bandShapeFor (float width, bool hasWidthParam = true);
    // The band's response at f, 1 at the centre; 1 everywhere while off.
    static float bandResponse (float hz, float centreHz, BandShape shape, bool on);

    // Current values in parameter units, with the fallbacks of absent parameters.
    float amountNormalised() const;
    float frequencyHz() const;
    float widthValue() const;
    bool toneOn() const;
    juce::Point<float> nodePosition() const;
    // The readout text ("4 kHz   W 1.00", or the frequency and "   FLAT").
    juce::String readoutText() const;

    bool isDragging() const { return dragging; }
    bool isNodeHovered() const { return nodeHover; }
    bool isLampHovered() const { return lampHover; }
    const trob::HoverAnim<float>& getOnAnim() const { return onAnim; }
    const trob::InlineTypeIn& getTypeIn() const { return typeIn; }

    juce::AudioProcessorValueTreeState& apvts;
    const cvn::ColorScheme* scheme = nullptr; // set by the editor's scheme application

private:
    void anchorAt (juce::Point<float> p, bool widthMode);
    static void writeGesture (juce::RangedAudioParameter* param, float normalised);
    void endDragGestures();

    juce::RangedAudioParameter* buzzParam = nullptr;
    juce::RangedAudioParameter* freqParam = nullptr;
    juce::RangedAudioParameter* widthParam = nullptr;
    trob::InlineTypeIn typeIn;
    juce::RangedAudioParameter* onParam = nullptr;
    float lastValues[4] { -1.0f, -1.0f, -1.0f, -1.0f };
    trob::HoverAnim<float> onAnim;
    bool synced = false;
    bool dragging = false;
    trob::DragGestures dragGestures; // each opens with the drag's first write that moves it
    bool nodeHover = false;
    bool lampHover = false;
    trob::HoverAnim<float> lampHoverAnim;
    juce::Point<float> dragAnchor;
    float anchorBuzz = 0.0f;
    float anchorFreq = 0.0f;
    float anchorWidth = 0.0f;
    bool anchorWidthMode = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ErosionPad)
};
