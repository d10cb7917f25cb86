// The preset strip at the top of the window: shuffle, previous, the pill with
// the current preset's name (and its list menu), next and save. It works the
// processor's preset store directly and keeps no copy of its list.
#pragma once

#include "look/ColorScheme.h"
#include "controls/HoverableButton.h"
#include "controls/PresetPill.h"

#include <juce_gui_basics/juce_gui_basics.h>

class PresetManager;

class PresetBrowser : public juce::Component
{
public:
    explicit PresetBrowser (PresetManager& presetManager);
    ~PresetBrowser() override;

    // Shows the current preset's name ("INIT" when none or unnamed) with "*"
    // while modified. The store's modified-changed callback calls it; the strip
    // never refreshes itself after its own loads.
    void refresh();

    // The pill's click: rescans the folder and shows the list; an empty list
    // shows nothing and leaves the pill closed.
    void showPresetMenu();
    // The list as the pill shows it: item i + 1 per preset, the current one ticked.
    juce::PopupMenu buildPresetMenu() const;
    // Closes the pill and, for an id of 1 or more, loads preset id - 1.
    void handleMenuResult (int result);

    // The save button's click: the save dialog over the whole editor window.
    void showSaveDialog();

    void stepBy (int direction); // previous (-1) and next (+1), wrapping
    void shuffle();              // a random preset other than the current one

    void setScheme (const cvn::ColorScheme* newScheme);

    void paint (juce::Graphics&) override;
    void resized() override;

    PresetManager& presetManager;
    IconButton shuffleButton { IconButton::Icon::Shuffle, "Shuffle" };
    IconButton prevButton { IconButton::Icon::Prev, "Prev" };
    PresetPill pill;
    IconButton nextButton { IconButton::Icon::Next, "Next" };
    IconButton saveButton { IconButton::Icon::Save, "Save" };
    const cvn::ColorScheme* scheme = nullptr;
    // Shuffle's draws: randomly seeded, so each session shuffles differently;
    // tests seed it to repeat a run.
    juce::Random random;

private:
    juce::WeakReference<juce::LookAndFeel> menuLookAndFeel; // the list's, while it shows

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBrowser)
};
