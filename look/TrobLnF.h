// The editor's look-and-feel: scrollbars, text-button captions, toggle
// buttons, popup menus and tooltips in the current scheme's colours, with
// chamfered outlines and the embedded fonts. Everything else is V4's.
#pragma once

#include "look/ColorScheme.h"
#include "look/TrobFonts.h"

#include <juce_gui_basics/juce_gui_basics.h>

class TrobLnF : public juce::LookAndFeel_V4
{
public:
    // The widest a popup menu's item makes its menu; longer texts are cut short.
    static constexpr int kMaxMenuItemWidth = 360;

    TrobLnF();

    // Components, menus or tooltip windows still pointing here fall back to
    // the default look instead of keeping a dangling look-and-feel.
    ~TrobLnF() override;

    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height,
                        bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                        bool isMouseOver, bool isMouseDown) override;

    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    // The face a text button of this colour shows while it does not hold the
    // keyboard focus, as V4 fills it: its saturation times 0.9.
    static juce::Colour unfocusedButtonFace (juce::Colour buttonColour)
    {
        return buttonColour.withMultipliedSaturation (0.9f);
    }

    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area,
                                     const juce::String& sectionName) override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;
    void getIdealPopupMenuItemSizeWithOptions (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                               int& idealWidth, int& idealHeight,
                                               const juce::PopupMenu::Options&) override;

    // A section header's size: the text's width + 40, 14 high. This framework
    // version measures headers as items (standard height -1) and then grows
    // the answer by a half in height and a quarter in width, so the item
    // measure above hands it the smallest size that grows back to this one.
    void getIdealPopupMenuSectionHeaderSizeWithOptions (const juce::String& text, int standardMenuItemHeight,
                                                        int& idealWidth, int& idealHeight,
                                                        const juce::PopupMenu::Options&);

    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    // A menu item's text, in capitals, and where it goes in the item's area.
    static juce::Font menuItemFont();
    static juce::Rectangle<float> menuItemTextArea (juce::Rectangle<int> itemArea);
    // Where a section header's text goes in the header's area.
    static juce::Rectangle<float> menuSectionHeaderTextArea (juce::Rectangle<int> headerArea);

    // Closes the popup menus drawn with the given look-and-feel, and only
    // those: another window's menus have their own, and stay open.
    static void dismissMenusDrawnWith (juce::LookAndFeel&);

    const cvn::ColorScheme* scheme = nullptr; // null paints with registry entry 0

private:
    const cvn::ColorScheme& colours() const;

    juce::SharedResourcePointer<TrobTypefaces> typefaces; // keeps the embedded faces alive

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrobLnF)
};
