// The relay particles: caps over long runs, spawn rates by heat, where charges
// start and die inward and outward, arc life and shape, and that nothing lives
// while the effects are off, the heat is low or the plug-in is bypassed.
#include "EditorTickTestUtil.h"

#include "editor/RelayParticles.h"

#include <cmath>

namespace
{
namespace relay = trob::relay;

class RelayParticles : public ::testing::Test
{
protected:
    ParticleOverlay overlay;

    void SetUp() override
    {
        overlay.setSize (267, 324); // as the editor lays it out, design units
        overlay.random.setSeed (trob::test::kTestSeed);
    }

    // Steps the effect for the given time in ticks of dt; calls check after each.
    template <typename Check>
    void run (float seconds, float dt, float heat, Check check)
    {
        for (int i = 0; i < juce::roundToInt (seconds / dt); ++i)
        {
            relay::step (overlay, dt, heat, true);
            check();
        }
    }
    void run (float seconds, float dt, float heat) { run (seconds, dt, heat, [] {}); }
};

TEST_F (RelayParticles, CountsNeverPassTheCaps)
{
    for (float dt : { 0.016f, 0.05f })
    {
        size_t mostCharges = 0, mostArcs = 0;
        run (10.0f, dt, 1.0f, [&]
        {
            mostCharges = std::max (mostCharges, overlay.charges.size());
            mostArcs = std::max (mostArcs, overlay.arcs.size());
        });
        EXPECT_LE (mostCharges, ParticleOverlay::maxCharges);
        EXPECT_LE (mostArcs, ParticleOverlay::maxArcs);
        EXPECT_GT (mostCharges, 5u);
        EXPECT_GT (mostArcs, 0u);
    }

    // A huge overlay makes charges live long enough to reach the cap.
    overlay.setSize (4000, 4000);
    bool reached = false;
    run (10.0f, 0.05f, 1.0f, [&]
    {
        ASSERT_LE (overlay.charges.size(), ParticleOverlay::maxCharges);
        reached = reached || overlay.charges.size() == ParticleOverlay::maxCharges;
    });
    EXPECT_TRUE (reached);
    EXPECT_EQ (overlay.charges.capacity(), ParticleOverlay::maxCharges) << "spawning never grows the reserve";
}

TEST_F (RelayParticles, SpawnRatesFollowTheHeat)
{
    // On an overlay so large that no charge ends within the second, the count
    // is the number born: one every 10 ms at heat 1, every 25 ms at heat 0.5
    // (less the few spawns whose angle is rejected).
    overlay.setSize (4000, 4000);
    for (const auto& [heat, perSecond] : { std::pair { 1.0f, 100 }, std::pair { 0.5f, 40 } })
    {
        overlay.charges.clear();
        run (1.0f, 0.05f, heat);
        EXPECT_LE ((int) overlay.charges.size(), perSecond + 1) << heat;
        EXPECT_GE ((int) overlay.charges.size(), perSecond * 9 / 10) << heat;
    }

    // Arcs: one every 50 ms at heat 1, every 200 ms at heat 0.5; each ages
    // by its first tick's dt as it is born.
    for (const auto& [heat, perSecond] : { std::pair { 1.0f, 20 }, std::pair { 0.5f, 5 } })
    {
        overlay.arcs.clear();
        int born = 0;
        run (1.0f, 0.01f, heat, [&]
        {
            born += (int) std::count_if (overlay.arcs.begin(), overlay.arcs.end(),
                                         [] (const auto& a) { return a.age == 0.01f; });
        });
        EXPECT_LE (born, perSecond + 1) << heat;
        EXPECT_GE (born, perSecond * 7 / 10) << heat;
    }

    // No arcs at 0.3 or below; nothing below 0.05.
    overlay.setSize (267, 324);
    overlay.charges.clear();
    overlay.arcs.clear();
    run (2.0f, 0.016f, 0.3f);
    EXPECT_TRUE (overlay.arcs.empty());
    EXPECT_FALSE (overlay.charges.empty());
    EXPECT_FLOAT_EQ (overlay.intensity, 0.3f);
    relay::step (overlay, 0.016f, 0.04f, true);
    EXPECT_TRUE (overlay.charges.empty());
    EXPECT_FLOAT_EQ (overlay.intensity, 0.04f);
}

TEST_F (RelayParticles, InwardChargesFlyToTheKnobAndOutwardOnesAway)
{
    const float reach = 0.7f * 324.0f;
    for (int i = 0; i < 4; ++i)
        relay::step (overlay, 0.016f, 0.5f, true);
    ASSERT_FALSE (overlay.charges.empty());
    for (const auto& c : overlay.charges)
    {
        EXPECT_GE (c.endRadius, 0.5f * reach);
        EXPECT_LE (c.endRadius, reach);
        EXPECT_LE (c.radius, c.endRadius) << "it has begun to move in";
        EXPECT_GE (c.thickness, 0.3f);
        EXPECT_LE (c.thickness, 1.2f);
        EXPECT_GE (c.speed, 150.0f + 400.0f * 0.5f);
        EXPECT_LE (c.speed, 450.0f + 400.0f * 0.5f);
    }
    run (3.0f, 0.016f, 0.5f, [&]
    {
        for (const auto& c : overlay.charges)
            ASSERT_GE (c.radius, 50.0f) << "dies inside 50 units";
    });
    EXPECT_EQ (overlay.centre, juce::Point<float> (349.5f, 192.0f));
    EXPECT_FLOAT_EQ (overlay.radius, 58.0f);

    overlay.charges.clear();
    overlay.outward = true;
    for (int i = 0; i < 4; ++i)
        relay::step (overlay, 0.016f, 0.5f, true);
    ASSERT_FALSE (overlay.charges.empty());
    for (const auto& c : overlay.charges)
    {
        EXPECT_FLOAT_EQ (c.endRadius, reach);
        EXPECT_GT (c.radius, 50.0f);
    }
    run (3.0f, 0.016f, 0.5f, [&]
    {
        for (const auto& c : overlay.charges)
            ASSERT_LE (c.radius, c.endRadius) << "dies past its end";
    });
}

TEST_F (RelayParticles, ArcsLiveAFewTicksAndKeepTheirEndsOnTheAxis)
{
    relay::step (overlay, 0.016f, 1.0f, true);
    ASSERT_EQ (overlay.arcs.size(), 1u);
    const auto arc = overlay.arcs.front();
    EXPECT_FLOAT_EQ (arc.life, 0.15f);
    EXPECT_GE (arc.length, 160.0f);
    EXPECT_LE (arc.length, 280.0f);
    const juce::Point<float> axis { std::cos (arc.angle), std::sin (arc.angle) };
    EXPECT_NEAR (arc.points[0].getDistanceFrom (axis * 60.0f), 0.0f, 1e-3f);
    EXPECT_NEAR (arc.points[8].getDistanceFrom (axis * (60.0f + arc.length)), 0.0f, 1e-3f);
    for (const auto& p : arc.points)
    {
        const float side = std::abs (p.x * -axis.y + p.y * axis.x);
        EXPECT_LE (side, 6.0f);
    }

    // Age runs with the ticks (0.016 s already); at 0.15 s it is gone.
    run (0.12f, 0.01f, 0.31f);
    const bool stillThere = std::any_of (overlay.arcs.begin(), overlay.arcs.end(),
                                         [&] (const auto& a) { return a.angle == arc.angle && a.length == arc.length; });
    EXPECT_TRUE (stillThere);
    run (0.02f, 0.01f, 0.31f);
    EXPECT_FALSE (std::any_of (overlay.arcs.begin(), overlay.arcs.end(),
                               [&] (const auto& a) { return a.angle == arc.angle && a.length == arc.length; }));
}

TEST_F (RelayParticles, NotLiveEmptiesEverything)
{
    run (0.5f, 0.016f, 1.0f);
    ASSERT_FALSE (overlay.charges.empty());
    relay::step (overlay, 0.016f, 1.0f, false);
    EXPECT_TRUE (overlay.charges.empty());
    EXPECT_TRUE (overlay.arcs.empty());
    EXPECT_EQ (overlay.intensity, 0.0f);
}

class RelayInTheEditor : public trob::test::TickedEditor
{
protected:
    void heatUp()
    {
        editor->driveSlider.setValue (127.0, juce::dontSendNotification);
        rig.processor->outputPeak = 1.0f;
    }
};

TEST_F (RelayInTheEditor, NothingSpawnsWhileBypassedOrWithTheEffectsOff)
{
    heatUp();
    run (0.5);
    EXPECT_FALSE (editor->particles.charges.empty()) << "hot, playing and with effects: charges stream";
    EXPECT_FLOAT_EQ (editor->particles.intensity, 1.0f);

    rig.processor->vfxEnabled = false;
    for (int i = 0; i < 60; ++i)
    {
        tick();
        ASSERT_TRUE (editor->particles.charges.empty());
        ASSERT_TRUE (editor->particles.arcs.empty());
    }
    EXPECT_EQ (editor->particles.intensity, 0.0f);

    rig.processor->vfxEnabled = true;
    setPlain ("bypass", 1.0f);
    for (int i = 0; i < 60; ++i)
    {
        tick();
        ASSERT_TRUE (editor->particles.charges.empty());
        ASSERT_TRUE (editor->particles.arcs.empty());
    }

    setPlain ("bypass", 0.0f);
    run (0.5);
    EXPECT_FALSE (editor->particles.charges.empty());
}

TEST_F (RelayInTheEditor, CapsHoldOverTenSecondsAtFullHeat)
{
    heatUp();
    for (int i = 0; i < 625; ++i)
    {
        tick();
        ASSERT_LE (editor->particles.charges.size(), ParticleOverlay::maxCharges);
        ASSERT_LE (editor->particles.arcs.size(), ParticleOverlay::maxArcs);
    }
    EXPECT_FLOAT_EQ (editor->driveHeat, 1.0f);
}
} // namespace

namespace
{
TEST_F (RelayParticles, DrawsAroundTheKnobAndNothingWhenFaint)
{
    const auto& s = *cvn::getScheme (0);
    run (0.3f, 0.016f, 1.0f);
    ASSERT_FALSE (overlay.charges.empty());
    ASSERT_FALSE (overlay.arcs.empty());
    auto paint = [&] { return trob::test::paintWith (700, 400, [&] (juce::Graphics& g) { relay::paintRelayBehindKnob (g, overlay, s); }); };

    const auto lit = paint();
    const auto bounds = trob::test::boundsOfPixelsUnlike (lit, juce::Colours::transparentBlack, 4);
    ASSERT_FALSE (bounds.isEmpty());
    // Charges reach 70 % of the overlay's larger side; glows add a little.
    const float reach = 0.7f * 324.0f + 30.0f;
    EXPECT_GE ((float) bounds.getX(), 349.5f - reach);
    EXPECT_LE ((float) bounds.getRight(), 349.5f + reach);
    EXPECT_GE ((float) bounds.getY(), 192.0f - reach);
    // Nothing drawn inside the knob's own body.
    EXPECT_EQ (lit.getPixelAt (349, 192).getAlpha(), 0);

    overlay.intensity = 0.049f;
    EXPECT_EQ (trob::test::countPixelsUnlike (paint(), juce::Colours::transparentBlack, 0), 0);
}
} // namespace
