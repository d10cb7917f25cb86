// Applying a scheme: the index clamped and stored in the processor, one
// pointer in the look-and-feel and every control, the accents, the glass
// style by the light/dark rule, and the spectrum tint's contrast rule.
#include "EditorTestUtil.h"
#include "tests/SchemeLookup.h"
#include "look/Accent.h"
#include "look/Drawing.h"

using trob::test::EditorRig;

namespace
{
// Controls are compared by pointer, so one holding an equal copy of the scheme would fail here.
TEST (SchemeApply, IndexIsClampedAndEveryControlGetsThePointer)
{
    EditorRig rig;
    auto& editor = rig.open();
    const int n = cvn::getNumSchemes();

    // The index is read back from the processor, which shows that the clamped value is stored and
    // not the argument: -1 becomes 0, and with six schemes 46 becomes 5.
    editor.applyScheme (-1);
    EXPECT_EQ (rig.processor->activeSchemeIndex.load(), 0);
    EXPECT_EQ (editor.scheme, cvn::getScheme (0));
    editor.applyScheme (n + 40);
    EXPECT_EQ (rig.processor->activeSchemeIndex.load(), n - 1);

    // Index 1 moves the editor off the last scheme when there are more than two; with a single
    // scheme registered, 0 is the only valid choice.
    const int target = n > 1 ? 1 : 0;
    editor.applyScheme (target);
    const auto* s = cvn::getScheme (target);
    EXPECT_EQ (editor.scheme, s);
    EXPECT_EQ (editor.lnf.scheme, s);
    for (const auto& knob : editor.knobs)
        EXPECT_EQ (knob->scheme, s);
    EXPECT_EQ (editor.softClipBadge.scheme, s);
    EXPECT_EQ (editor.syncBadge.scheme, s);
    EXPECT_EQ (editor.brandBadge.scheme, s);
    EXPECT_EQ (editor.settingsCog.scheme, s);
    EXPECT_EQ (editor.resizeGrip.scheme, s);
    EXPECT_EQ (editor.particles.scheme, s);
    EXPECT_EQ (editor.inputMeter.scheme, s);
    EXPECT_EQ (editor.outputMeter.scheme, s);
    EXPECT_EQ (editor.inputReadout.scheme, s);
    EXPECT_EQ (editor.outputReadout.scheme, s);
    EXPECT_EQ (editor.screenGlass->getScheme(), s);
    EXPECT_EQ (editor.advancedToggle.scheme, s);
    EXPECT_EQ (editor.mixSlider->scheme, s);
    EXPECT_EQ (editor.drySlider->scheme, s);
    EXPECT_EQ (editor.advancedPanel->scheme, s);
    EXPECT_EQ (editor.advancedPanel->eqCurve.scheme, s);
    EXPECT_EQ (editor.advancedPanel->eqCurve.spectrumColour, GainAudioProcessorEditor::spectrumColourFor (*s));
    EXPECT_TRUE (editor.advancedPanel->hasAccents);
    EXPECT_EQ (editor.advancedPanel->accents[0], trob::accentFrom (*s, 0, 0.2055f, 0.553f, 0.872f));
    EXPECT_EQ (editor.advancedPanel->accents[2], trob::accentFrom (*s, 2, -0.0627f, 1.301f, 0.628f));

    // Slots 1 and 3 are built from the same three numbers and differ in the slot alone, so these
    // checks catch a badge or meter given the other's slot whenever the scheme's two accents
    // differ.
    const auto slotOne = trob::accentFrom (*s, 1, -0.2498f, 1.243f, 0.628f);
    const auto slotThree = trob::accentFrom (*s, 3, -0.2498f, 1.243f, 0.628f);
    EXPECT_EQ (editor.syncBadge.accent, slotOne);
    EXPECT_EQ (editor.inputMeter.accent, slotThree);
    EXPECT_EQ (editor.outputMeter.accent, slotThree);
}

TEST (SchemeApply, GlassStyleFollowsTheLightDarkRule)
{
    EditorRig rig;
    auto& editor = rig.open();
    for (int i = 0; i < cvn::getNumSchemes(); ++i)
    {
        editor.applyScheme (i);
        EXPECT_EQ (editor.screenGlass->getStyle(), cvn::ui::isLightScheme (*cvn::getScheme (i)) ? 0 : 2)
            << cvn::getScheme (i)->name;
    }
    // The loop compares with the light/dark rule itself, while this pins the result for one named
    // scheme. A negative index means that no such scheme is registered, and the check is skipped.
    const int prism = trob::test::schemeIndexNamed ("PRISM");
    if (prism >= 0)
    {
        editor.applyScheme (prism);
        EXPECT_EQ (editor.screenGlass->getStyle(), 0);
    }
}

TEST (SchemeApply, SpectrumTintStandsOutOrStopsAfterEightSteps)
{
    // A copy, so the colours overwritten below never reach the registered scheme that other tests
    // share.
    cvn::ColorScheme s = *cvn::getScheme (0);
    s.primary = juce::Colour (0xff2080ff);
    s.fxAccent = juce::Colours::black;
    // The hue of primary at 55% of its saturation and full brightness: (32, 128, 255) has a
    // saturation of about 0.87, which drops to 0.48 and gives roughly (132, 185, 255).
    const auto pale = juce::Colour::fromHSV (s.primary.getHue(), s.primary.getSaturation() * 0.55f, 1.0f, 1.0f);

    // On black the pale tint stands out as it is.
    s.bg = juce::Colours::black;
    EXPECT_EQ (GainAudioProcessorEditor::spectrumColourFor (s), pale);

    // On white nothing can: exactly eight steps toward fxAccent, then it stops.
    s.bg = juce::Colours::white;
    auto c = pale;
    // Each step keeps 70% of the colour, so eight leave about 6% of it. The steps are repeated one
    // by one because each rounds to 8-bit channels, and a single larger blend could end on a
    // different value.
    for (int k = 0; k < 8; ++k)
        c = c.interpolatedWith (s.fxAccent, 0.3f);
    EXPECT_EQ (GainAudioProcessorEditor::spectrumColourFor (s), c);
}
} // namespace
