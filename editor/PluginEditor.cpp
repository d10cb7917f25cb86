// The editor window's construction, its teardown, the control set with its
// wiring, and the processor's editor factory.
#include "editor/PluginEditor.h"

#include "controls/OneGesture.h"
#include "editor/DrawnAssets.h"
#include "editor/ValueTexts.h"
#include "store/ParamIds.h"
#include "store/PresetManager.h"
#include "store/TrobPrefs.h"

namespace
{
// What the editor puts into the preset store's slots. The store outlives the
// editor, so each slot holds a safe pointer (a call after the editor has gone
// does nothing) and names its owner, so the teardown empties only its own.
struct EditorStoreSlot
{
    juce::Component::SafePointer<GainAudioProcessorEditor> editor;
    const GainAudioProcessorEditor* owner;
    void (GainAudioProcessorEditor::*handler)();

    void operator()() const
    {
        if (auto* e = editor.getComponent())
            (e->*handler)();
    }
};

bool slotBelongsTo (const std::function<void()>& slot, const GainAudioProcessorEditor* editor)
{
    const auto* held = slot.target<EditorStoreSlot>();
    return held != nullptr && held->owner == editor;
}

struct KnobSpec
{
    const char* id;
    const char* label;
    const char* suffix;
    const char* tooltip;
};

// The fifteen knobs in slot order.
constexpr KnobSpec kKnobTable[GainAudioProcessorEditor::numKnobs] = {
    { trob::ids::buzz, "FUZZ", "%", "Adds some fuzzy noise to your sound" },
    { trob::ids::wdWide, "WIDE", "%", "Gives your sound some stereo width" },
    { trob::ids::disp, "AMOUNT", "%", "Smears sharp hits into a deep swooping tail" },
    { trob::ids::dispFreq, "FREQ", "Hz", "Where that swoop sits" },
    { trob::ids::shift, "SHIFT", "", "Slides the whole sound up or down for a metallic wobble" },
    { trob::ids::shiftFreq, "X OVER", "Hz", "Keeps everything below this out of the wobble" },
    { trob::ids::tsAmount, "AMOUNT", "%", "Sharpens or softens the attack of every hit" },
    { trob::ids::tsSpeed, "SPEED", "%", "How fast the envelope of the transient shaper takes to complete" },
    { trob::ids::tight, "TIGHT", "%", "Tightens up reverbs or long tails - low is a slow fade, high cuts it off" },
    { trob::ids::inGain, "IN", "dB", "Level going into the plugin" },
    { trob::ids::outGain, "OUT", "dB", "Level coming out of the plugin" },
    { trob::ids::inHp, "IN HP", "Hz", "Cuts the lows before the effects" },
    { trob::ids::inLp, "IN LP", "Hz", "Cuts the highs before the effects" },
    { trob::ids::outHp, "OUT HP", "Hz", "Cuts the lows on the way out" },
    { trob::ids::outLp, "OUT LP", "Hz", "Cuts the highs on the way out" },
};

// The SHIFT detent ends exactly where the SHIFT parser leaves its OFF zone.
constexpr double kShiftDetent = 0.03150177001953125;
} // namespace

GainAudioProcessorEditor::GainAudioProcessorEditor (GainAudioProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    fillsAnyWindow = processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
    setLookAndFeel (&lnf);

    // The drive value lives in a hidden slider; the window paints and handles the face itself.
    driveSlider.setSliderStyle (juce::Slider::LinearVertical);
    driveSlider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    driveSlider.setRange (0.0, 127.0, 0.0);
    addChildComponent (driveSlider);
    driveSlider.setInterceptsMouseClicks (false, false);
    driveAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processor.apvts,
                                                                                              trob::ids::trob,
                                                                                              driveSlider);
    {
        const auto& initial = *cvn::getScheme (0);
        knobSvg = makeKnobSvg (initial);
        brandMark = trob::makeBrandMark (initial, initial.text);
    }
    knobDisplay = static_cast<float> (driveSlider.getValue() / 127.0);

    for (int i = 0; i < numKnobs; ++i)
        makeKnob (knobs[i], kKnobTable[i].id, kKnobTable[i].label, kKnobTable[i].suffix, kKnobTable[i].tooltip);

    for (int i = 11; i <= 14; ++i)
        knobs[i]->setVisible (false);
    for (int i : { 9, 10 })
    {
        knobs[i]->setBipolar (true);
        knobs[i]->setDetent (0.0, 0.5);
        knobs[i]->textFromValue = [] (double v) { return trob::formatDecibels (v); };
    }
    knobs[2]->setDecoration (1);
    knobs[3]->setSkewedPosition (true);
    knobs[5]->setSkewedPosition (true);
    knobs[6]->setDecoration (1);
    knobs[6]->setBipolar (true);
    knobs[6]->setDetent (0.0, 2.5);
    knobs[7]->setSkewedPosition (true);
    knobs[7]->textFromValue = [] (double v) { return trob::formatPercent (v); };
    knobs[4]->setBipolar (true);
    knobs[4]->setDecoration (2);
    knobs[4]->setDetent (64.0, kShiftDetent);
    knobs[4]->setDragCurve (2.5);
    knobs[4]->textFromValue = [this] (double v) { return trob::formatShift (v, trob::isShiftSynced (processor.apvts)); };
    knobs[4]->valueFromText = [this] (const juce::String& text)
    { return trob::parseShift (text, trob::isShiftSynced (processor.apvts)); };

    knobs[1]->onValueChanged = [this] { updateParticleDirection(); };
    updateParticleDirection();

    addAndMakeVisible (softClipBadge);
    softClipAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (processor.apvts,
                                                                                                 trob::ids::softClip,
                                                                                                 softClipBadge);
    applyTooltipPref();

    addAndMakeVisible (syncBadge);
    syncAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (processor.apvts,
                                                                                             trob::ids::shiftSync,
                                                                                             syncBadge);
    syncBadge.setTooltip ("SYNC - Locks the wobble to your project tempo");
    syncBadge.onClick = [this] { refreshShiftKnob(); };

    settingsCog.onClick = [this] { openSettingsMenu(); };
    addAndMakeVisible (settingsCog);
    addAndMakeVisible (brandBadge);
    brandBadge.onClick = [this] { toggleBypass(); };
    brandBadge.isBypassed = [this] { return bypassEngaged(); };
    brandBadge.mark = trob::makeBrandMark (*cvn::getScheme (0), cvn::getScheme (0)->text);

    if (auto* store = processor.presetManager.get())
    {
        presetBrowser = std::make_unique<PresetBrowser> (*store);
        addAndMakeVisible (*presetBrowser);
        // The processor's own before-load guard sits in a slot of its own, so
        // the editor's handler never displaces it.
        store->onPresetWillLoad = EditorStoreSlot { this, this, &GainAudioProcessorEditor::takeGlideSnapshot };
        store->onModifiedChanged = EditorStoreSlot { this, this, &GainAudioProcessorEditor::startParamGlides };
    }

    addAndMakeVisible (inputMeter);
    addAndMakeVisible (outputMeter);
    inputReadout.meter = &inputMeter;
    inputReadout.repaint();
    outputReadout.meter = &outputMeter;
    outputReadout.repaint();
    addAndMakeVisible (inputReadout);
    addAndMakeVisible (outputReadout);

    fuzzTonePad = std::make_unique<ErosionPad> (processor.apvts);
    fuzzTonePad->setTooltip (juce::String ("FUZZ TONE - Drag to place the fuzz band and set its level, ")
                             + (juce::SystemStats::getOperatingSystemType() & juce::SystemStats::MacOSX ? "Cmd" : "Ctrl")
                             + "-drag or scroll for its width, click the lamp to switch it");
    addAndMakeVisible (*fuzzTonePad);

    advancedPanel = std::make_unique<AdvancedPanel> (processor.apvts);
    {
        auto& curve = advancedPanel->eqCurve;
        curve.followSampleRate (processor.preparedRateForEditor.load (std::memory_order_relaxed));
        curve.tap = &processor.spectrumTap;
        curve.soloModeTarget = &processor.soloMode;
    }
    advancedPanel->refreshFromParams();
    addChildComponent (*advancedPanel);

    screenGlass = std::make_unique<ScreenGlass>();
    addChildComponent (*screenGlass);

    advancedToggle.setTooltip ("ADVANCED - Explore more settings");
    advancedToggle.onClick = [this] { toggleAdvanced(); };
    addAndMakeVisible (advancedToggle);

    mixSlider = std::make_unique<TextSlider> (processor.apvts, trob::ids::mix, "MIX");
    mixSlider->setTooltip ("MIX - Blends the processed sound back in with the original");
    mixSlider->resetValue = [this] (const juce::String& id, double fallback) { return presetResetValue (id, fallback); };
    addAndMakeVisible (*mixSlider);

    drySlider = std::make_unique<TextSlider> (processor.apvts, trob::ids::dryGain, "DRY");
    drySlider->setMode (1);
    drySlider->repaint();
    drySlider->setTooltip ("DRY - Adjusts the gain of the unprocessed signal in the MIX blend. Does nothing at MIX 100 %");
    drySlider->resetValue = [this] (const juce::String& id, double fallback) { return presetResetValue (id, fallback); };
    addAndMakeVisible (*drySlider);

    addAndMakeVisible (particles);
    addAndMakeVisible (resizeGrip);
    resizeGrip.getCurrentHeight = [this] { return getHeight(); };
    resizeGrip.onHeightChange = [this] (int newHeight) { gripHeightDragged (newHeight); };
    resizeGrip.onDragEnd = [this] { gripDragEnded(); };

    // The keys stay inside the editor: a click that opens no field, or a
    // field that closes, leaves the focus here, never on a button around it
    // (a host's, or the Standalone's own).
    setWantsKeyboardFocus (true);

    // Every pixel of the window is painted (see paint): the window under it
    // need not paint nor be cleared first.
    setOpaque (true);
    screenBound.room = [this] (juce::Rectangle<int> previous) { return roomForFrameDrag (previous); };
    setConstrainer (&screenBound);
    setResizable (true, false);
    initialSizing();

    applyScheme (processor.activeSchemeIndex.load());

    startTimer (16);
    lastTickSeconds = static_cast<double> (trob::nowMs()) * 0.001;
}

GainAudioProcessorEditor::~GainAudioProcessorEditor()
{
    stopTimer();
    // The constrainer is a member: nothing asks it once the editor goes.
    setConstrainer (nullptr);

    if (auto* store = processor.presetManager.get())
    {
        // Only what this window installed: another window may hold the slots by now.
        if (slotBelongsTo (store->onPresetWillLoad, this))
            store->onPresetWillLoad = nullptr;
        if (slotBelongsTo (store->onModifiedChanged, this))
            store->onModifiedChanged = nullptr;
    }

    // A menu of this window still open would paint with the look-and-feel
    // that goes below; another window's menus stay open.
    TrobLnF::dismissMenusDrawnWith (lnf);

    tooltipWindow.reset();
    setLookAndFeel (nullptr);
}

void GainAudioProcessorEditor::focusGained (FocusChangeType)
{
    // A window that regains the keyboard focus gives it back to what held it
    // when the window lost it, whatever took it since: a window manager may
    // take the focus away while the editor holds it and give it back after a
    // field has opened. The open field keeps the keys.
    if (auto* field = trob::openFieldIn (*this))
        field->grabKeyboardFocus();
}

void GainAudioProcessorEditor::makeKnob (std::unique_ptr<TrobKnob>& slot, const juce::String& parameterId,
                                         const juce::String& label, const juce::String& suffix,
                                         const juce::String& tooltipText)
{
    slot = std::make_unique<TrobKnob> (processor.apvts, parameterId, label, suffix);
    slot->setTooltipText (tooltipText);
    slot->refreshTooltip();
    slot->resetValue = [this] (const juce::String& id, double fallback) { return presetResetValue (id, fallback); };
    addAndMakeVisible (*slot);
}

double GainAudioProcessorEditor::presetResetValue (const juce::String& parameterId, double fallback) const
{
    if (processor.presetManager == nullptr)
        return fallback;
    if (const auto stored = processor.presetManager->valueInCurrentPreset (parameterId))
        return static_cast<double> (*stored);
    return fallback;
}

void GainAudioProcessorEditor::updateParticleDirection()
{
    if (knobs[1] == nullptr)
        return;
    const bool outward = knobs[1]->getNormValue() > 0.0;
    if (outward != particles.outward)
    {
        particles.outward = outward;
        particles.charges.clear();
        particles.arcs.clear();
    }
}

void GainAudioProcessorEditor::refreshShiftKnob()
{
    if (auto* shift = knobs[4].get())
    {
        shift->refreshTooltip();
        shift->repaint();
    }
}

void GainAudioProcessorEditor::toggleBypass()
{
    auto* bypass = processor.apvts.getParameter (trob::ids::bypass);
    if (bypass == nullptr)
        return;
    trob::toggleInOneGesture (*bypass);
    repaint();
}

bool GainAudioProcessorEditor::bypassEngaged() const
{
    const auto* bypass = processor.apvts.getParameter (trob::ids::bypass);
    return bypass != nullptr && bypass->getValue() > 0.5f;
}

//==============================================================================
juce::AudioProcessorEditor* GainAudioProcessor::createEditor()
{
    return new GainAudioProcessorEditor (*this);
}

bool GainAudioProcessor::hasEditor() const { return true; }
