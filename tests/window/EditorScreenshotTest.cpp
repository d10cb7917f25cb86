// Pictures of the editor's window at scale 1, with the advanced section
// closed and open, in three colour schemes: PNGs in the build folder (or in
// $TROB_SCREENSHOT_DIR), which scripts/screenshots.sh copies into docs/.
#include "window/WindowRig.h"

#include "SchemeLookup.h"

#include <gtest/gtest.h>

namespace
{
using trob::window::WindowRig;

TEST (WindowScreenshots, ClosedAndOpenInThreeSchemes)
{
    WindowRig rig;
    ASSERT_TRUE (rig.input.isOpen()) << "needs an X display with XTEST (run under scripts/x-server.sh)";
    for (const bool open : { false, true })
    {
        rig.rig.prefs->set (trob::prefs::advancedOpen, open);
        rig.rig.prefs->set (trob::prefs::editorScale, 1.0);
        auto& e = rig.open();
        ASSERT_EQ (e.getWidth(), GainAudioProcessorEditor::designWidth);
        ASSERT_EQ (e.getHeight(), open ? GainAudioProcessorEditor::closedHeight + GainAudioProcessorEditor::advancedHeight
                                       : GainAudioProcessorEditor::closedHeight);
        // The pointer away from every control, so nothing shows a hover.
        rig.input.moveTo ({ 1900, 1260 });
        for (const char* name : { "RELAY", "VOID", "PRISM" })
        {
            SCOPED_TRACE (name);
            const int index = trob::test::schemeIndexNamed (name);
            ASSERT_GE (index, 0);
            e.applyScheme (index);
            // The meters show the noise; then the face's easing, which runs on
            // the real clock, gets the 0.7 s of frames it takes to settle.
            ASSERT_TRUE (WindowRig::waitUntil ([&] { return e.inputMeter.litSegments > 0 && e.outputMeter.litSegments > 0; }));
            ASSERT_TRUE (WindowRig::waitForTimerTicks (14));
            const auto file = rig.screenshot (juce::String ("trob-") + juce::String (name).toLowerCase()
                                              + (open ? "-open" : "-closed"));
            ASSERT_TRUE (file.existsAsFile());
            const auto image = juce::ImageFileFormat::loadFrom (file);
            EXPECT_EQ (image.getWidth(), e.getWidth());
            EXPECT_EQ (image.getHeight(), e.getHeight());
        }
        rig.close();
    }
}
} // namespace
