// The settings menu behind the cog (theme, visual effects, tooltips, animation
// rate, oversampling), each choice applied at once and remembered, and the
// tooltip window that follows the tooltip preference.
#include "editor/PluginEditor.h"

#include "store/TrobPrefs.h"

#include <array>

namespace
{
// Carries a settings choice from the cog to the processor and the preferences. openSettingsMenu
// builds a fresh menu from the current values and shows it without waiting; the chosen item's id
// later reaches handleSettingsResult, which tells the setting from the range the id lies in and
// the value from its offset. The id ranges therefore must not overlap, and 0 stays unused because
// JUCE returns it when the menu is dismissed. The tooltip choice lives in the preferences alone,
// where both the menu and applyTooltipPref read it.
constexpr int kVfxItem = 1;
constexpr int kTooltipItem = 6;
// The offset is the oversampling order itself: 203 is order 3, shown as 8x.
constexpr int kOversamplingBase = 200; // 200..204: 1x..16x
constexpr int kRateBase = 400;         // 400..407: kVfxRates
// The themes take a block of their own above every other item, so any number
// of user themes leaves the oversampling and rate items alone.
constexpr int kThemeBase = 1000;
// Index for index with kRateTexts, and the offset from kRateBase: item 402 is entry 2, 30 Hz.
// Entry 0 stands for the automatic rate.
constexpr int kVfxRates[8] = { 0, 60, 30, 24, 15, 12, 10, 5 };
const char* const kRateTexts[8] = { "Auto (match this machine)", "60 Hz (smooth)", "30 Hz", "24 Hz",
                                    "15 Hz", "12 Hz", "10 Hz (choppy)", "5 Hz (very choppy)" };
const char* const kOversamplingTexts[5] = { "Off", "2x", "4x", "8x", "16x" };
constexpr int kTooltipDelayMs = 120;

// The choices of the menu that the host's saved state holds.
std::array<int, 4> savedChoicesOf (const GainAudioProcessor& processor)
{
    // Compared before and after a menu choice to decide whether the host is told. Tooltips are not
    // among them, so switching those alone sends no notice.
    return { processor.activeSchemeIndex.load(), processor.vfxEnabled ? 1 : 0, int (processor.vfxFrameHz),
             int (processor.osOrder) };
}
} // namespace

juce::PopupMenu GainAudioProcessorEditor::buildSettingsMenu()
{
    juce::SharedResourcePointer<TrobPrefs> prefs;

    juce::PopupMenu menu;
    menu.setLookAndFeel (&lnf);
    menu.addSectionHeader ("v" TROB_VERSION);

    juce::PopupMenu themes;
    themes.setLookAndFeel (&lnf);
    const int active = processor.activeSchemeIndex.load();
    for (int i = 0; i < cvn::getNumSchemes(); ++i)
        themes.addItem (kThemeBase + i, cvn::getScheme (i)->name, true, i == active);
    menu.addSubMenu ("Themes", themes);

    menu.addItem (kVfxItem, "Enable VFX", true, processor.vfxEnabled);
    menu.addItem (kTooltipItem, "Show tooltips", true, prefs->get (trob::prefs::tooltips));

    juce::PopupMenu rates;
    rates.setLookAndFeel (&lnf);
    for (int i = 0; i < 8; ++i)
        rates.addItem (kRateBase + i, kRateTexts[i], true, processor.vfxFrameHz == kVfxRates[i]);
    // The rates can be opened only while the effects are on.
    menu.addSubMenu ("Animation Rate", rates, processor.vfxEnabled);

    juce::PopupMenu oversampling;
    oversampling.setLookAndFeel (&lnf);
    for (int i = 0; i < 5; ++i)
        oversampling.addItem (kOversamplingBase + i, kOversamplingTexts[i], true, processor.osOrder == i);
    menu.addSubMenu ("Oversampling", oversampling);
    return menu;
}

void GainAudioProcessorEditor::openSettingsMenu()
{
    // Set before the menu shows and cleared first thing in handleSettingsResult, which also runs
    // with 0 on a dismissal, so the cog does not stay in its open state.
    settingsCog.menuOpen = true;
    settingsCog.repaint();

    auto menu = buildSettingsMenu();
    const auto options = juce::PopupMenu::Options()
                             .withTargetComponent (&settingsCog)
                             .withMinimumWidth (180)
                             .withDeletionCheck (*this);
    // The callback runs after this method has returned, when the editor may already be gone; the
    // safe pointer is then null and the result is dropped.
    juce::Component::SafePointer<GainAudioProcessorEditor> safe (this);
    menu.showMenuAsync (options, [safe] (int result)
    {
        if (auto* editor = safe.getComponent())
            editor->handleSettingsResult (result);
    });
}

void GainAudioProcessorEditor::handleSettingsResult (int r)
{
    settingsCog.menuOpen = false;
    settingsCog.repaint();
    // Taken before any branch changes a value, or the comparison at the end would find no
    // difference.
    const auto savedBefore = savedChoicesOf (processor);

    if (r == kVfxItem)
    {
        processor.vfxEnabled = ! processor.vfxEnabled;
        if (! processor.vfxEnabled)
        {
            // Emptied at once, so the repaint below has no charges or arcs left to draw.
            particles.charges.clear();
            particles.arcs.clear();
        }
        juce::SharedResourcePointer<TrobPrefs> prefs;
        prefs->set (trob::prefs::vfxEnabled, processor.vfxEnabled);
        repaint();
    }
    else if (r == kTooltipItem)
    {
        {
            juce::SharedResourcePointer<TrobPrefs> prefs;
            prefs->set (trob::prefs::tooltips, ! prefs->get (trob::prefs::tooltips));
        }
        applyTooltipPref();
    }
    else if (r >= kThemeBase && r < kThemeBase + cvn::getNumSchemes())
    {
        applyScheme (r - kThemeBase);
        // Read back because applyScheme clamps and stores the index, so the remembered theme is
        // the one in force. It is remembered by name, which does not depend on its place in the
        // registry.
        const int active = processor.activeSchemeIndex.load();
        if (active < cvn::getNumSchemes())
        {
            juce::SharedResourcePointer<TrobPrefs> prefs;
            prefs->set (trob::prefs::themeName, cvn::getScheme (active)->name);
        }
    }
    else if (r >= kOversamplingBase && r <= kOversamplingBase + 4)
    {
        setOversamplingOrder (r - kOversamplingBase);
    }
    else if (r >= kRateBase && r <= kRateBase + 7)
    {
        // Auto is kept out of the limit, which would turn its 0 into 5.
        const int hz = r == kRateBase ? 0 : juce::jlimit (5, 60, kVfxRates[r - kRateBase]);
        processor.vfxFrameHz = hz;
        juce::SharedResourcePointer<TrobPrefs> prefs;
        prefs->set (trob::prefs::vfxHz, hz);
    }

    // Picking the value already in force, or dismissing the menu, leaves the snapshot equal and
    // the host undisturbed.
    if (savedChoicesOf (processor) != savedBefore)
        processor.notifyHostOfStateEdit();
}

void GainAudioProcessorEditor::setOversamplingOrder (int order)
{
    // The processor owns the re-preparation, so a host preparing or restoring
    // state at the same moment never runs beside it.
    processor.changeOversamplingOrder (order);
}

void GainAudioProcessorEditor::applyTooltipPref()
{
    juce::SharedResourcePointer<TrobPrefs> prefs;
    const bool on = prefs->get (trob::prefs::tooltips);
    // Safe to call repeatedly: an existing window is kept while the preference is on, and removed
    // when it is off.
    if (on && tooltipWindow == nullptr)
    {
        tooltipWindow = std::make_unique<juce::TooltipWindow> (this, kTooltipDelayMs);
        tooltipWindow->setLookAndFeel (&lnf);
    }
    else if (! on)
    {
        tooltipWindow.reset();
    }
}
