// The UI test rig: paint a component (or a drawing routine) into an image
// with the software renderer, look at its pixels, send a component synthetic
// mouse events without a window, step the animation clock by hand, and seed
// random sources. Tests that touch themes or preferences add a
// trob::test::ScopedTestHome (tests/ScopedTestHome.h).
#pragma once

#include "ScopedTestHome.h"
#include "look/UiClock.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace trob::test
{

// ---- painting ------------------------------------------------------------

// A w x h ARGB image, software-rendered, filled with background.
inline juce::Image blankImage (int w, int h, juce::Colour background = juce::Colours::transparentBlack)
{
    juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    image.clear (image.getBounds(), background);
    return image;
}

// Runs paint on a w x h image over background (scale > 1 renders at a higher
// resolution, as on a high-density display).
inline juce::Image paintWith (int w, int h, const std::function<void (juce::Graphics&)>& paint,
                              juce::Colour background = juce::Colours::transparentBlack, float scale = 1.0f)
{
    auto image = blankImage (juce::roundToInt ((float) w * scale), juce::roundToInt ((float) h * scale), background);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    paint (g);
    return image;
}

// The component and its children as paintEntireComponent draws them, at the
// component's own size (it needs no window or peer).
inline juce::Image paintComponent (juce::Component& component,
                                   juce::Colour background = juce::Colours::transparentBlack, float scale = 1.0f)
{
    return paintWith (component.getWidth(), component.getHeight(),
                      [&component] (juce::Graphics& g) { component.paintEntireComponent (g, true); },
                      background, scale);
}

// True when every channel (alpha included) differs by at most tolerance.
inline bool closeTo (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
}

// Number of pixels not within tolerance of background.
inline int countPixelsUnlike (const juce::Image& image, juce::Colour background, int tolerance = 8)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (! closeTo (data.getPixelColour (x, y), background, tolerance))
                ++count;
    return count;
}

// The smallest rectangle holding every pixel not within tolerance of
// background; empty when there is none.
inline juce::Rectangle<int> boundsOfPixelsUnlike (const juce::Image& image, juce::Colour background, int tolerance = 8)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    int left = image.getWidth(), top = image.getHeight(), right = -1, bottom = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (! closeTo (data.getPixelColour (x, y), background, tolerance))
            {
                left = std::min (left, x);
                right = std::max (right, x);
                top = std::min (top, y);
                bottom = std::max (bottom, y);
            }
    return right < 0 ? juce::Rectangle<int>() : juce::Rectangle<int>::leftTopRightBottom (left, top, right + 1, bottom + 1);
}

// The mean colour (unpremultiplied channels averaged) over an area of the image.
inline juce::Colour meanColour (const juce::Image& image, juce::Rectangle<int> area)
{
    area = area.getIntersection (image.getBounds());
    double r = 0, g = 0, b = 0, a = 0;
    const double n = std::max (1, area.getWidth() * area.getHeight());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            r += c.getRed();
            g += c.getGreen();
            b += c.getBlue();
            a += c.getAlpha();
        }
    return juce::Colour ((juce::uint8) juce::roundToInt (r / n), (juce::uint8) juce::roundToInt (g / n),
                         (juce::uint8) juce::roundToInt (b / n), (juce::uint8) juce::roundToInt (a / n));
}

// ---- mouse ---------------------------------------------------------------

// Synthetic mouse input delivered straight to one component's handlers, with
// the desktop's main mouse source, in the component's own coordinates. It
// remembers the press so drags and releases carry its position and time.
// Pass modifiers such as juce::ModifierKeys::ctrlModifier; the button flag is
// added for presses, drags and releases (right() asks for the right button).
class SyntheticMouse
{
public:
    explicit SyntheticMouse (juce::Component& target) : component (target) {}

    static juce::ModifierKeys right() { return juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier); }

    void enter (juce::Point<float> p) { component.mouseEnter (event (p, {}, 0)); }
    void exit (juce::Point<float> p) { component.mouseExit (event (p, {}, 0)); }
    void move (juce::Point<float> p) { component.mouseMove (event (p, {}, 0)); }

    void down (juce::Point<float> p, juce::ModifierKeys mods = {}, int clicks = 1)
    {
        downPos = p;
        downTime = juce::Time::getCurrentTime();
        dragged = false;
        buttons = withButton (mods);
        component.mouseDown (event (p, buttons, clicks));
    }

    // Keeps the pressed buttons; mods gives the keys held during this step.
    void drag (juce::Point<float> p, juce::ModifierKeys mods = {})
    {
        dragged = true;
        const int held = buttons.getRawFlags() & juce::ModifierKeys::allMouseButtonModifiers;
        buttons = juce::ModifierKeys ((mods.getRawFlags() & ~juce::ModifierKeys::allMouseButtonModifiers) | held);
        component.mouseDrag (event (p, buttons, 1));
    }

    void up (juce::Point<float> p, int clicks = 1)
    {
        component.mouseUp (event (p, buttons, clicks));
        buttons = {};
    }

    // A press and release at one point.
    void click (juce::Point<float> p, juce::ModifierKeys mods = {})
    {
        down (p, mods);
        up (p);
    }

    // The second press and release of a double-click, then mouseDoubleClick.
    void doubleClick (juce::Point<float> p, juce::ModifierKeys mods = {})
    {
        click (p, mods);
        down (p, mods, 2);
        up (p, 2);
        component.mouseDoubleClick (event (p, withButton (mods), 2));
    }

    void wheel (juce::Point<float> p, float deltaY, juce::ModifierKeys mods = {})
    {
        juce::MouseWheelDetails details {};
        details.deltaY = deltaY;
        component.mouseWheelMove (event (p, mods, 0), details);
    }

    // A MouseEvent for the component at p, as the handlers receive it.
    juce::MouseEvent event (juce::Point<float> p, juce::ModifierKeys mods, int clicks) const
    {
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods,
                                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                 juce::MouseInputSource::defaultTiltY, &component, &component,
                                 juce::Time::getCurrentTime(), downPos, downTime, clicks, dragged);
    }

private:
    static juce::ModifierKeys withButton (juce::ModifierKeys mods)
    {
        return mods.isAnyMouseButtonDown() ? mods : mods.withFlags (juce::ModifierKeys::leftButtonModifier);
    }

    juce::Component& component;
    juce::Point<float> downPos;
    juce::Time downTime;
    bool dragged = false;
    juce::ModifierKeys buttons;
};

// A press on a component of its own, far from the controls under test: what a
// type-in field's outside-click watcher sees when the user clicks elsewhere.
class PressElsewhere
{
public:
    PressElsewhere() { area.setBounds (400, 400, 20, 20); }
    juce::MouseEvent event() const { return mouse.event ({ 5.0f, 5.0f }, {}, 1); }

private:
    juce::Component area;
    SyntheticMouse mouse { area };
};

// ---- time and chance -----------------------------------------------------

// While alive, trob::nowMs() reads this clock, starting at startMs; advance
// moves it on by hand. Restores the steady clock when destroyed.
class ScopedFakeClock
{
public:
    explicit ScopedFakeClock (juce::int64 startMs = 1000000) : now (startMs)
    {
        trob::setNowMsSourceForTesting ([this] { return now; });
    }
    ~ScopedFakeClock() { trob::setNowMsSourceForTesting ({}); }
    ScopedFakeClock (const ScopedFakeClock&) = delete;
    ScopedFakeClock& operator= (const ScopedFakeClock&) = delete;

    void advance (juce::int64 ms) { now += ms; }
    juce::int64 ms() const { return now; }

private:
    juce::int64 now;
};

// The seed every test uses for random sources (rng.setSeed (kTestSeed)), so
// a failure repeats exactly.
constexpr juce::int64 kTestSeed = 0x7E57;
inline juce::Random seededRandom (juce::int64 seed = kTestSeed) { return juce::Random (seed); }

// Sees the repaints a component asks for (a whole repaint as one huge area)
// and lets none go further: set it with setCachedComponentImage.
struct RepaintRecorder : juce::CachedComponentImage
{
    std::vector<juce::Rectangle<int>>* areas = nullptr;
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        areas->push_back ({ 0, 0, 1 << 20, 1 << 20 });
        return false;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas->push_back (area);
        return false;
    }
    void releaseResources() override {}
};
} // namespace trob::test
