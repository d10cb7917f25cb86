// The advanced panel: layout, switch lamps with their animations, painting.
#include "controls/AdvancedPanel.h"

#include "controls/OneGesture.h"
#include "look/Drawing.h"
#include "look/TrobFonts.h"
#include "store/ParamIds.h"

#include <cmath>

namespace
{
using Anim = trob::HoverAnim<float>;

// Compares progress with the end it is heading for: at 0.4 an animation is moving in either
// direction, at 1.0 it rests if its target is on but still moves if its target is off.
bool isMoving (const Anim& a) { return a.target ? a.progress < 1.0f : a.progress > 0.0f; }

// The colour's alpha multiplied by m, rounded, at most 255.
juce::Colour scaledAlpha (juce::Colour c, float m)
{
    return c.withAlpha ((juce::uint8) std::min (255, juce::roundToInt ((float) c.getAlpha() * m)));
}

constexpr float kSectionWidth = 200.0f, kFrameTop = 178.0f, kFrameBottom = 303.0f, kLampSize = 13.0f;
// How far a section's drawing reaches past its frame: the title above it (10)
// with its shadow, and the lamp's glow.
constexpr float kRowReach = 16.0f;
} // namespace

// The order of ids fixes the section indices, which sectionTitle and accents share. The closing
// refreshFromParams is the first one, so the lamps start at their parameters' states without
// animating.
AdvancedPanel::AdvancedPanel (juce::AudioProcessorValueTreeState& tree) : eqCurve (tree), apvts (tree)
{
    for (auto& a : onAnims)
        a = Anim::make (0.0f, 1.0f, 160, Anim::easeOutSine, Anim::easeOutSine);
    for (auto& a : hoverAnims)
        a = Anim::make (0.0f, 1.0f, 120, Anim::easeOutSine, Anim::easeOutSine);

    addAndMakeVisible (eqCurve);
    setOpaque (true);

    static const char* const ids[numSections] = { trob::ids::dispOn, trob::ids::shiftOn, trob::ids::tsOn };
    for (int k = 0; k < numSections; ++k)
        rowSwitches[(size_t) k] = apvts.getParameter (ids[k]);
    tightSwitch = apvts.getParameter (trob::ids::tightOn);

    refreshFromParams();
}

AdvancedPanel::~AdvancedPanel() = default;

// Accepts 0 to 3 only, as the row array is indexed unchecked; mouseDown therefore drops the -1 of
// switchAt first. The result can be null if the tree has no such parameter, and callers test for
// that.
juce::RangedAudioParameter* AdvancedPanel::switchParam (int index) const
{
    return index == tightIndex ? tightSwitch : rowSwitches[(size_t) index];
}

void AdvancedPanel::refreshFromParams()
{
    eqCurve.refreshFromParams();

    for (int i = 0; i < 4; ++i)
    {
        const auto* p = switchParam (i);
        // A missing parameter counts as on.
        const bool on = p == nullptr || p->getValue() > 0.5f;
        bool& cached = i == tightIndex ? tightOn : rowOn[(size_t) i];
        if (on != cached)
        {
            cached = on;
            repaint();
        }
        // Handled apart from the cached flag, which starts as true: a switch that is on at the
        // first call shows no change there, yet its animation still has to be snapped to on.
        auto& anim = onAnims[(size_t) i];
        if (! synced)
            anim.snapTo (on);
        else if (anim.target != on)
            anim.retarget (on);
    }
    synced = true;

    // Animations advance in paint, so a moving one needs a new repaint on each call until it
    // rests. One request covers the whole panel, hence the break.
    for (int i = 0; i < 4; ++i)
        if (isMoving (onAnims[(size_t) i]) || isMoving (hoverAnims[(size_t) i]))
        {
            repaint();
            break;
        }
}

// Spreads the sections with four equal gaps. At a width of 800 the gap is (800 - 600) / 4 = 50,
// giving left edges of 50, 300 and 550; below 600 the gap turns negative and the sections overlap.
float AdvancedPanel::sectionX (int k) const
{
    const float gap = ((float) getWidth() - 3.0f * kSectionWidth) / 4.0f;
    return gap + (float) k * (kSectionWidth + gap);
}

juce::Rectangle<float> AdvancedPanel::lampBox (int index) const
{
    if (index == tightIndex)
        return { (float) getWidth() - 91.0f, 6.0f, kLampSize, kLampSize };
    return { sectionX (index) + 1.0f, 179.0f, kLampSize, kLampSize };
}

int AdvancedPanel::switchAt (juce::Point<float> p) const
{
    // Boxes include their left and top edges, not their right and bottom ones.
    if (lampBox (tightIndex).contains (p))
        return tightIndex;
    // A quick rejection by height before the three boxes are built. The limits are lampBox's top,
    // 179, and that plus kLampSize, 192, so they must change together.
    if (p.y >= 179.0f && p.y < 192.0f)
        for (int k = 0; k < numSections; ++k)
            if (lampBox (k).contains (p))
                return k;
    return -1;
}

void AdvancedPanel::mouseMove (const juce::MouseEvent& e)
{
    const int i = switchAt (e.position);
    if (i == hoverIndex)
        return;
    hoverIndex = i;
    // When i is -1 no index matches, so all four fade out.
    for (int k = 0; k < 4; ++k)
        hoverAnims[(size_t) k].retarget (k == i);
    setMouseCursor (i >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void AdvancedPanel::mouseExit (const juce::MouseEvent&)
{
    if (hoverIndex != -1)
    {
        hoverIndex = -1;
        for (auto& a : hoverAnims)
            a.retarget (false);
        repaint();
    }
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void AdvancedPanel::mouseDown (const juce::MouseEvent& e)
{
    const int i = switchAt (e.position);
    if (i < 0)
        return;
    if (auto* p = switchParam (i))
        trob::toggleInOneGesture (*p);
    // Picks up the flipped value at once, so the lamp starts its animation with the click instead
    // of at the next refresh.
    refreshFromParams();
    repaint();
}

void AdvancedPanel::resized()
{
    // At a width of 800 the curve is 532 wide and ends at 701, just left of the TIGHT lamp at 709.
    // The lower limit of 308 keeps it at least 40 wide.
    eqCurve.setBounds (169, 6, std::max (getWidth(), 308) - 268, 150);
}

void AdvancedPanel::paint (juce::Graphics& g)
{
    if (scheme == nullptr)
        return;
    const auto& s = *scheme;
    const float w = (float) getWidth();

    // Opaque (the face is not painted under it): a theme's translucent panel
    // lies over the window's background, and that over black.
    if (! s.panel.isOpaque())
        g.fillAll (juce::Colours::black.overlaidWith (s.bg));
    g.setColour (s.panel);
    g.fillRect (getLocalBounds());
    g.setColour (s.panelAccent);
    g.drawLine (0.0f, 0.5f, w, 0.5f, 1.0f);

    // Relies on the null check above, since paintSectionRow dereferences scheme without one.
    paintSectionRow (g);

    const float vT = onAnims[tightIndex].advance();
    const float hT = hoverAnims[tightIndex].advance();
    trob::drawLamp (g, lampPictures[tightIndex], lampBox (tightIndex), s, vT, hT, juce::Colours::transparentBlack);
}

void AdvancedPanel::paintSectionRow (juce::Graphics& g)
{
    const auto& s = *scheme;
    const auto font = sectionTitleFont();

    for (int k = 0; k < numSections; ++k)
    {
        const auto accent = hasAccents ? accents[(size_t) k] : s.primary;
        const float v = onAnims[(size_t) k].advance();
        // A switched-off section is dimmed to 42 percent instead of hidden; halfway through the
        // animation m is 0.71.
        const float m = 0.42f + 0.58f * v;
        const float x = sectionX (k), r = x + kSectionWidth;

        // Four corner brackets, 50 along the top and bottom, 28 down the sides.
        juce::Path frame;
        frame.startNewSubPath (x + 50.0f, kFrameTop);  frame.lineTo (x, kFrameTop);  frame.lineTo (x, kFrameTop + 28.0f);
        frame.startNewSubPath (x + 150.0f, kFrameTop); frame.lineTo (r, kFrameTop);  frame.lineTo (r, kFrameTop + 28.0f);
        frame.startNewSubPath (x + 50.0f, kFrameBottom);  frame.lineTo (x, kFrameBottom);  frame.lineTo (x, kFrameBottom - 28.0f);
        frame.startNewSubPath (x + 150.0f, kFrameBottom); frame.lineTo (r, kFrameBottom);  frame.lineTo (r, kFrameBottom - 28.0f);
        // Both animations advance before the clip test, so a section skipped in this paint still
        // moves on.
        const float h = hoverAnims[(size_t) k].advance();
        // A repaint of the curve above the row reaches here too: the frame,
        // the title and the lamp (all within the frame's bounds and their
        // shadows' reach) are only drawn when the clip can see them.
        if (! g.clipRegionIntersects (juce::Rectangle<float> (x, kFrameTop, kSectionWidth, kFrameBottom - kFrameTop)
                                          .expanded (kRowReach)
                                          .getSmallestIntegerContainer()))
            continue;

        g.setColour (scaledAlpha (accent, m));
        g.strokePath (frame, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

        const auto title = sectionTitleArea (k);
        g.setColour (s.panel);
        // Blanks the frame line behind the title, which matters once a title is wide enough to
        // reach the brackets on either side of the 100 wide opening. It has to come after the
        // frame and before the label.
        g.fillRect (juce::Rectangle<float> (title.getX() + 2.0f, 174.0f, std::max (title.getWidth() - 4.0f, 0.0f), 7.0f));
        trob::drawSlantedLabel (g, sectionTitle (k), title, font, s, scaledAlpha (s.text, m));
        trob::drawLamp (g, lampPictures[(size_t) k], lampBox (k), s, v, h, accent);
    }
}

juce::String AdvancedPanel::sectionTitle (int k)
{
    static const char* const titles[numSections] = { "DISPERSER", "FREQ SHIFT", "TRANSIENT" };
    return titles[juce::jlimit (0, numSections - 1, k)];
}

// Used for both measuring and drawing, so the title's area always fits the text painted in it.
juce::Font AdvancedPanel::sectionTitleFont() { return TrobFonts::display (16.5f); }

// As wide as the title and 8 either side, centred on the section.
juce::Rectangle<float> AdvancedPanel::sectionTitleArea (int k) const
{
    // A text width of 83.2 rounds up to 84 and gives 100, so the area starts 50 right of the
    // section's left edge.
    const float tw = std::ceil (sectionTitleFont().getStringWidthFloat (sectionTitle (k))) + 16.0f;
    return { sectionX (k) + 100.0f - tw / 2.0f, 168.0f, tw, 19.0f };
}
