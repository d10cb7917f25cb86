// The particle overlay's containers and spawn rule.
#include "controls/ParticleOverlay.h"

#include <cmath>

ParticleOverlay::ParticleOverlay()
{
    setInterceptsMouseClicks (false, false);
    // Room for the full caps is taken once, so filling the lists up to them never reallocates.
    charges.reserve (maxCharges);
    arcs.reserve (maxArcs);
    random.setSeedRandomly();
}

ParticleOverlay::~ParticleOverlay() = default;

bool ParticleOverlay::nextSpawnAngle (float& angle)
{
    const float twoPi = juce::MathConstants<float>::twoPi;
    const float down = juce::MathConstants<float>::halfPi;
    const float eighthTurn = juce::MathConstants<float>::pi / 4.0f;

    for (int attempt = 0; attempt < 3; ++attempt)
    {
        const float a = twoPi * random.nextFloat();
        float d = std::abs (a - down);
        // Takes the shorter way round the circle: 350 degrees lies 260 from down at 90, which
        // becomes 100.
        if (d > juce::MathConstants<float>::pi)
            d = twoPi - d;
        const float r = random.nextFloat();

        const float closeness = d / eighthTurn;
        // Within 45 degrees of down, the chance to accept grows with the cube of the distance: 15%
        // straight down, about 26% at 22.5 degrees, 100% at the edge.
        if (d >= eighthTurn || r <= 0.15f + 0.85f * closeness * closeness * closeness)
        {
            angle = a;
            return true;
        }
    }
    return false;
}

void ParticleOverlay::paint (juce::Graphics&)
{
    // The editor draws the particles; the overlay only holds them.
}
