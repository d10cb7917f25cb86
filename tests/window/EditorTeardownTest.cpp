// Fifty openings and closings of the editor's window while the processor
// renders, some of them with a popup menu, a type-in field (a knob's, the
// drive face's, the EQ curve's frequency, the FUZZ TONE pad's frequency, a
// text slider's), the save dialog or a tooltip open at the moment the window
// goes: nothing may outlive the editor on screen and nothing may touch it
// afterwards (run under AddressSanitizer too).
#include "window/WindowFixture.h"
#include "window/WindowRig.h"

#include "TestNames.h"
#include "editor/PresetBrowser.h"
#include "editor/SavePresetDialog.h"
#include "controls/AdvancedPanel.h"
#include "controls/ErosionPad.h"
#include "controls/TextSlider.h"

#include <gtest/gtest.h>

namespace
{
using trob::window::WindowRig;

enum class OpenAtClose
{
    nothing,
    settingsMenu,
    themeSubmenu,
    typeInField,
    tooltip,
    saveDialog,
    presetList,
    driveTypeIn,
    eqFrequencyField,
    fuzzToneField,
    textSliderField,
};

const char* describe (OpenAtClose what)
{
    switch (what)
    {
        case OpenAtClose::nothing: return "nothing";
        case OpenAtClose::settingsMenu: return "settings menu";
        case OpenAtClose::themeSubmenu: return "theme submenu";
        case OpenAtClose::typeInField: return "type-in field";
        case OpenAtClose::tooltip: return "tooltip";
        case OpenAtClose::saveDialog: return "save dialog";
        case OpenAtClose::presetList: return "preset list";
        case OpenAtClose::driveTypeIn: return "drive face type-in";
        case OpenAtClose::eqFrequencyField: return "EQ frequency field";
        case OpenAtClose::fuzzToneField: return "FUZZ TONE pad field";
        case OpenAtClose::textSliderField: return "text slider field";
    }
    return "?";
}

// The type-in field a control holds as its child, once it shows.
juce::TextEditor* fieldIn (juce::Component& owner)
{
    for (auto* child : owner.getChildren())
        if (auto* field = dynamic_cast<juce::TextEditor*> (child); field != nullptr && field->isShowing())
            return field;
    return nullptr;
}

// Opens the given thing in the editor's window; true once it shows.
bool openInEditor (WindowRig& rig, OpenAtClose what)
{
    auto& e = rig.editor();
    switch (what)
    {
        case OpenAtClose::nothing:
            return true;
        case OpenAtClose::settingsMenu:
            rig.click (e.settingsCog);
            return WindowRig::waitUntil ([] { return WindowRig::menuShowing(); });
        case OpenAtClose::themeSubmenu:
            rig.click (e.settingsCog);
            return rig.clickMenuItem ("Themes")
                   && WindowRig::waitUntil ([] { return WindowRig::findMenuItem ("RELAY") != nullptr; });
        case OpenAtClose::typeInField:
        {
            auto& knob = *e.knobs[0];
            rig.click (knob, 3);
            return WindowRig::waitUntil ([&] { return knob.valueEditor != nullptr && knob.valueEditor->isShowing(); });
        }
        case OpenAtClose::tooltip:
            rig.moveTo (*e.knobs[1], { 20.0f, 30.0f });
            rig.moveTo (*e.knobs[1]);
            return WindowRig::waitUntil ([&] { return e.tooltipWindow != nullptr && e.tooltipWindow->isVisible(); });
        case OpenAtClose::presetList:
            if (e.presetBrowser == nullptr)
                return false;
            rig.click (e.presetBrowser->pill);
            return WindowRig::waitUntil ([] { return WindowRig::menuShowing(); });
        case OpenAtClose::saveDialog:
            if (e.presetBrowser == nullptr)
                return false;
            rig.click (e.presetBrowser->saveButton);
            return WindowRig::waitUntil ([&]
            {
                for (auto* child : e.getChildren())
                    if (auto* dialog = dynamic_cast<SavePresetDialog*> (child))
                        return dialog->nameEditor.hasKeyboardFocus (true);
                return false;
            });
        case OpenAtClose::driveTypeIn:
            if (e.faceBounds.isEmpty())
                return false;
            rig.click (e, e.faceBounds.toFloat().getCentre() * e.uiScale, 3);
            return WindowRig::waitUntil ([&] { return e.driveValueEditor != nullptr && e.driveValueEditor->isShowing(); });
        case OpenAtClose::eqFrequencyField:
        {
            if (e.advancedPanel == nullptr || ! e.advancedPanel->isShowing())
                return false;
            auto& curve = e.advancedPanel->eqCurve;
            rig.click (curve, curve.nodePos (EqCurve::bell1Node, curve.plotArea()), 3);
            return WindowRig::waitUntil ([&] { return fieldIn (curve) != nullptr; });
        }
        case OpenAtClose::fuzzToneField:
        {
            if (e.fuzzTonePad == nullptr || ! e.fuzzTonePad->isShowing())
                return false;
            auto& pad = *e.fuzzTonePad;
            rig.click (pad, pad.nodePosition(), 3);
            return WindowRig::waitUntil ([&] { return pad.getTypeIn().isOpen() && fieldIn (pad) != nullptr; });
        }
        case OpenAtClose::textSliderField:
        {
            if (e.mixSlider == nullptr || ! e.mixSlider->isShowing())
                return false;
            // Opened as its double-click does: a double-click through the server
            // is one only if both clicks land in time, which a busy machine
            // cannot promise.
            auto& slider = *e.mixSlider;
            slider.showEditor();
            return WindowRig::waitUntil ([&] { return slider.valueEditor != nullptr && slider.valueEditor->isShowing(); });
        }
    }
    return false;
}

constexpr OpenAtClose kEverything[] = { OpenAtClose::nothing,         OpenAtClose::settingsMenu,
                                        OpenAtClose::typeInField,     OpenAtClose::tooltip,
                                        OpenAtClose::themeSubmenu,    OpenAtClose::saveDialog,
                                        OpenAtClose::presetList,      OpenAtClose::driveTypeIn,
                                        OpenAtClose::eqFrequencyField, OpenAtClose::fuzzToneField,
                                        OpenAtClose::textSliderField };

TEST (WindowTeardown, FiftyOpenAndCloseCyclesWithThingsOpen)
{
    WindowRig rig;
    ASSERT_TRUE (rig.input.isOpen()) << "needs an X display with XTEST (run under scripts/x-server.sh)";
    const int desktopBefore = juce::Desktop::getInstance().getNumComponents();
    for (int cycle = 0; cycle < 50; ++cycle)
    {
        const auto what = kEverything[static_cast<size_t> (cycle) % std::size (kEverything)];
        SCOPED_TRACE (testing::Message() << "cycle " << cycle << " with " << describe (what) << " open");
        rig.open();
        ASSERT_TRUE (openInEditor (rig, what));
        rig.close();

        EXPECT_TRUE (WindowRig::waitUntil ([] { return ! WindowRig::menuShowing(); }, 1000)) << "no menu outlives the editor";
        EXPECT_TRUE (WindowRig::waitUntil ([&] { return juce::Desktop::getInstance().getNumComponents() == desktopBefore; }))
            << "every window of the editor is gone";
        // A click where the window was reaches nothing that has gone.
        rig.input.moveTo ({ 300, 200 });
        rig.input.button (1, true);
        rig.input.button (1, false);
        WindowRig::pump (10);
    }
    EXPECT_GT (rig.blocksRendered(), 50);
    EXPECT_TRUE (rig.outputStayedFinite());
    EXPECT_EQ (rig.processor().getActiveEditor(), nullptr);
}

// Each thing open as a window test ends: the fixture closes the window over it.
class WindowClosesOver : public trob::window::WindowFixture, public ::testing::WithParamInterface<OpenAtClose>
{
};

TEST_P (WindowClosesOver, TheOpenThing)
{
    ASSERT_TRUE (openInEditor (rig, GetParam())) << describe (GetParam()) << " never showed";
}

INSTANTIATE_TEST_SUITE_P (Open, WindowClosesOver, ::testing::ValuesIn (kEverything),
                          [] (const auto& testInfo) { return trob::test::labelName (describe (testInfo.param)); });
} // namespace
