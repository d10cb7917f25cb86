// The interactive EQ curve of the advanced section: shows one of the processor's
// three filter stages (input, output or the dry path's) over a live spectrum,
// lets the user drag its four nodes and operate a small strip of boxes, and
// writes every change into the host-visible parameter tree inside gestures.
#pragma once

#include "dsp/SpectrumTap.h"
#include "look/ColorScheme.h"
#include "look/Drawing.h"
#include "controls/EqCurveModel.h"
#include "look/HoverAnim.h"
#include "controls/InlineTypeIn.h"
#include "controls/OneGesture.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>

class EqCurve : public juce::Component,
                public juce::SettableTooltipClient
{
public:
    explicit EqCurve (juce::AudioProcessorValueTreeState& tree);
    ~EqCurve() override;

    // Node indices.
    enum Node { highPassNode = 0, bell1Node = 1, bell2Node = 2, lowPassNode = 3, numNodes = 4 };

    static constexpr float kHitRadius = 14.0f;
    static constexpr int kSpectrumPoints = 192;
    static constexpr float kSpectrumFloorDb = -84.0f;
    static constexpr int kFftOrder = 12, kFftSize = 1 << kFftOrder;
    // The order in which slope steps move through an edge's choices, and its inverse.
    static constexpr int kModeOrder[4] = { trob::eqmodel::slopeShelf, trob::eqmodel::slope12,
                                           trob::eqmodel::slope24, trob::eqmodel::slope48 };
    static constexpr int kModePosition[4] = { 1, 2, 0, 3 };

    // Shows another stage ("dry" when dry, else "out" when out, else "in") and re-reads it.
    void rebind (bool dry, bool out);
    // Re-reads the stage's parameters and on switch; repaints on a change or while animating.
    void refreshFromParams();
    // Takes on the processor's rate (ignored while it is unknown, 0); the
    // response is redrawn when it differs from the one drawn for.
    void followSampleRate (double rate);

    juce::Point<float> nodePos (int node, juce::Rectangle<float> plot) const;
    int nodeAt (juce::Point<float> p) const;
    // False for a node whose values are not finite: it is neither drawn nor hit.
    bool nodeIsValid (int node) const;
    float responseDbAt (float hz) const;
    float edgeDbAt (bool lowPass, float hz) const;

    // Opens the frequency type-in over a node (popup click); commits with the octave rule.
    void showFreqTypeIn (int node);
    void refreshNodeTooltip();

    // The text of the readout for a node, as painted while it is hovered or dragged.
    juce::String nodeReadout (int node) const;

    bool isShowingDry() const { return editDry; }
    bool isShowingOutput() const { return editOut; }
    int getHoverNode() const { return hoverNode; }
    int getDragNode() const { return dragNode; }
    bool isSoloActive() const { return soloActive; }
    bool isSoloShown() const;
    juce::Rectangle<float> plotArea() const { return plot().area(); }

    // The strip's boxes in component coordinates; an absent box is the empty rectangle.
    juce::Rectangle<float> lampBox() const;
    juce::Rectangle<float> soloBox() const;
    juce::Rectangle<float> inOutBox() const;
    juce::Rectangle<float> dryWetBox() const;
    // The words IN, OUT, DRY and WET are drawn centred in their boxes in this font.
    static juce::Font stripFont();
    // The colour of "WET" while another stage than the dry one is shown.
    static juce::Colour unselectedWetColour (const cvn::ColorScheme&, bool hovered);

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // ---- Owner-set state ----
    const cvn::ColorScheme* scheme = nullptr; // nothing is painted while null
    double sampleRate = 48000.0;
    bool curveDirty = true;                   // rebuild the response paths at the next paint
    trob::SpectrumTap* tap = nullptr;
    std::atomic<int>* soloModeTarget = nullptr;
    juce::Colour spectrumColour { juce::Colours::transparentBlack };

    // Macro handles the editor's spectrum update reads (null when absent).
    juce::RangedAudioParameter* mixParam = nullptr;
    juce::RangedAudioParameter* trobParam = nullptr;
    juce::RangedAudioParameter* buzzParam = nullptr;
    juce::RangedAudioParameter* wideParam = nullptr;
    juce::RangedAudioParameter* dispParam = nullptr;
    juce::RangedAudioParameter* dryGainParam = nullptr;

    // ---- Analyser storage, filled by the editor's spectrum update ----
    struct SpectrumPoint
    {
        double frequency = 0.0;
        float tiltDb = 0.0f;
        int lowestBin = 0, highestBin = -1, centreBin = -1;
        float centreFraction = 0.0f;
    };
    juce::dsp::FFT fft { kFftOrder };
    std::array<float, 2 * kFftSize> fftData {};      // the transform works in place on twice the frame
    std::array<float, kFftSize> window {};           // Hann, 0.5 - 0.5 cos (2 pi i / 4095)
    std::array<float, kSpectrumPoints> binPower {};
    std::array<SpectrumPoint, kSpectrumPoints> binTable {};
    double binTableRate = 0.0;
    std::array<float, kSpectrumPoints> bins {};      // display level in dB; point i is 20 * 10^(3i/191) Hz
    float spectrumOffsetDb = 0.0f;
    bool hasSpectrum = false;
    bool spectrumDirty = true;

    // The levels in bins have moved: marks the spectrum for rebuilding and
    // repaints only where it can look different (the old and the new course
    // of its line and what lies between them), or all of the curve when no
    // drawn spectrum of this size is there to compare with. Returns the area
    // asked to be repainted.
    juce::RectangleList<int> spectrumMoved();

    static float spectrumPointHz (int i) { return 20.0f * std::pow (10.0f, 3.0f * (float) i / (float) (kSpectrumPoints - 1)); }

private:
    enum Handle
    {
        hpFreq, lpFreq, hpSlope, hpRes, lpRes, hpShelf, lpShelf, lpSlope,
        bell1Freq, bell1Gain, bell1Q, bell2Freq, bell2Gain, bell2Q,
        numHandles
    };

    trob::eqmodel::Plot plot() const { return trob::eqmodel::Plot::forSize ((float) getWidth(), (float) getHeight()); }
    float valueOf (Handle h, float fallback) const;
    juce::RangedAudioParameter* stageSwitch() const;
    float nodeFrequency (int node) const;
    Handle frequencyHandle (int node) const;
    bool edgeIsOff (bool lowPass) const;
    float mixValue() const;
    void applySoloMode();
    void reread();
    void writeInGesture (juce::RangedAudioParameter* p, float plainValue);
    void dragPlain (juce::RangedAudioParameter* p, float plainValue);
    void endDrag();
    juce::Rectangle<int> stripArea() const { return { 0, 0, getWidth(), 22 }; }
    void anchorDrag (int node, juce::Point<float> p, bool command);
    void dragEdge (bool lowPass, juce::Point<float> p);
    void dragBell (int node, juce::Point<float> p, bool command);
    void commitTypedFrequency (int node, const juce::String& text);
    void rebuildResponsePaths();
    void rebuildSpectrumPaths();
    float spectrumY (int point, const trob::eqmodel::Plot&) const;
    void paintGrid (juce::Graphics&, float k);
    void paintResponse (juce::Graphics&, float k);
    void paintNodes (juce::Graphics&, float k);
    void paintStrip (juce::Graphics&, float k);

    juce::AudioProcessorValueTreeState& apvts;
    bool editOut = false, editDry = false;
    bool stageOn = true;

    std::array<juce::RangedAudioParameter*, numHandles> handles {};
    std::array<float, numHandles> cachedValues {};
    juce::RangedAudioParameter* inSwitch = nullptr;
    juce::RangedAudioParameter* outSwitch = nullptr;
    juce::RangedAudioParameter* drySwitch = nullptr;

    int hoverNode = -1, dragNode = -1, wheelNode = -1;
    trob::DragGestures dragGestures; // the open drag's
    float wheelAccum = 0.0f;
    bool dryWetHover = false, inOutHover = false, lampHovered = false, soloHover = false;
    bool soloActive = false;
    bool soloShownDrawn = false; // what the strip shows since the last refresh

    trob::HoverAnim<float> lampHover, lampOn, stageFade;
    bool lampOnInitialised = false, stageFadeInitialised = false;
    trob::LampPicture lampPicture; // the lamp's shadows and glow, kept between paints

    // The pictures under and over the spectrum depend on these alone (the
    // response's revision counts its rebuilds; the grid keeps it at 0).
    struct PictureKey
    {
        const cvn::ColorScheme* scheme = nullptr;
        int width = 0, height = 0;
        float fade = -1.0f;
        juce::uint32 revision = 0;
        bool operator== (const PictureKey& o) const
        {
            return scheme == o.scheme && width == o.width && height == o.height && fade == o.fade && revision == o.revision;
        }
    };
    // Kept between paints, for the spectrum moves between them: the background
    // and grid under it, the response with its fill and the border over it.
    trob::KeyedPicture<PictureKey> gridPicture, responsePicture;
    juce::uint32 responseRevision = 0;

    // Drag anchor.
    juce::Point<float> anchorPoint;
    float anchorHz = 0.0f, anchorGainDb = 0.0f, otherEdgeHz = 0.0f, anchorQ = 0.0f;
    int slopePosition = 1;
    bool anchorCommand = false;

    juce::Path curvePath, curveFillPath;
    trob::InlineTypeIn freqTypeIn;
    juce::Path spectrumFillPath, spectrumPath;
    juce::Path spectrumStroke;              // the outline spectrumPath's stroke fills
    float spectrumStrokeScale = 0.0f;       // the pixel density it was made for; 0 when stale
    std::array<float, kSpectrumPoints> drawnSpectrumY {};
    juce::Rectangle<int> drawnSpectrumSize; // the size the paths hold a spectrum for; empty when they hold none

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EqCurve)
};
