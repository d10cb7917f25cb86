// A transparent, click-through layer that holds the state of the editor's
// particle effect (the editor's timer fills it, the editor's paint draws it)
// and the rule that picks where a new particle appears on the circle.
#pragma once

#include "look/ColorScheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class ParticleOverlay : public juce::Component
{
public:
    struct Charge
    {
        float angle = 0.0f; // radians from +x toward +y (y down)
        float radius = 0.0f;
        float endRadius = 0.0f;
        float thickness = 0.0f;
        float speed = 0.0f;
        bool accent = false;
    };

    struct Arc
    {
        float angle = 0.0f;
        float length = 0.0f;
        float life = 0.0f;
        float age = 0.0f; // seconds
        juce::Point<float> points[9]; // relative to centre
    };

    static constexpr size_t maxCharges = 160;
    static constexpr size_t maxArcs = 24;

    ParticleOverlay();
    ~ParticleOverlay() override;

    // Draws a spawn angle in [0, 2 pi): up to three candidates, each taking two
    // numbers from `random`; angles near straight down (pi/2) are thinned out.
    // False, with angle untouched, when all three are rejected.
    bool nextSpawnAngle (float& angle);

    void paint (juce::Graphics&) override;

    std::vector<Charge> charges;
    std::vector<Arc> arcs;
    float intensity = 0.0f;
    float chargeTimer = 0.0f;
    float arcTimer = 0.0f;
    double clock = 0.0;
    juce::Point<float> centre { 180.0f, 312.0f };
    float radius = 53.5f;
    bool outward = false;
    juce::Random random; // seeded from the system; tests seed it
    const cvn::ColorScheme* scheme = nullptr;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParticleOverlay)
};
