// The button that opens the editor's settings menu: a cog, drawn filled
// while the menu is open.
#pragma once

#include "controls/HoverableButton.h"

class SettingsCog : public HoverableButton
{
public:
    SettingsCog();
    ~SettingsCog() override;

    void paintButton (juce::Graphics&, bool shouldDrawAsHighlighted, bool shouldDrawAsDown) override;

    bool menuOpen = false;                    // the editor sets it while its settings menu is open
    const cvn::ColorScheme* scheme = nullptr; // null paints with registry entry 0

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsCog)
};
