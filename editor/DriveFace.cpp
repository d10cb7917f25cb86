// The drive face: hover and press states, the vertical drag, the double-click
// return to the preset's value, the face's tooltip and the small type-in field
// over the percentage text. The face is painted by the editor itself; its
// value lives in the hidden drive slider, whose attachment carries it to the
// host.
#include "editor/PluginEditor.h"
#include "store/NumberText.h"

#include "controls/OneGesture.h"

#include "store/ParamIds.h"
#include "store/PresetManager.h"
#include "look/TrobFonts.h"

#include <cmath>
#include <optional>

namespace
{
constexpr double kDriveMax = 127.0;
constexpr double kDrivePerPixel = kDriveMax / 200.0; // 200 pixels span the range at any scale
constexpr float kFieldFontHeight = 34.0f;

double clampDrive (double v) { return juce::jlimit (0.0, kDriveMax, v); }

// The field lets any character in (a filtered key would still wipe the
// selected text) but only this many: far more than any percentage needs.
constexpr int kFieldMaxLength = 12;

// The percentage a typed text denotes: an optional sign, digits with at most
// one decimal point or comma, and an optional "%". Anything else, empty text
// included, is no number and gives nothing.
std::optional<double> typedPercentage (const juce::String& typed)
{
    auto text = typed.trim();
    if (text.endsWithChar ('%'))
        text = text.dropLastCharacters (1).trimEnd();
    text = text.replaceCharacter (',', '.');
    int digits = 0, points = 0;
    for (int i = 0; i < text.length(); ++i)
    {
        const auto c = text[i];
        if (juce::CharacterFunctions::isDigit (c))
            ++digits;
        else if (c == '.')
            ++points;
        else if (! ((c == '-' || c == '+') && i == 0))
            return std::nullopt;
    }
    if (digits == 0 || points > 1)
        return std::nullopt;
    const double value = trob::text::readDouble (text);
    return std::isfinite (value) ? std::optional<double> (value) : std::nullopt;
}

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
    // The gesture opens with the drag's first write that moves the value, so
    // a click alone (or a double-click's first press) tells the host of no edit.
    writeDriveAsOneGesture (clampDrive (dragStartValue + travel * kDrivePerPixel));
}

void GainAudioProcessorEditor::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
    driveGesture.reset();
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
    auto* drive = processor.apvts.getParameter (trob::ids::trob);
    auto* store = processor.presetManager.get();
    if (drive == nullptr || store == nullptr)
        return;
    if (const auto stored = store->valueInCurrentPreset (trob::ids::trob))
        if (std::isfinite (*stored))
            writeDriveAsOneGesture (clampDrive (static_cast<double> (*stored)));
}

juce::String GainAudioProcessorEditor::getTooltip()
{
    const auto mouse = getLocalPoint (nullptr, juce::Desktop::getInstance().getMainMouseSource().getScreenPosition());
    return tooltipAt (mouse.roundToInt());
}

juce::String GainAudioProcessorEditor::tooltipAt (juce::Point<int> pixels) const
{
    return faceBounds.contains (designPointAt (pixels))
               ? juce::String ("TROB - The main macro: saturators, an overdrive, drum busses, multiband compressors, "
                               "a chorus and EQ in series. Denser and heavier as it rises")
               : juce::String();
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
    // Typed text is outside input: bounded here, read strictly at the commit.
    field.setInputRestrictions (kFieldMaxLength);
    field.applyFontToAllText (TrobFonts::display (kFieldFontHeight));

    const auto& s = scheme != nullptr ? *scheme : *cvn::getScheme (0);
    trob::setValueFieldColours (field, { juce::Colours::transparentBlack, s.text,
                                         s.primary.withAlpha ((juce::uint8) 0x59), s.text, s.primary });

    trob::armValueField (*this, driveValueEditor, driveEditorCommitter, [this] { commitDriveValueEditor(); },
                         [this] { closeDriveField (*this); });
    repaint();
}

// A reset or a typed value: one change gesture of "trob" around the value,
// written synchronously so that it reaches the host inside the gesture. A host
// takes the gesture as an edit of its session (LV2 hosts hear of it only so).
void GainAudioProcessorEditor::writeDriveAsOneGesture (double value)
{
    if (auto* drive = processor.apvts.getParameter (trob::ids::trob); drive != nullptr && trob::leavesPlainUnchanged (*drive, value))
        return;
    // A drag holds its gesture open until the release; any other write is one.
    if (dragging && driveGesture == nullptr)
        driveGesture = std::make_unique<juce::Slider::ScopedDragNotification> (driveSlider);
    if (driveGesture != nullptr)
    {
        driveSlider.setValue (value, juce::sendNotificationSync);
        return;
    }
    const juce::Slider::ScopedDragNotification gesture (driveSlider);
    driveSlider.setValue (value, juce::sendNotificationSync);
}

void GainAudioProcessorEditor::commitDriveValueEditor()
{
    if (driveValueEditor == nullptr)
        return;

    // A whole percentage, rounded halves away from zero, within 0 .. 100; text
    // that is no number leaves the drive where it is.
    if (const auto typed = typedPercentage (driveValueEditor->getText()))
    {
        const double percent = juce::jlimit (0.0, 100.0, std::round (*typed));
        writeDriveAsOneGesture (juce::jlimit (driveSlider.getMinimum(), driveSlider.getMaximum(), percent * kDriveMax / 100.0));
    }
    closeDriveField (*this);
}
