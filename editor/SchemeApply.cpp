// Applying a colour scheme: one pointer into the registry handed to the
// look-and-feel and every control in one pass, the scheme-dependent accents,
// and the drawn assets rebuilt in the scheme's colours.
#include "editor/PluginEditor.h"

#include "editor/DrawnAssets.h"
#include "look/Accent.h"
#include "look/Drawing.h"

namespace
{
// Puts one scheme in force across the whole editor. applyScheme clamps the index, records it in
// the processor, hands the pointer to the controls and ends by repainting the editor. Colours that
// are not read straight from the scheme are worked out again on each pass: accents from the table
// below, the spectrum colour from spectrumColourFor. The screen glass has to get its scheme and
// style before seeSyncBadgeThroughGlass runs, because the badge takes its tint from the glass.
// Controls held by pointer may be absent and are then skipped.
struct AccentArgs
{
    int slot;
    float hueShift, saturationScale, brightnessScale;
};
// accent() picks the row by position and passes that row's slot on to accentFrom, so the two
// numbers are kept equal. Rows 1 and 3 hold the same shifts and differ only in slot.
constexpr AccentArgs kAccentArgs[4] = {
    { 0, 0.2055f, 0.553f, 0.872f },   // first accent of the advanced panel
    { 1, -0.2498f, 1.243f, 0.628f },  // SYNC badge; second accent of the panel
    { 2, -0.0627f, 1.301f, 0.628f },  // third accent of the panel
    { 3, -0.2498f, 1.243f, 0.628f },  // both level meters
};

juce::Colour accent (const cvn::ColorScheme& s, int slot)
{
    const auto& a = kAccentArgs[slot];
    return trob::accentFrom (s, a.slot, a.hueShift, a.saturationScale, a.brightnessScale);
}

constexpr float kSpectrumContrast = 0.38f;
constexpr int kSpectrumSteps = 8;
} // namespace

juce::Colour GainAudioProcessorEditor::spectrumColourFor (const cvn::ColorScheme& s)
{
    // Starts from the primary hue at 55 percent of its saturation and full brightness; a primary
    // saturation of 0.8 gives 0.44.
    auto c = juce::Colour::fromHSV (s.primary.getHue(), juce::jlimit (0.0f, 1.0f, s.primary.getSaturation() * 0.55f),
                                    1.0f, 1.0f);
    const float bgLevel = cvn::ui::perceivedBrightness (s.bg);
    // Blends 30 percent toward fxAccent per step until the colour leads the background by 0.38 in
    // perceived brightness. The lead is signed, so where no blend can be that much brighter all
    // eight steps run, leaving about 6 percent (0.7 to the eighth) of the starting colour.
    for (int i = 0; i < kSpectrumSteps && cvn::ui::perceivedBrightness (c) - bgLevel < kSpectrumContrast; ++i)
        c = c.interpolatedWith (s.fxAccent, 0.3f);
    return c;
}

void GainAudioProcessorEditor::seeSyncBadgeThroughGlass()
{
    // The badge's bounds are moved into the glass's own coordinates: a badge at (100, 40) under a
    // glass at (80, 30) is looked up at (20, 10). This holds only while both have the same parent.
    // Without a glass the badge is seen through transparent black, that is, untinted.
    const auto over = screenGlass != nullptr ? screenGlass->strongestOver (syncBadge.getBounds() - screenGlass->getPosition())
                                             : juce::Colours::transparentBlack;
    if (over == syncBadge.seenThrough)
        return;
    syncBadge.seenThrough = over;
    syncBadge.repaint();
}

void GainAudioProcessorEditor::applyScheme (int index)
{
    const int n = cvn::getNumSchemes();
    // A negative index falls back to entry 0 and one past the end to the last entry: with 10
    // schemes, 12 becomes 9.
    const int i = index < 0 ? 0 : std::min (index, n - 1);
    processor.activeSchemeIndex = std::max (i, 0);
    const auto* s = cvn::getScheme (i);

    scheme = s;
    lnf.scheme = s;

    if (presetBrowser != nullptr)
        presetBrowser->setScheme (s);

    for (auto& knob : knobs)
        if (knob != nullptr)
            knob->setScheme (s); // restyles an open type-in field and repaints

    softClipBadge.scheme = s;
    softClipBadge.repaint();

    syncBadge.scheme = s;
    syncBadge.repaint();
    syncBadge.accent = accent (*s, 1);
    syncBadge.repaint();

    brandBadge.scheme = s;
    brandBadge.mark = trob::makeBrandMark (*s, s->text);
    brandBadge.repaint();

    settingsCog.scheme = s;
    settingsCog.repaint();
    resizeGrip.scheme = s;
    resizeGrip.repaint();

    particles.scheme = s;

    for (auto* meter : { &inputMeter, &outputMeter })
    {
        meter->scheme = s;
        meter->repaint();
    }
    for (auto* readout : { &inputReadout, &outputReadout })
    {
        readout->scheme = s;
        readout->repaint();
    }
    const auto meterAccent = accent (*s, 3);
    for (auto* meter : { &inputMeter, &outputMeter })
    {
        meter->accent = meterAccent;
        meter->repaint();
    }

    if (fuzzTonePad != nullptr)
    {
        fuzzTonePad->scheme = s;
        fuzzTonePad->repaint();
    }

    if (advancedPanel != nullptr)
    {
        auto& curve = advancedPanel->eqCurve;
        advancedPanel->scheme = s;
        curve.scheme = s;
        curve.spectrumColour = spectrumColourFor (*s);
        curve.curveDirty = true;
        curve.repaint();
        advancedPanel->repaint();
        advancedPanel->accents = { accent (*s, 0), accent (*s, 1), accent (*s, 2) };
        advancedPanel->hasAccents = true;
        advancedPanel->repaint();
    }

    if (screenGlass != nullptr)
    {
        screenGlass->setScheme (s); // drops its picture only when the scheme differs
        // Light schemes get style 0, all others the drawn style, so a change between light and
        // dark switches the glass as well as its colours.
        screenGlass->setStyle (cvn::ui::isLightScheme (*s) ? 0 : ScreenGlass::drawnStyle);
    }
    seeSyncBadgeThroughGlass();

    advancedToggle.scheme = s;
    advancedToggle.repaint();

    if (mixSlider != nullptr)
        mixSlider->setScheme (s);
    if (drySlider != nullptr)
        drySlider->setScheme (s);

    // These pictures have the colours drawn into them, so a repaint alone would show the previous
    // scheme; they are made again before the final repaint.
    knobSvg = makeKnobSvg (*s);
    brandMark = trob::makeBrandMark (*s, s->text);
    // The order fixes which colour each entry of bounceMarks has: text, primary, secondary,
    // fxAccent.
    const juce::Colour markColours[4] = { s->text, s->primary, s->secondary, s->fxAccent };
    for (int m = 0; m < 4; ++m)
        bounceMarks[m] = trob::makeBrandMark (*s, markColours[m]);

    repaint();
}
