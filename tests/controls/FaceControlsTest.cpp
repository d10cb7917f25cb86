// The small face controls: the brand badge's two clicks, the resize grip's
// drag, the meter readout's text, the level meter's lit count and the
// particle overlay's spawn angles.
#include <gtest/gtest.h>

#include "tests/UiTestUtil.h"
#include "controls/BrandBadge.h"
#include "look/BuiltinSchemes.h"
#include "controls/CornerResizeGrip.h"
#include "controls/LevelMeter.h"
#include "controls/MeterReadout.h"
#include "controls/ParticleOverlay.h"

#include <cmath>
#include <memory>
#include <vector>

namespace
{
using trob::test::SyntheticMouse;

// The callbacks only count and record, so each test compares totals. The badge is declared before
// the mouse because the mouse is built on a reference to it.
struct BrandBadgeClicks : ::testing::Test
{
    void SetUp() override
    {
        badge.setSize (90, 20);
        badge.onClick = [this] { ++clicks; };
        badge.openPage = [this] (const juce::URL& url)
        {
            ++pagesOpened;
            // Passing false leaves the GET parameters out of the text, so the expected address
            // below has to be built the same way.
            openedUrl = url.toString (false);
        };
    }

    BrandBadge badge;
    SyntheticMouse mouse { badge };
    int clicks = 0, pagesOpened = 0;
    juce::String openedUrl;
};

TEST_F (BrandBadgeClicks, LeftClickBypassesRightClickOpensThePage)
{
    mouse.click ({ 10, 10 });
    EXPECT_EQ (clicks, 1);
    EXPECT_EQ (pagesOpened, 0);

    mouse.click ({ 10, 10 }, SyntheticMouse::right());
    EXPECT_EQ (clicks, 1);
    EXPECT_EQ (pagesOpened, 1);
    EXPECT_EQ (openedUrl, BrandBadge::makerPage().toString (false));
}

TEST_F (BrandBadgeClicks, ReleaseOutsideDoesNothing)
{
    // The badge is 90 by 20, so the last inside pixel is x 89, y 19. The three releases lie just
    // past the right, left and bottom edges, which shows that x = width and y = height already
    // count as outside.
    for (auto release : { juce::Point<float> (90, 10), juce::Point<float> (-1, 10), juce::Point<float> (10, 20) })
    {
        mouse.down ({ 10, 10 });
        mouse.drag (release);
        mouse.up (release);
    }
    mouse.down ({ 10, 10 }, SyntheticMouse::right());
    mouse.up ({ 95, 10 });
    EXPECT_EQ (clicks, 0);
    EXPECT_EQ (pagesOpened, 0);
}

TEST_F (BrandBadgeClicks, TooltipFollowsTheBypassState)
{
    const auto host = BrandBadge::makerPage().getDomain();
    EXPECT_FALSE (host.isEmpty());
    EXPECT_EQ (badge.getTooltip(), "BYPASS - click to bypass the whole plugin. Right-click opens " + host);

    // The lambda reads this local by reference, so the tooltip must ask for the state at each call
    // and not keep its earlier text.
    bool bypassed = true;
    badge.isBypassed = [&bypassed] { return bypassed; };
    EXPECT_TRUE (badge.getTooltip().startsWith ("BYPASSED - the plugin is passing audio through untouched."));
    EXPECT_TRUE (badge.getTooltip().endsWith ("Right-click opens " + host));
}

// Each reported height is the height at the press plus the vertical distance from the press point.
// With 358 and a press at y 7, the drag to y 107 gives 358 + 100 = 458 and the drag to y -43 gives
// 358 - 50 = 308.
TEST (CornerResizeGripDrag, ReportsHeightsRelativeToThePress)
{
    juce::Component parent;
    parent.setSize (700, 400);
    CornerResizeGrip grip;
    parent.addAndMakeVisible (grip);
    grip.setBounds (686, 386, 14, 14);

    std::vector<int> heights;
    int ends = 0;
    grip.getCurrentHeight = [] { return 358; };
    grip.onHeightChange = [&heights] (int h) { heights.push_back (h); };
    grip.onDragEnd = [&ends] { ++ends; };

    SyntheticMouse mouse (grip);
    mouse.down ({ 7, 7 });
    mouse.drag ({ 307, 107 }); // 300 right and 100 down: only vertical counts
    mouse.drag ({ 7, -43 });   // up: smaller, unclamped
    mouse.up ({ 7, -43 });
    EXPECT_EQ (heights, (std::vector<int> { 458, 308 }));
    EXPECT_EQ (ends, 1);

    // With no height callback the start height counts as 0, so the 10 pixels from y 7 to y 17 are
    // reported as they are.
    grip.getCurrentHeight = nullptr;
    mouse.down ({ 7, 7 });
    mouse.drag ({ 7, 17 });
    EXPECT_EQ (heights.back(), 10);
}

TEST (MeterReadoutText, FloorOneDecimalAndUnbound)
{
    MeterReadout readout;
    EXPECT_EQ (readout.displayText(), "--");

    LevelMeter meter;
    readout.meter = &meter;
    // The switch to the floor text lies between -59.94 and -59.95, where one decimal would turn
    // from -59.9 into -60.0. Levels above zero carry no plus sign.
    const struct
    {
        float level;
        const char* text;
    } cases[] = { { -80.0f, "-inf" }, { -59.95f, "-inf" }, { -59.94f, "-59.9" }, { -59.9f, "-59.9" },
                  { -12.34f, "-12.3" }, { 0.0f, "0.0" }, { 2.5f, "2.5" } };
    for (const auto& c : cases)
    {
        meter.setLevelDb (c.level);
        EXPECT_EQ (readout.displayText(), c.text) << c.level;
    }
}

// Text and drawing are separate here: refresh updates lastText even with no scheme set, while
// painting leaves every pixel transparent until there is one.
TEST (MeterReadoutText, RefreshTracksTheTextWithoutAScheme)
{
    trob::registerBuiltInThemes();
    LevelMeter meter;
    MeterReadout readout;
    readout.setSize (40, 12);
    readout.meter = &meter;
    EXPECT_TRUE (readout.lastText.isEmpty());

    meter.setLevelDb (-6.0f);
    readout.refresh();
    EXPECT_EQ (readout.lastText, "-6.0");
    EXPECT_EQ (trob::test::countPixelsUnlike (trob::test::paintComponent (readout), juce::Colours::transparentBlack), 0);

    readout.scheme = cvn::getScheme (0);
    EXPECT_GT (trob::test::countPixelsUnlike (trob::test::paintComponent (readout), juce::Colours::transparentBlack), 0);
}

TEST (LevelMeterSegments, LitCountAcrossTheScale)
{
    // The counts fit a 66 dB scale from -60 to +6 spread over 34 segments and rounded to the
    // nearest. For example, 0 dB gives 60 / 66 * 34 = 30.9, so 31, while 1.0 gives 31.4, still 31,
    // and 1.3 gives 31.6, so 32.
    const struct
    {
        float level;
        int lit;
    } cases[] = { { -90.0f, 0 }, { -60.0f, 0 }, { 0.0f, 31 }, { 1.0f, 31 }, { 1.3f, 32 }, { 6.0f, 34 }, { 20.0f, 34 } };
    for (const auto& c : cases)
        EXPECT_EQ (LevelMeter::litCountFor (c.level), c.lit) << c.level;

    // NaN fails every ordered comparison, so it needs a defined result of its own: nothing lit.
    // The infinities end up at the two ends of the scale.
    EXPECT_EQ (LevelMeter::litCountFor (std::nanf ("")), 0);
    EXPECT_EQ (LevelMeter::litCountFor (-std::numeric_limits<float>::infinity()), 0);
    EXPECT_EQ (LevelMeter::litCountFor (std::numeric_limits<float>::infinity()), 34);

    // Zero dB lights 31 segments, which are indices 0 to 30 when counted from zero, so index 31 is
    // the first one beyond it and the first accent.
    int accent = 0;
    for (int i = 0; i < LevelMeter::numSegments; ++i)
        accent += LevelMeter::isAccentSegment (i) ? 1 : 0;
    EXPECT_EQ (accent, 3);
    EXPECT_TRUE (LevelMeter::isAccentSegment (31));
    EXPECT_FALSE (LevelMeter::isAccentSegment (30));
}

TEST (LevelMeterSegments, LitSegmentsAreDrawnAndCountedOnce)
{
    trob::registerBuiltInThemes();
    LevelMeter meter;
    meter.setSize (21, 228);
    // Before the first level arrives the count is -1, which no real count from 0 to 34 can equal.
    EXPECT_EQ (meter.litSegments, -1);
    meter.setLevelDb (-3.0f);
    EXPECT_EQ (meter.litSegments, LevelMeter::litCountFor (-3.0f));
    // A NaN level is stored as the floor, so levelDb stays a usable number for whatever reads it
    // next.
    meter.setLevelDb (std::nanf (""));
    EXPECT_EQ (meter.levelDb, LevelMeter::floorDb);
    EXPECT_EQ (meter.litSegments, 0);

    EXPECT_EQ (trob::test::countPixelsUnlike (trob::test::paintComponent (meter), juce::Colours::transparentBlack), 0);
    meter.scheme = cvn::getScheme (0);

    // The bottom segment's middle: faint dim while unlit, the primary colour once lit.
    const juce::Point<int> bottomSegment (10, 228 - 3 - 3);
    // The level still sits at the floor from the NaN above, so this paint shows the segment unlit.
    const auto unlit = trob::test::paintComponent (meter, juce::Colours::black).getPixelAt (bottomSegment.x, bottomSegment.y);
    meter.setLevelDb (0.0f);
    const auto lit = trob::test::paintComponent (meter, juce::Colours::black).getPixelAt (bottomSegment.x, bottomSegment.y);
    EXPECT_LT (unlit.getBrightness(), 0.25f);
    EXPECT_GT (lit.getBrightness(), unlit.getBrightness() + 0.3f);
}

TEST (ParticleSpawn, AnglesThinOutStraightBelowTheCentre)
{
    ParticleOverlay overlay;
    // The room is reserved at construction, so filling the vectors up to these limits never
    // reallocates them.
    EXPECT_GE (overlay.charges.capacity(), ParticleOverlay::maxCharges);
    EXPECT_GE (overlay.arcs.capacity(), ParticleOverlay::maxArcs);
    // A fixed seed makes the statistical checks below give the same result on every run.
    overlay.random.setSeed (trob::test::kTestSeed);

    const float pi = juce::MathConstants<float>::pi;
    // About 0.004048 * 200000 = 810 rejections are expected, with a standard deviation near 28.
    // The tolerance of 0.0006 allows 120 either way, roughly four deviations.
    constexpr int calls = 200000;
    int rejected = 0, nearDown = 0, nearUp = 0;
    for (int i = 0; i < calls; ++i)
    {
        // No valid angle is negative, so -1 reveals whether a failed call wrote to its argument,
        // which it must leave alone.
        float angle = -1.0f;
        if (! overlay.nextSpawnAngle (angle))
        {
            EXPECT_EQ (angle, -1.0f);
            ++rejected;
            continue;
        }
        ASSERT_GE (angle, 0.0f);
        ASSERT_LT (angle, 2.0f * pi);
        // Screen y grows downwards, so pi/2 points straight down and 3pi/2 straight up. Both
        // windows are equally wide, which lets the ratio of the two counts stand for the ratio of
        // the densities.
        if (std::abs (angle - 0.5f * pi) < 0.05f)
            ++nearDown;
        if (std::abs (angle - 1.5f * pi) < 0.05f)
            ++nearUp;
    }

    // Three rejections in a row: 0.159375^3 = 0.405 % of calls.
    EXPECT_NEAR ((double) rejected / calls, 0.004048, 0.0006);
    // Right at pi/2 the density is 15 % of the density far from it.
    EXPECT_NEAR ((double) nearDown / nearUp, 0.15, 0.025);
}
} // namespace

TEST (LevelMeterSegments, ALevelChangeRepaintsWhatItChangesAndLittleMore)
{
    trob::registerBuiltInThemes();
    LevelMeter meter;
    meter.setSize (21, 228);
    meter.scheme = cvn::getScheme (0);
    std::vector<juce::Rectangle<int>> areas;
    auto spy = std::make_unique<trob::test::RepaintRecorder>();
    spy->areas = &areas;
    // The component takes ownership of the cached image, hence the release.
    meter.setCachedComponentImage (spy.release());
    // JUCE drops repaints of an invisible component before they reach its cached image, so without
    // this line the recorder would see nothing.
    meter.setVisible (true);
    meter.setLevelDb (-30.0f);

    const struct
    {
        float from, to;
    } cases[] = { { -30.0f, -27.0f }, { -27.0f, -40.0f }, { -40.0f, 6.0f }, { 6.0f, -90.0f }, { -90.0f, 0.5f } };
    for (const auto& c : cases)
        for (float scale : { 1.0f, 2.0f })
        {
            meter.setLevelDb (c.from);
            const auto before = trob::test::paintComponent (meter, juce::Colours::transparentBlack, scale);
            // This drops the area recorded while moving to the start level, so the single area
            // expected below belongs to the measured change alone.
            areas.clear();
            meter.setLevelDb (c.to);
            const auto after = trob::test::paintComponent (meter, juce::Colours::transparentBlack, scale);
            ASSERT_EQ (areas.size(), 1u) << c.from << " -> " << c.to;
            // Repaint areas are in component units and the images in scaled pixels. Rounding
            // outwards keeps partly covered edge pixels inside the dirty area.
            const auto dirty = (areas[0].toFloat() * scale).getSmallestIntegerContainer();
            int outside = 0;
            for (int y = 0; y < after.getHeight(); ++y)
                for (int x = 0; x < after.getWidth(); ++x)
                    if (! dirty.contains (x, y) && before.getPixelAt (x, y) != after.getPixelAt (x, y))
                        ++outside;
            EXPECT_EQ (outside, 0) << c.from << " -> " << c.to << " at scale " << scale;
            // The limit grows with the number of segments that switch. From -90 to 0.5 dB that is
            // 31, so the area may be ceil(31 * 222 / 34) + 8 = 203 + 8 = 211 units high, less than
            // the full 228.
            const int changed = std::abs (LevelMeter::litCountFor (c.to) - LevelMeter::litCountFor (c.from));
            EXPECT_LE (areas[0].getHeight(), (int) std::ceil (changed * 222.0f / 34.0f) + 8) << c.from << " -> " << c.to;
        }
}
