// Every text the editor draws stands out from what it is drawn on, in every
// built-in theme and in the example themes shipped in docs/themes: the face
// and the advanced section with the screen glass over it, the settings menu
// with its submenus and the preset list in each state, a tooltip and the save
// dialog. Each is read as painted at the design size, as it shows by default,
// and at twice that, as on a high-density display. A state meant to look
// switched off is listed with the bound it keeps, and why.
#include "EditorTestUtil.h"
#include "TextContrast.h"
#include "tests/PostedMessages.h"
#include "tests/SchemeLookup.h"
#include "tests/TestNames.h"
#include "tests/UiTestUtil.h"
#include "editor/SavePresetDialog.h"
#include "look/Drawing.h"
#include "look/ThemeFiles.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <ostream>
#include <vector>

namespace
{
// The contrast a text needs, painted at the design size and at twice it.
// At the design size thin stems do not reach their colour through the
// antialiasing, and that is what is seen; at twice it they do. A text held
// to nothing more at twice the size is read at the design size alone.
struct Bound
{
    double designSize;
    double twice = 0.0; // 0: not read at twice the size
};
// WCAG 2, level AA: small text, and text that is large or bold.
constexpr Bound kBodyText { 4.5, 4.5 };
constexpr Bound kLargeOrBoldText { 3.0 };
// Bold letters in a colour chosen to read as small text (trob::readableOn):
// they reach it once the stems do.
constexpr Bound kChosenToRead { 3.0, trob::kReadableContrast };

constexpr float kScales[] = { 1.0f, 2.0f };

struct Theme
{
    const char* name;
    const char* file; // the example theme's file in docs/themes; null for a built-in theme
    bool light;       // its background perceived brighter than its text
    // The example themes are made so that every caption and menu entry reads
    // as small text at twice the design size; 0 where a theme is not.
    double captionsAtTwice;
};

void PrintTo (const Theme& theme, std::ostream* out) { *out << theme.name; }

const Theme kThemes[] = { { "RELAY", nullptr, false, 0.0 },           { "VOID", nullptr, false, 0.0 },
                          { "HEAT", nullptr, false, 0.0 },            { "GLACIER", nullptr, false, 0.0 },
                          { "TARN", nullptr, false, 0.0 },            { "PRISM", nullptr, true, 0.0 },
                          { "MIDNIGHT", "MIDNIGHT.xml", false, 4.5 }, { "DAYLIGHT", "DAYLIGHT.xml", true, 4.5 } };

using trob::test::exampleThemeFile;

// One picture at each of kScales, each painted when first read, so read it
// before what it shows changes (a menu has thousands of entries once other
// tests have filled the theme registry: only the pictures read are painted).
class Painted
{
public:
    explicit Painted (std::function<juce::Image (float scale)> paintAt) : paint (std::move (paintAt)) {}

    const juce::Image& at (size_t scale)
    {
        if (! pictures[scale].isValid())
            pictures[scale] = paint (kScales[scale]);
        return pictures[scale];
    }

private:
    std::function<juce::Image (float scale)> paint;
    juce::Image pictures[std::size (kScales)];
};

// The registry index of the theme: a built-in one by name, an example one
// read as a user's themes folder would hold it; -1 when it does not load.
int registeredTheme (const Theme& theme)
{
    if (theme.file == nullptr)
        return trob::test::schemeIndexNamed (theme.name);
    if (! exampleThemeFile (theme.file).existsAsFile())
        return -1;
    const auto folder = cvn::getUserThemesDirectory ("TROB", "Corvane");
    if (! folder.createDirectory() || ! exampleThemeFile (theme.file).copyFileTo (folder.getChildFile (theme.file)))
        return -1;
    const auto themes = cvn::readThemeFiles (folder);
    if (themes.size() != 1)
        return -1;
    if (trob::test::schemeIndexNamed (themes[0].name) < 0)
        cvn::registerScheme (themes[0]);
    return trob::test::schemeIndexNamed (themes[0].name);
}

// One drawn text and the contrast it needs.
struct Reading
{
    juce::String where;
    double contrast;
    double needed;
};

class TextContrast : public testing::TestWithParam<Theme>
{
protected:
    void SetUp() override
    {
        rig.prefs->set (trob::prefs::advancedOpen, true);
        auto& editor = rig.open();
        const int index = registeredTheme (GetParam());
        ASSERT_GE (index, 0) << GetParam().name;
        editor.applyScheme (index);
        scheme = cvn::getScheme (index);
        ASSERT_EQ (scheme->name, GetParam().name);
        ASSERT_EQ (cvn::ui::isLightScheme (*scheme), GetParam().light) << scheme->name;
    }

    // Reads text drawn in colour within area (design units) of the pictures its bound asks for.
    void read (Painted& painted, juce::Rectangle<float> area, juce::Colour colour, Bound needed, const juce::String& where)
    {
        readings.push_back ({ where + ", at the design size",
                              trob::test::textContrast (painted.at (0), area, colour, kScales[0]), needed.designSize });
        if (needed.twice > 0.0)
            readings.push_back ({ where + ", at twice the design size",
                                  trob::test::textContrast (painted.at (1), area, colour, kScales[1]), needed.twice });
    }

    void expectAllRead() const
    {
        for (const auto& r : readings)
            EXPECT_GE (r.contrast, r.needed) << r.where << " in " << scheme->name;
    }

    // The bound of a caption or a menu entry: bold letters, and small text
    // at twice the size where the theme is made so.
    Bound caption() const { return { kLargeOrBoldText.designSize, GetParam().captionsAtTwice }; }

    // The whole editor with its children, the screen glass over the advanced section among them.
    Painted paintEditor()
    {
        return Painted ([this] (float scale)
                        { return trob::test::paintComponent (*rig.editor, juce::Colours::black, scale); });
    }

    static Painted paintWith (int w, int h, std::function<void (juce::Graphics&)> paint)
    {
        return Painted ([w, h, paint = std::move (paint)] (float scale)
                        { return trob::test::paintWith (w, h, paint, juce::Colours::black, scale); });
    }

    trob::test::ScopedFakeClock clock;
    trob::test::EditorRig rig;
    const cvn::ColorScheme* scheme = nullptr;
    std::vector<Reading> readings;
};

TEST_P (TextContrast, EveryCaptionOfTheFaceAndTheAdvancedSectionReads)
{
    auto& editor = *rig.editor;
    ASSERT_TRUE (editor.advancedPanel->isVisible());
    ASSERT_TRUE (editor.screenGlass->isVisible());
    auto image = paintEditor();

    int captions = 0;
    for (const auto& knob : editor.knobs)
        if (knob != nullptr && knob->isVisible() && knob->label.isNotEmpty() && knob->layout().labelHeight >= 8.0f)
        {
            // Bold display letters.
            read (image, editor.getLocalArea (knob.get(), knob->textArea()), scheme->text, caption(),
                  "knob caption " + knob->label);
            ++captions;
        }
    EXPECT_GE (captions, 6); // the face's and the advanced section's

    auto& panel = *editor.advancedPanel;
    for (int k = 0; k < AdvancedPanel::numSections; ++k)
        read (image, editor.getLocalArea (&panel, panel.sectionTitleArea (k)), scheme->text, caption(),
              "section title " + AdvancedPanel::sectionTitle (k));
    expectAllRead();
}

// The small texts of the face and of the advanced section: the SYNC badge in
// both its states (under the glass), the boxes of the EQ strip for every
// stage, the MIX and DRY sliders, the preset pill, the meter readouts and the
// wordmark.
TEST_P (TextContrast, EverySmallTextOfTheFaceAndTheAdvancedSectionReads)
{
    auto& editor = *rig.editor;
    auto& eq = editor.advancedPanel->eqCurve;
    ASSERT_TRUE (editor.syncBadge.isVisible());
    ASSERT_TRUE (editor.screenGlass->getBounds().contains (editor.syncBadge.getBounds()));

    for (const bool synced : { false, true })
    {
        editor.syncBadge.setToggleState (synced, juce::dontSendNotification);
        auto image = paintEditor();
        // Off is told from on by its colour, and still reads.
        read (image, editor.getLocalArea (&editor.syncBadge, editor.syncBadge.getLocalBounds().toFloat()),
              synced ? editor.syncBadge.accent : scheme->dim, kChosenToRead, synced ? "SYNC, on" : "SYNC, off");
    }

    struct Stage
    {
        bool dry, out;
        const char* name;
    };
    for (const auto stage : { Stage { false, false, "input" }, Stage { false, true, "output" }, Stage { true, false, "dry" } })
    {
        eq.rebind (stage.dry, stage.out);
        auto image = paintEditor();
        // Bold letters, each box's own.
        if (! stage.dry)
            read (image, editor.getLocalArea (&eq, eq.inOutBox()), scheme->primary, kLargeOrBoldText,
                  juce::String ("EQ box ") + (stage.out ? "OUT" : "IN"));
        read (image, editor.getLocalArea (&eq, eq.dryWetBox()), scheme->primary, kLargeOrBoldText,
              juce::String ("EQ box ") + (stage.dry ? "DRY" : "WET") + ", " + stage.name + " stage shown");
    }
    eq.rebind (false, false);

    auto image = paintEditor();
    for (auto* slider : { editor.mixSlider.get(), editor.drySlider.get() })
    {
        read (image, editor.getLocalArea (slider, slider->captionBox()), scheme->dim, kChosenToRead,
              "slider caption " + slider->label);
        read (image, editor.getLocalArea (slider, slider->valueTextBox()), scheme->primary, kLargeOrBoldText,
              "slider value " + slider->label);
    }
    auto& pill = editor.presetBrowser->pill;
    read (image, editor.getLocalArea (&pill, pill.textArea()), scheme->primary, kLargeOrBoldText, "preset pill");
    for (auto* readout : { &editor.inputReadout, &editor.outputReadout })
        read (image, editor.getLocalArea (readout, readout->getLocalBounds().toFloat()), scheme->text, kBodyText,
              "meter readout");
    read (image, editor.getLocalArea (&editor.brandBadge, editor.brandBadge.wordmarkArea()), scheme->text,
          kLargeOrBoldText, "wordmark");
    expectAllRead();
}

// Each entry of the settings menu, its submenus and the preset list as the
// menu draws it: plain, ticked, under the pointer, and both; and the version
// at the top of the settings menu. A submenu that cannot be opened (the
// animation rate while the visual effects are off) is meant to look switched
// off and is left out, as the guidelines leave out inactive controls.
TEST_P (TextContrast, EveryMenuEntryReadsInEveryState)
{
    auto& editor = *rig.editor;
    ASSERT_EQ (&editor.presetBrowser->getLookAndFeel(), &editor.lnf);
    const auto menu = editor.buildSettingsMenu();
    const auto presets = editor.presetBrowser->buildPresetMenu();
    std::vector<const juce::PopupMenu*> menus { &menu, &presets };
    constexpr int width = 240, height = 26;
    const juce::Rectangle<int> row (0, 4, width, height);
    int entries = 0, headers = 0;
    for (size_t m = 0; m < menus.size(); ++m)
        for (juce::PopupMenu::MenuItemIterator it (*menus[m]); it.next();)
        {
            const auto& item = it.getItem();
            if (item.subMenu != nullptr)
                menus.push_back (item.subMenu.get());
            if (item.isSectionHeader)
            {
                // The 14-unit row the menu measures for a header; small bold letters.
                const juce::Rectangle<int> header (0, 4, width, 14);
                auto image = paintWith (width, height + 8, [&] (juce::Graphics& g)
                {
                    editor.lnf.drawPopupMenuBackground (g, width, height + 8);
                    editor.lnf.drawPopupMenuSectionHeader (g, header, item.text);
                });
                read (image, TrobLnF::menuSectionHeaderTextArea (header), scheme->dim, kChosenToRead,
                      "menu header " + item.text);
                ++headers;
                continue;
            }
            if (item.isSeparator || ! item.isEnabled)
                continue;
            ++entries;
            for (const bool ticked : { false, true })
                for (const bool highlighted : { false, true })
                {
                    auto image = paintWith (width, height + 8, [&] (juce::Graphics& g)
                    {
                        editor.lnf.drawPopupMenuBackground (g, width, height + 8);
                        editor.lnf.drawPopupMenuItem (g, row, false, true, highlighted, ticked, item.subMenu != nullptr,
                                                      item.text, {}, nullptr, nullptr);
                    });
                    // Bold letters.
                    read (image, TrobLnF::menuItemTextArea (row), ticked ? scheme->primary : scheme->text, caption(),
                          "menu entry " + item.text + (ticked ? ", ticked" : "") + (highlighted ? ", under the pointer" : ""));
                }
        }
    EXPECT_GE (entries, 16); // the menu's own, its submenus', every theme and the factory presets
    EXPECT_EQ (headers, 1);  // the version
    expectAllRead();
}

TEST_P (TextContrast, ATooltipReads)
{
    auto& lnf = rig.editor->lnf;
    const juce::String tip = "Cuts reverb and long tails after each hit";
    const auto bounds = lnf.getTooltipBounds (tip, {}, { 0, 0, 800, 600 });
    auto image = paintWith (bounds.getWidth(), bounds.getHeight(), [&] (juce::Graphics& g)
    { lnf.drawTooltip (g, tip, bounds.getWidth(), bounds.getHeight()); });
    read (image, bounds.toFloat().withZeroOrigin().reduced (12.0f, 9.0f), scheme->text, kBodyText, "tooltip");
    expectAllRead();
}

// The card's title, caption, message, typed name and button captions.
TEST_P (TextContrast, EveryTextOfTheSaveDialogReads)
{
    auto& editor = *rig.editor;
    juce::Component::SafePointer<SavePresetDialog> dialog (
        SavePresetDialog::openOver (editor, *rig.processor->presetManager, editor.scheme));
    ASSERT_NE (dialog.getComponent(), nullptr);
    dialog->nameEditor.setText ("MMMMMMMM", false);
    dialog->errorText = "Nothing saved";
    auto image = Painted ([&] (float scale) { return trob::test::paintComponent (*dialog, juce::Colours::black, scale); });

    read (image, dialog->titleArea().toFloat(), scheme->text, kLargeOrBoldText, "save dialog title");
    read (image, dialog->captionArea().toFloat(), scheme->dim, kLargeOrBoldText, "save dialog caption");
    read (image, dialog->messageLineArea (0).toFloat(), scheme->primary, kLargeOrBoldText, "save dialog message");
    read (image, dialog->nameEditor.getBounds().toFloat().reduced (4.0f), scheme->text, kBodyText, "typed name");
    for (auto* button : { &dialog->saveButton, &dialog->cancelButton, &dialog->defaultButton })
        read (image, button->getBounds().toFloat().reduced (4.0f), button->findColour (juce::TextButton::textColourOffId),
              button == &dialog->defaultButton ? kChosenToRead : kLargeOrBoldText, "button " + button->getButtonText());
    expectAllRead();
    // The dialog goes once its modal state's callback has run.
    dialog->exitModalState (0);
    trob::test::runPostedMessages();
    EXPECT_EQ (dialog.getComponent(), nullptr);
}

INSTANTIATE_TEST_SUITE_P (Themes, TextContrast, testing::ValuesIn (kThemes),
                          [] (const auto& testInfo) { return trob::test::labelName (testInfo.param.name); });
} // namespace
