// The advanced section's background and switch board: the EQ curve at its top
// right, three module sections (DISPERSER, FREQ SHIFT, TRANSIENT) with their
// lamp switches and a TIGHT lamp; clicking a lamp flips its parameter.
#pragma once

#include "controls/EqCurve.h"
#include "look/HoverAnim.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

class AdvancedPanel : public juce::Component
{
public:
    static constexpr int numSections = 3;
    static constexpr int tightIndex = 3;

    explicit AdvancedPanel (juce::AudioProcessorValueTreeState& tree);
    ~AdvancedPanel() override;

    // Refreshes the curve, then follows the four switches: a changed state repaints at
    // once; the first call snaps the lamps, later ones animate.
    void refreshFromParams();

    // The switch under a point: 0..2 the module sections, 3 TIGHT, -1 none.
    int switchAt (juce::Point<float> p) const;

    // Left edge of section k at the panel's current width.
    float sectionX (int k) const;
    // Section k's title, fitted on one line into its area in this font.
    static juce::String sectionTitle (int k);
    static juce::Font sectionTitleFont();
    juce::Rectangle<float> sectionTitleArea (int k) const;
    juce::Rectangle<float> lampBox (int index) const;
    int getHoverIndex() const { return hoverIndex; }

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // Set by the editor's scheme application.
    const cvn::ColorScheme* scheme = nullptr;
    EqCurve eqCurve;
    std::array<juce::Colour, numSections> accents {};
    bool hasAccents = false;

    const trob::HoverAnim<float>& onAnim (int index) const { return onAnims[(size_t) index]; }
    const trob::HoverAnim<float>& hoverAnim (int index) const { return hoverAnims[(size_t) index]; }

private:
    void paintSectionRow (juce::Graphics&);
    juce::RangedAudioParameter* switchParam (int index) const;

    juce::AudioProcessorValueTreeState& apvts;
    std::array<juce::RangedAudioParameter*, numSections> rowSwitches {};
    std::array<bool, numSections> rowOn { true, true, true };
    juce::RangedAudioParameter* tightSwitch = nullptr;
    bool tightOn = true;
    std::array<trob::HoverAnim<float>, 4> onAnims;
    bool synced = false;
    std::array<trob::HoverAnim<float>, 4> hoverAnims;
    std::array<trob::LampPicture, 4> lampPictures; // the lamps' shadows and glows, kept between paints
    int hoverIndex = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AdvancedPanel)
};
