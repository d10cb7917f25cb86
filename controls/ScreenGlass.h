// A transparent pane over the advanced section: a faint diagonal sheen, a
// bright hairline along the top, glints along the screens' outlines and a
// soft dark recess along the inner edges. Rendered once into an image at
// the display's density, then only that image is drawn.
#pragma once

#include "look/ColorScheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class ScreenGlass : public juce::Component
{
public:
    struct GlareEdge
    {
        juce::Rectangle<float> rect; // in the glass's coordinates
        float chamfer = 0.0f;        // the 45-degree cut at each corner
    };

    ScreenGlass();
    ~ScreenGlass() override;

    // Each stores a changed value, drops the cached image and repaints; an
    // unchanged value keeps the cache.
    void setScheme (const cvn::ColorScheme* newScheme);
    void setStyle (int newStyle);
    void setGlareEdges (std::vector<GlareEdge> edges);

    const cvn::ColorScheme* getScheme() const { return scheme; }
    int getStyle() const { return style; }
    const juce::Image& getCache() const { return cache; }
    float getCacheScale() const { return cacheScale; }
    void dropCache() { cache = {}; }

    // The density the glass renders at for a context's physical pixel scale:
    // half steps, at least 1, at most 2.
    static float densityFor (float physicalPixelScale);

    // Black strips fading inwards from the four edges, the top one at alpha k.
    static void paintRecess (juce::Graphics& g, float w, float h, float k);

    // The most opaque colour the glass lays over any pixel of area (in the
    // glass's coordinates), at the design size: what a text drawn there is
    // seen through. Transparent where nothing is drawn.
    juce::Colour strongestOver (juce::Rectangle<int> area) const;

    void paint (juce::Graphics&) override;

    static constexpr int drawnStyle = 2; // 0 draws nothing

private:
    void render (float w, float h);
    // The pane over a w x h glass, in the glass's coordinates.
    void paintPane (juce::Graphics& g, float w, float h) const;

    std::vector<GlareEdge> glareEdges;
    const cvn::ColorScheme* scheme = nullptr; // null draws nothing
    int style = drawnStyle;
    float cacheScale = 1.0f;
    juce::Image cache;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScreenGlass)
};
