// The editor face: background with its radial glow and grain, the module
// panels, the "SOFT CLIP" label, the title, the drive control and the drive
// percentage, all in design units. The still background is kept as one image
// at the display's physical resolution, keyed by size and scheme, and drawn
// live while the window is being resized.
#include "editor/EditorFace.h"

#include "editor/PluginEditor.h"
#include "editor/RelayParticles.h"
#include "look/Drawing.h"
#include "look/TrobFonts.h"

#include <cmath>

namespace trob::face
{
namespace
{
constexpr float kPi = juce::MathConstants<float>::pi;
constexpr float kPointerHalfWidth = 2.4149706f;
constexpr float kPointerOuter = 53.129356f;
constexpr float kPointerLength = 16.099804f;
} // namespace

float valueAngle (float knobDisplay)
{
    return kTravelStart + juce::jlimit (0.0f, 1.0f, knobDisplay) * kTravel;
}

float markAngle (float knobDisplay)
{
    return (juce::jlimit (0.0f, 1.0f, knobDisplay) - 1.0f) * kTravel;
}

float textGlow (double driveValue, const cvn::ColorScheme& scheme)
{
    const float a = 2.0f * (static_cast<float> (driveValue) / 127.0f - 0.5f);
    return ! cvn::ui::isLightScheme (scheme) && a >= 0.0f ? 0.8f * std::min (a, 1.0f) : 0.0f;
}

juce::String percentText (double driveValue)
{
    return juce::String (static_cast<juce::int64> (std::lround (driveValue * 100.0 / 127.0)));
}

juce::Font titleFont() { return TrobFonts::display (43.5f); }
juce::Rectangle<float> titleArea() { return { 215.0f, 52.5f, 267.0f, 50.0f }; }
juce::Font percentDigitsFont() { return TrobFonts::display (34.0f); }
juce::Font percentSignFont() { return TrobFonts::display (26.0f); }

int textWidth (const juce::Font& font, const juce::String& text)
{
    return (int) std::ceil (font.getStringWidthFloat (text));
}

juce::Path pointerPath (float angle)
{
    juce::Path p;
    p.addRoundedRectangle (-kPointerHalfWidth, -kPointerOuter, 2.0f * kPointerHalfWidth, kPointerLength, kPointerHalfWidth);
    p.applyTransform (juce::AffineTransform::rotation (angle).translated (kCentreX, kCentreY));
    return p;
}

juce::Colour grainColour (const cvn::ColorScheme& scheme)
{
    return cvn::ui::isLightScheme (scheme) ? scheme.text.withAlpha ((juce::uint8) 15)
                                           : juce::Colours::black.withAlpha ((juce::uint8) 46);
}

juce::Image makeGrainTile (juce::Colour grain)
{
    juce::Image tile (juce::Image::ARGB, kGrainTileSize, kGrainTileSize, true, juce::NativeImageType());
    const juce::Image::BitmapData data (tile, juce::Image::BitmapData::writeOnly);

    // Premultiplied by hand: (c x alpha + 127) / 256 per colour channel.
    const juce::uint32 a = grain.getAlpha();
    const auto pre = [a] (juce::uint32 c) { return (juce::uint8) ((c * a + 127) / 256); };
    juce::PixelARGB pixel;
    pixel.setARGB ((juce::uint8) a, pre (grain.getRed()), pre (grain.getGreen()), pre (grain.getBlue()));

    // A fixed seed: every rebuild gives the same pattern.
    juce::Random random (20993);
    for (int y = 0; y < kGrainTileSize; ++y)
        for (int x = 0; x < kGrainTileSize; ++x)
            if (random.nextFloat() < 0.3f)
                *reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (x, y)) = pixel;
    return tile;
}
} // namespace trob::face

using namespace trob::face;

namespace
{
constexpr float kResizeSettleSeconds = 0.25f;

const juce::Rectangle<float> kTitleArea = titleArea();
const juce::Rectangle<float> kKnobGlowArea { 231.5f, 74.0f, 236.0f, 236.0f };
// The glow lies over the title, which reaches down to 131 (its picture's area)
// plus its shake: the glow's rows above 134 are drawn after the title, the
// rest goes into the background's cache (the title never reaches them).
const juce::Rectangle<float> kKnobGlowOverTitle { 230.5f, 73.0f, 238.0f, 61.0f };

// The physical pixels of the glow drawn after the title at pixel scale p;
// the background's cache holds the glow's rows below them.
juce::Rectangle<int> knobGlowOverTitlePixels (float p) { return (kKnobGlowOverTitle * p).getSmallestIntegerContainer(); }
// Everything the drive control draws over the particles; the body's shadows
// reach furthest (267 to 432 across, 109 to 276 down).
const juce::Rectangle<float> kKnobPictureArea { 262.0f, 104.0f, 176.0f, 176.0f };
// How far a text picture reaches past the text's area: the widest glow (16,
// plus the pixel the framework adds), the lean of the letters (under 7 at
// these heights) and the offset copy (3).
constexpr float kTextPictureMargin = 28.0f;

bool isDark (const cvn::ColorScheme& s) { return ! cvn::ui::isLightScheme (s); }

// bg moved toward text, by the dark or the light proportion.
juce::Colour mix (const cvn::ColorScheme& s, float dark, float light)
{
    return s.bg.interpolatedWith (s.text, isDark (s) ? dark : light);
}

juce::Colour alpha (juce::Colour c, int a) { return c.withAlpha ((juce::uint8) a); }

// Each colour channel times k, truncated; alpha kept.
juce::Colour scaled (juce::Colour c, float k)
{
    const auto ch = [k] (juce::uint8 v) { return (juce::uint8) (int) ((float) v * k); };
    return juce::Colour (ch (c.getRed()), ch (c.getGreen()), ch (c.getBlue()), c.getAlpha());
}

float physicalScale (juce::Graphics& g) { return g.getInternalContext().getPhysicalPixelScaleFactor(); }

juce::Point<float> onCircle (float angle, float radius)
{
    return { kCentreX + radius * std::sin (angle), kCentreY - radius * std::cos (angle) };
}

void paintPanel (juce::Graphics& g, const cvn::ColorScheme& s, juce::Rectangle<float> r, bool shadeLeft, bool shadeRight)
{
    const bool dark = isDark (s);
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    const auto black = juce::Colours::black;

    g.setColour (alpha (s.text, 8));
    g.fillRect (r);
    g.setColour (alpha (black, dark ? 178 : 80));
    g.fillRect (x - 0.5f, y, 1.0f, h);
    g.fillRect (x + w - 0.5f, y, 1.0f, h);

    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (juce::roundToInt (x), juce::roundToInt (y), juce::roundToInt (w), juce::roundToInt (h));

    const auto shade = [&g] (juce::Colour from, juce::Point<float> p1, juce::Point<float> p2, juce::Rectangle<float> area)
    {
        g.setGradientFill (juce::ColourGradient (from, p1, from.withAlpha ((juce::uint8) 0), p2, false));
        g.fillRect (area);
    };
    shade (alpha (black, dark ? 115 : 52), { x, y }, { x, y + 8.0f }, { x, y, w, 8.0f });
    const auto edge = dark ? black : juce::Colours::white;
    shade (alpha (edge, 87), { x, y + h }, { x, y + h - 6.0f }, { x, y + h - 6.0f, w, 6.0f });
    if (shadeLeft)
        shade (alpha (black, dark ? 102 : 46), { x, y }, { x + 6.0f, y }, { x, y, 6.0f, h });
    if (shadeRight)
        shade (alpha (black, dark ? 102 : 46), { x + w, y }, { x + w - 6.0f, y }, { x + w - 6.0f, y, 6.0f, h });
}


// The soft glow of the primary colour around the drive control.
void paintKnobGlow (juce::Graphics& g, const cvn::ColorScheme& s)
{
    const juce::Point<float> centre (kCentreX, kCentreY);
    juce::ColourGradient glow (alpha (s.primary, 26), centre, alpha (s.primary, 0), { 467.5f, 192.0f }, true);
    glow.addColour (0.45, alpha (s.primary, 10));
    g.setGradientFill (glow);
    g.fillEllipse (kKnobGlowArea);
}

// The drive control over the particles: body shadows, artwork, rim, face
// line, track, value arc, brand mark (when shown) and pointer with its glow.
void paintKnobTop (GainAudioProcessorEditor& e, juce::Graphics& g, const cvn::ColorScheme& s, float d, float highlight,
                   bool showMark)
{
    const bool dark = isDark (s);
    const auto black = juce::Colours::black;
    const auto white = juce::Colours::white;
    const float angle = valueAngle (d);

    juce::Path body;
    body.addEllipse (291.5f, 134.0f, 116.0f, 116.0f);
    e.highlightShadow.draw (g, body, alpha (dark ? s.text : white, 22), 17, { -6, -7 }, trob::boxBlur);
    e.bodyShadow.draw (g, body, alpha (black, 158), 17, { 6, 8 }, trob::boxBlur);

    if (e.knobSvg != nullptr)
    {
        e.knobSvg->setTransform (juce::AffineTransform (0.5471698f, 0.0f, 232.65353f, 0.0f, 0.5471698f, 75.154076f));
        e.knobSvg->draw (g, 1.0f);
    }

    const auto vertical = [&g] (float y1, float y2, juce::Colour c0, juce::Colour c05, juce::Colour c1)
    {
        juce::ColourGradient grad (c0, kCentreX, y1, c1, kCentreX, y2, false);
        grad.addColour (0.5, c05);
        g.setGradientFill (grad);
    };
    {
        juce::Path rim;
        rim.addEllipse (296.66522f, 139.16524f, 105.66953f, 105.66953f);
        rim.addEllipse (301.20059f, 143.70059f, 96.598831f, 96.598831f);
        rim.setUsingNonZeroWinding (false);
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (rim);
        vertical (154.31897f, 229.68103f, mix (s, 0.66f, 0.198f), mix (s, 0.31f, 0.093f), scaled (s.text, 0.6451613f));
        g.fillEllipse (295.16522f, 137.66524f, 108.66953f, 108.66953f);
    }
    {
        juce::Path inside;
        inside.addEllipse (301.20059f, 143.70059f, 96.598831f, 96.598831f);
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (inside);
        vertical (157.22443f, 226.77557f, mix (s, 0.95f, 0.285f), mix (s, 0.31f, 0.093f), scaled (s.text, 0.625f));
        juce::Path line;
        line.addEllipse (301.97339f, 144.47337f, 95.053253f, 95.053253f);
        g.strokePath (line, juce::PathStrokeType (1.5455813f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    {
        juce::Path track;
        track.startNewSubPath (onCircle (kTravelStart, kTrackRadius));
        const double end = 11.0 * juce::MathConstants<double>::pi / 4.0;
        for (int k = 1;; ++k)
        {
            const double a = kTravelStart + 0.05 * k;
            if (a >= end)
                break;
            track.lineTo (onCircle ((float) a, kTrackRadius));
        }
        track.lineTo (onCircle ((float) end, kTrackRadius));
        g.setColour (s.panel.interpolatedWith (s.text, dark ? 0.14f : 0.042f));
        g.strokePath (track, juce::PathStrokeType (3.8301887f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    if (d > 0.0f)
    {
        juce::Path arc;
        arc.addCentredArc (kCentreX, kCentreY, kTrackRadius, kTrackRadius, 0.0f, kTravelStart, angle, true);
        g.setGradientFill (juce::ColourGradient (s.primary, 281.66376f, 192.0f, s.secondary, 417.33624f, 192.0f, false));
        g.strokePath (arc, juce::PathStrokeType (2.757736f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    if (showMark)
    {
        juce::Graphics::ScopedSaveState saved (g);
        // The mark lies within 50 units of the centre at any turn; the clip keeps
        // its half-opacity layer to that area instead of the whole window.
        g.reduceClipRegion (kDriveFace.expanded (2));
        g.addTransform (juce::AffineTransform::rotation (markAngle (d), kCentreX, kCentreY));
        e.brandMark->setTransform (juce::AffineTransform::scale (0.12852205f).translated (306.85638f, 152.02963f));
        e.brandMark->draw (g, 0.5f);
    }

    const auto pointer = pointerPath (angle);
    TrobKnob::drawPointerGlow (g, pointer, s.primary, 58.0f, highlight);

    const auto place = juce::AffineTransform::rotation (angle).translated (kCentreX, kCentreY);
    const auto towardWhite = [] (juce::uint8 c) { return (juce::uint8) (int) (255.0f - 0.952381f * (255.0f - (float) c)); };
    const juce::Colour c0 (towardWhite (s.primary.getRed()), towardWhite (s.primary.getGreen()),
                           towardWhite (s.primary.getBlue()), s.primary.getAlpha());
    g.setGradientFill (juce::ColourGradient (c0, juce::Point<float> (0.0f, -kPointerOuter).transformedBy (place),
                                             scaled (s.primary, 0.8333333f),
                                             juce::Point<float> (0.0f, -kPointerOuter + kPointerLength).transformedBy (place),
                                             false));
    g.fillPath (pointer);
    {
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (pointer);
        juce::Path tip;
        tip.addRectangle (juce::Rectangle<float>::leftTopRightBottom (-kPointerHalfWidth, -kPointerOuter,
                                                                       kPointerHalfWidth, -52.324368f));
        g.setColour (alpha (black, dark ? 64 : 29));
        g.fillPath (tip, place);
    }
}

// The drive control: its glow and the relay particles behind it, then the
// control itself; the glow and the control through their pictures unless
// the face is drawn live.
void paintKnob (GainAudioProcessorEditor& e, juce::Graphics& g, const cvn::ColorScheme& s,
                const cvn::ColorScheme* schemeKey, bool live)
{
    e.faceBounds = kDriveFace;
    {
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (kCentrePanel.toNearestInt());
        if (live)
            paintKnobGlow (g, s);
        else
            e.facePictures.knobGlow.draw (g, kKnobGlowOverTitle, schemeKey, {},
                                          [&s] (juce::Graphics& pg) { paintKnobGlow (pg, s); });
        trob::relay::paintRelayBehindKnob (g, e.particles, s, e.relayBloom);
    }

    const float d = juce::jlimit (0.0f, 1.0f, e.knobDisplay);
    const float hover = e.faceHoverAnim.value(), press = e.facePressAnim.value();
    const float highlight = 0.45f * press + 0.55f * std::max (hover, press);
    const bool showMark = e.brandMark != nullptr && e.bypassAmount <= 0.0f && e.brandMark->getDrawableBounds().getHeight() > 0.0f;
    if (live)
    {
        paintKnobTop (e, g, s, d, highlight, showMark);
        return;
    }
    const KnobPictureKey key { schemeKey, e.knobSvg.get(), showMark ? e.brandMark.get() : nullptr, d, highlight };
    e.facePictures.knob.draw (g, kKnobPictureArea, key, {},
                              [&] (juce::Graphics& pg)
                              {
                                  pg.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
                                  paintKnobTop (e, pg, s, d, highlight, showMark);
                              });
}

// The title: its glow, then the slanted text over its offset copy.
void paintTitle (juce::Graphics& g, const cvn::ColorScheme& s, float glow, juce::Point<float> offset)
{
    const auto font = titleFont();
    const auto title = kTitleArea + offset;
    trob::drawTextGlow (g, "TROB", title, font, s.primary, glow);
    trob::drawWhiteOnGreenText (g, "TROB", title, font, s, s.text, s.primary, { 3.0f, 3.0f }, 4);
}

// The percentage's digits and sign, side by side and centred under the drive
// control at x0 (its left end) and y.
struct PercentLayout
{
    juce::String digits;
    juce::Font bigFont = percentDigitsFont(), smallFont = percentSignFont();
    int digitsWidth = 0, signWidth = 0;

    explicit PercentLayout (double driveValue)
        : digits (percentText (driveValue)), digitsWidth (textWidth (bigFont, digits)), signWidth (textWidth (smallFont, "%"))
    {
    }
    float total() const { return (float) (digitsWidth + 3 + signWidth); }
    juce::Rectangle<float> digitArea (float x0, float y) const { return { x0, y, (float) digitsWidth, 46.0f }; }
    juce::Rectangle<float> signArea (float x0, float y) const { return { x0 + (float) digitsWidth + 3.0f, y, (float) signWidth, 46.0f }; }
};

// Both glows first, then both texts over their offset copies.
void paintPercent (juce::Graphics& g, const cvn::ColorScheme& s, const PercentLayout& p, float x0, float y, float glow)
{
    const auto digitArea = p.digitArea (x0, y), signArea = p.signArea (x0, y);
    trob::drawTextGlow (g, p.digits, digitArea, p.bigFont, s.primary, glow);
    trob::drawTextGlow (g, "%", signArea, p.smallFont, s.primary, glow);
    trob::drawWhiteOnGreenText (g, p.digits, digitArea, p.bigFont, s, s.text, s.primary, { 2.0f, 2.0f }, 4);
    trob::drawWhiteOnGreenText (g, "%", signArea, p.smallFont, s, s.text, s.primary, { 2.0f, 2.0f }, 3);
}
} // namespace

void GainAudioProcessorEditor::paint (juce::Graphics& g)
{
    const auto* sp = scheme != nullptr ? scheme : cvn::getScheme (0);
    const auto& s = *sp;
    ++paintCount;

    // The window is opaque (nothing is painted under it): a theme's
    // translucent background lies over black.
    if (! s.bg.isOpaque())
        g.fillAll (juce::Colours::black);

    // A host's window of another shape than the face: the background around
    // it, and nothing of the face (its glows reach past its edges) beyond it.
    const auto face = pixelsCovering ({ 0.0f, 0.0f, static_cast<float> (designWidth),
                                        static_cast<float> (designHeightFor (advancedOpenAmount)) });
    juce::RectangleList<int> margins (getLocalBounds());
    margins.subtract (face);
    if (! margins.isEmpty())
    {
        g.setColour (s.bg);
        g.fillRectList (margins);
        g.reduceClipRegion (face);
    }
    g.addTransform (faceTransform());

    // The background through its cache, and the title, the drive control and
    // the percentage through their pictures, except while the window is
    // resized (then every paint is at another size).
    const double now = static_cast<double> (trob::nowMs()) * 0.001;
    const bool live = now - lastResizeTime < kResizeSettleSeconds;
    if (live)
    {
        paintBackground (g, s, 0.0f);
        paintModules (g, s);
        paintLeftModule (g, s);
    }
    else
    {
        const float p = physicalScale (g);
        const int w = (int) std::ceil (kWidth * p), h = (int) std::ceil (kHeight * p);
        if (! faceCache.isValid() || faceCache.getWidth() != w || faceCache.getHeight() != h || faceCacheScheme != sp)
        {
            faceCacheScheme = sp;
            // Opaque (the base colour covers it): drawn back as a plain copy.
            faceCache = juce::Image (juce::Image::RGB, w, h, true, juce::NativeImageType());
            {
                juce::Graphics g2 (faceCache);
                g2.addTransform (juce::AffineTransform::scale (p));
                paintBackground (g2, s, p);
                paintModules (g2, s);
                paintLeftModule (g2, s);
            }
            // The drive control's glow below the title's reach, cut at whole pixels.
            const int glowFrom = knobGlowOverTitlePixels (p).getBottom();
            juce::Graphics g3 (faceCache);
            g3.reduceClipRegion (0, glowFrom, w, std::max (0, h - glowFrom));
            g3.addTransform (juce::AffineTransform::scale (p));
            g3.reduceClipRegion (kCentrePanel.toNearestInt());
            paintKnobGlow (g3, s);
        }
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        if (faceCache.isValid() && ! g.getClipBounds().isEmpty())
        {
            juce::Graphics::ScopedSaveState saved (g);
            g.addTransform (juce::AffineTransform::scale (1.0f / p));
            trob::drawPixelsAt (g, faceCache, {});
        }
    }

    const double v = driveSlider.getValue();
    const float glow = textGlow (v, s);

    if (live)
        paintTitle (g, s, glow, titleShake);
    else
        facePictures.title.draw (g, kTitleArea.expanded (kTextPictureMargin), { sp, glow, "TROB" }, titleShake,
                                 [&] (juce::Graphics& pg)
                                 {
                                     pg.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
                                     paintTitle (pg, s, glow, {});
                                 });

    paintKnob (*this, g, s, sp, live);

    const PercentLayout percent (v);
    const float total = percent.total();
    const float x0 = kCentreX + readoutShake.x - total / 2.0f;
    const float y = 269.0f + readoutShake.y;
    valueTextBounds = { juce::roundToInt (x0 - 6.0f), juce::roundToInt (y), juce::roundToInt (total + 12.0f), 46 };
    if (driveValueEditor != nullptr)
        return;

    if (live)
    {
        paintPercent (g, s, percent, x0, y, glow);
        return;
    }
    // The picture holds the percentage at rest; the shake moves it.
    const float restX = kCentreX - total / 2.0f, restY = 269.0f;
    const auto area = percent.digitArea (restX, restY).getUnion (percent.signArea (restX, restY)).expanded (kTextPictureMargin);
    facePictures.percent.draw (g, area, { sp, glow, percent.digits }, readoutShake,
                               [&] (juce::Graphics& pg)
                               {
                                   pg.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
                                   paintPercent (pg, s, percent, restX, restY, glow);
                               });
}

void GainAudioProcessorEditor::paintBackground (juce::Graphics& g, const cvn::ColorScheme& s, float pixelScale)
{
    const auto base = mix (s, 0.058f, 0.08085f);
    g.setColour (base);
    g.fillRect (0.0f, 0.0f, kWidth, kHeight);

    {
        // An elliptical glow, 400 units across and 185 high around (325, 205):
        // a circle squashed vertically about y 205.
        juce::Graphics::ScopedSaveState saved (g);
        g.addTransform (juce::AffineTransform (1.0f, 0.0f, 0.0f, 0.0f, 0.4625f, 110.1875f));
        juce::ColourGradient glow (mix (s, 0.205f, 0.0f), 325.0f, 205.0f, base, 725.0f, 205.0f, true);
        glow.addColour (0.45, mix (s, 0.165f, 0.022f));
        glow.addColour (0.75, mix (s, 0.12f, 0.04675f));
        g.setGradientFill (glow);
        g.fillRect (-195.0f, -315.0f, 1040.0f, 1040.0f);
    }

    // The grain: a fixed tile of physical pixels repeated over the face, so the
    // pattern keeps one grain chance per physical pixel at any scale while its
    // memory stays that of one tile. Only a new colour rebuilds it.
    const auto grain = grainColour (s);
    if (! backgroundTexture.isValid() || backgroundTextureColour != grain.getARGB())
    {
        backgroundTextureColour = grain.getARGB();
        backgroundTexture = makeGrainTile (grain);
    }
    const float q = pixelScale > 0.0f ? pixelScale : physicalScale (g);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    if (! g.getClipBounds().isEmpty())
    {
        juce::Graphics::ScopedSaveState saved (g);
        g.setFillType (juce::FillType (backgroundTexture, juce::AffineTransform::scale (1.0f / q)));
        g.fillRect (0.0f, 0.0f, kWidth, kHeight);
    }

    g.setColour (mix (s, 0.035f, 0.0105f));
    g.fillRect (0.0f, 0.0f, kWidth, 33.0f);
    g.setColour (alpha (juce::Colours::black, isDark (s) ? 115 : 52));
    g.fillRect (0.0f, 32.0f, kWidth, 1.0f);
}

void GainAudioProcessorEditor::paintModules (juce::Graphics& g, const cvn::ColorScheme& s)
{
    g.setColour (alpha (isDark (s) ? s.text : juce::Colours::white, 7));
    g.fillRect (0.0f, 33.0f, 167.0f, 1.0f);
    g.fillRect (530.0f, 33.0f, 170.0f, 1.0f);

    paintPanel (g, s, kCentrePanel, true, true);
    paintPanel (g, s, { 167.0f, 33.0f, 48.0f, 324.0f }, true, false);
    paintPanel (g, s, { 482.0f, 33.0f, 48.0f, 324.0f }, false, true);
}

void GainAudioProcessorEditor::paintLeftModule (juce::Graphics& g, const cvn::ColorScheme& s)
{
    const auto font = TrobFonts::display (11.0f);
    const int w = textWidth (font, "SOFT CLIP");
    trob::drawSlantedLabel (g, "SOFT CLIP", { 35.0f, 39.0f, (float) (w + 6), 24.0f }, font, s, s.text);
}
