// The editor face painted into images: the drive control's pointer, track and
// value arc, the percentage, the title glow, the brand mark, the face cache
// and its resize rule, and the grain's bounded memory. Also writes PNG
// snapshots of the face in every built-in scheme into the build folder.
#include "editor/EditorFace.h"

#include "tests/editor/EditorTestUtil.h"
#include "tests/SchemeLookup.h"
#include "tests/UiTestUtil.h"
#include "look/Drawing.h"
#include "look/TrobFonts.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace trob;
using namespace trob::face;

namespace
{
constexpr int kRelay = 0, kPrism = 5;
constexpr float kPi = juce::MathConstants<float>::pi;

// An editor over its own processor, with the clock under the test's control.
// The clock starts long after the window's first layout, so paints use the
// face cache unless a test moves the resize time.
struct FaceRig
{
    test::ScopedFakeClock clock;
    test::EditorRig rig;
    GainAudioProcessorEditor& editor = rig.open();

    FaceRig()
    {
        editor.lastResizeTime = -10.0;
        editor.uiScale = 1.0f;
    }

    void setDrive (double v)
    {
        editor.driveSlider.setValue (v, juce::dontSendNotification);
        editor.knobDisplay = static_cast<float> (v / 127.0);
    }

    // The face alone (no child components) at the image scale.
    juce::Image paintFace (float imageScale = 1.0f)
    {
        return test::paintWith (700, 358, [this] (juce::Graphics& g) { editor.paint (g); }, juce::Colours::black,
                                imageScale);
    }

    juce::Image face (int schemeIndex, double drive)
    {
        editor.applyScheme (schemeIndex);
        setDrive (drive);
        return paintFace();
    }

    const cvn::ColorScheme& scheme() const { return *editor.scheme; }
};

int channelDistance (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen())
         + std::abs (a.getBlue() - b.getBlue());
}

juce::Colour pixelAt (const juce::Image& image, float angle, float radius)
{
    const int x = juce::roundToInt (kCentreX + radius * std::sin (angle));
    const int y = juce::roundToInt (kCentreY - radius * std::cos (angle));
    return image.getPixelAt (x, y);
}

// The angle (clockwise from up, 0..2 pi) on the pointer's mid radius whose
// pixel comes closest to the scheme's primary colour.
float pointerAngleIn (const juce::Image& image, juce::Colour primary)
{
    float best = 0.0f;
    int bestDistance = 1 << 30;
    for (int step = 0; step < 720; ++step)
    {
        const float a = (float) step * kPi / 360.0f;
        const int dist = channelDistance (pixelAt (image, a, 45.0f), primary);
        if (dist < bestDistance)
        {
            bestDistance = dist;
            best = a;
        }
    }
    return best;
}

float wrapped (float a) { return std::fmod (std::fmod (a, 2.0f * kPi) + 2.0f * kPi, 2.0f * kPi); }

// The fraction of the travel (sampled on the track's radius, away from its two
// ends) whose pixels differ from the bare track colour.
float arcCoverage (const juce::Image& image, const cvn::ColorScheme& s)
{
    const auto track = s.panel.interpolatedWith (s.text, cvn::ui::isLightScheme (s) ? 0.042f : 0.14f);
    int covered = 0, samples = 0;
    for (float t = 0.02f; t <= 0.98f; t += 0.01f, ++samples)
        covered += channelDistance (pixelAt (image, kTravelStart + t * kTravel, kTrackRadius), track) > 40 ? 1 : 0;
    return (float) covered / (float) samples;
}

bool sameArea (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// Pixels of two same-sized images that differ by more than tolerance.
int countDiffering (const juce::Image& a, const juce::Image& b, int tolerance)
{
    int n = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            n += test::closeTo (a.getPixelAt (x, y), b.getPixelAt (x, y), tolerance) ? 0 : 1;
    return n;
}

const juce::Rectangle<int> kTitleBand (215, 40, 267, 70);
} // namespace

TEST (EditorFace, AnglesGlowAndPercentText)
{
    EXPECT_FLOAT_EQ (valueAngle (0.0f), 1.25f * kPi);
    EXPECT_FLOAT_EQ (valueAngle (1.0f), 2.75f * kPi);
    EXPECT_FLOAT_EQ (valueAngle (-0.5f), 1.25f * kPi);
    EXPECT_FLOAT_EQ (markAngle (1.0f), 0.0f);
    EXPECT_FLOAT_EQ (markAngle (-1.0f), -1.5f * kPi);

    FaceRig f;
    const auto& relay = *cvn::getScheme (kRelay);
    const auto& prism = *cvn::getScheme (kPrism);
    struct Case
    {
        double drive;
        const char* percent;
        float darkGlow;
    };
    const Case cases[] = { { 0.0, "0", 0.0f }, { 63.5, "50", 0.0f }, { 95.25, "75", 0.4f }, { 127.0, "100", 0.8f },
                           { 200.0, "157", 0.8f }, { -12.7, "-10", 0.0f } };
    for (const auto& c : cases)
    {
        EXPECT_EQ (percentText (c.drive), c.percent) << c.drive;
        EXPECT_NEAR (textGlow (c.drive, relay), c.darkGlow, 1.0e-6f) << c.drive;
        EXPECT_EQ (textGlow (c.drive, prism), 0.0f) << c.drive;
    }
}

// Drive 0, 63.5 and 127 on a dark and a light scheme: where the pointer
// points, how much of the track the value arc covers, which percentage is
// shown and where, and whether the title glows.
TEST (EditorFace, DriveControlPercentageAndTitleGlow)
{
    FaceRig f;
    struct Case
    {
        int scheme;
        double drive;
        float pointer;     // radians clockwise from up
        float arcFrom, arcTo; // expected covered fraction of the travel
        const char* percent;
    };
    const Case cases[] = {
        { kRelay, 0.0, 1.25f * kPi, 0.0f, 0.0f, "0" },     { kRelay, 63.5, 0.0f, 0.45f, 0.55f, "50" },
        { kRelay, 127.0, 0.75f * kPi, 1.0f, 1.0f, "100" }, { kPrism, 0.0, 1.25f * kPi, 0.0f, 0.0f, "0" },
        { kPrism, 63.5, 0.0f, 0.45f, 0.55f, "50" },        { kPrism, 127.0, 0.75f * kPi, 1.0f, 1.0f, "100" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.scheme) + " at " + juce::String (c.drive));
        const auto image = f.face (c.scheme, c.drive);
        const auto& s = f.scheme();

        const float pointer = pointerAngleIn (image, s.primary);
        float error = std::abs (wrapped (pointer - c.pointer));
        error = std::min (error, 2.0f * kPi - error);
        EXPECT_LT (error, juce::degreesToRadians (3.0f)) << pointer;

        const float arc = arcCoverage (image, s);
        EXPECT_GE (arc, c.arcFrom);
        EXPECT_LE (arc, c.arcTo);

        const auto big = TrobFonts::display (34.0f), small = TrobFonts::display (26.0f);
        const float total = std::ceil (big.getStringWidthFloat (c.percent)) + 3.0f + std::ceil (small.getStringWidthFloat ("%"));
        EXPECT_EQ (f.editor.valueTextBounds,
                   juce::Rectangle<int> (juce::roundToInt (349.5f - total / 2.0f - 6.0f), 269,
                                         juce::roundToInt (total + 12.0f), 46));
        EXPECT_EQ (f.editor.faceBounds, juce::Rectangle<int> (291, 134, 116, 116));
        // The digits are drawn in the text colour inside that area.
        const auto digits = f.editor.valueTextBounds.reduced (6, 8);
        int textPixels = 0;
        for (int y = digits.getY(); y < digits.getBottom(); ++y)
            for (int x = digits.getX(); x < digits.getRight(); ++x)
                textPixels += channelDistance (image.getPixelAt (x, y), s.text) < 30 ? 1 : 0;
        EXPECT_GT (textPixels, 40);
    }

    // The title glows on the dark scheme above the middle only.
    const auto relayAt0 = f.face (kRelay, 0.0);
    EXPECT_TRUE (sameArea (relayAt0, f.face (kRelay, 63.5), kTitleBand));
    EXPECT_FALSE (sameArea (relayAt0, f.face (kRelay, 127.0), kTitleBand));
    const auto prismAt0 = f.face (kPrism, 0.0);
    EXPECT_TRUE (sameArea (prismAt0, f.face (kPrism, 63.5), kTitleBand));
    EXPECT_TRUE (sameArea (prismAt0, f.face (kPrism, 127.0), kTitleBand));
}

TEST (EditorFace, MarkLeavesWhileBypassedAndPercentageGivesWayToTheTypeIn)
{
    FaceRig f;
    const juce::Rectangle<int> knobCentre (320, 165, 60, 50);
    const auto withMark = f.face (kRelay, 127.0);
    f.editor.bypassAmount = 0.3f;
    const auto bypassed = f.paintFace();
    EXPECT_FALSE (sameArea (withMark, bypassed, knobCentre));
    f.editor.brandMark.reset();
    f.editor.bypassAmount = 0.0f;
    EXPECT_TRUE (sameArea (bypassed, f.paintFace(), knobCentre));

    const auto bounds = f.editor.valueTextBounds;
    f.editor.driveValueEditor = std::make_unique<juce::TextEditor>();
    f.setDrive (12.7);
    const auto typing = f.paintFace();
    EXPECT_NE (f.editor.valueTextBounds, bounds); // still follows the value ("10")
    f.editor.driveValueEditor.reset();
    EXPECT_FALSE (sameArea (typing, f.paintFace(), f.editor.valueTextBounds));
}

TEST (EditorFace, CacheIsKeyedBySizeAndSchemeAndSkippedWhileResizing)
{
    FaceRig f;
    f.editor.applyScheme (kRelay);
    f.editor.lastResizeTime = (double) f.clock.ms() * 0.001;
    const auto live = f.paintFace();
    EXPECT_FALSE (f.editor.faceCache.isValid());
    EXPECT_EQ (f.editor.paintCount > 0, true);

    f.clock.advance (240);
    f.paintFace();
    EXPECT_FALSE (f.editor.faceCache.isValid());

    f.clock.advance (20);
    const auto cached = f.paintFace();
    ASSERT_TRUE (f.editor.faceCache.isValid());
    EXPECT_EQ (f.editor.faceCache.getBounds(), juce::Rectangle<int> (0, 0, 700, 358));
    EXPECT_EQ (f.editor.faceCacheScheme, cvn::getScheme (kRelay));
    // The picture looks like the face drawn live.
    EXPECT_EQ (countDiffering (cached, live, 2), 0);

    const auto picture = f.editor.faceCache;
    f.paintFace();
    EXPECT_TRUE (f.editor.faceCache == picture); // kept

    f.editor.uiScale = 1.5f; // with a display density of 2: 2100 x 1074
    test::paintWith (1400, 716, [&] (juce::Graphics& g) { f.editor.paint (g); }, juce::Colours::black, 2.0f);
    EXPECT_EQ (f.editor.faceCache.getBounds(), juce::Rectangle<int> (0, 0, 2100, 1074));

    f.editor.applyScheme (kPrism);
    const auto beforeScheme = f.editor.faceCache;
    test::paintWith (1400, 716, [&] (juce::Graphics& g) { f.editor.paint (g); }, juce::Colours::black, 2.0f);
    EXPECT_FALSE (f.editor.faceCache == beforeScheme);
    EXPECT_EQ (f.editor.faceCacheScheme, cvn::getScheme (kPrism));
}

// The title, the drive control and the percentage come from pictures kept
// between paints: after each change of what they show, the steady paint still
// looks like the face drawn live (as while resizing), and a paint that changes
// nothing paints no picture anew.
TEST (EditorFace, PicturesFollowSchemeDriveHoverShakeAndScale)
{
    FaceRig f;
    constexpr int kOtherDark = 1;
    ASSERT_FALSE (cvn::ui::isLightScheme (*cvn::getScheme (kOtherDark)));
    ASSERT_NE (cvn::getScheme (kOtherDark)->primary, cvn::getScheme (kRelay)->primary);
    const auto largestDifference = [] (const juce::Image& a, const juce::Image& b)
    {
        int most = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
                most = std::max ({ most, std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                   std::abs (p.getBlue() - q.getBlue()) });
            }
        return most;
    };
    const auto steadyAndLive = [&f] (float imageScale)
    {
        f.editor.lastResizeTime = -10.0;
        const auto steady = f.paintFace (imageScale);
        f.editor.lastResizeTime = (double) f.clock.ms() * 0.001;
        const auto live = f.paintFace (imageScale);
        return std::make_pair (steady, live);
    };
    auto& pictures = f.editor.facePictures;

    struct Step
    {
        const char* what;
        std::function<void()> change;
        float imageScale;
    };
    const Step steps[] = {
        { "relay at 50 %", [&] { f.editor.applyScheme (kRelay); f.setDrive (63.5); }, 1.0f },
        { "another dark scheme, no glow on either", [&] { f.editor.applyScheme (kOtherDark); }, 1.0f },
        { "relay at 75 %", [&] { f.editor.applyScheme (kRelay); f.setDrive (95.25); }, 1.0f },
        { "prism", [&] { f.editor.applyScheme (kPrism); }, 1.0f },
        { "back to relay, full drive", [&] { f.editor.applyScheme (kRelay); f.setDrive (127.0); }, 1.0f },
        { "hovered and pressed", [&] { f.editor.faceHoverAnim.snapTo (true); f.editor.facePressAnim.snapTo (true); }, 1.0f },
        { "shaken by whole units", [&] { f.editor.titleShake = { 2.0f, -1.0f }; f.editor.readoutShake = { -2.0f, 1.0f }; }, 1.0f },
        { "at twice the density", [] {}, 2.0f },
        { "at rest, drive 10 %", [&] { f.editor.titleShake = f.editor.readoutShake = {}; f.editor.faceHoverAnim.snapTo (false);
                                        f.editor.facePressAnim.snapTo (false); f.setDrive (12.7); }, 2.0f },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        step.change();
        const auto [steady, live] = steadyAndLive (step.imageScale);
        // Only rounding apart: a few edge pixels of thin rotated lines at most.
        EXPECT_LE (countDiffering (steady, live, 6), 40);
        EXPECT_LE (largestDifference (steady, live), 16);

        const int title = pictures.title.picture.renders, knob = pictures.knob.picture.renders,
                  percent = pictures.percent.picture.renders;
        f.editor.lastResizeTime = -10.0;
        f.paintFace (step.imageScale);
        EXPECT_EQ (pictures.title.picture.renders, title);
        EXPECT_EQ (pictures.knob.picture.renders, knob);
        EXPECT_EQ (pictures.percent.picture.renders, percent);
    }
}

// The grain keeps 30 % of its pixels in the grain colour, one chance per
// physical pixel, but its memory is one tile at any scale and density.
TEST (EditorFace, GrainStaysWithinItsBoundAtEveryScale)
{
    FaceRig f;
    f.editor.applyScheme (kRelay);
    f.editor.lastResizeTime = (double) f.clock.ms() * 0.001; // drawn live, as while resizing

    // Window scale 2.5 on a display of density 2: physical scale 5.
    f.editor.uiScale = 2.5f;
    auto corner = test::blankImage (300, 200);
    {
        juce::Graphics g (corner);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        ASSERT_FLOAT_EQ (g.getInternalContext().getPhysicalPixelScaleFactor(), 2.0f);
        f.editor.paint (g);
    }
    const auto& grain = f.editor.backgroundTexture;
    ASSERT_TRUE (grain.isValid());
    const juce::int64 pixels = (juce::int64) grain.getWidth() * grain.getHeight();
    EXPECT_LE (pixels, (juce::int64) kGrainTileMaxPixels);
    EXPECT_LE (pixels * 4, 1 << 20); // 1 MiB
    EXPECT_EQ (f.editor.backgroundTextureColour, juce::Colours::black.withAlpha ((juce::uint8) 46).getARGB());

    // Another scale does not rebuild it; another colour does.
    const auto tile = grain;
    f.editor.uiScale = 1.0f;
    f.paintFace();
    EXPECT_TRUE (f.editor.backgroundTexture == tile);
    f.editor.applyScheme (kPrism);
    f.paintFace();
    EXPECT_FALSE (f.editor.backgroundTexture == tile);
    EXPECT_EQ (f.editor.backgroundTextureColour, f.scheme().text.withAlpha ((juce::uint8) 15).getARGB());

    // 30 % grain, in premultiplied form, the same pattern at every rebuild.
    const auto g1 = makeGrainTile (juce::Colours::black.withAlpha ((juce::uint8) 46));
    const auto g2 = makeGrainTile (juce::Colours::black.withAlpha ((juce::uint8) 46));
    EXPECT_EQ (countDiffering (g1, g2, 0), 0);
    const double share = test::countPixelsUnlike (g1, juce::Colours::transparentBlack, 0) / (double) kGrainTileMaxPixels;
    EXPECT_NEAR (share, 0.3, 0.005);
    const auto lightGrain = makeGrainTile (juce::Colour (0xFF1A1222).withAlpha ((juce::uint8) 15));
    const juce::Image::BitmapData data (lightGrain, juce::Image::BitmapData::readOnly);
    for (int x = 0; x < 64; ++x)
    {
        const auto* p = reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (x, 0));
        if (p->getAlpha() == 0)
            continue;
        EXPECT_EQ (p->getRed(), (0x1A * 15 + 127) / 256);
        EXPECT_EQ (p->getBlue(), (0x22 * 15 + 127) / 256);
    }

    // Drawn on the face, the grain darkens about 30 % of the physical pixels
    // of a small patch of the left module (the light scheme shows it best).
    f.editor.applyScheme (kPrism);
    f.editor.uiScale = 1.0f;
    const auto face = f.paintFace (2.0f);
    const juce::Rectangle<int> patch (200, 400, 48, 48);
    int brightest = 0;
    for (int y = patch.getY(); y < patch.getBottom(); ++y)
        for (int x = patch.getX(); x < patch.getRight(); ++x)
            brightest = std::max (brightest, channelDistance (face.getPixelAt (x, y), juce::Colours::black));
    int darker = 0;
    for (int y = patch.getY(); y < patch.getBottom(); ++y)
        for (int x = patch.getX(); x < patch.getRight(); ++x)
            darker += channelDistance (face.getPixelAt (x, y), juce::Colours::black) < brightest - 12 ? 1 : 0;
    const int total = patch.getWidth() * patch.getHeight();
    EXPECT_NEAR ((double) darker / total, 0.3, 0.04);
}

// PNG pictures of the face, and of the whole window, in every built-in scheme
// at three quarters of the drive: build/tests/snapshots/.
TEST (EditorFace, SnapshotsOfEveryBuiltInScheme)
{
    FaceRig f;
    const auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                            .getParentDirectory()
                            .getChildFile ("snapshots");
    ASSERT_TRUE (folder.createDirectory());
    const auto write = [&folder] (const juce::Image& image, const juce::String& name)
    {
        auto file = folder.getChildFile (name);
        file.deleteFile();
        juce::FileOutputStream out (file);
        return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
    };
    for (int i = 0; i < 6; ++i)
    {
        f.editor.applyScheme (i);
        f.setDrive (95.25);
        const auto name = f.scheme().name.toLowerCase();
        const auto face = f.paintFace (2.0f);
        EXPECT_GT (test::countPixelsUnlike (face, juce::Colours::black, 8), 700 * 358);
        EXPECT_TRUE (write (face, "face-" + name + ".png"));
        EXPECT_TRUE (write (test::paintComponent (f.editor, juce::Colours::black, 2.0f), "editor-" + name + ".png"));
    }
}

namespace
{
// The least alpha of any pixel: 255 when the picture covers every pixel.
int leastAlpha (const juce::Image& image)
{
    int least = 255;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            least = std::min (least, (int) image.getPixelAt (x, y).getAlpha());
    return least;
}
} // namespace

// The editor tells the window it covers every pixel, so nothing is painted
// under it: its paint leaves no pixel translucent, cached or live, with the
// margins a host's window of another shape leaves, and with a theme whose
// background is itself translucent. (The
// advanced section is closed: open, its own opaque panel covers it.)
TEST (EditorFace, PaintsEveryPixelOpaque)
{
    test::ScopedFakeClock clock;
    test::EditorRig rig;
    rig.prefs->set (trob::prefs::advancedOpen, false);
    auto& editor = rig.open();
    EXPECT_TRUE (editor.isOpaque());
    auto see = *cvn::getScheme (kRelay);
    see.name = "See-through Face Test";
    see.bg = see.bg.withAlpha ((juce::uint8) 0x60);
    cvn::registerScheme (see);
    const int translucent = test::schemeIndexNamed (see.name);
    ASSERT_GE (translucent, 0);

    editor.setSize (860, 430); // the face at scale 1.2, with a margin each side
    for (const int scheme : { kRelay, translucent })
        for (const bool live : { false, true })
        {
            editor.applyScheme (scheme);
            editor.lastResizeTime = live ? (double) clock.ms() * 0.001 : -10.0;
            const auto painted = test::paintWith (editor.getWidth(), editor.getHeight(),
                                                  [&] (juce::Graphics& g) { editor.paint (g); });
            EXPECT_EQ (leastAlpha (painted), 255) << "scheme " << scheme << (live ? ", live" : ", cached");
        }
}

// Open, the advanced panel covers the window below the face, where nothing is
// painted under it: with a theme whose panel colour is translucent (its
// background too) it must still leave no pixel translucent (the whole window
// drawn as its peer draws it, over nothing).
TEST (EditorFace, TranslucentAdvancedPanelLeavesNoPixelTranslucent)
{
    test::ScopedFakeClock clock;
    test::EditorRig rig;
    rig.prefs->set (trob::prefs::advancedOpen, true);
    auto& editor = rig.open();
    auto see = *cvn::getScheme (kRelay);
    see.name = "See-through Panel Test";
    see.panel = see.panel.withAlpha ((juce::uint8) 0x60);
    auto seeBoth = see;
    seeBoth.name = "See-through Panel And Face Test";
    seeBoth.bg = seeBoth.bg.withAlpha ((juce::uint8) 0x60);
    cvn::registerScheme (see);
    cvn::registerScheme (seeBoth);
    const int translucent = test::schemeIndexNamed (see.name), bothTranslucent = test::schemeIndexNamed (seeBoth.name);
    ASSERT_GE (translucent, 0);
    ASSERT_GE (bothTranslucent, 0);

    for (const int scheme : { kRelay, translucent, bothTranslucent })
    {
        editor.applyScheme (scheme);
        EXPECT_EQ (leastAlpha (test::paintComponent (editor)), 255) << "scheme " << scheme;
    }
}
