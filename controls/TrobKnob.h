// The small rotary knob of the editor: one host parameter shown as a 270 degree
// arc with a pointer and a caption, operated by vertical drags (shift for fine
// steps), a double-click reset glide and a typed value.
#pragma once

#include "look/ColorScheme.h"
#include "look/Drawing.h"
#include "look/HoverAnim.h"
#include "controls/OutsideClickCommitter.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class TrobKnob : public juce::Component,
                 public juce::SettableTooltipClient,
                 public juce::Timer
{
public:
    TrobKnob (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
              const juce::String& labelText, const juce::String& suffixText);
    ~TrobKnob() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void timerCallback() override;

    // Options the editor sets once after construction.
    void setTooltipText (const juce::String& text);
    void refreshTooltip();
    void setGeometry (float arcRadius, float textRowTop, float textRowHeight, float captionFontHeight);
    void setBipolar (bool shouldBeBipolar);
    void setDecoration (int style);
    void setSkewedPosition (bool followSkew);
    void setDetent (double centreValue, double width);
    void setDragCurve (double exponent);
    void setScheme (const cvn::ColorScheme* newScheme);

    // The geometry setGeometry gave, in component pixels.
    struct Layout
    {
        float arcRadius, labelTop, labelHeight, labelFontSize;
    };
    Layout layout() const noexcept { return { radius, textTop, textHeight, fontHeight }; }

    // Pointer position 0..1.
    double getNormValue() const;
    // Position 0..1 of the value the drag warp and the detent centre on.
    double dragCentreNorm() const;
    void anchorDrag (float mouseY);
    // Smallest step the formatter shows as two distinct changes in a row.
    double probeFormatterStep (double value) const;
    juce::String formatValue() const;
    // The text row: the caption, or the value while hovered, is fitted into
    // this area on one line in this font.
    juce::Rectangle<float> textArea() const { return { 0.0f, textTop, (float) getWidth(), textHeight }; }
    juce::Font textFont (bool showingValue) const;
    // 1500 -> "1.5 kHz", 4000 -> "4 kHz", 440.4 -> "440 Hz".
    static juce::String formatHz (double hz);

    static void drawPointerGlow (juce::Graphics& g, const juce::Path& pointer, juce::Colour colour, float size,
                                 float intensity);

    // The type-in field over the text row (or the knob's centre).
    void showValueEditor();
    void commitValueEditor();
    void cancelValueEditor();
    void styleEditor();

    juce::RangedAudioParameter* getParameter() const noexcept { return param; }
    juce::Slider& getSlider() noexcept { return slider; }
    bool isGestureOpen() const noexcept { return gesture != nullptr; }

    std::function<void()> onValueChanged;
    juce::Slider slider;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    juce::RangedAudioParameter* param = nullptr;
    juce::String label;
    juce::String suffix;
    juce::String tooltipText;
    const cvn::ColorScheme* scheme = nullptr;
    float radius = 28.5f;
    float textTop = 60.0f;
    float textHeight = 15.0f;
    float fontHeight = 15.0f;
    int decoration = 0;
    bool bipolar = false;
    bool skewedPosition = false;
    double detentValue = 0.0;
    double detentWidth = 0.0;
    std::function<juce::String (double)> textFromValue;
    std::function<double (const juce::String&)> valueFromText;
    std::function<double (const juce::String&, double)> resetValue;
    bool dragging = false;
    bool hovered = false;
    float anchorY = 0.0f;
    double anchorValue = 0.0;
    double anchorWarped = 0.0;
    double dragCurve = 1.0;
    bool fineMode = false;
    std::unique_ptr<juce::TextEditor> valueEditor;
    std::unique_ptr<OutsideClickCommitter> outsideClick;
    trob::HoverAnim<float> hoverAnim;
    trob::HoverAnim<float> pressAnim;
    bool glideActive = false;
    double glideFrom = 0.0;
    double glideTo = 0.0;
    juce::int64 glideStartMs = 0;
    juce::int32 glideMs = 180;
    trob::KeptDropShadow bodyShadow; // the body never turns: one silhouette for every value

private:
    // One host gesture spans a whole drag, a whole reset glide or one typed
    // commit; it goes through the attachment, which owns the parameter link.
    bool committing = false;
    std::unique_ptr<juce::Slider::ScopedDragNotification> gesture;

    void updateGesture();
    void writeValue (double value);
    void startTimerIfIdle();
    void closeValueEditor();
    double valueFromTypedText (const juce::String& text) const;
    double fineStep() const;
    juce::String parameterId;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrobKnob)
};
