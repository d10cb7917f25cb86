// The relay effect's step and drawing.
#include "editor/RelayParticles.h"

#include "editor/Glow.h"
#include "look/Drawing.h"

#include <array>
#include <cmath>

namespace trob::relay
{
namespace
{
const juce::Point<float> kCentre { 349.5f, 192.0f }; // the drive knob's centre, design units
constexpr float kKnobRadius = 58.0f;
constexpr float kStreakBase = 54.5f;                 // where a streak's fade is measured from
constexpr float kArcWidth = 1.6f;

// Sideways reach of a bolt's vertices: both ends on the axis, the middle wandering most.
constexpr float kBoltSpread[9] = { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 0.75f, 0.5f, 0.25f, 0.0f };

template <typename Item, typename Dies>
void removeDead (std::vector<Item>& items, Dies dies)
{
    // A dead item takes the last one's place, which is looked at next.
    for (size_t i = 0; i < items.size();)
    {
        if (dies (items[i]))
        {
            items[i] = items.back();
            items.pop_back();
        }
        else
        {
            ++i;
        }
    }
}

// Spends a run-out spawn timer an interval at a time, each interval one item, make (angle), where the spawn
// pattern gives an angle; a full list stops the spending until the next step.
template <typename Item, typename Make>
void spawnEvery (ParticleOverlay& o, float& timer, float interval, std::vector<Item>& items, size_t maxItems,
                 Make make)
{
    while (timer <= 0.0f)
    {
        timer += interval;
        if (items.size() >= maxItems)
            break;
        float angle = 0.0f;
        if (! o.nextSpawnAngle (angle))
            continue;
        items.push_back (make (angle));
    }
}

void spawnCharges (ParticleOverlay& o, float dt, float heat)
{
    o.chargeTimer -= dt;
    if (o.chargeTimer > 0.0f)
        return;

    const float interval = std::max (0.04f - 0.03f * heat, 0.005f);
    const float reach = 0.7f * (float) std::max (o.getWidth(), o.getHeight());
    spawnEvery (o, o.chargeTimer, interval, o.charges, ParticleOverlay::maxCharges, [&] (float angle)
    {
        ParticleOverlay::Charge c;
        c.angle = angle;
        c.endRadius = o.outward ? reach : reach * (0.5f + 0.5f * o.random.nextFloat());
        c.radius = o.outward ? kChargeFloorRadius : c.endRadius;
        c.thickness = 0.3f + 0.9f * o.random.nextFloat();
        c.speed = 150.0f + 300.0f * o.random.nextFloat() + 400.0f * heat;
        c.accent = o.random.nextFloat() < 0.25f;
        return c;
    });
}

void moveCharges (ParticleOverlay& o, float dt)
{
    const bool outward = o.outward;
    for (auto& c : o.charges)
        c.radius += (outward ? 1.0f : -1.0f) * c.speed * dt;
    removeDead (o.charges, [outward] (const ParticleOverlay::Charge& c)
                { return outward ? c.radius > c.endRadius : c.radius < kChargeFloorRadius; });
}

void shapeBolt (ParticleOverlay& o, ParticleOverlay::Arc& arc)
{
    const float ca = std::cos (arc.angle), sa = std::sin (arc.angle);
    for (int k = 0; k < 9; ++k)
    {
        const float dist = 60.0f + arc.length * (float) k / 8.0f;
        const float side = (o.random.nextFloat() - 0.5f) * 12.0f * kBoltSpread[k];
        arc.points[k] = { ca * dist - sa * side, sa * dist + ca * side };
    }
}

void spawnArcs (ParticleOverlay& o, float dt, float heat)
{
    o.arcTimer -= dt;
    if (heat <= kArcHeat)
    {
        o.arcTimer = 0.0f; // arcs start at once when the heat comes back
        return;
    }
    if (o.arcTimer > 0.0f)
        return;

    const float interval = std::max (0.35f - 0.3f * heat, 0.05f);
    spawnEvery (o, o.arcTimer, interval, o.arcs, ParticleOverlay::maxArcs, [&] (float angle)
    {
        ParticleOverlay::Arc arc;
        arc.angle = angle;
        arc.length = 80.0f + 120.0f * o.random.nextFloat() + 80.0f * heat;
        arc.life = kArcLifeSeconds;
        arc.age = 0.0f;
        shapeBolt (o, arc);
        return arc;
    });
}

void ageArcs (ParticleOverlay& o, float dt)
{
    for (auto& a : o.arcs)
        a.age += dt;
    removeDead (o.arcs, [] (const ParticleOverlay::Arc& a) { return a.age >= a.life; });
}

void clearAll (ParticleOverlay& o)
{
    o.charges.clear();
    o.arcs.clear();
}

// What one charge's streak looks like this paint.
struct ChargeRender
{
    juce::Point<float> outer, inner;
    float width = 0.0f, alpha = 0.0f;
    bool accent = false;
};

struct ArcRender
{
    juce::Path line, outline; // the bolt's polyline and its stroke
    float alpha = 0.0f;
};

// The framework works a filled shape out over every line of the clip's
// bounds, however small the shape: each streak and bolt is drawn with the
// clip cut to its own area, which leaves its pixels as they are. The margin
// holds its edge pixels at the smallest window scale, where the framework
// rounds the clip to the nearest pixel.
template <typename Draw>
void drawWithin (juce::Graphics& g, juce::Rectangle<float> area, Draw&& draw)
{
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (area.expanded (3.0f).getSmallestIntegerContainer());
    draw();
}

ChargeRender chargeRender (const ParticleOverlay::Charge& c, bool outward, float intensity, juce::Point<float> centre)
{
    const float span = std::max (1.0f, c.endRadius - kStreakBase);
    float outer, alpha, width;
    if (! outward)
    {
        outer = std::min (c.endRadius, c.radius + 20.0f + 40.0f * intensity);
        const float t = 1.0f - (c.radius - kStreakBase) / span;
        alpha = intensity * (0.7f * t + 0.3f);
        width = c.thickness * (t + 0.6f);
    }
    else
    {
        outer = std::max (kStreakBase, c.radius - 20.0f - 40.0f * intensity);
        const float t = (c.radius - kStreakBase) / span;
        alpha = intensity * (1.0f - 0.7f * t);
        width = c.thickness * (1.6f - 0.6f * t);
    }
    const juce::Point<float> direction { std::cos (c.angle), std::sin (c.angle) };
    ChargeRender r;
    r.outer = centre + direction * outer;
    r.inner = centre + direction * c.radius;
    r.width = width;
    r.alpha = juce::jlimit (0.0f, 1.0f, alpha);
    r.accent = c.accent;
    return r;
}
} // namespace

void step (ParticleOverlay& overlay, float dt, float heat, bool live)
{
    overlay.centre = kCentre;
    overlay.radius = kKnobRadius;
    overlay.clock += dt;

    if (! live)
    {
        overlay.intensity = 0.0f;
        clearAll (overlay);
        return;
    }

    overlay.intensity = heat;
    if (heat < kMinHeat)
    {
        clearAll (overlay);
        return;
    }

    spawnCharges (overlay, dt, heat);
    moveCharges (overlay, dt);
    spawnArcs (overlay, dt, heat);
    ageArcs (overlay, dt);
}

void paintRelayBehindKnob (juce::Graphics& g, const ParticleOverlay& overlay, const cvn::ColorScheme& s)
{
    BloomScratch scratch;
    paintRelayBehindKnob (g, overlay, s, scratch);
}

void paintRelayBehindKnob (juce::Graphics& g, const ParticleOverlay& overlay, const cvn::ColorScheme& s, BloomScratch& scratch)
{
    const float intensity = overlay.intensity;
    if (intensity < kMinHeat)
        return;

    const auto centre = overlay.centre;
    const juce::PathStrokeType arcStroke (kArcWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    // Charges: one streak each, trailing behind the way it flies and brighter
    // and wider near the knob; all outlines go into one path for the glows.
    std::array<ChargeRender, ParticleOverlay::maxCharges> streaks;
    size_t numStreaks = 0;
    juce::Path chargeOutlines;
    for (const auto& c : overlay.charges)
    {
        if (numStreaks == streaks.size())
            break;
        auto& r = streaks[numStreaks++];
        r = chargeRender (c, overlay.outward, intensity, centre);
        juce::Path line, outline;
        line.startNewSubPath (r.outer);
        line.lineTo (r.inner);
        juce::PathStrokeType (r.width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
            .createStrokedPath (outline, line);
        chargeOutlines.addPath (outline);
    }
    if (numStreaks > 0)
    {
        bloomAtScale (g, chargeOutlines, s.primary, { { 0.55f * intensity, 7.0f }, { 0.4f * intensity, 3.0f } }, scratch);
        for (size_t i = 0; i < numStreaks; ++i)
        {
            const auto& r = streaks[i];
            g.setColour (withAlphaFraction (r.accent ? s.fxAccent : s.primary, r.alpha));
            drawWithin (g, juce::Rectangle<float> (r.outer, r.inner).expanded (0.5f * r.width),
                        [&] { g.drawLine ({ r.outer, r.inner }, r.width); });
        }
    }

    // Arcs: each bolt's polyline, fading out over its life.
    std::array<ArcRender, ParticleOverlay::maxArcs> bolts;
    size_t numBolts = 0;
    juce::Path arcOutlines;
    for (const auto& a : overlay.arcs)
    {
        if (numBolts == bolts.size())
            break;
        auto& r = bolts[numBolts++];
        r.line.clear();
        r.line.startNewSubPath (centre + a.points[0]);
        for (int k = 1; k < 9; ++k)
            r.line.lineTo (centre + a.points[k]);
        r.alpha = juce::jlimit (0.0f, 1.0f, 0.9f * intensity * (1.0f - a.age / a.life));
        // As fine as the framework's own stroke at this pixel density: the
        // same outline serves the glow and the bolt itself.
        r.outline.clear();
        arcStroke.createStrokedPath (r.outline, r.line, {}, g.getInternalContext().getPhysicalPixelScaleFactor());
        arcOutlines.addPath (r.outline);
    }
    if (numBolts > 0)
    {
        bloomAtScale (g, arcOutlines, s.fxAccent, { { 0.7f * intensity, 9.0f }, { 0.45f * intensity, 4.0f } }, scratch);
        for (size_t i = 0; i < numBolts; ++i)
        {
            g.setColour (withAlphaFraction (s.fxAccent, bolts[i].alpha));
            drawWithin (g, bolts[i].outline.getBounds(), [&] { g.fillPath (bolts[i].outline); });
        }
    }
}
} // namespace trob::relay
