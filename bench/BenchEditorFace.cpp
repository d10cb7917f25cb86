// The editor face repainted into a software image at window scale 1 and 2:
// from its cached background (the steady state at the frame rate) and drawn
// live (while the window is being resized). "rt_load" is the share of one core
// at 60 repaints a second, "worst_block" the slowest repaint over a 60 Hz
// frame, and the "ns per sample" column holds nanoseconds per pixel.
#include "editor/EditorFace.h"
#include "editor/PluginEditor.h"
#include "editor/RelayParticles.h"
#include "engine/PluginProcessor.h"
#include "look/BuiltinSchemes.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

namespace
{
constexpr double kFrameRate = 60.0;

void EditorFacePaint (benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const float scale = static_cast<float> (state.range (0));
    const bool cached = state.range (1) != 0;

    GainAudioProcessor processor;
    auto editor = std::make_unique<GainAudioProcessorEditor> (processor);
    editor->applyScheme (0);
    editor->uiScale = scale;
    editor->driveSlider.setValue (95.25, juce::dontSendNotification);
    editor->knobDisplay = 0.75f;

    juce::Image image (juce::Image::ARGB, (int) std::ceil (700.0f * scale), (int) std::ceil (358.0f * scale), true,
                       juce::SoftwareImageType());
    const auto paintOnce = [&]
    {
        // Live: as if the window had just been resized.
        editor->lastResizeTime = cached ? -10.0 : static_cast<double> (trob::nowMs()) * 0.001;
        juce::Graphics g (image);
        editor->paint (g);
    };
    paintOnce(); // builds the cached background and the grain

    double worstSeconds = 0.0;
    for (auto _ : state)
    {
        const auto start = Clock::now();
        paintOnce();
        worstSeconds = std::max (worstSeconds, std::chrono::duration<double> (Clock::now() - start).count());
        benchmark::DoNotOptimize (image.getPixelAt (0, 0));
    }
    const auto paints = static_cast<double> (state.iterations());
    const auto pixels = paints * image.getWidth() * image.getHeight();
    state.counters["per_sample"] = benchmark::Counter (pixels, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["rt_load"] = benchmark::Counter (paints / kFrameRate, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["worst_block"] = worstSeconds * kFrameRate;
    state.SetLabel (cached ? "cached background; 60 frames/s; ns per pixel" : "drawn live; 60 frames/s; ns per pixel");
    editor.reset();
}

// The relay particles and their glows at full heat, stepped and drawn behind
// the drive knob once a frame as the face does, over the centre panel only.
void RelayGlowPaint (benchmark::State& state)
{
    const float scale = static_cast<float> (state.range (0));
    trob::registerBuiltInThemes();
    const auto& scheme = *cvn::getScheme (0);
    ParticleOverlay overlay;
    overlay.setSize (267, 324);
    overlay.random.setSeed (1234);
    constexpr float dt = 1.0f / 60.0f;
    for (int i = 0; i < 60; ++i)
        trob::relay::step (overlay, dt, 1.0f, true);

    juce::Image image (juce::Image::ARGB, (int) std::ceil (700.0f * scale), (int) std::ceil (358.0f * scale), true,
                       juce::SoftwareImageType());
    image.clear (image.getBounds(), scheme.bg);
    trob::BloomScratch scratch;
    for (auto _ : state)
    {
        trob::relay::step (overlay, dt, 1.0f, true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        g.reduceClipRegion (trob::face::kCentrePanel.toNearestInt());
        trob::relay::paintRelayBehindKnob (g, overlay, scheme, scratch);
        benchmark::DoNotOptimize (image.getPixelAt (0, 0));
    }
    state.counters["rt_load"] = benchmark::Counter (static_cast<double> (state.iterations()) / kFrameRate,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel ("share of one core at 60 frames/s");
}
} // namespace

BENCHMARK (RelayGlowPaint)->Arg (1)->Arg (2)->ArgName ("scale")->Unit (benchmark::kMicrosecond);
BENCHMARK (EditorFacePaint)->ArgsProduct ({ { 1, 2 }, { 1, 0 } })->ArgNames ({ "scale", "cached" })->Unit (benchmark::kMillisecond);
