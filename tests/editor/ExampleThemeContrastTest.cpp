// The example themes shipped in docs/themes read everywhere: every caption
// of the face and of the advanced section, every entry of the settings menu,
// its submenus and the preset list in each state, and a tooltip stand out
// from what they are drawn on. A light theme made by changing the background
// and the text alone left the advanced section and the menus dark under dark
// text.
#include "EditorTestUtil.h"
#include "TextContrast.h"
#include "tests/SchemeLookup.h"
#include "tests/TestNames.h"
#include "tests/UiTestUtil.h"
#include "look/Drawing.h"
#include "look/ThemeFiles.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <vector>

namespace
{
// The contrast ratio small text needs to read (WCAG 2, level AA).
constexpr double kMinContrast = 4.5;
// Painted at twice the design size, so a glyph's stems reach their colour
// through the antialiasing.
constexpr float kScale = 2.0f;

struct ExampleTheme
{
    const char* file;
    bool light;
};

void PrintTo (const ExampleTheme& theme, std::ostream* out) { *out << theme.file; }

const ExampleTheme kExampleThemes[] = { { "MIDNIGHT.xml", false }, { "DAYLIGHT.xml", true } };

using trob::test::exampleThemeFile;

double textContrast (const juce::Image& image, juce::Rectangle<float> area, juce::Colour textColour)
{
    return trob::test::textContrast (image, area, textColour, kScale);
}

// The registry index of the example theme, read as a user's themes folder
// would hold it; -1 when it does not load.
int registeredExampleTheme (const char* file)
{
    const auto folder = cvn::getUserThemesDirectory ("TROB", "Corvane");
    if (! folder.createDirectory() || ! exampleThemeFile (file).copyFileTo (folder.getChildFile (file)))
        return -1;
    const auto themes = cvn::readThemeFiles (folder);
    if (themes.size() != 1)
        return -1;
    if (trob::test::schemeIndexNamed (themes[0].name) < 0)
        cvn::registerScheme (themes[0]);
    return trob::test::schemeIndexNamed (themes[0].name);
}

class ExampleThemeContrast : public testing::TestWithParam<ExampleTheme>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (exampleThemeFile (GetParam().file).existsAsFile()) << GetParam().file;
        rig.prefs->set (trob::prefs::advancedOpen, true);
        auto& editor = rig.open();
        const int index = registeredExampleTheme (GetParam().file);
        ASSERT_GE (index, 0) << GetParam().file;
        editor.applyScheme (index);
        scheme = cvn::getScheme (index);
        ASSERT_EQ (cvn::ui::isLightScheme (*scheme), GetParam().light) << scheme->name;
    }

    trob::test::ScopedFakeClock clock;
    trob::test::EditorRig rig;
    const cvn::ColorScheme* scheme = nullptr;
};

TEST_P (ExampleThemeContrast, EveryCaptionOfTheFaceAndTheAdvancedSectionReads)
{
    auto& editor = *rig.editor;
    ASSERT_TRUE (editor.advancedPanel->isVisible());
    const auto image = trob::test::paintComponent (editor, juce::Colours::black, kScale);

    int captions = 0;
    for (const auto& knob : editor.knobs)
        if (knob != nullptr && knob->isVisible() && knob->label.isNotEmpty() && knob->layout().labelHeight >= 8.0f)
        {
            const auto area = editor.getLocalArea (knob.get(), knob->textArea());
            EXPECT_GE (textContrast (image, area, scheme->text), kMinContrast) << knob->label;
            ++captions;
        }
    EXPECT_GE (captions, 6); // the face's and the advanced section's

    auto& panel = *editor.advancedPanel;
    for (int k = 0; k < AdvancedPanel::numSections; ++k)
    {
        const auto area = editor.getLocalArea (&panel, panel.sectionTitleArea (k));
        EXPECT_GE (textContrast (image, area, scheme->text), kMinContrast) << AdvancedPanel::sectionTitle (k);
    }
}

// Each entry of the settings menu, its submenus and the preset list as the
// menu draws it: plain, ticked, under the pointer, and both.
TEST_P (ExampleThemeContrast, EveryMenuEntryReadsInEveryState)
{
    auto& editor = *rig.editor;
    ASSERT_EQ (&editor.presetBrowser->getLookAndFeel(), &editor.lnf);
    const auto menu = editor.buildSettingsMenu();
    const auto presets = editor.presetBrowser->buildPresetMenu();
    std::vector<const juce::PopupMenu*> menus { &menu, &presets };
    constexpr int width = 240, height = 26;
    const juce::Rectangle<int> row (0, 4, width, height);
    int entries = 0;
    for (size_t m = 0; m < menus.size(); ++m)
        for (juce::PopupMenu::MenuItemIterator it (*menus[m]); it.next();)
        {
            const auto& item = it.getItem();
            if (item.subMenu != nullptr)
                menus.push_back (item.subMenu.get());
            if (item.isSeparator || item.isSectionHeader || ! item.isEnabled)
                continue;
            ++entries;
            for (const bool ticked : { false, true })
                for (const bool highlighted : { false, true })
                {
                    const auto image = trob::test::paintWith (width, height + 8, [&] (juce::Graphics& g)
                    {
                        editor.lnf.drawPopupMenuBackground (g, width, height + 8);
                        editor.lnf.drawPopupMenuItem (g, row, false, true, highlighted, ticked, item.subMenu != nullptr,
                                                      item.text, {}, nullptr, nullptr);
                    }, juce::Colours::black, kScale);
                    EXPECT_GE (textContrast (image, TrobLnF::menuItemTextArea (row), ticked ? scheme->primary : scheme->text),
                               kMinContrast)
                        << item.text << (ticked ? ", ticked" : "") << (highlighted ? ", under the pointer" : "");
                }
        }
    EXPECT_GE (entries, 16); // the menu's own, its submenus', every theme and the factory presets
}

TEST_P (ExampleThemeContrast, ATooltipReads)
{
    auto& lnf = rig.editor->lnf;
    const juce::String tip = "Cuts reverb and long tails after each hit";
    const auto bounds = lnf.getTooltipBounds (tip, {}, { 0, 0, 800, 600 });
    const auto image = trob::test::paintWith (bounds.getWidth(), bounds.getHeight(), [&] (juce::Graphics& g)
    { lnf.drawTooltip (g, tip, bounds.getWidth(), bounds.getHeight()); }, juce::Colours::black, kScale);
    EXPECT_GE (textContrast (image, bounds.toFloat().withZeroOrigin().reduced (12.0f, 9.0f), scheme->text), kMinContrast);
}

INSTANTIATE_TEST_SUITE_P (ShippedThemes, ExampleThemeContrast, testing::ValuesIn (kExampleThemes),
                          [] (const auto& testInfo)
                          { return trob::test::labelName (testInfo.param.file); });
} // namespace
