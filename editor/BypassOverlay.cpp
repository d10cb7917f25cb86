// The bypass overlay: while "bypass" is on, the window darkens in its
// background colour around the brand badge (the bypass switch, which stays
// clear), the "BYPASSED" caption blinks under the maker's wordmark and the
// brand mark leaves the drive knob to bounce around the window. The tick steps
// the fade, the blink and the mark; this only draws them.
#include "editor/BypassOverlay.h"

#include "editor/PluginEditor.h"
#include "editor/SavePresetDialog.h"
#include "look/Drawing.h"
#include "look/TrobFonts.h"

#include <cmath>

namespace
{
const juce::Point<float> kDriveCentre { 349.5f, 192.0f };
// The mark's drawing is 233 units tall around its pivot (331.8, 311); on the
// knob it is 29.945639 units tall.
constexpr float kMarkKnobScale = 29.945639f / 233.0f;
const juce::Point<float> kMarkPivot { 331.8f, 311.0f };
constexpr float kDarkening = 0.88f;
constexpr float kTopBandBottom = 33.0f;
constexpr float kCaptionHeight = 8.0f;
const char* const kCaption = "BYPASSED";

using trob::withAlphaFraction;

// The drive mark's angle on the knob for the smoothed drive position.
float knobMarkAngle (float knobDisplay)
{
    const float d = juce::jlimit (0.0f, 1.0f, knobDisplay);
    return (d - 1.0f) * 1.5f * juce::MathConstants<float>::pi;
}
} // namespace

namespace trob::bypass
{
juce::Image buildMask (int width, int height, juce::Rectangle<int> badge, float uiScale)
{
    const float margin = 4.0f * uiScale;
    const float feather = std::max (1.0f, 64.0f * uiScale);

    // The hole: a pill around the badge, its ends half circles.
    const float left = (float) badge.getX() - margin, top = (float) badge.getY() - margin;
    const float ww = std::max (0.0f, (float) badge.getWidth() + 2.0f * margin);
    const float hh = std::max (0.0f, (float) badge.getHeight() + 2.0f * margin);
    const float r = hh * 0.5f;
    const juce::Point<float> centre { left + ww * 0.5f, top + r };
    const float half = std::max (0.0f, ww * 0.5f - r);

    const int w = std::max (1, (width + 3) / 4), h = std::max (1, (height + 3) / 4);
    juce::Image mask (juce::Image::SingleChannel, w, h, true, juce::SoftwareImageType());
    juce::Image::BitmapData data (mask, juce::Image::BitmapData::writeOnly);
    for (int j = 0; j < h; ++j)
    {
        const float py = 4.0f * ((float) j + 0.5f);
        const float dy = std::abs (py - centre.y);
        for (int i = 0; i < w; ++i)
        {
            const float px = 4.0f * ((float) i + 0.5f);
            const float dx = std::abs (px - centre.x) - half;
            const float dist = std::hypot (std::max (dx, 0.0f), std::max (dy, 0.0f)) + std::min (std::max (dx, dy), 0.0f) - r;
            const float t = juce::jlimit (0.0f, 1.0f, dist / feather);
            const float smoother = t * t * t * (t * (6.0f * t - 15.0f) + 10.0f);
            *data.getPixelPointer (i, j) = (juce::uint8) juce::roundToInt (255.0f * smoother);
        }
    }
    return mask;
}
} // namespace trob::bypass

void GainAudioProcessorEditor::paintOverChildren (juce::Graphics& g)
{
    const float a = bypassAmount;
    if (! (a > 0.0f))
    {
        badgeGlowCache.cover.reset(); // a window's worth of pixels, wanted again only at the next bypass
        return;
    }

    // The save dialog lies over the window: the overlay darkens what lies
    // under it, never the dialog.
    for (auto* child : getChildren())
        if (child->isVisible() && dynamic_cast<SavePresetDialog*> (child) != nullptr)
            g.excludeClipRegion (child->getBoundsInParent());
    if (g.isClipEmpty())
        return;

    const auto& s = scheme != nullptr ? *scheme : *cvn::getScheme (0);

    {
        const auto editorArea = getLocalBounds();
        const auto badgeArea = brandBadge.getBoundsInParent();
        auto& cache = badgeGlowCache;
        bool changed = false;
        if (! cache.mask.isValid() || cache.editorArea != editorArea || cache.badgeArea != badgeArea)
        {
            cache.mask = trob::bypass::buildMask (editorArea.getWidth(), editorArea.getHeight(), badgeArea, uiScale);
            cache.editorArea = editorArea;
            cache.badgeArea = badgeArea;
            changed = true;
        }

        // The darkening through the mask, spread to every pixel, costs a
        // resampling of the mask per pixel: it is kept as a picture for its
        // colour, which stays the same once the fade has settled.
        const auto cover = withAlphaFraction (s.bg, kDarkening * a);
        changed = changed || cache.coverColour != cover.getARGB();
        cache.coverColour = cover.getARGB();
        if (cache.mask.isValid())
            cache.cover.draw (g, editorArea.toFloat(), changed, {},
                              [&cache, cover] (juce::Graphics& pg)
                              {
                                  pg.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
                                  pg.setColour (cover);
                                  pg.reduceClipRegion (cache.mask, juce::AffineTransform::scale (4.0f));
                                  pg.fillAll();
                              });
    }

    if (blinkOn)
    {
        g.saveState();
        g.addTransform (faceTransform());
        g.setFont (bypassCaptionFont());
        g.setColour (withAlphaFraction (s.primary, a));
        g.drawText (kCaption, bypassCaptionArea(), juce::Justification::centred, false);
        g.restoreState();
    }

    // The mark: leaves the knob, straightens, grows and follows the bounce,
    // taking the next colour variant at each wall hit.
    const int k = ((captionBounces % 4) + 4) % 4;
    auto* mark = bounceMarks[k].get();
    if (mark == nullptr || ! (mark->getDrawableBounds().getHeight() > 0.0f))
        return;

    g.saveState();
    g.addTransform (faceTransform());
    const auto placement = bypassMarkPlacement();
    const float opacity = 0.5f + 0.5f * a;
    if (k != 0 && a < 1.0f && bounceMarks[0] != nullptr)
        bounceMarks[0]->draw (g, opacity, placement);
    const float weight = k != 0 ? a : 1.0f;
    if (weight > 0.0f)
        mark->draw (g, opacity * weight, placement);
    g.restoreState();
}

juce::AffineTransform GainAudioProcessorEditor::bypassMarkPlacement() const
{
    const float a = bypassAmount;
    const auto c = kDriveCentre + (captionPos - kDriveCentre) * a;
    const float sc = (0.9f * a + 1.0f) * kMarkKnobScale;
    return juce::AffineTransform::scale (sc)
        .translated (c.x - kMarkPivot.x * sc, c.y - kMarkPivot.y * sc)
        .followedBy (juce::AffineTransform::rotation ((1.0f - a) * knobMarkAngle (knobDisplay), c.x, c.y));
}

juce::Rectangle<float> GainAudioProcessorEditor::bypassMarkArea() const
{
    const auto placement = bypassMarkPlacement();
    juce::Rectangle<float> area;
    for (const auto& mark : bounceMarks)
        if (mark != nullptr)
            area = area.getUnion (mark->getDrawableBounds().transformedBy (placement));
    // A unit more all round: the edge's antialiasing, and strokes the bounds leave out.
    return area.expanded (1.0f);
}

juce::Rectangle<float> GainAudioProcessorEditor::bypassCaptionArea() const
{
    const auto badge = brandBadge.getBounds().toFloat();
    const float bx = badge.getX(), by = badge.getY(), bw = badge.getWidth(), bh = badge.getHeight();
    const auto font = TrobFonts::brand (0.6f * bh);

    // The baseline of a line centred in the badge; the wordmark starts after a
    // square logo cell and a gap.
    const float baseline = by + bh * 0.5f + (font.getAscent() - font.getDescent()) * 0.5f;
    const float logo = std::min (bw, bh);
    const float gap = std::min (bw - logo, 0.22f * bh);
    const float left = bx + logo + gap;

    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, "Corvane", 0.0f, 0.0f);
    const float wordWidth = glyphs.getBoundingBox (0, -1, true).getWidth();
    // As wide as the wordmark, or as the caption where that is wider (its
    // last letter was cut otherwise), within the badge.
    const float captionWidth = bypassCaptionFont().getStringWidthFloat (kCaption);
    const float width = std::max (0.0f, std::min (std::max (wordWidth, captionWidth), bw - logo - gap));

    // An 8-unit line centred between the wordmark's baseline and the top band's lower edge.
    const float top = baseline + (kTopBandBottom - baseline - kCaptionHeight) * 0.5f;
    return { left, top, width, kCaptionHeight };
}

juce::Font GainAudioProcessorEditor::bypassCaptionFont()
{
    return TrobFonts::mono (6.88f).withExtraKerningFactor (0.22f);
}
