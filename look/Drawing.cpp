// The shared outlines, the lamp and the slanted label.
#include "look/Drawing.h"

#include <cmath>

namespace cvn::ui
{

// Builds the outlines, shadows and colour choices that controls are drawn with. drawLamp stacks
// its layers over drawClippedShadow, and its second form runs the same painting inside a kept
// picture only when a LampKey field changes. KeptDropShadow instead keeps a colourless silhouette:
// needsBuild checks the key and makes an empty image, draw fills it, drawSilhouette tints it.
// Light or dark is decided by perceivedBrightness, while readableOn works with relativeLuminance;
// the two scales differ and their values must not be mixed.
juce::Path chamferPath (juce::Rectangle<float> r, float topLeft, float topRight, float bottomRight, float bottomLeft)
{
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    juce::Path p;
    p.startNewSubPath (x + topLeft, y);
    p.lineTo (x + w - topRight, y);
    p.lineTo (x + w, y + topRight);
    p.lineTo (x + w, y + h - bottomRight);
    p.lineTo (x + w - bottomRight, y + h);
    p.lineTo (x + bottomLeft, y + h);
    p.lineTo (x, y + h - bottomLeft);
    p.lineTo (x, y + topLeft);
    p.closeSubPath();
    return p;
}

float perceivedBrightness (juce::Colour colour)
{
    // The weights add up to 1, so white gives 1 and black 0.
    const float r = colour.getFloatRed(), g = colour.getFloatGreen(), b = colour.getFloatBlue();
    return std::sqrt (0.241f * r * r + 0.691f * g * g + 0.068f * b * b);
}

bool isLightScheme (const cvn::ColorScheme& scheme)
{
    return perceivedBrightness (scheme.bg) > perceivedBrightness (scheme.text);
}

} // namespace cvn::ui

namespace trob
{
namespace
{

juce::Path roundedRect (juce::Rectangle<float> r, float radius)
{
    juce::Path p;
    p.addRoundedRectangle (r, radius);
    return p;
}

void strokeMitred (juce::Graphics& g, const juce::Path& p, float width)
{
    g.strokePath (p, juce::PathStrokeType (width, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}
} // namespace

namespace
{
// Where the framework's drop shadow of the path can put anything.
juce::Rectangle<int> shadowArea (const juce::Path& path, int radius, juce::Point<int> offset)
{
    // The extra pixel leaves room around the blur. Bounds of (10, 10, 20, 8) with radius 3 and
    // offset (1, 2) move to (11, 12, 20, 8) and grow by 4 to (7, 8, 28, 16).
    return (path.getBounds().getSmallestIntegerContainer() + offset).expanded (radius + 1);
}
} // namespace

void drawClippedShadow (juce::Graphics& g, const juce::Path& path, juce::Colour colour, int radius, juce::Point<int> offset)
{
    const auto area = shadowArea (path, radius, offset);
    juce::Graphics::ScopedSaveState saved (g);
    // False when the shadow lies wholly outside the clip, which skips the blur altogether.
    if (g.reduceClipRegion (area))
        juce::DropShadow (colour, radius, offset).drawForPath (g, path);
}

// The path is known only by its bounds, and the blur function is not compared at all. One instance
// must therefore keep to one outline and one form of draw: another shape with equal bounds would
// get the old silhouette.
bool KeptDropShadow::needsBuild (const juce::Path& path, int blurRadius, juce::Point<int> shadowOffset)
{
    const auto bounds = path.getBounds();
    if (silhouette.isValid() && bounds == shapeBounds && shadowOffset == offset && blurRadius == radius)
        return false;
    shapeBounds = bounds;
    offset = shadowOffset;
    radius = blurRadius;
    area = shadowArea (path, radius, offset); // at least 2 * (radius + 1) wide and high
    silhouette = juce::Image (juce::Image::SingleChannel, area.getWidth(), area.getHeight(), true);
    ++builds;
    return true;
}

void KeptDropShadow::drawSilhouette (juce::Graphics& g, juce::Colour colour) const
{
    juce::Graphics::ScopedSaveState saved (g);
    if (g.reduceClipRegion (area))
    {
        g.setColour (colour);
        // The last argument makes the image a mask for the current colour, which is how one
        // silhouette serves any colour.
        g.drawImageAt (silhouette, area.getX(), area.getY(), true);
    }
}

void KeptDropShadow::draw (juce::Graphics& g, const juce::Path& path, juce::Colour colour, int blurRadius,
                           juce::Point<int> shadowOffset)
{
    // Without a blur there is nothing worth keeping: the plain shadow, as before.
    if (blurRadius < 1)
    {
        drawClippedShadow (g, path, colour, blurRadius, shadowOffset);
        return;
    }
    if (needsBuild (path, blurRadius, shadowOffset))
    {
        // The framework's own shadow in white over the whole area, whose
        // alpha is then the blurred silhouette itself: the framework keeps
        // its blur to itself.
        juce::Graphics sg (silhouette);
        // Puts the area's top left at pixel (0, 0), so the path can be drawn at its usual
        // coordinates.
        sg.setOrigin (-area.getPosition());
        juce::DropShadow (juce::Colours::white, radius, offset).drawForPath (sg, path);
    }
    drawSilhouette (g, colour);
}

void KeptDropShadow::draw (juce::Graphics& g, const juce::Path& path, juce::Colour colour, int blurRadius,
                           juce::Point<int> shadowOffset, Blur blur)
{
    if (needsBuild (path, blurRadius, shadowOffset))
    {
        {
            juce::Graphics sg (silhouette);
            sg.setColour (juce::Colours::white);
            // Shifts the shape by its offset and into the image at once. With offset (1, 2) and
            // area at (7, 8) the shift is (-6, -6), so a path at (10, 10) lands at (4, 4): radius
            // 3 plus the spare pixel.
            sg.fillPath (path, juce::AffineTransform::translation ((float) (offset.x - area.getX()),
                                                                    (float) (offset.y - area.getY())));
        }
        blur (silhouette, radius);
    }
    drawSilhouette (g, colour);
}

// Painted from back to front, so the order of the blocks matters: drop shadow, wide glow, body,
// pressed-in shade, tight glow, face, bevel, edge line. The body covers the part of the wide glow
// beneath it, which is why the tight glow is drawn after it.
void drawLamp (juce::Graphics& g, juce::Rectangle<float> r, const cvn::ColorScheme& scheme,
               float on, float hover, juce::Colour tint)
{
    on = juce::jlimit (0.0f, 1.0f, on);
    hover = juce::jlimit (0.0f, 1.0f, hover);
    const bool light = cvn::ui::isLightScheme (scheme);
    const float shadeScale = light ? 0.45f : 1.0f;
    const juce::Colour c = tint.getAlpha() != 0 ? tint : scheme.primary;
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    // Sizes below are in units of a 24-high lamp, so the proportions hold at other heights; the
    // minimums keep strokes and blurs from vanishing on small ones.
    const float u = h / 24.0f;
    const float y1 = y + 0.9f * u * on;

    const juce::Rectangle<float> outerRect (x, y1, w, h);
    const auto outer = roundedRect (outerRect, 0.3f * h);

    // The shadow shrinks and fades as the lamp is pressed in: its alpha is 0.42 when off on a dark
    // scheme, 0.21 halfway, and it is skipped when fully on.
    if (1.0f - on > 0.01f)
        drawClippedShadow (g, outer, withAlphaFraction (juce::Colours::black, 0.42f * (1.0f - on) * shadeScale),
                    std::max (2, juce::roundToInt (2.6f * u)),
                    { 0, std::max (1, juce::roundToInt (1.5f * u * (1.0f - on))) });

    const float inset = 2.2f * u;
    const float wi = std::max (0.0f, w - 2.0f * inset), hi = std::max (0.0f, h - 2.0f * inset);
    const juce::Rectangle<float> innerRect (x + inset, y1 + inset, wi, hi);
    const float innerRadius = 0.3f * hi;
    const auto inner = roundedRect (innerRect, innerRadius);

    // Hover alone gives a faint glow of 0.3; on a lamp fully on it adds nothing, as the sum is
    // clamped.
    const float glow = juce::jlimit (0.0f, 1.0f, on + 0.3f * hover);
    if (glow > 0.004f)
        drawClippedShadow (g, inner, withAlphaFraction (c, 0.38f * glow), std::max (5, juce::roundToInt (6.5f * u)), {});

    const float mixScale = light ? 0.3f : 1.0f;
    // The gradient turns over with on. Off, the top takes 0.075 of the text colour and the bottom
    // 0.015, which looks raised; on, they take 0.03 and 0.055, which looks sunken.
    g.setGradientFill (juce::ColourGradient::vertical (
        scheme.bg.interpolatedWith (scheme.text, (0.075f - 0.045f * on) * mixScale), y1,
        scheme.bg.interpolatedWith (scheme.text, (0.015f + 0.04f * on) * mixScale), y1 + h));
    g.fillPath (outer);

    if (on > 0.01f)
    {
        juce::Graphics::ScopedSaveState save (g);
        // With the outline shifted down and the clip at the body, the stroke shows as a shade
        // beneath the top rim, while its lower edge falls largely outside.
        g.reduceClipRegion (outer);
        g.setColour (withAlphaFraction (juce::Colours::black, 0.34f * on * shadeScale));
        strokeMitred (g, roundedRect (outerRect.translated (0.0f, 1.6f * u), 0.3f * h), std::max (0.8f, 1.3f * u));
    }

    if (glow > 0.004f)
        drawClippedShadow (g, inner, withAlphaFraction (c, 0.3f * glow), std::max (2, juce::roundToInt (2.4f * u)), {});

    // Hover fills only part of what on leaves: 0.22 when off, 0.5 + 0.11 = 0.61 at half, nothing
    // more when fully on.
    const float lit = juce::jlimit (0.0f, 1.0f, on + 0.22f * hover * (1.0f - on));
    const juce::Colour desat = scheme.text.withMultipliedSaturation (0.25f);
    const juce::Colour hot = c.interpolatedWith (scheme.text, 0.45f);
    const juce::Colour deep = c.darker (0.38f);

    const juce::Point<float> centre (x + inset + 0.5f * wi, y1 + inset + 0.38f * hi);
    g.setGradientFill (juce::ColourGradient (
        scheme.bg.interpolatedWith (desat, 0.2f).interpolatedWith (hot, lit), centre,
        scheme.bg.interpolatedWith (desat, 0.11f).interpolatedWith (deep, lit), centre.translated (0.6f * wi, 0.0f),
        true));
    g.fillPath (inner);

    {
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (inner);
        const float sw = std::max (0.8f, 1.1f * u);
        // Inset by half a stroke so that an unshifted line would just fit. Moved down, its bottom
        // edge leaves the clip and a text-coloured line stays near the top; moved up, a
        // background-coloured one stays near the bottom.
        const juce::Rectangle<float> bevelRect (innerRect.getX() + sw * 0.5f, innerRect.getY() + sw * 0.5f,
                                                std::max (0.0f, wi - sw), std::max (0.0f, hi - sw));
        g.setColour (withAlphaFraction (scheme.text, 0.16f + 0.22f * lit));
        strokeMitred (g, roundedRect (bevelRect.translated (0.0f, sw), innerRadius), sw);
        g.setColour (withAlphaFraction (scheme.bg, 0.45f - 0.25f * lit));
        strokeMitred (g, roundedRect (bevelRect.translated (0.0f, -sw), innerRadius), sw);
    }

    g.setColour (scheme.bg.withAlpha (static_cast<juce::uint8> (140)));
    strokeMitred (g, inner, std::max (0.7f, 0.6f * u));
}

void drawLamp (juce::Graphics& g, LampPicture& picture, juce::Rectangle<float> r, const cvn::ColorScheme& scheme,
               float on, float hover, juce::Colour tint)
{
    // The press moves the lamp down by under u; the widest shadow reaches
    // max (5, 6.5 u) around it, the drop shadow 2.6 u plus its 1.5 u offset.
    const float u = r.getHeight() / 24.0f;
    // Must cover the farthest shadow, because the picture cuts off whatever lies beyond. At a
    // height of 24 it is 6.5 + 2 + 3 = 11.5 units.
    const float reach = std::max (5.0f, 6.5f * u) + 2.0f * u + 3.0f;
    // The key holds the scheme's address, not its colours: a scheme changed in place would keep
    // showing the old picture. Registry entries are const and stay put, so they suit this.
    picture.draw (g, r.expanded (reach), { &scheme, r, on, hover, tint.getARGB() }, {},
                  [&] (juce::Graphics& pg) { drawLamp (pg, r, scheme, on, hover, tint); });
}

void drawSlantedLabel (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                       juce::Font font, const cvn::ColorScheme& scheme, juce::Colour colour)
{
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (font, text, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                          juce::Justification::centred, 1);
    juce::Path path;
    glyphs.createPath (path);

    // tan (-15 degrees): the top leans right, the bottom left.
    const float shear = std::tan (juce::degreesToRadians (-15.0f));
    const float cy = area.getCentreY();
    // The translation makes the shear turn about the area's centre line, keeping the label
    // centred. The shear is about -0.268, so a point 10 above the centre moves 2.68 to the right
    // and one 10 below as far to the left.
    path.applyTransform (juce::AffineTransform::shear (shear, 0.0f).translated (-shear * cy, 0.0f));

    if (! cvn::ui::isLightScheme (scheme))
        drawClippedShadow (g, path, juce::Colours::black.withAlpha (static_cast<juce::uint8> (140)), 3, { 1, 2 });

    g.setColour (colour);
    g.fillPath (path);
}

double relativeLuminance (juce::Colour c)
{
    auto linear = [] (float v) { return v <= 0.03928f ? v / 12.92 : std::pow ((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear (c.getFloatRed()) + 0.7152 * linear (c.getFloatGreen()) + 0.0722 * linear (c.getFloatBlue());
}

// The order of the arguments does not matter. The 0.05 keeps black from dividing by zero: white on
// black is 1.05 / 0.05 = 21.
double contrastOfLuminances (double a, double b) { return (std::max (a, b) + 0.05) / (std::min (a, b) + 0.05); }

double contrastRatio (juce::Colour a, juce::Colour b)
{
    return contrastOfLuminances (relativeLuminance (a), relativeLuminance (b));
}

juce::Colour readableOn (juce::Colour ground, juce::Colour text, juce::Colour over)
{
    // What the eye gets of an opaque colour once the layer is laid over it,
    // composited as the software renderer does (its rounding takes a step off
    // a light text under a faint light layer that an exact blend would not).
    auto seen = [over] (juce::Colour c)
    {
        auto pixel = c.getPixelARGB();
        pixel.blend (over.getPixelARGB());
        return juce::Colour (pixel);
    };
    // Both colours are made opaque before measuring, since the luminance ignores alpha and would
    // misjudge a translucent text.
    const auto base = ground.withAlpha (1.0f);
    const auto shown = base.overlaidWith (text);
    const double groundLevel = relativeLuminance (seen (base));
    auto standing = [&] (juce::Colour c) { return contrastOfLuminances (relativeLuminance (seen (c)), groundLevel); };
    // Hands back the text as given, alpha included, not the flattened colour that was measured.
    if (standing (shown) >= kReadableContrast)
        return text;

    // The text keeps its side of the ground when that side's end reads: on a
    // mid ground one end may not reach the contrast where the other does, and
    // then the text crosses over. When neither end reads, the one that stands
    // further off.
    const bool textLighter = relativeLuminance (seen (shown)) > groundLevel;
    const double whiteStands = standing (juce::Colours::white), blackStands = standing (juce::Colours::black);
    // Without a layer over it, a ground of luminance 0.25 gives white 1.05 / 0.30 = 3.5 and black
    // 0.30 / 0.05 = 6, so a lighter text that fails there turns towards black.
    const bool lighter = (textLighter ? whiteStands : blackStands) >= kReadableContrast ? textLighter
                                                                                         : whiteStands > blackStands;
    const auto away = lighter ? juce::Colours::white : juce::Colours::black;
    auto reads = [&] (juce::Colour c)
    { return (relativeLuminance (seen (c)) > groundLevel) == lighter && standing (c) >= kReadableContrast; };

    // The least step towards the end that reads, counted only once the text
    // stands on that end's side of the ground; the end itself when none does.
    float lo = 0.0f, hi = 1.0f;
    // Sixteen halvings narrow the step to 1/65536, finer than an 8-bit channel can show. hi moves
    // only to a mix that reads, so it stays at 1 when none does.
    for (int i = 0; i < 16; ++i)
    {
        const float mid = 0.5f * (lo + hi);
        (reads (shown.interpolatedWith (away, mid)) ? hi : lo) = mid;
    }
    // hi, not the last mid or lo, which may fall just short of the contrast.
    return shown.interpolatedWith (away, hi);
}

} // namespace trob
