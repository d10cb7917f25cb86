// The FUZZ TONE pad on a real processor's tree: its geometry at the design
// size, relative drags (frequency, amount, width) each inside one gesture per
// parameter, wheel, lamp, double-click reset, the type-in, the band's shape,
// the refresh's lamp animation and what it paints.
#include "GestureRecorder.h"

#include "controls/ErosionPad.h"

#include <cmath>
#include <functional>

using namespace trob::test;

namespace
{
// The design size that the expected coordinates below rest on. Across it the frequency axis runs
// from x = 9 to x = 149 (140 units) and the amount axis from y = 146 up to y = 9 (137 units), so a
// change here invalidates the literal positions and drag distances in the tests.
constexpr int kW = 158, kH = 150;

// Gives each test a fresh pad bound to the processor's parameter tree, a mouse that drives that
// pad, and a recorder that counts gestures at the processor. Tests can therefore check both the
// resulting value and how the host was told of it.
class ErosionPadTest : public ProcessorFixture
{
protected:
    void SetUp() override
    {
        // The base has to run first, because the pad is built on tree() and the recorder on the
        // processor.
        ProcessorFixture::SetUp();
        pad = std::make_unique<ErosionPad> (tree());
        pad->setBounds (0, 0, kW, kH);
        mouse = std::make_unique<SyntheticMouse> (*pad);
        recorder = std::make_unique<GestureRecorder> (*processor);
    }

    void TearDown() override
    {
        // Undone in the reverse order of SetUp: the mouse was built on the pad, and the recorder
        // and pad on the base fixture's objects, so all three go before the base tears down. A
        // test may already have emptied some of these pointers, and reset() on an empty one does
        // nothing.
        recorder.reset();
        mouse.reset();
        pad.reset();
        ProcessorFixture::TearDown();
    }

    // Counts start when the current recorder is created, so a test that replaces the recorder
    // starts again from zero for every parameter.
    GestureRecorder::Counts gestures (const char* id) const { return recorder->of (*processor, id); }

    std::unique_ptr<ErosionPad> pad;
    std::unique_ptr<SyntheticMouse> mouse;
    std::unique_ptr<GestureRecorder> recorder;
};

// A ctrl press is the command key off macOS and never a popup click there.
juce::ModifierKeys commandKey() { return juce::ModifierKeys (juce::ModifierKeys::commandModifier); }
} // namespace

TEST (ErosionPadGeometry, DesignSizeAxesAndGrid)
{
    // The axis is logarithmic: x = 9 + 140 * ln(f / 200) / ln(90). For 1 kHz that is ln 5 / ln 90
    // = 0.3577 of the way, hence 59.07 in the grid table.
    EXPECT_NEAR (ErosionPad::frequencyToX (200.0f, kW), 9.0f, 1e-3f);
    EXPECT_NEAR (ErosionPad::frequencyToX (18000.0f, kW), 149.0f, 1e-3f);
    EXPECT_NEAR (ErosionPad::frequencyToX (50.0f, kW), 9.0f, 1e-3f) << "below the axis sits at its left end";
    EXPECT_NEAR (ErosionPad::frequencyToX (40000.0f, kW), 149.0f, 1e-3f) << "above the axis sits at its right end";
    EXPECT_NEAR (ErosionPad::amountToY (0.0f, kH), 146.0f, 1e-4f);
    EXPECT_NEAR (ErosionPad::amountToY (1.0f, kH), 9.0f, 1e-4f);
    EXPECT_NEAR (ErosionPad::amountToY (2.0f, kH), 9.0f, 1e-4f);

    // Grid lines at 1, 2, 5 and 10 kHz: x = 9 + fraction * 140.
    const struct { float hz, x; } grid[] { { 1000.0f, 59.0735f }, { 2000.0f, 80.639f }, { 5000.0f, 109.147f },
                                           { 10000.0f, 130.713f } };
    for (const auto& line : grid)
        EXPECT_NEAR (ErosionPad::frequencyToX (line.hz, kW), line.x, 0.01f) << line.hz;

    // The inverse mapping must return the same two end frequencies. The upper tolerance is wider
    // because a tiny error in x scales with the frequency on a logarithmic axis.
    EXPECT_NEAR (ErosionPad::xToFrequency (9.0f, kW), 200.0f, 0.05f);
    EXPECT_NEAR (ErosionPad::xToFrequency (149.0f, kW), 18000.0f, 2.0f);
    EXPECT_EQ (ErosionPad::lampBox(), juce::Rectangle<float> (4.0f, 4.0f, 15.0f, 15.0f));
}

TEST (ErosionPadGeometry, CurveSegmentsFollowTheWidth)
{
    // Widths 20 and 4 both give 56 and a very wide pad gives 400, so the count stays bounded
    // however the pad is sized.
    EXPECT_EQ (ErosionPad::curveSegments (158), 300);
    EXPECT_EQ (ErosionPad::curveSegments (20), 56);
    EXPECT_EQ (ErosionPad::curveSegments (4), 56);
    EXPECT_EQ (ErosionPad::curveSegments (1000), 400);
}

TEST (ErosionPadGeometry, BandSharpnessAndDepth)
{
    // Up to a width of 1.9, k is 1.252 / width^0.645 and the depth d stays 1. Beyond that, both
    // depend on the fraction t = (width - 1.9) / 1.1: k = 0.8275767 * 0.3020868^t, and d = 1 -
    // t^2.5. At 2.45, t is 0.5, giving k of about 0.455 and d of about 0.823; at 3.0, t is 1,
    // giving k = 0.25 and d = 0.
    const struct { float width, k, d; } cases[] {
        { 1.0f, 1.252f, 1.0f },
        { 0.01f, 1.252f / std::pow (0.05f, 0.645f), 1.0f }, // width floored at 0.05
        { 1.9f, 1.252f / std::pow (1.9f, 0.645f), 1.0f },
        { 2.45f, 0.8275767f * std::pow (0.3020868f, 0.5f), 1.0f - std::pow (0.5f, 2.5f) },
        { 3.0f, 0.25f, 0.0f },
    };
    for (const auto& c : cases)
    {
        const auto shape = ErosionPad::bandShapeFor (c.width);
        EXPECT_NEAR (shape.k, c.k, 1e-3f) << c.width;
        EXPECT_NEAR (shape.d, c.d, 1e-5f) << c.width;
    }
    // The two forms of k meet at 1.9.
    EXPECT_NEAR (ErosionPad::bandShapeFor (1.9f).k, ErosionPad::bandShapeFor (1.901f).k, 2e-3f);
    // With the second argument false the depth stays at 1 even at a width where it would otherwise
    // have begun to fall.
    EXPECT_EQ (ErosionPad::bandShapeFor (2.5f, false).d, 1.0f);

    const auto shape = ErosionPad::bandShapeFor (1.0f);
    EXPECT_NEAR (ErosionPad::bandResponse (4000.0f, 4000.0f, shape, true), 1.0f, 1e-6f);
    // An octave up: rho - 1/rho = 1.5.
    EXPECT_NEAR (ErosionPad::bandResponse (8000.0f, 4000.0f, shape, true), 1.0f / (1.0f + std::pow (1.252f * 1.5f, 2.0f)), 1e-5f);
    // Two separate ways to a flat response of 1: the last argument being false, whatever the
    // shape, and a shape whose depth is 0, as at width 3.
    EXPECT_EQ (ErosionPad::bandResponse (8000.0f, 4000.0f, shape, false), 1.0f);
    EXPECT_EQ (ErosionPad::bandResponse (8000.0f, 4000.0f, ErosionPad::bandShapeFor (3.0f), true), 1.0f);
}

TEST_F (ErosionPadTest, NodeFollowsFrequencyAndAmount)
{
    set ("fuzz_tone_freq", 200.0f);
    // The amount parameter runs from 0 to 127, and the node uses it as a fraction, so 0 puts the
    // node at the bottom of the axis and 127 at the top.
    set ("buzz", 0.0f);
    EXPECT_NEAR (pad->nodePosition().x, 9.0f, 1e-3f);
    EXPECT_NEAR (pad->nodePosition().y, 146.0f, 1e-3f);
    set ("fuzz_tone_freq", 18000.0f);
    set ("buzz", 127.0f);
    EXPECT_NEAR (pad->nodePosition().x, 149.0f, 1e-3f);
    EXPECT_NEAR (pad->nodePosition().y, 9.0f, 1e-3f);
}

TEST_F (ErosionPadTest, DragAcrossTheAxisMultipliesTheFrequencyByNinety)
{
    set ("fuzz_tone_freq", 200.0f);
    const float buzzBefore = get ("buzz");
    recorder = std::make_unique<GestureRecorder> (*processor); // count the drag only
    // The press and release lie exactly on the axis ends, so the pointer covers the whole axis and
    // the start value is multiplied by 18000 / 200 = 90. The intermediate drag shows that several
    // moves still share one gesture.
    mouse->down ({ 9.0f, 80.0f });
    mouse->drag ({ 80.0f, 80.0f });
    mouse->drag ({ 149.0f, 80.0f });
    mouse->up ({ 149.0f, 80.0f });
    EXPECT_NEAR (get ("fuzz_tone_freq"), 18000.0f, 1.0f);
    EXPECT_NEAR (get ("buzz"), buzzBefore, 1e-3f) << "a horizontal drag leaves the amount";

    // Only the frequency moved, so only its gesture opened.
    const struct { const char* id; int gestures; } expected[] {
        { "fuzz_tone_freq", 1 }, { "buzz", 0 }, { "fuzz_tone_width", 0 } };
    for (const auto& e : expected)
    {
        const auto c = gestures (e.id);
        EXPECT_EQ (c.begins, e.gestures) << e.id;
        EXPECT_EQ (c.ends, e.gestures) << e.id;
        EXPECT_EQ (c.changesOutsideGesture, 0) << e.id;
    }

    // Anchor and pointer beyond the ends count as the ends; the result stays in range.
    set ("fuzz_tone_freq", 1000.0f);
    // Clamped to the ends, this drag also spans the full axis. It would take 1000 Hz to 90000 Hz,
    // which the parameter's range limits to 18000 Hz.
    mouse->down ({ -40.0f, 80.0f });
    mouse->drag ({ 400.0f, 80.0f });
    mouse->up ({ 400.0f, 80.0f });
    EXPECT_NEAR (get ("fuzz_tone_freq"), 18000.0f, 1.0f);
}

TEST_F (ErosionPadTest, DragIsRelativeAndUpRaisesTheAmount)
{
    set ("buzz", 0.0f);
    set ("fuzz_tone_freq", 1000.0f);
    mouse->down ({ 120.0f, 140.0f }); // far from the node: no jump to the click
    EXPECT_NEAR (get ("fuzz_tone_freq"), 1000.0f, 0.1f);
    mouse->drag ({ 120.0f, 140.0f - 68.5f }); // half the travel of ih - 5 = 137
    mouse->up ({ 120.0f, 140.0f - 68.5f });
    // Checked on the normalised value: 68.5 / 137 = 0.5, added to a start of 0.
    EXPECT_NEAR (parameter ("buzz")->getValue(), 0.5f, 0.01f);
    EXPECT_NEAR (get ("fuzz_tone_freq"), 1000.0f, 0.1f);
}

// What changes no value tells the host nothing: a host that is told of a
// gesture counts an edit of its session (Ardour marks it modified).
TEST_F (ErosionPadTest, WhatMovesNoValueOpensNoGesture)
{
    set ("fuzz_tone_freq", 4000.0f); // the defaults, which a reset returns to
    set ("fuzz_tone_width", 1.0f);
    auto* width = parameter ("fuzz_tone_width");
    // A function rather than a stored point, so each case reads the node's position at the moment
    // it acts.
    const auto node = [this] { return pad->nodePosition(); };
    struct Case
    {
        const char* what;
        std::function<void()> act;
    };
    // The order matters: the wheel case leaves the width at its narrow end, so a reset case placed
    // after it would have a value to change and would open a gesture.
    const Case cases[] = {
        { "a click on the pad", [&] { mouse->click ({ 100.0f, 50.0f }); } },
        { "a click on the node", [&] { mouse->click (node()); } },
        { "a double-click reset at the defaults", [&] { pad->mouseDoubleClick (mouse->event (node(), {}, 2)); } },
        { "a wheel step past the narrow end", [&]
          {
              width->setValueNotifyingHost (0.0f);
              // Moving the width to its end is itself a change outside any gesture, so a new
              // recorder starts after it and sees only the wheel step.
              recorder = std::make_unique<GestureRecorder> (*processor);
              mouse->wheel ({ 50.0f, 50.0f }, 0.1f);
          } },
    };
    for (const auto& c : cases)
    {
        recorder = std::make_unique<GestureRecorder> (*processor);
        c.act();
        for (const char* id : { "buzz", "fuzz_tone_freq", "fuzz_tone_width", "fuzz_tone_on" })
        {
            const auto g = gestures (id);
            EXPECT_EQ (g.begins, 0) << c.what << ": " << id;
            EXPECT_EQ (g.ends, 0) << c.what << ": " << id;
            EXPECT_EQ (g.changesOutsideGesture, 0) << c.what << ": " << id;
        }
        EXPECT_FALSE (pad->isDragging()) << c.what;
    }
}

TEST_F (ErosionPadTest, DestroyedMidDragEndsItsGestures)
{
    mouse->down ({ 120.0f, 140.0f });
    // Moves both ways, so the frequency and the amount each have an open gesture when the pad is
    // destroyed.
    mouse->drag ({ 110.0f, 100.0f });
    ASSERT_TRUE (pad->isDragging());
    // The mouse refers to the pad and must go first. The recorder is attached to the processor, so
    // it outlives the pad and still receives the closing calls.
    mouse.reset();
    pad.reset(); // the window closes while the button is held
    for (const char* id : { "buzz", "fuzz_tone_freq" })
    {
        const auto c = gestures (id);
        EXPECT_EQ (c.begins, 1) << id;
        EXPECT_EQ (c.ends, 1) << id << ": the host would see a stuck touch";
    }
}

TEST_F (ErosionPadTest, CommandDragSetsTheWidthAndSwitchingModesDoesNotJump)
{
    set ("fuzz_tone_width", 1.0f);
    mouse->down ({ 100.0f, 60.0f }, commandKey());
    // Moving down widens: 35 / 70 of the 2.9 range adds 1.45 to the start of 1.0.
    mouse->drag ({ 100.0f, 95.0f }, commandKey()); // half of 70 units: half the range (2.9 / 2)
    EXPECT_NEAR (get ("fuzz_tone_width"), 2.45f, 0.002f);

    // Releasing the key mid-drag re-anchors here: frequency and amount carry on from now.
    const float freq = get ("fuzz_tone_freq"), buzz = get ("buzz");
    // The pointer has moved 30 across and 45 down since the last event, yet nothing changes, since
    // the first event in a new mode only sets the anchor.
    mouse->drag ({ 130.0f, 140.0f });
    EXPECT_NEAR (get ("fuzz_tone_freq"), freq, 0.1f);
    EXPECT_NEAR (get ("buzz"), buzz, 0.5f);
    EXPECT_NEAR (get ("fuzz_tone_width"), 2.45f, 0.002f);
    // The same re-anchoring on the way back to width mode; only the next move, 35 up, takes off
    // 1.45 again.
    mouse->drag ({ 130.0f, 140.0f }, commandKey());
    mouse->drag ({ 130.0f, 105.0f }, commandKey()); // up narrows
    mouse->up ({ 130.0f, 105.0f });
    EXPECT_NEAR (get ("fuzz_tone_width"), 1.0f, 0.002f);
    // Width mode was entered twice within one press but counts as one gesture, which stays open
    // across the mode switch.
    EXPECT_EQ (gestures ("fuzz_tone_width").begins, 1);
    EXPECT_EQ (gestures ("fuzz_tone_width").ends, 1);
}

TEST_F (ErosionPadTest, WheelStepsTheWidthOneGestureEach)
{
    auto* width = parameter ("fuzz_tone_width");
    const float before = width->getValue();
    mouse->wheel ({ 50.0f, 50.0f }, 0.1f); // up narrows by 0.6 * deltaY
    EXPECT_NEAR (width->getValue(), before - 0.06f, 1e-3f);
    mouse->wheel ({ 50.0f, 50.0f }, -0.1f);
    EXPECT_NEAR (width->getValue(), before, 1e-3f);
    // A zero delta must leave no trace: the counts below expect three gestures from four wheel
    // events.
    mouse->wheel ({ 50.0f, 50.0f }, 0.0f);

    juce::MouseWheelDetails reversed {};
    reversed.deltaY = 0.1f;
    reversed.isReversed = true;
    // The reversed flag flips the sign, so the same positive delta now widens by 0.06.
    pad->mouseWheelMove (mouse->event ({ 50.0f, 50.0f }, {}, 0), reversed);
    EXPECT_NEAR (width->getValue(), before + 0.06f, 1e-3f);

    EXPECT_EQ (gestures ("fuzz_tone_width").begins, 3);
    EXPECT_EQ (gestures ("fuzz_tone_width").ends, 3);
    EXPECT_EQ (gestures ("fuzz_tone_width").changesOutsideGesture, 0);
}

TEST_F (ErosionPadTest, LampTogglesTheToneWithAnyButton)
{
    EXPECT_FALSE (pad->toneOn());
    mouse->click ({ 10.0f, 10.0f });
    EXPECT_TRUE (pad->toneOn());
    // Just inside the far corner of the lamp box, which spans 4 to 19 on both axes.
    mouse->click ({ 18.9f, 18.9f }, SyntheticMouse::right());
    EXPECT_FALSE (pad->toneOn());
    EXPECT_EQ (gestures ("fuzz_tone_on").begins, 2);
    EXPECT_EQ (gestures ("fuzz_tone_on").ends, 2);
    EXPECT_EQ (gestures ("buzz").begins, 0) << "a lamp press starts no drag";
}

TEST_F (ErosionPadTest, RightClickNearTheNodeOpensTheTypeInAndItsCommitIsOneGesture)
{
    const auto node = pad->nodePosition();
    // Brackets the node's hit radius: 12.5 away misses, while 12 away, in the other direction,
    // still hits.
    mouse->click (node + juce::Point<float> (12.5f, 0.0f), SyntheticMouse::right());
    EXPECT_FALSE (pad->getTypeIn().isOpen());
    EXPECT_EQ (gestures ("buzz").begins, 0) << "a popup click starts no drag";

    mouse->click (node + juce::Point<float> (0.0f, 12.0f), SyntheticMouse::right());
    ASSERT_TRUE (pad->getTypeIn().isOpen()) << "opens without a scheme, in registry scheme 0";
    auto* field = pad->getTypeIn().getEditor();
    EXPECT_EQ (field->getText(), "4 kHz");
    field->setText ("1.5k", false);
    field->onReturnKey();
    // The commit is delivered through the message queue, so the parameter has not changed until
    // the messages are pumped.
    pumpMessages();
    EXPECT_NEAR (get ("fuzz_tone_freq"), 1500.0f, 0.1f);
    EXPECT_EQ (gestures ("fuzz_tone_freq").begins, 1);
    EXPECT_EQ (gestures ("fuzz_tone_freq").ends, 1);

    // Out of range is limited to the range.
    mouse->click (pad->nodePosition(), SyntheticMouse::right());
    ASSERT_TRUE (pad->getTypeIn().isOpen());
    pad->getTypeIn().getEditor()->setText ("90k", false);
    pad->getTypeIn().getEditor()->onReturnKey();
    pumpMessages();
    EXPECT_NEAR (get ("fuzz_tone_freq"), 18000.0f, 0.1f);
}

TEST_F (ErosionPadTest, CommitAfterThePadWentDoesNothing)
{
    mouse->click (pad->nodePosition(), SyntheticMouse::right());
    ASSERT_TRUE (pad->getTypeIn().isOpen());
    pad->getTypeIn().getEditor()->setText ("300", false);
    pad->getTypeIn().getEditor()->onReturnKey();
    // The pad is destroyed between the return key and the pump, while the commit is still queued.
    // Since 300 is a valid frequency, a commit that did go through would show in the final check.
    mouse.reset();
    pad.reset();
    pumpMessages();
    EXPECT_NEAR (get ("fuzz_tone_freq"), 4000.0f, 0.1f);
}

TEST_F (ErosionPadTest, DoubleClickOnTheNodeResetsFrequencyAndWidthOnly)
{
    set ("fuzz_tone_freq", 900.0f);
    set ("fuzz_tone_width", 2.0f);
    set ("buzz", 90.0f);
    const auto node = pad->nodePosition();

    // A double-click 13 away misses the node and resets nothing, so the stored node position still
    // holds for the second one, 11 away.
    pad->mouseDoubleClick (mouse->event (node + juce::Point<float> (13.0f, 0.0f), {}, 2));
    EXPECT_NEAR (get ("fuzz_tone_freq"), 900.0f, 0.1f);

    pad->mouseDoubleClick (mouse->event (node + juce::Point<float> (0.0f, 11.0f), {}, 2));
    EXPECT_NEAR (get ("fuzz_tone_freq"), 4000.0f, 0.1f);
    EXPECT_NEAR (get ("fuzz_tone_width"), 1.0f, 1e-3f);
    EXPECT_NEAR (get ("buzz"), 90.0f, 1e-3f);
    EXPECT_EQ (gestures ("fuzz_tone_freq").begins, 1);
    EXPECT_EQ (gestures ("fuzz_tone_width").ends, 1);
    EXPECT_EQ (gestures ("buzz").begins, 0);
}

TEST_F (ErosionPadTest, HoverFlagsChangeOnMovementAndExit)
{
    mouse->move (pad->nodePosition() + juce::Point<float> (11.0f, 0.0f));
    EXPECT_TRUE (pad->isNodeHovered());
    // (5, 5) lies in the lamp box and far from the node, so one move clears one flag and sets the
    // other.
    mouse->move ({ 5.0f, 5.0f });
    EXPECT_FALSE (pad->isNodeHovered());
    EXPECT_TRUE (pad->isLampHovered());
    mouse->exit ({ -5.0f, -5.0f });
    EXPECT_FALSE (pad->isLampHovered());
}

TEST_F (ErosionPadTest, FirstRefreshSnapsTheLampLaterSwitchesAnimate)
{
    // Installed before the first refresh so that the animation's times come from the fake clock
    // throughout.
    ScopedFakeClock clock;
    set ("fuzz_tone_on", 1.0f);
    pad->refreshFromParams();
    EXPECT_EQ (pad->getOnAnim().progress, 1.0f);
    EXPECT_TRUE (pad->getOnAnim().target);

    set ("fuzz_tone_on", 0.0f); // as the host would
    pad->refreshFromParams();
    EXPECT_FALSE (pad->getOnAnim().target);
    EXPECT_EQ (pad->getOnAnim().progress, 1.0f) << "the fall starts from where it is";
    clock.advance (80);
    // A copy, so advancing it leaves the pad's own animation untouched. A step of 80 brings the
    // fall half way.
    auto anim = pad->getOnAnim();
    anim.advance();
    EXPECT_NEAR (anim.progress, 0.5f, 1e-4f);
}

TEST_F (ErosionPadTest, ReadoutNamesFrequencyAndWidthOrFlat)
{
    EXPECT_EQ (pad->readoutText(), "4 kHz   W 1.00");
    set ("fuzz_tone_width", 3.0f);
    EXPECT_EQ (pad->readoutText(), "4 kHz   FLAT");
    // Two decimals are shown, so 2.345 reads as 2.35, while the largest width, 3, is named FLAT
    // instead of given as a number.
    set ("fuzz_tone_width", 2.345f);
    set ("fuzz_tone_freq", 1500.0f);
    EXPECT_EQ (pad->readoutText(), "1.5 kHz   W 2.35");
}

TEST_F (ErosionPadTest, PaintsNothingWithoutASchemeAndFillsTheBandOnlyWhileOn)
{
    // The pad has no scheme yet, so every pixel must stay fully transparent, with no tolerance.
    EXPECT_EQ (countPixelsUnlike (paintComponent (*pad), juce::Colours::transparentBlack, 0), 0);

    ScopedFakeClock clock;
    pad->scheme = cvn::getScheme (0);
    const auto& s = *pad->scheme;
    // Full amount raises the peak to y = 9, so a point 40 below it lies well inside the band. At 4
    // kHz its x is about 102, between the grid lines near 81 and 109.
    set ("buzz", 127.0f);
    set ("fuzz_tone_on", 1.0f);
    // As the first refresh it snaps the lamp to fully on, so the paint below needs no clock
    // advance.
    pad->refreshFromParams();
    const auto node = pad->nodePosition().roundToInt();
    const juce::Point<int> underPeak (node.x, node.y + 40); // clear of every grid line

    auto image = paintComponent (*pad);
    EXPECT_TRUE (closeTo (image.getPixelAt (node.x, node.y), s.bg, 12)) << "the node's centre dot";
    EXPECT_FALSE (closeTo (image.getPixelAt (underPeak.x, underPeak.y), s.bg, 4)) << "the band is filled";

    set ("fuzz_tone_on", 0.0f);
    pad->refreshFromParams();
    // Later switches animate, so the clock must run past the end of the fall before painting; 80
    // only reaches the half-way point.
    clock.advance (200);
    image = paintComponent (*pad);
    EXPECT_TRUE (closeTo (image.getPixelAt (underPeak.x, underPeak.y), s.bg, 2)) << "off: flat and unfilled";
}
