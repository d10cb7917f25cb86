// The preset strip: pill text, stepping with wrap-around, shuffle, the list
// menu and the opening of the save dialog.
#include "editor/PresetBrowser.h"

#include "editor/PluginEditor.h"
#include "editor/SavePresetDialog.h"
#include "store/PresetManager.h"
#include "look/TrobLnF.h"

// Turns clicks on the strip's controls into preset loads. Stepping, shuffle and the list menu each
// work out an index into the store's presets and pass it to loadPreset; the pill's text changes
// only through refresh, which reads the name and the modified flag back from the store. The menu
// is the asynchronous path: showPresetMenu marks the pill open and returns, and handleMenuResult
// closes it once an answer arrives. The store is held by reference, so it must outlive the strip.
PresetBrowser::PresetBrowser (PresetManager& store) : presetManager (store)
{
    for (auto* child : std::initializer_list<juce::Component*> { &shuffleButton, &prevButton, &pill, &nextButton, &saveButton })
        addAndMakeVisible (child);

    shuffleButton.onClick = [this] { shuffle(); };
    prevButton.onClick = [this] { stepBy (-1); };
    nextButton.onClick = [this] { stepBy (1); };
    saveButton.onClick = [this] { showSaveDialog(); };
    pill.onClick = [this] { showPresetMenu(); };

    shuffleButton.setTooltip ("Shuffle preset");
    prevButton.setTooltip ("Previous preset");
    nextButton.setTooltip ("Next preset");
    saveButton.setTooltip ("Save preset");

    refresh();
}

PresetBrowser::~PresetBrowser()
{
    // A list still showing would outlive the window it belongs to; another
    // window's menus stay open.
    if (pill.menuOpen)
        if (auto* look = menuLookAndFeel.get())
            TrobLnF::dismissMenusDrawnWith (*look);
}

void PresetBrowser::refresh()
{
    juce::String text = presetManager.currentName();
    if (text.isEmpty())
        text = "INIT";
    if (presetManager.modified)
        text << "*";
    pill.setName (text);
}

void PresetBrowser::stepBy (int direction)
{
    const int n = (int) presetManager.presets.size();
    if (n == 0)
        return;
    // A negative index means no current preset, and then either direction loads the first.
    // Otherwise the added n keeps the remainder from going negative: with 5 presets, stepping back
    // from 0 gives -1 % 5 = -1, then 4; stepping on from 4 gives 0.
    const int c = presetManager.currentIndex;
    if (c < 0)
        presetManager.loadPreset (0);
    else
        presetManager.loadPreset (((c + direction) % n + n) % n);
}

void PresetBrowser::shuffle()
{
    const int n = (int) presetManager.presets.size();
    // With a single preset that is already current, the redraw loop below would never end.
    if (n < 2)
        return;
    const int c = presetManager.currentIndex;
    int i = random.nextInt (n);
    while (i == c)
        i = random.nextInt (n);
    presetManager.loadPreset (i);
}

juce::PopupMenu PresetBrowser::buildPresetMenu() const
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    const int c = presetManager.currentIndex;
    // Ids start at 1 because JUCE answers 0 for a menu dismissed without a choice.
    for (size_t i = 0; i < presetManager.presets.size(); ++i)
        menu.addItem ((int) i + 1, presetManager.presets[i].name, true, (int) i == c);
    return menu;
}

void PresetBrowser::showPresetMenu()
{
    presetManager.rescan();
    // The menu framework shows nothing for an empty menu and never answers,
    // so the pill would stay open for good.
    if (presetManager.presets.empty())
        return;

    pill.setMenuOpen (true);
    auto menu = buildPresetMenu();
    // Kept so that the destructor can dismiss just the menus drawn with this look.
    menuLookAndFeel = &getLookAndFeel();
    const auto options = juce::PopupMenu::Options().withTargetComponent (&pill).withMinimumWidth (getWidth());
    // The strip may be deleted before the answer comes; the callback then finds null and does
    // nothing.
    juce::Component::SafePointer<PresetBrowser> safe (this);
    menu.showMenuAsync (options, [safe] (int result)
    {
        if (auto* strip = safe.getComponent())
            strip->handleMenuResult (result);
    });
}

void PresetBrowser::handleMenuResult (int result)
{
    // Runs for a dismissal too, so the pill closes even when nothing is loaded.
    pill.setMenuOpen (false);
    if (result >= 1)
        presetManager.loadPreset (result - 1);
}

void PresetBrowser::showSaveDialog()
{
    if (auto* editor = findParentComponentOfClass<GainAudioProcessorEditor>())
        SavePresetDialog::openOver (*editor, presetManager, scheme);
}

void PresetBrowser::setScheme (const cvn::ColorScheme* newScheme)
{
    scheme = newScheme;
    for (auto* button : { &shuffleButton, &prevButton })
    {
        button->scheme = newScheme;
        button->repaint();
    }
    pill.scheme = newScheme;
    pill.repaint();
    for (auto* button : { &nextButton, &saveButton })
    {
        button->scheme = newScheme;
        button->repaint();
    }
    repaint();
}

void PresetBrowser::paint (juce::Graphics&) {}

void PresetBrowser::resized()
{
    // Each removal shrinks what is left, so the order sets the layout and the pill gets the
    // remainder. At 300 by 30, the left side takes 62 and the right 62, leaving the pill 176.
    auto area = getLocalBounds();
    const int h = area.getHeight();
    shuffleButton.setBounds (area.removeFromLeft (h));
    area.removeFromLeft (2);
    prevButton.setBounds (area.removeFromLeft (28));
    saveButton.setBounds (area.removeFromRight (h));
    area.removeFromRight (2);
    nextButton.setBounds (area.removeFromRight (28));
    area.removeFromLeft (2);
    area.removeFromRight (2);
    pill.setBounds (area);
}
