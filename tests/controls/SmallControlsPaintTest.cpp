// Every small control painted once per built-in scheme: something shows, and
// nothing lands outside the control's bounds except the soft-clip lamp's
// glow, which is meant to reach beyond them.
#include <gtest/gtest.h>

#include "tests/UiTestUtil.h"
#include "controls/AdvancedToggle.h"
#include "controls/BrandBadge.h"
#include "look/BuiltinSchemes.h"
#include "controls/CornerResizeGrip.h"
#include "look/Drawing.h"
#include "controls/HoverableButton.h"
#include "controls/LevelMeter.h"
#include "controls/MeterReadout.h"
#include "controls/PresetPill.h"
#include "controls/ScreenGlass.h"
#include "controls/SettingsCog.h"
#include "controls/SoftClipBadge.h"
#include "controls/SyncBadge.h"

#include <memory>

namespace
{
constexpr int margin = 24;

struct Painted
{
    int pixels = 0;
    juce::Rectangle<int> drawn;
};

// Paints the control at (margin, margin) inside an otherwise empty parent.
Painted paintInParent (juce::Component& control, int w, int h)
{
    juce::Component parent;
    parent.setSize (w + 2 * margin, h + 2 * margin);
    parent.addAndMakeVisible (control);
    control.setBounds (margin, margin, w, h);
    const auto image = trob::test::paintComponent (parent);
    parent.removeChildComponent (&control);
    return { trob::test::countPixelsUnlike (image, juce::Colours::transparentBlack, 0),
             trob::test::boundsOfPixelsUnlike (image, juce::Colours::transparentBlack, 0) };
}

struct Case
{
    const char* name;
    int w, h;
    std::function<std::unique_ptr<juce::Component> (const cvn::ColorScheme*)> make;
    bool glowsBeyond = false;
};

std::vector<Case> controls()
{
    return {
        { "IconButton Shuffle", 24, 24, [] (auto* s) { auto c = std::make_unique<IconButton> (IconButton::Icon::Shuffle, "Shuffle"); c->scheme = s; return c; } },
        { "IconButton Prev", 24, 24, [] (auto* s) { auto c = std::make_unique<IconButton> (IconButton::Icon::Prev, "Prev"); c->scheme = s; return c; } },
        { "IconButton Next", 24, 24, [] (auto* s) { auto c = std::make_unique<IconButton> (IconButton::Icon::Next, "Next"); c->scheme = s; return c; } },
        { "IconButton Save", 24, 24, [] (auto* s) { auto c = std::make_unique<IconButton> (IconButton::Icon::Save, "Save"); c->scheme = s; return c; } },
        { "SoftClipBadge", 40, 23, [] (auto* s) { auto c = std::make_unique<SoftClipBadge>(); c->scheme = s; c->setToggleState (true, juce::dontSendNotification); return c; }, true },
        { "PresetPill", 150, 22, [] (auto* s) { auto c = std::make_unique<PresetPill>(); c->scheme = s; return c; } },
        { "SettingsCog", 22, 22, [] (auto* s) { auto c = std::make_unique<SettingsCog>(); c->scheme = s; return c; } },
        { "SettingsCog active", 22, 22, [] (auto* s) { auto c = std::make_unique<SettingsCog>(); c->scheme = s; c->menuOpen = true; return c; } },
        { "BrandBadge", 90, 20, [] (auto* s) { auto c = std::make_unique<BrandBadge>(); c->scheme = s; return c; } },
        { "CornerResizeGrip", 14, 14, [] (auto* s) { auto c = std::make_unique<CornerResizeGrip>(); c->scheme = s; return c; } },
        { "LevelMeter", 21, 228, [] (auto* s) { auto c = std::make_unique<LevelMeter>(); c->scheme = s; c->setLevelDb (3.0f); return c; } },
        { "SyncBadge", 46, 15, [] (auto* s) { auto c = std::make_unique<SyncBadge>(); c->scheme = s; c->setToggleState (true, juce::dontSendNotification); return c; } },
        { "AdvancedToggle", 116, 18, [] (auto* s) { auto c = std::make_unique<AdvancedToggle>(); c->scheme = s; return c; } },
    };
}

TEST (SmallControlsPaint, EveryBuiltInSchemeShowsSomethingWithinBounds)
{
    trob::registerBuiltInThemes();
    trob::test::ScopedFakeClock clock;

    for (int index = 0; index < 6; ++index)
    {
        const auto* scheme = cvn::getScheme (index);
        for (const auto& c : controls())
        {
            auto control = c.make (scheme);
            const auto painted = paintInParent (*control, c.w, c.h);
            SCOPED_TRACE (scheme->name + " " + c.name);
            EXPECT_GT (painted.pixels, c.w * c.h / 100 + 3);

            const juce::Rectangle<int> own (margin, margin, c.w, c.h);
            if (c.glowsBeyond)
            {
                EXPECT_FALSE (own.contains (painted.drawn));
                EXPECT_TRUE (own.expanded (SoftClipBadge::glowMargin (c.h)).contains (painted.drawn));
            }
            else
            {
                EXPECT_TRUE (own.contains (painted.drawn)) << painted.drawn.toString();
            }
        }
    }
}

TEST (SmallControlsPaint, ReadoutAndGlassNeedASchemeAndTheGlassADarkOne)
{
    trob::registerBuiltInThemes();
    for (int index = 0; index < 6; ++index)
    {
        const auto* scheme = cvn::getScheme (index);
        SCOPED_TRACE (scheme->name);

        LevelMeter meter;
        meter.setLevelDb (-12.0f);
        MeterReadout readout;
        readout.meter = &meter;
        readout.scheme = scheme;
        const auto text = paintInParent (readout, 40, 12);
        EXPECT_GT (text.pixels, 10);
        EXPECT_TRUE (juce::Rectangle<int> (margin, margin, 40, 12).contains (text.drawn));

        ScreenGlass glass;
        glass.setScheme (scheme);
        glass.setStyle (cvn::ui::isLightScheme (*scheme) ? 0 : 2);
        const auto pane = paintInParent (glass, 300, 150);
        if (cvn::ui::isLightScheme (*scheme))
            EXPECT_EQ (pane.pixels, 0);
        else
            EXPECT_EQ (pane.drawn, juce::Rectangle<int> (margin, margin, 300, 150));
    }

    // Before a scheme arrives the meter, readout and both advanced-section buttons draw nothing.
    LevelMeter meter;
    SyncBadge sync;
    AdvancedToggle toggle;
    MeterReadout readout;
    EXPECT_EQ (paintInParent (meter, 21, 228).pixels, 0);
    EXPECT_EQ (paintInParent (sync, 46, 15).pixels, 0);
    EXPECT_EQ (paintInParent (toggle, 116, 18).pixels, 0);
    EXPECT_EQ (paintInParent (readout, 40, 12).pixels, 0);
}
} // namespace
