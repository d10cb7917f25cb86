/*
 * Draws a caption and a value on a strip and turns drags, double-clicks and typed text into
 * parameter writes. The strip paints from lastNorm, a copy of the normalised value that
 * refreshFromParam updates, so writes are followed by a refresh. A drag stores an anchor on
 * mouseDown and computes each new value from it until mouseUp ends the gesture. A double-click on
 * the value opens a text field that ends in commitEditor or cancelEditor, while one elsewhere
 * resets the parameter. The caption and value boxes share one set of measurements and so stay
 * aligned.
 */
#include "controls/TextSlider.h"
#include "store/NumberText.h"

#include "look/Drawing.h"
#include "controls/ResetTarget.h"
#include "look/TrobFonts.h"

#include <cmath>

namespace
{
constexpr float kSideMargin = 7.0f;
constexpr float kCaptionGap = 9.0f;       // between the caption and the value column
// 40 pixels move the normalised value by 0.25.
constexpr float kCoarsePixels = 160.0f;   // a coarse drag this long covers the whole range
// One fine step takes eight pixels.
constexpr float kFineStepsPerPixel = 0.125f;
const char* const kTypeInCharacters = "0123456789.-+ %";

float lineWidth (const juce::String& text, const juce::Font& font)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    return glyphs.getBoundingBox (0, -1, true).getWidth();
}
} // namespace

// param is null when the state has no parameter of this id, which is why the methods test it
// before use.
TextSlider::TextSlider (juce::AudioProcessorValueTreeState& state, const juce::String& id, const juce::String& labelText)
    : label (labelText), param (state.getParameter (id)), parameterId (id)
{
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    setName (label);
}

TextSlider::~TextSlider()
{
    // A slider destroyed in the middle of a drag still ends its host gesture.
    dragGesture.endAll();

    trob::discardValueField (valueEditor, outsideClick);
}

juce::Font TextSlider::font() { return TrobFonts::ui (11.0f, true); }

void TextSlider::setMode (int newMode)
{
    mode = newMode;
    repaint();
}

void TextSlider::setScheme (const cvn::ColorScheme* newScheme)
{
    scheme = newScheme;
    repaint();
}

// lastNorm moves only once the difference passes 0.0001, so slow tiny changes add up until they
// are shown instead of being lost.
void TextSlider::refreshFromParam()
{
    const float c = param != nullptr ? param->getValue() : 0.0f;
    if (std::abs (c - lastNorm) > 0.0001f)
    {
        lastNorm = c;
        repaint();
    }
}

juce::String TextSlider::formatValue (float v) const
{
    if (mode == 1)
    {
        // Anything that would print as zero becomes plain 0, so -0.04 reads "0.0 dB" without a
        // sign.
        const float w = std::abs (v) < 0.05f ? 0.0f : v;
        return (w > 0.0f ? "+" : "") + juce::String (w, 1) + " dB";
    }
    return juce::String (juce::roundToInt (v)) + " %";
}

float TextSlider::labelWidth (const juce::Font& f) const { return lineWidth (label, f); }

// Measures the texts of both range ends, not the current value, so the layout stays still while
// the value changes.
float TextSlider::widestValueWidth (const juce::Font& f) const
{
    if (param == nullptr)
        return 0.0f;
    const auto& range = param->getNormalisableRange();
    return std::max (lineWidth (formatValue (range.start), f), lineWidth (formatValue (range.end), f));
}

// Half the space left over once caption, gap and value column are placed. Width 120, caption 30
// and value 40 leave 120 - 14 - 79 = 27, so 13.5 on each side; never negative on a narrow strip.
float TextSlider::layoutGap (float lw, float vw) const
{
    return std::max (0.0f, ((float) getWidth() - 2.0f * kSideMargin - (lw + kCaptionGap + vw)) * 0.5f);
}

// The text is drawn right-aligned, so only the box's right edge matters: 99.5 for the widths in
// layoutGap's example.
juce::Rectangle<float> TextSlider::valueTextBox() const
{
    const auto f = font();
    const float inner = std::max (0.0f, (float) getWidth() - 2.0f * kSideMargin);
    const float gap = layoutGap (labelWidth (f), widestValueWidth (f));
    return { kSideMargin, 0.0f, std::max (0.0f, inner - gap), std::max (0.0f, (float) getHeight()) };
}

// Ends kCaptionGap before the value column: at 50.5 in the same example, where the column starts
// at 59.5.
juce::Rectangle<float> TextSlider::captionBox() const
{
    const auto f = font();
    const float inner = std::max (0.0f, (float) getWidth() - 2.0f * kSideMargin);
    const float vw = widestValueWidth (f);
    const float gap = layoutGap (labelWidth (f), vw);
    return { kSideMargin, 0.0f, std::max (0.0f, inner - gap - vw - kCaptionGap), std::max (0.0f, (float) getHeight()) };
}

// The 12 extra units reach to the left, so the right edge matches that of the drawn value.
juce::Rectangle<float> TextSlider::valueArea() const
{
    const auto f = font();
    const float inner = std::max (0.0f, (float) getWidth() - 2.0f * kSideMargin);
    const float vw = widestValueWidth (f);
    const float right = kSideMargin + inner - layoutGap (labelWidth (f), vw);
    const float width = vw + 12.0f;
    return { right - width, 0.0f, width, std::max (0.0f, (float) getHeight()) };
}

void TextSlider::paint (juce::Graphics& g)
{
    if (scheme == nullptr)
        return;

    const float amount = dragging ? 0.34f : (hovered ? 0.22f : 0.1f);
    const auto body = scheme->panelAccent.brighter (amount);
    g.setColour (body);
    g.fillPath (cvn::ui::chamferPath (getLocalBounds().toFloat(), 8.0f, 2.0f, 8.0f, 2.0f));

    g.setFont (font());
    // While the field is open it stands in the value's place, so the value is not drawn beneath
    // it.
    if (valueEditor == nullptr)
    {
        const float plain = param != nullptr ? param->convertFrom0to1 (lastNorm) : 0.0f;
        g.setColour (scheme->primary);
        g.drawText (formatValue (plain), valueTextBox(), juce::Justification::centredRight, false);
    }
    g.setColour (trob::readableOn (body, scheme->dim));
    g.drawText (label, captionBox(), juce::Justification::centredRight, false);
}

// Needs a non-null param; both callers check that first.
void TextSlider::anchor (const juce::MouseEvent& e)
{
    fineMode = e.mods.isShiftDown();
    dragStartY = juce::roundToInt (e.position.y);
    dragStartNorm = param->getValue();
    dragStartValue = param->convertFrom0to1 (dragStartNorm);
}

void TextSlider::mouseDown (const juce::MouseEvent& e)
{
    if (param == nullptr || valueEditor != nullptr || dragging)
        return;

    dragging = true;
    anchor (e);
    repaint();
}

void TextSlider::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging || param == nullptr)
        return;

    // Anchors again when Shift changes; otherwise the distance already dragged would be counted at
    // the new rate and the value would jump.
    if (e.mods.isShiftDown() != fineMode)
        anchor (e);

    // Screen y grows downwards, so dragging up gives a positive distance.
    const float dy = (float) (dragStartY - juce::roundToInt (e.position.y));
    float norm;
    if (! fineMode)
        norm = juce::jlimit (0.0f, 1.0f, dragStartNorm + dy / kCoarsePixels);
    else
    {
        // Steps are 0.1 dB or 1 %. The start is first rounded to a whole step: from 42.4 %, 24
        // pixels up give 42 + 3 = 45 %.
        const float q = mode == 1 ? 0.1f : 1.0f;
        const float lo = param->convertFrom0to1 (0.0f), hi = param->convertFrom0to1 (1.0f);
        const float plain = std::round (dragStartValue / q) * q + std::round (dy * kFineStepsPerPixel) * q;
        norm = param->convertTo0to1 (juce::jlimit (lo, hi, plain));
    }

    dragGesture.write (param, norm);
    refreshFromParam();
}

void TextSlider::mouseUp (const juce::MouseEvent&)
{
    if (! dragging)
        return;
    dragging = false;
    dragGesture.endAll();
    repaint();
}

void TextSlider::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (param == nullptr)
        return;

    if (valueArea().contains (e.position))
    {
        if (valueEditor == nullptr && scheme != nullptr)
        {
            // The field opens with the text of lastNorm, so that is brought up to date first.
            refreshFromParam();
            showEditor();
        }
        return;
    }

    const double target = trob::resetTarget (*param, parameterId, resetValue);
    trob::setInOneGesture (*param, param->getNormalisableRange().convertTo0to1 ((float) target));
    refreshFromParam();
}

void TextSlider::showEditor()
{
    if (valueEditor != nullptr || scheme == nullptr)
        return;

    const float plain = param != nullptr ? param->convertFrom0to1 (lastNorm) : 0.0f;
    auto& field = trob::createValueField (valueEditor, *this, valueArea().toNearestInt(), formatValue (plain));
    field.setJustification (juce::Justification::centredRight);
    field.setIndents (2, 0);
    field.applyFontToAllText (font());
    field.setInputRestrictions (0, kTypeInCharacters);
    trob::setValueFieldColours (field, { juce::Colours::transparentBlack, scheme->primary,
                                         scheme->primary.withAlpha ((juce::uint8) 0x59), scheme->primary, {} });

    trob::armValueField (*this, valueEditor, outsideClick, [this] { commitEditor(); }, [this] { cancelEditor(); });
    repaint();
}

void TextSlider::commitEditor()
{
    if (valueEditor == nullptr)
        return;

    // Strips the unit, so "-6.0 dB" is read as "-6.0".
    auto text = valueEditor->getText().trim().removeCharacters ("% dDbB");
    // Text that holds no number leaves the value alone.
    if (param != nullptr && text.containsAnyOf ("0123456789"))
    {
        const float lo = param->convertFrom0to1 (0.0f), hi = param->convertFrom0to1 (1.0f);
        const double typed = trob::text::readDouble (text);
        if (! std::isnan (typed))
        {
            // A number outside the range lands on the nearer end.
            const float v = (float) juce::jlimit ((double) lo, (double) hi, typed);
            trob::setInOneGesture (*param, param->convertTo0to1 (v));
        }
    }

    closeEditor();
    refreshFromParam();
}

// Closes the field without writing, so the parameter keeps its value.
void TextSlider::cancelEditor() { closeEditor(); }

void TextSlider::closeEditor()
{
    trob::closeValueField (*this, valueEditor, outsideClick);
}
