// A flat chamfered strip showing a caption and a value (MIX 100 %, DRY
// -6.0 dB). It reads and writes its parameter itself, each drag, reset and
// typed value inside one host gesture; the editor's timer keeps it in step.
#pragma once

#include "look/ColorScheme.h"
#include "controls/OneGesture.h"
#include "controls/OutsideClickCommitter.h"
#include "controls/PlainHoverComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class TextSlider : public PlainHoverComponent,
                   public juce::SettableTooltipClient
{
public:
    TextSlider (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, const juce::String& labelText);
    ~TextSlider() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // 0 percent, 1 decibels.
    void setMode (int newMode);
    void setScheme (const cvn::ColorScheme* newScheme);

    // Repaints when the parameter moved away from the value shown last.
    void refreshFromParam();

    // "50 %" (halves to even), or "+3.0 dB" / "0.0 dB" / "-12.5 dB".
    juce::String formatValue (float value) const;
    float labelWidth (const juce::Font& font) const;
    float widestValueWidth (const juce::Font& font) const;
    // The value text's box: the type-in's bounds and the double-click target.
    juce::Rectangle<float> valueArea() const;
    juce::Rectangle<float> valueTextBox() const;
    juce::Rectangle<float> captionBox() const;
    static juce::Font font();

    void showEditor();
    void commitEditor();
    void cancelEditor();

    juce::String label;
    int mode = 0;
    const cvn::ColorScheme* scheme = nullptr;
    juce::RangedAudioParameter* param = nullptr;
    std::function<double (const juce::String&, double)> resetValue;
    float lastNorm = 0.0f;
    int dragStartY = 0;
    float dragStartNorm = 0.0f;
    float dragStartValue = 0.0f;
    bool fineMode = false;
    bool dragging = false;
    trob::DragGestures dragGesture; // opened by the drag's first write that moves the value
    std::unique_ptr<juce::TextEditor> valueEditor;
    std::unique_ptr<OutsideClickCommitter> outsideClick;

private:
    juce::String parameterId;

    void anchor (const juce::MouseEvent& e);
    void closeEditor();
    float layoutGap (float lw, float vw) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TextSlider)
};
