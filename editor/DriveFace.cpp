// The drive face: hover and press states, the vertical drag, the double-click
// return to the preset's value, the face's tooltip and the small type-in field
// over the percentage text. The face is painted by the editor itself; its
// value lives in the hidden drive slider, whose attachment carries it to the
// host.
#include "editor/PluginEditor.h"

#include "engine/PresetManager.h"
#include "ui/TrobFonts.h"

#include <cmath>

namespace
{
constexpr double kDriveMax = 127.0;
constexpr double kDrivePerPixel = kDriveMax / 200.0; // 200 pixels span the range at any scale
constexpr float kFieldFontHeight = 34.0f;

double clampDrive (double v) { return juce::jlimit (0.0, kDriveMax, v); }

// Closes the type-in without applying it. Commits and cancels run inside the
// field's own key or focus callback, so the field is handed over and destroyed
// on a later turn of the message loop.
void closeDriveField (GainAudioProcessorEditor& e)
{
    if (e.driveValueEditor != nullptr)
        trob::closeValueField (e, e.driveValueEditor, e.driveEditorCommitter);
}
} // namespace

//==============================================================================
void GainAudioProcessorEditor::mouseMove (const juce::MouseEvent& e)
{
    const bool inside = faceBounds.contains (designPointAt (e.getPosition()));
    if (inside == faceHover)
        return;
    faceHover = inside;
    setMouseCursor (inside ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::NormalCursor);
    faceHoverAnim.retarget (faceHover);
    facePressAnim.retarget (dragging);
}

void GainAudioProcessorEditor::mouseExit (const juce::MouseEvent&)
{
    if (! faceHover)
        return;
    faceHover = false;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    faceHoverAnim.retarget (faceHover);
    facePressAnim.retarget (dragging);
}

void GainAudioProcessorEditor::mouseDown (const juce::MouseEvent& e)
{
    // A press while typing is the outside click that commits the field.
    if (driveValueEditor != nullptr)
        return;

    const auto p = designPointAt (e.getPosition());
    if (e.mods.isPopupMenu())
    {
        if (valueTextBounds.contains (p) || faceBounds.contains (p))
            showDriveValueEditor();
        return;
    }

    if (! faceBounds.contains (p))
        return;
    dragStartPos = e.getPosition();
    dragStartValue = driveSlider.getValue();
    dragging = true;
    faceHoverAnim.retarget (faceHover);
    facePressAnim.retarget (dragging);
}

void GainAudioProcessorEditor::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
        return;
    // Measured in pixels, so the travel does not change with the window's scale.
    const double travel = static_cast<double> (dragStartPos.y - e.getPosition().y);
    driveSlider.setValue (clampDrive (dragStartValue + travel * kDrivePerPixel), juce::sendNotificationAsync);
}

void GainAudioProcessorEditor::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
    faceHoverAnim.retarget (faceHover);
    facePressAnim.retarget (dragging);
}

void GainAudioProcessorEditor::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (driveValueEditor != nullptr)
        return;

    const auto p = designPointAt (e.getPosition());
    if (valueTextBounds.contains (p))
    {
        showDriveValueEditor();
        return;
    }
    if (! faceBounds.contains (p))
        return;

    // Back to what the current preset stores; without one the drive stays.
    auto* drive = processor.apvts.getParameter ("trob");
    auto* store = processor.presetManager.get();
    if (drive == nullptr || store == nullptr)
        return;
    if (const auto stored = store->valueInCurrentPreset ("trob"))
        if (std::isfinite (*stored))
            driveSlider.setValue (clampDrive (static_cast<double> (*stored)), juce::sendNotificationAsync);
}

juce::String GainAudioProcessorEditor::getTooltip()
{
    const auto mouse = getLocalPoint (nullptr, juce::Desktop::getInstance().getMainMouseSource().getScreenPosition());
    const auto p = designPointAt (mouse.roundToInt());
    return faceBounds.contains (p) ? juce::String ("TROB - Trobten your sound") : juce::String();
}

//==============================================================================
void GainAudioProcessorEditor::showDriveValueEditor()
{
    if (driveValueEditor != nullptr)
        return;

    auto& field = trob::createValueField (driveValueEditor, *this, valueTextBounds,
                                          juce::String (std::lround (driveSlider.getValue() * 100.0 / kDriveMax)));
    field.setTransform (faceTransform());
    field.setJustification (juce::Justification::centred);
    field.setIndents (2, 4);
    // Typed text is outside input: three digits at most.
    field.setInputRestrictions (3, "0123456789");
    field.applyFontToAllText (TrobFonts::display (kFieldFontHeight));

    const auto& s = scheme != nullptr ? *scheme : *cvn::getScheme (0);
    trob::setValueFieldColours (field, { juce::Colours::transparentBlack, s.text,
                                         s.primary.withAlpha ((juce::uint8) 0x59), s.text, s.primary });

    trob::armValueField (*this, driveValueEditor, driveEditorCommitter, [this] { commitDriveValueEditor(); },
                         [this] { closeDriveField (*this); });
    repaint();
}

void GainAudioProcessorEditor::commitDriveValueEditor()
{
    if (driveValueEditor == nullptr)
        return;

    // Empty text reads as 0; the filter lets nothing but digits in.
    const double typed = driveValueEditor->getText().trim().getDoubleValue();
    const double value = typed < 0.0 || ! std::isfinite (typed) ? 0.0 : std::min (typed, 100.0) * kDriveMax / 100.0;
    driveSlider.setValue (juce::jlimit (driveSlider.getMinimum(), driveSlider.getMaximum(), value),
                          juce::sendNotificationAsync);
    closeDriveField (*this);
}
