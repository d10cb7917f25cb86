// The EQ curve on the processor's own parameter tree: the modelled responses,
// the plot mapping, node hits, drags, slope steps, typed frequencies with the
// octave rule, solo, and what it paints on a dark and a light scheme.
#include "GestureRecorder.h"
#include "UiTestUtil.h"

#include "controls/EqCurve.h"
#include "TestNames.h"
#include "PostedMessages.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace
{
using namespace trob::test;
namespace em = trob::eqmodel;

// Drives the EQ curve from both sides: parameters set on the processor's tree must show in its
// responses, node positions and pixels, and mouse, wheel and typed input must come back as
// parameter values inside host gestures. Responses and node positions are asked for straight after
// a set(), while a test that paints after a parameter change calls refreshFromParams() first. The
// fixture starts each test with a flat output stage, so a test sees just the filter it turns on.
// Tests that end the curve's life early reset the pointer themselves and then check what it left
// behind in the processor.
class EqCurveTest : public ProcessorFixture
{
protected:
    void SetUp() override
    {
        // The base class goes first, because the curve is built on the tree that its processor
        // provides.
        ProcessorFixture::SetUp();
        curve = std::make_unique<EqCurve> (tree());
        // The plot numbers in these tests follow from this size: x runs from 1 to 431, and 0 dB
        // lies at y 75.
        curve->setBounds (0, 0, 432, 150);
        // A neutral output stage: edges off, bells flat.
        set ("out_hp", 20.0f);
        // 20 Hz and 20 kHz are the ends of the range, where an edge counts as off. A test turns
        // one on by moving its frequency inwards.
        set ("out_lp", 20000.0f);
        set ("out_eq1_gain", 0.0f);
        set ("out_eq2_gain", 0.0f);
        set ("out_hp_res", em::kButterworthQ);
        set ("out_lp_res", em::kButterworthQ);
        // Brings whatever the curve keeps from its construction in line with the values just set.
        curve->refreshFromParams();
    }

    void TearDown() override
    {
        // The curve goes before the processor whose tree it was built on. A test that has already
        // reset it loses nothing, as resetting an empty pointer does nothing.
        curve.reset();
        ProcessorFixture::TearDown();
    }

    // Asked anew on each call, so the point follows the current parameters. A test that needs the
    // place where it grabbed a node must store it before dragging.
    juce::Point<float> node (int n) const { return curve->nodePos (n, curve->plotArea()); }

    // Runs posted jobs (the type-in's commit) and those they post.
    static void runMessages()
    {
        trob::test::runPostedMessages();
    }

    // The type-in is a child component of the curve, so it is found by its type. The result is
    // null when no field is open, which callers have to check.
    juce::TextEditor* openField() const
    {
        for (auto* child : curve->getChildren())
            if (auto* field = dynamic_cast<juce::TextEditor*> (child))
                return field;
        return nullptr;
    }

    // Types a frequency as a user would: open the node's field, replace its text and press return.
    // The commit is a posted job, so the parameters hold the result only after runMessages().
    void typeInto (int n, const juce::String& text)
    {
        curve->showFreqTypeIn (n);
        auto* field = openField();
        // A failed ASSERT leaves just this helper, not the calling test. It is here so that a
        // missing field is reported instead of dereferenced.
        ASSERT_NE (field, nullptr);
        // Sent without a notification, so the return key alone starts the commit.
        field->setText (text, juce::dontSendNotification);
        field->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        runMessages();
    }

    // Held by pointer so that a test can destroy the curve in the middle of a drag or a solo and
    // look at what remains.
    std::unique_ptr<EqCurve> curve;
};

struct EdgeCase
{
    // Becomes the last part of the test's name, so it must be unique among the cases and made of
    // letters and digits.
    const char* name;
    // One of the eqmodel slope modes, cast to float when it is written to a parameter.
    int slope;
    float octaveOutDb; // one octave beyond the corner at Q = 1/sqrt 2
};

// Runs each edge test once per cut slope. The shelf has no fixed fall per octave and is tested on
// its own.
class EqCurveEdges : public EqCurveTest, public ::testing::WithParamInterface<EdgeCase>
{
};

TEST_P (EqCurveEdges, ButterworthCornerIsMinus3dBAndTheSlopeHoldsAnOctaveOut)
{
    const auto c = GetParam();
    // A corner far below half the sample rate, where the frequency warping is negligible.
    for (bool lowPass : { true, false })
    {
        // Beyond the corner means upwards for a low-pass and downwards for a high-pass, so the
        // octave out is 2 x 100 or 100 / 2 Hz.
        const float octaveOut = lowPass ? 200.0f : 50.0f;
        // At Q = 1/sqrt 2 the corner gain is 20 log10 (0.7071) = -3.0103 dB, whatever the slope.
        EXPECT_NEAR (em::edgeDb (lowPass, 100.0f, c.slope, em::kButterworthQ, 0.0f, 48000.0, 100.0f), -3.0103f, 0.001f);
        EXPECT_NEAR (em::edgeDb (lowPass, 100.0f, c.slope, em::kButterworthQ, 0.0f, 48000.0, octaveOut), c.octaveOutDb, 0.06f);
    }
}

// The same on the processor's tree, whose resonance steps by 0.01 (1/sqrt 2 reads 0.71).
TEST_P (EqCurveEdges, StageEdgesFollowTheirParameters)
{
    const auto c = GetParam();
    set ("out_lp", 1000.0f);
    set ("out_lp_slope", (float) c.slope);
    // Computed from the value the tree gives back, not the one that was set: 0.71 makes -2.97 dB,
    // which would miss -3.01 by more than the 0.002 allowed below.
    const float cornerGain = 20.0f * std::log10 (get ("out_lp_res"));
    EXPECT_NEAR (curve->edgeDbAt (true, 1000.0f), cornerGain, 0.002f);
    // The margin is wider than in the test above, because the rounded resonance and the warping
    // around a 1 kHz corner both shift the level a little.
    EXPECT_NEAR (curve->responseDbAt (2000.0f), c.octaveOutDb, 0.35f);
    // A decade inside the passband the edge must leave the level alone.
    EXPECT_NEAR (curve->responseDbAt (100.0f), 0.0f, 0.01f);

    // Back to the end of the range, which turns the low-pass off, so that the high-pass alone
    // shapes what is measured next.
    set ("out_lp", 20000.0f);
    set ("out_hp", 1000.0f);
    set ("out_hp_slope", (float) c.slope);
    EXPECT_NEAR (curve->edgeDbAt (false, 1000.0f), 20.0f * std::log10 (get ("out_hp_res")), 0.002f);
    EXPECT_NEAR (curve->responseDbAt (500.0f), c.octaveOutDb, 0.35f);
    EXPECT_NEAR (curve->responseDbAt (10000.0f), 0.0f, 0.01f);
}

// The levels are those of Butterworth filters of order n = 2, 4 and 8 one octave out, -10 log10 (1
// + 2^(2n)): 1 + 16 gives -12.3 dB, 1 + 256 gives -24.1 and 1 + 65536 gives -48.2.
INSTANTIATE_TEST_SUITE_P (Slopes, EqCurveEdges,
                          ::testing::Values (EdgeCase { "Slope12", em::slope12, -12.3f },
                                             EdgeCase { "Slope24", em::slope24, -24.1f },
                                             EdgeCase { "Slope48", em::slope48, -48.2f }),
                          [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

TEST_F (EqCurveTest, EdgesAtTheEndsOfThePlotAreOffWhateverTheirSlope)
{
    // Goes through the modes by number, the shelf among them, while SetUp's frequencies keep both
    // edges at the ends.
    for (int slope = 0; slope < 4; ++slope)
    {
        set ("out_hp_slope", (float) slope);
        set ("out_lp_slope", (float) slope);
        // The comparison is exact, since an edge that is off must be left out altogether. A 20 Hz
        // high-pass that still ran would take about 3 dB off at 20 Hz.
        for (float f : { 20.0f, 21.0f, 100.0f, 1000.0f, 19000.0f, 20000.0f })
            ASSERT_EQ (curve->responseDbAt (f), 0.0f) << slope << " " << f;
    }
}

TEST_F (EqCurveTest, ResonanceIsTheCornerGain)
{
    set ("out_lp", 2000.0f);
    set ("out_lp_res", 2.0f);
    // The steeper slopes must reach the same 20 log10 (2) = 6.02 dB at the corner. Their sections
    // together give the resonance once, not once per section.
    for (int slope : { em::slope12, em::slope24, em::slope48 })
    {
        set ("out_lp_slope", (float) slope);
        EXPECT_NEAR (curve->edgeDbAt (true, 2000.0f), 20.0f * std::log10 (2.0f), 0.01f) << slope;
    }
}

TEST_F (EqCurveTest, ShelvesReachTheirGainAtTheFarEnd)
{
    set ("out_hp", 1000.0f);
    set ("out_hp_slope", (float) em::slopeShelf);
    set ("out_hp_shelf", -6.0f);
    // 20 Hz is 50 times below the corner, far enough for the shelf to have reached its full gain.
    EXPECT_NEAR (curve->responseDbAt (20.0f), -6.0f, 0.05f);
    EXPECT_NEAR (curve->responseDbAt (20000.0f), 0.0f, 0.05f);
    EXPECT_NEAR (curve->responseDbAt (1000.0f), -3.0f, 0.05f); // half the gain at the corner

    // The high-pass keeps its shelf mode and its -6 dB, but at 20 Hz it is off, so only the
    // low-pass shelf counts from here on.
    set ("out_hp", 20.0f);
    set ("out_lp", 500.0f);
    set ("out_lp_slope", (float) em::slopeShelf);
    set ("out_lp_shelf", 9.0f);
    // 20 kHz is 40 times the corner. The margin is twice that of the low shelf.
    EXPECT_NEAR (curve->responseDbAt (20000.0f), 9.0f, 0.1f);
    EXPECT_NEAR (curve->responseDbAt (20.0f), 0.0f, 0.05f);
}

TEST_F (EqCurveTest, BellGivesExactlyItsGainAtItsCentre)
{
    set ("out_eq1_freq", 1000.0f);
    set ("out_eq1_gain", 6.0f);
    set ("out_eq1_q", 0.9f);
    // Read back from the tree, so that the level is taken at the centre the bell really has, even
    // where the parameter rounds what was set.
    EXPECT_NEAR (curve->responseDbAt (get ("out_eq1_freq")), 6.0f, 0.001f);
    EXPECT_NEAR (curve->responseDbAt (50.0f), 0.0f, 0.2f);

    set ("out_eq2_freq", 320.0f);
    set ("out_eq2_gain", -3.5f);
    // Flattens the first bell, whose skirt would otherwise add to the level at the second one's
    // centre.
    set ("out_eq1_gain", 0.0f);
    EXPECT_NEAR (curve->responseDbAt (get ("out_eq2_freq")), -3.5f, 0.001f);

    // A gain this close to zero counts as flat and gives exactly 0, not a tiny remainder.
    EXPECT_EQ (em::bellDb (1000.0f, 0.00005f, 0.9f, 48000.0, 1000.0f), 0.0f);
}

TEST_F (EqCurveTest, FrequenciesAboveTheNyquistLimitAreEvaluatedAtIt)
{
    // Half of this rate is 16000 Hz, and the limit tested is 0.998 of that, 15968 Hz.
    curve->sampleRate = 32000.0;
    // The corner sits low enough for the response to be falling at the limit. On a flat response
    // the comparisons below would hold without any clamping.
    set ("out_lp", 8000.0f);
    set ("out_lp_slope", (float) em::slope24);
    const float atLimit = curve->responseDbAt (15968.0f);
    EXPECT_FLOAT_EQ (curve->responseDbAt (17000.0f), atLimit);
    EXPECT_FLOAT_EQ (curve->responseDbAt (20000.0f), atLimit);
    EXPECT_TRUE (std::isfinite (atLimit));
}

TEST_F (EqCurveTest, MappingRoundTripsAndPlacesTheEnds)
{
    // The same size as the fixture's curve, but the mapping is tested by itself, without a
    // component.
    const auto plot = em::Plot::forSize (432.0f, 150.0f);
    EXPECT_FLOAT_EQ (em::xForHz (20.0f, plot), 1.0f);
    EXPECT_NEAR (em::xForHz (20000.0f, plot), 431.0f, 0.001f);
    // Below the range a frequency stays at the left end instead of leaving the plot.
    EXPECT_FLOAT_EQ (em::xForHz (5.0f, plot), 1.0f);
    EXPECT_FLOAT_EQ (em::yForDb (0.0f, plot), 75.0f);
    EXPECT_FLOAT_EQ (em::yForDb (18.0f, plot), 7.0f);   // 6 px inside the plot's top
    EXPECT_FLOAT_EQ (em::yForDb (-30.0f, plot), 143.0f); // clamped to -18 dB
    // Clamped to the left end. The odd digits are what the float arithmetic gives back for 20 Hz.
    EXPECT_FLOAT_EQ (em::hzForX (-10.0f, plot), 20.000002f);
    EXPECT_NEAR (em::hzForX (1000.0f, plot), 20000.0f, 0.1f);

    // Compared as a ratio, so the allowed error is the same share of the value at 20 Hz as at 20
    // kHz.
    for (float f : { 20.0f, 31.5f, 440.0f, 1000.0f, 2500.0f, 12345.0f, 20000.0f })
        EXPECT_NEAR (em::hzForX (em::xForHz (f, plot), plot) / f, 1.0f, 1e-4f) << f;
    for (float db : { -18.0f, -7.5f, 0.0f, 3.25f, 18.0f })
        EXPECT_NEAR (em::dbForY (em::yForDb (db, plot), plot), db, 1e-4f) << db;
}

TEST_F (EqCurveTest, NodeHitRadiusIsStrictlyFourteenPixels)
{
    // Keeps the other nodes out of reach: 100 Hz lies about 100 px right of the high-pass node at
    // x 1, and 10 kHz puts the second bell near x 388.
    set ("out_eq1_freq", 100.0f);
    set ("out_eq2_freq", 10000.0f);
    set ("out_eq2_gain", 12.0f);
    const auto bell = node (EqCurve::bell1Node);
    // The offsets below are vertical, so the test first makes sure that the flat bell sits on the
    // 0 dB line.
    ASSERT_FLOAT_EQ (bell.y, 75.0f);
    EXPECT_EQ (curve->nodeAt (bell.translated (0.0f, 13.9f)), EqCurve::bell1Node);
    EXPECT_EQ (curve->nodeAt (bell.translated (0.0f, -13.9f)), EqCurve::bell1Node);
    // A distance of exactly 14 px is already a miss, above as well as below.
    EXPECT_EQ (curve->nodeAt (bell.translated (0.0f, 14.0f)), -1);
    EXPECT_EQ (curve->nodeAt (bell.translated (0.0f, -14.0f)), -1);

    // Two nodes in one place: the lower index wins.
    set ("out_eq2_freq", 100.0f);
    set ("out_eq2_gain", 0.0f);
    EXPECT_EQ (curve->nodeAt (bell), EqCurve::bell1Node);

    // Edges that are off are still nodes, at the ends of the plot.
    EXPECT_EQ (curve->nodeAt ({ 1.0f, 75.0f }), EqCurve::highPassNode);
    EXPECT_EQ (curve->nodeAt ({ 431.0f, 75.0f }), EqCurve::lowPassNode);
}

TEST_F (EqCurveTest, RebindPrefersDryAndReadsTheStagesOwnIds)
{
    // Three different frequencies, so that the node's x tells which stage is read: 300 Hz lies
    // near x 169.6, 150 Hz near 126.4 and 60 Hz near 69.4.
    set ("dry_hp", 300.0f);
    set ("in_hp", 150.0f);
    set ("out_hp", 60.0f);
    const auto plot = em::Plot::forSize (432.0f, 150.0f);
    EXPECT_TRUE (curve->isShowingOutput());
    EXPECT_NEAR (node (0).x, em::xForHz (60.0f, plot), 0.01f);
    // Both arguments are true and the dry stage is shown: the first one wins over the second.
    curve->rebind (true, true);
    EXPECT_TRUE (curve->isShowingDry());
    EXPECT_NEAR (node (0).x, em::xForHz (300.0f, plot), 0.01f);
    // With both false the curve shows the input stage.
    curve->rebind (false, false);
    EXPECT_NEAR (node (0).x, em::xForHz (150.0f, plot), 0.01f);
    // After a rebind there must be no spectrum to draw, and the levels lie at the floor.
    EXPECT_FALSE (curve->hasSpectrum);
    EXPECT_EQ (curve->bins[100], EqCurve::kSpectrumFloorDb);
}

TEST_F (EqCurveTest, AnalyserStorageHoldsAHannWindowAndTheFloor)
{
    EXPECT_EQ (curve->fft.getSize(), 4096);
    EXPECT_FLOAT_EQ (curve->window[0], 0.0f);
    // The window is symmetric over 4096 samples. Its peak falls between 2047 and 2048, so this
    // sample is only nearly 1, while the first and the last are 0.
    EXPECT_NEAR (curve->window[2047], 1.0f, 1e-5f);
    EXPECT_NEAR (curve->window[4095], 0.0f, 1e-6f);
    EXPECT_EQ (curve->bins.size(), 192u);
    for (float b : curve->bins)
        ASSERT_EQ (b, -84.0f);
    // Dirty from the start, so that the first paint builds the spectrum's shape.
    EXPECT_TRUE (curve->spectrumDirty);
    // Index 191 is the last of the 192 points and must land on the upper end of the range.
    EXPECT_NEAR (EqCurve::spectrumPointHz (191), 20000.0f, 0.5f);
}

TEST_F (EqCurveTest, BellDragWritesFrequencyAndGainInsideOneGesture)
{
    set ("out_eq1_freq", 1000.0f);
    curve->refreshFromParams();
    GestureRecorder gestures (*processor);
    SyntheticMouse mouse (*curve);
    const auto start = node (EqCurve::bell1Node);
    const auto plot = em::Plot::forSize (432.0f, 150.0f);

    mouse.down (start);
    EXPECT_EQ (curve->getDragNode(), EqCurve::bell1Node);
    // One octave to the right of where it was grabbed, 6 dB up.
    const float octave = plot.w / 3.0f * std::log10 (2.0f);
    // A decade is 430 / 3 px wide, so an octave is about 43 px, and 6 dB is a third of the 68 px
    // that 18 dB take. Going there in two steps makes sure that a gesture spans several drag
    // events.
    mouse.drag (start.translated (octave * 0.5f, -plot.pixelsPer18Db() / 6.0f));
    mouse.drag (start.translated (octave, -plot.pixelsPer18Db() / 3.0f));
    mouse.up (start.translated (octave, -plot.pixelsPer18Db() / 3.0f));

    // The move is measured from where the node was grabbed: 1000 Hz and 0 dB become 2000 Hz and 6
    // dB.
    EXPECT_NEAR (get ("out_eq1_freq"), 2000.0f, 2.0f);
    EXPECT_NEAR (get ("out_eq1_gain"), 6.0f, 0.06f);
    EXPECT_EQ (curve->getDragNode(), -1);
    // The width is not dragged, so it makes no gesture.
    const struct { const char* id; int gestures; } expected[] {
        { "out_eq1_freq", 1 }, { "out_eq1_gain", 1 }, { "out_eq1_q", 0 } };
    for (const auto& e : expected)
    {
        const auto c = gestures.of (*processor, e.id);
        EXPECT_EQ (c.begins, e.gestures) << e.id;
        EXPECT_EQ (c.ends, e.gestures) << e.id;
    }
    // Rules out a gesture that opens and closes without carrying a value.
    EXPECT_GT (gestures.of (*processor, "out_eq1_freq").changes, 0);
    EXPECT_EQ (gestures.totalChangesOutsideGesture(), 0);
}

TEST_F (EqCurveTest, DraggingTheLowPassBelowTwiceTheHighPassPushesItDown)
{
    set ("out_hp", 200.0f);
    set ("out_lp", 2000.0f);
    curve->refreshFromParams();
    GestureRecorder gestures (*processor);
    SyntheticMouse mouse (*curve);
    const auto plot = em::Plot::forSize (432.0f, 150.0f);

    const auto start = node (EqCurve::lowPassNode);
    mouse.down (start);
    ASSERT_EQ (curve->getDragNode(), EqCurve::lowPassNode);
    // Aims at 300 Hz and adds the distance between the grabbed point and the exact place of 2000
    // Hz, so that the grab itself does not shift the result.
    mouse.drag ({ em::xForHz (300.0f, plot) + (start.x - em::xForHz (2000.0f, plot)), start.y });
    EXPECT_NEAR (get ("out_lp"), 300.0f, 1.0f);
    // The edges must stay an octave apart: 300 Hz leaves the high-pass at most 150, so it is
    // pushed down from 200.
    EXPECT_NEAR (get ("out_hp"), 150.0f, 0.5f);

    mouse.drag ({ -50.0f, start.y }); // all the way left
    // The high-pass stops at the lower end of its range, and the low-pass then stops an octave
    // above it, at 40 Hz, however far left the mouse goes.
    EXPECT_NEAR (get ("out_hp"), 20.0f, 0.05f);
    EXPECT_NEAR (get ("out_lp"), 40.0f, 0.1f);
    mouse.up ({ -50.0f, start.y });

    // The pushed edge gets a gesture of its own, which stays open over both drags and closes on
    // mouse up, not one for each push.
    EXPECT_EQ (gestures.of (*processor, "out_hp").begins, 1);
    EXPECT_EQ (gestures.of (*processor, "out_hp").ends, 1);
    EXPECT_EQ (gestures.totalChangesOutsideGesture(), 0);
}

TEST_F (EqCurveTest, VerticalEdgeDragSetsResonanceOrShelfFromTheLevelUnderTheMouse)
{
    set ("out_lp", 2000.0f);
    set ("out_lp_slope", (float) em::slope12);
    curve->refreshFromParams();
    SyntheticMouse mouse (*curve);
    const auto plot = em::Plot::forSize (432.0f, 150.0f);
    const auto start = node (EqCurve::lowPassNode);

    mouse.down (start);
    mouse.drag ({ start.x, em::yForDb (6.0f, plot) });
    mouse.up ({ start.x, em::yForDb (6.0f, plot) });
    // The level under the mouse is the corner gain, so 6 dB makes a resonance of 10^(6/20), about
    // 2.
    EXPECT_NEAR (get ("out_lp_res"), std::pow (10.0f, 6.0f / 20.0f), 0.02f);

    set ("out_lp_slope", (float) em::slopeShelf);
    curve->refreshFromParams();
    // Asked for again, because the node has moved with the new slope and resonance.
    const auto shelfStart = node (EqCurve::lowPassNode);
    mouse.down (shelfStart);
    mouse.drag ({ shelfStart.x, em::yForDb (-4.0f, plot) });
    mouse.up ({ shelfStart.x, em::yForDb (-4.0f, plot) });
    // A shelf has half its gain at the corner, where the node sits. To put the node at -4 dB the
    // shelf gain must be -8.
    EXPECT_NEAR (get ("out_lp_shelf"), -8.0f, 0.1f);
}

TEST_F (EqCurveTest, CommandDragStepsTheSlopeInModeOrder)
{
    set ("out_lp", 2000.0f);
    set ("out_lp_slope", (float) em::slope12);
    curve->refreshFromParams();
    SyntheticMouse mouse (*curve);
    const auto start = node (EqCurve::lowPassNode);
    const juce::ModifierKeys command (juce::ModifierKeys::commandModifier);
    // Command with the left button must not count as a popup click on this platform; a popup click
    // would open the type-in instead of starting the drag.
    ASSERT_FALSE (mouse.event (start, command.withFlags (juce::ModifierKeys::leftButtonModifier), 1).mods.isPopupMenu());

    mouse.down (start, command);
    ASSERT_EQ (curve->getDragNode(), EqCurve::lowPassNode);
    // Each 30 px is one step, upwards for steeper.
    mouse.drag (start.translated (0.0f, -30.0f), command);
    EXPECT_EQ ((int) get ("out_lp_slope"), em::slope24);
    mouse.drag (start.translated (0.0f, -60.0f), command);
    EXPECT_EQ ((int) get ("out_lp_slope"), em::slope48);
    // Four steps up from 12 dB/oct run past the end of the modes, so the slope stays at the
    // steepest.
    mouse.drag (start.translated (0.0f, -120.0f), command);
    EXPECT_EQ ((int) get ("out_lp_slope"), em::slope48);
    // Steps count from the slope at mouse down, not from the last one reached. 30 px down is one
    // below 12 dB/oct, the shelf, even though the drag has just been at 48.
    mouse.drag (start.translated (0.0f, 30.0f), command);
    EXPECT_EQ ((int) get ("out_lp_slope"), em::slopeShelf);
    mouse.drag (start.translated (0.0f, 15.0f), command); // 15 px already rounds to a step
    EXPECT_EQ ((int) get ("out_lp_slope"), em::slopeShelf);
    // 14 / 30 rounds to 0 steps, so the slope is back where the drag began.
    mouse.drag (start.translated (0.0f, 14.0f), command);
    EXPECT_EQ ((int) get ("out_lp_slope"), em::slope12);
    mouse.up (start);
}

TEST_F (EqCurveTest, WheelStepsTheSlopeOncePerNotchAndTheBellQ)
{
    set ("out_lp", 2000.0f);
    set ("out_lp_slope", (float) em::slope12);
    curve->refreshFromParams();
    SyntheticMouse mouse (*curve);
    const auto edge = node (EqCurve::lowPassNode);
    constexpr float notch = 50.0f / 256.0f; // what X11 reports for one notch

    // Each row one wheel event and the slope after it.
    struct Event { float delta; int slope; };
    // The rows form one run on the same curve, and each depends on the travel left by those before
    // it. After the full notch back, the thirds add up to 2/3 and then 5/3 of a notch where the
    // steps fall, a whole notch apart.
    const Event events[] {
        { notch, em::slope24 },
        { notch, em::slope48 },
        { -notch, em::slope24 },          // the other way steps at once
        { -notch / 3.0f, em::slope24 },   // a touchpad's thirds of a notch add up
        { -notch / 3.0f, em::slope12 },
        { -notch / 3.0f, em::slope12 },
        { -notch / 3.0f, em::slope12 },
        { -notch / 3.0f, em::slopeShelf }, // one step per notch of travel
    };
    for (size_t i = 0; i < std::size (events); ++i)
    {
        mouse.wheel (edge, events[i].delta);
        EXPECT_EQ ((int) get ("out_lp_slope"), events[i].slope) << "event " << i;
    }

    set ("out_eq1_freq", 500.0f);
    set ("out_eq1_q", 0.9f);
    curve->refreshFromParams();
    // The normalised value from 0 to 1, because the wheel moves the width by an amount on that
    // scale: a delta of 0.1 adds 0.06.
    const float before = parameter ("out_eq1_q")->getValue();
    GestureRecorder gestures (*processor);
    mouse.wheel (node (EqCurve::bell1Node), 0.1f);
    EXPECT_NEAR (parameter ("out_eq1_q")->getValue(), before + 0.06f, 0.002f);
    // One wheel event is a complete gesture, opened and closed on its own.
    EXPECT_EQ (gestures.of (*processor, "out_eq1_q").begins, 1);
    EXPECT_EQ (gestures.totalChangesOutsideGesture(), 0);
}

TEST_F (EqCurveTest, DoubleClickResetsGainOfABellAndKeepsAnEdgesSlope)
{
    set ("out_eq1_freq", 700.0f);
    set ("out_eq1_gain", 5.0f);
    set ("out_eq1_q", 2.0f);
    set ("out_hp", 300.0f);
    set ("out_hp_slope", (float) em::slope48);
    set ("out_hp_res", 1.5f);
    curve->refreshFromParams();
    SyntheticMouse mouse (*curve);

    // Only the gain goes back. The frequency and width were set away from their usual places so
    // that a wider reset would show.
    mouse.doubleClick (node (EqCurve::bell1Node));
    EXPECT_FLOAT_EQ (get ("out_eq1_gain"), 0.0f);
    EXPECT_NEAR (get ("out_eq1_freq"), 700.0f, 0.1f);
    EXPECT_NEAR (get ("out_eq1_q"), 2.0f, 0.01f);

    // The slope is 48 dB/oct, so this shelf gain is not in use, yet the reset has to cover it too.
    set ("out_hp_shelf", -9.0f);
    mouse.doubleClick (node (EqCurve::highPassNode));
    EXPECT_FLOAT_EQ (parameter ("out_hp")->getValue(), parameter ("out_hp")->getDefaultValue());
    EXPECT_FLOAT_EQ (parameter ("out_hp_res")->getValue(), parameter ("out_hp_res")->getDefaultValue());
    EXPECT_FLOAT_EQ (parameter ("out_hp_shelf")->getValue(), parameter ("out_hp_shelf")->getDefaultValue());
    EXPECT_EQ ((int) get ("out_hp_slope"), em::slope48);

    // What the user reads says the same, not that the whole point resets.
    const auto readme = juce::File (TROB_SOURCE_ROOT).getChildFile ("README.md").loadFileAsString()
                            .replace ("\n  ", " ");
    // Wrapped lines were joined above, so the sentence is found wherever the text breaks. A change
    // of wording there has to be made here as well.
    EXPECT_TRUE (readme.contains ("On an EQ bell it resets the gain only, to 0 dB (frequency and width stay)"));
    EXPECT_TRUE (readme.contains ("on a cut, its frequency, resonance and shelf gain (the slope stays)"));
    EXPECT_FALSE (readme.contains ("resets that point"));
}

TEST_F (EqCurveTest, TypedLowPassBelowTwiceTheHighPassMovesTheHighPass)
{
    set ("out_hp", 4000.0f);
    set ("out_lp", 15000.0f);
    curve->refreshFromParams();
    GestureRecorder gestures (*processor);

    // 5 kHz is less than twice the 4 kHz high-pass, so that one has to give way to 5000 / 2 = 2500
    // Hz.
    typeInto (EqCurve::lowPassNode, "5k");
    EXPECT_NEAR (get ("out_lp"), 5000.0f, 0.5f);
    EXPECT_NEAR (get ("out_hp"), 2500.0f, 0.5f);
    // The typed edge and the pushed one must each be written inside a gesture.
    EXPECT_EQ (gestures.of (*processor, "out_hp").begins, 1);
    EXPECT_EQ (gestures.of (*processor, "out_lp").ends, 1);
    EXPECT_EQ (gestures.totalChangesOutsideGesture(), 0);

    // A high-pass typed too high for the octave: the low-pass stops at the range end.
    set ("out_lp", 15000.0f);
    // 12 kHz would need a low-pass at 24 kHz. That stops at 20 kHz, which pulls the high-pass back
    // to 10 kHz.
    typeInto (EqCurve::highPassNode, "12k");
    EXPECT_NEAR (get ("out_hp"), 10000.0f, 1.0f);
    EXPECT_NEAR (get ("out_lp"), 20000.0f, 1.0f);

    // Text that says nothing keeps the current value.
    set ("out_eq1_freq", 440.0f);
    typeInto (EqCurve::bell1Node, "hz");
    EXPECT_NEAR (get ("out_eq1_freq"), 440.0f, 0.1f);
}

// What changes no value tells the host nothing: a host that is told of a
// gesture counts an edit of its session (Ardour marks it modified).
TEST_F (EqCurveTest, WhatMovesNoValueOpensNoGesture)
{
    set ("out_eq1_freq", 1000.0f);
    set ("out_eq1_q", 0.9f);
    set ("out_hp", 200.0f);
    curve->refreshFromParams();
    SyntheticMouse mouse (*curve);
    // One user action, with the words that name it in a failure message.
    struct Case
    {
        const char* what;
        // Run while a recorder listens, so a case may also prepare the state it needs.
        std::function<void()> act;
    };
    // The cases run in this order on one curve and find the values set above. The flat bell comes
    // from SetUp, and typing 1k or 200 gives just what is there already.
    const Case cases[] = {
        { "a click on a bell", [&] { mouse.click (node (EqCurve::bell1Node)); } },
        { "a click on a cut", [&] { mouse.click (node (EqCurve::highPassNode)); } },
        { "a double-click reset of a flat bell", [&] { mouse.doubleClick (node (EqCurve::bell1Node)); } },
        { "the frequency it has, typed", [&] { typeInto (EqCurve::bell1Node, "1k"); } },
        { "the cut's frequency it has, typed", [&] { typeInto (EqCurve::highPassNode, "200"); } },
        { "a wheel step past the end of the width's range", [&]
          {
              // Puts the width at the top of its range. This write opens no gesture, and the loop
              // counts begins and ends, not changes, so it does not disturb the check.
              parameter ("out_eq1_q")->setValueNotifyingHost (1.0f);
              curve->refreshFromParams();
              mouse.wheel (node (EqCurve::bell1Node), 0.1f);
          } },
    };
    for (const auto& c : cases)
    {
        // A new recorder for each case, so counts do not carry over and a failure names the right
        // action.
        GestureRecorder gestures (*processor);
        c.act();
        for (const char* id : { "out_eq1_freq", "out_eq1_gain", "out_eq1_q", "out_hp", "out_lp", "out_hp_res",
                                "out_hp_shelf", "out_hp_slope" })
        {
            const auto g = gestures.of (*processor, id);
            EXPECT_EQ (g.begins, 0) << c.what << ": " << id;
            EXPECT_EQ (g.ends, 0) << c.what << ": " << id;
        }
        // A click must also leave nothing grabbed, though it moved nothing.
        EXPECT_EQ (curve->getDragNode(), -1) << c.what;
    }
}

TEST_F (EqCurveTest, PopupClickOpensAFieldCentredOnTheNode)
{
    set ("out_eq1_freq", 1500.0f);
    set ("out_eq1_gain", 3.0f);
    curve->refreshFromParams();
    SyntheticMouse mouse (*curve);
    const auto p = node (EqCurve::bell1Node);
    mouse.down (p, SyntheticMouse::right());
    mouse.up (p);
    // A popup click opens the field and must not grab the node as well.
    EXPECT_EQ (curve->getDragNode(), -1);
    auto* field = openField();
    ASSERT_NE (field, nullptr);
    // The field is 62 by 16, so half of that, 31 and 8, is taken from the rounded node position.
    EXPECT_EQ (field->getBounds(), juce::Rectangle<int> (juce::roundToInt (p.x) - 31, juce::roundToInt (p.y) - 8, 62, 16));
    // The field opens with the current frequency in the readout's form, not empty.
    EXPECT_EQ (field->getText(), "1.5 kHz");
}

TEST_F (EqCurveTest, SoloFollowsTheShownPathOnlyWhileMixIsBetweenItsEnds)
{
    std::atomic<int> solo { 0 };
    curve->soloModeTarget = &solo;
    SyntheticMouse mouse (*curve);
    const juce::Point<float> soloPoint { 30.0f, 10.0f }, dryWetPoint { 432.0f - 20.0f, 10.0f };

    set ("mix", 100.0f);
    // At MIX 100 the box is empty, so a click where it would be has to do nothing.
    EXPECT_TRUE (curve->soloBox().isEmpty());
    mouse.click (soloPoint);
    EXPECT_FALSE (curve->isSoloActive());

    set ("mix", 50.0f);
    mouse.click (soloPoint);
    EXPECT_TRUE (curve->isSoloActive());
    // 2 solos the wet path and 1 the dry one; 0 is the normal mix.
    EXPECT_EQ (solo.load(), 2);
    // Changing the shown path while solo is on must carry the solo along, without another click on
    // the box.
    mouse.click (dryWetPoint);
    EXPECT_TRUE (curve->isShowingDry());
    EXPECT_EQ (solo.load(), 1);
    mouse.click (soloPoint);
    EXPECT_EQ (solo.load(), 0);

    // Switched on again, so that the destruction below has a solo to clear.
    mouse.click (soloPoint);
    EXPECT_EQ (solo.load(), 1);
    curve.reset(); // the curve leaves the processor in its normal mix
    EXPECT_EQ (solo.load(), 0);
}

// MIX moves while the mouse is elsewhere: the next refresh (the editor's
// tick) shows or hides the SOLO box, and a hidden one leaves the mix alone.
TEST_F (EqCurveTest, SoloBoxFollowsMixWithoutAMouseMove)
{
    std::atomic<int> solo { 0 };
    curve->soloModeTarget = &solo;
    // JUCE drops repaint requests of a component that is not visible, so without this the recorder
    // would see none.
    curve->setVisible (true);
    std::vector<juce::Rectangle<int>> repainted;
    auto recorder = std::make_unique<RepaintRecorder>();
    recorder->areas = &repainted;
    // The component takes ownership of the recorder, hence release(). The recorder writes to the
    // vector above, which has to outlive it.
    curve->setCachedComponentImage (recorder.release());
    auto soloRepainted = [&]
    {
        // Looks for one request that covers the box completely; several partial ones would not
        // count.
        return std::any_of (repainted.begin(), repainted.end(),
                            [] (const juce::Rectangle<int>& r) { return r.contains (juce::Rectangle<int> (25, 4, 14, 14)); });
    };

    set ("mix", 100.0f);
    curve->refreshFromParams();
    // Forgets what the starting state asked for, so that only the change of MIX is judged.
    repainted.clear();
    set ("mix", 75.0f);
    curve->refreshFromParams();
    EXPECT_TRUE (curve->isSoloShown());
    EXPECT_TRUE (soloRepainted()) << "the S is drawn at once";

    SyntheticMouse mouse (*curve);
    // Soloed now, so that hiding the box has something to undo.
    mouse.click ({ 30.0f, 10.0f });
    ASSERT_TRUE (curve->isSoloActive());
    ASSERT_EQ (solo.load(), 2);

    repainted.clear();
    set ("mix", 100.0f);
    curve->refreshFromParams();
    EXPECT_FALSE (curve->isSoloShown());
    EXPECT_TRUE (soloRepainted()) << "the S goes at once";
    EXPECT_EQ (solo.load(), 0) << "at MIX 100 the processor mixes normally";

    repainted.clear();
    curve->refreshFromParams();
    EXPECT_TRUE (repainted.empty()) << "nothing moved: nothing to repaint";
    // Deletes the recorder while the vector it points to still exists.
    curve->setCachedComponentImage (nullptr);
}

TEST_F (EqCurveTest, DestroyedMidDragEndsItsGestures)
{
    GestureRecorder gestures (*processor);
    SyntheticMouse mouse (*curve);
    const auto start = node (EqCurve::bell1Node);
    // Pressed and moved without a release, so both gestures are open when the curve goes.
    mouse.down (start);
    mouse.drag (start.translated (20.0f, -10.0f));
    ASSERT_EQ (curve->getDragNode(), EqCurve::bell1Node);
    curve.reset(); // the window closes while the button is held
    // A bell drag moves frequency and gain together, so both must be closed exactly once. The
    // recorder listens to the processor and can still count after the curve is gone.
    for (const char* id : { "out_eq1_freq", "out_eq1_gain" })
    {
        const auto c = gestures.of (*processor, id);
        EXPECT_EQ (c.begins, 1) << id;
        EXPECT_EQ (c.ends, 1) << id << ": the host would see a stuck touch";
    }
}

TEST_F (EqCurveTest, LampTogglesTheShownStageAndBoxesSwapStages)
{
    SyntheticMouse mouse (*curve);
    GestureRecorder gestures (*processor);
    ASSERT_GT (parameter ("out_eq_on")->getValue(), 0.5f);
    mouse.click ({ 10.0f, 10.0f });
    EXPECT_LT (parameter ("out_eq_on")->getValue(), 0.5f);
    EXPECT_EQ (gestures.of (*processor, "out_eq_on").begins, 1);
    EXPECT_EQ (gestures.of (*processor, "out_eq_on").ends, 1);
    EXPECT_EQ (gestures.totalChangesOutsideGesture(), 0);

    // The box starts 82 px from the right edge, and the click lands 5 px inside it.
    mouse.click ({ 432.0f - 82.0f + 5.0f, 10.0f }); // IN/OUT
    EXPECT_FALSE (curve->isShowingOutput());
    mouse.click ({ 432.0f - 20.0f, 10.0f }); // DRY/WET
    EXPECT_TRUE (curve->isShowingDry());
    // The dry path has no input and output stage to choose between, so the IN/OUT box disappears.
    EXPECT_TRUE (curve->inOutBox().isEmpty());
}

TEST_F (EqCurveTest, TooltipNamesTheCommandKeyOverANode)
{
    SyntheticMouse mouse (*curve);
    set ("out_eq1_freq", 1000.0f);
    curve->refreshFromParams();
    // The tooltip depends on what the mouse is over, so a move has to come before it is read.
    mouse.move (node (EqCurve::bell1Node));
    EXPECT_EQ (curve->getHoverNode(), EqCurve::bell1Node);
#if JUCE_MAC
    const juce::String key = "Cmd";
#else
    // JUCE's command modifier is the Ctrl key away from macOS, and the text has to name the key
    // that works.
    const juce::String key = "Ctrl";
#endif
    EXPECT_EQ (curve->getTooltip(), key + " + click + drag to change Q. Scroll to change Q. Right click to set frequency");
    mouse.move ({ 432.0f - 70.0f, 10.0f });
    EXPECT_TRUE (curve->getTooltip().startsWith ("IN / OUT - "));
    // Leaving the curve must clear the text, or the last node's help would linger.
    mouse.exit ({ -5.0f, -5.0f });
    EXPECT_EQ (curve->getTooltip(), "");
}

TEST_F (EqCurveTest, ReadoutsOfAnEdgeAndABell)
{
    set ("out_lp", 12000.0f);
    set ("out_lp_slope", (float) em::slope48);
    // Reads 0.71 below, because the parameter moves in steps of 0.01.
    set ("out_lp_res", 0.707f);
    set ("out_eq1_freq", 320.0f);
    set ("out_eq1_gain", -3.5f);
    set ("out_eq1_q", 0.9f);
    set ("out_hp", 100.0f);
    set ("out_hp_slope", (float) em::slopeShelf);
    // A shelf shows this gain, with its sign, in place of the resonance.
    set ("out_hp_shelf", 4.0f);
    EXPECT_EQ (curve->nodeReadout (EqCurve::lowPassNode), "12 kHz - 48 dB/oct  Q 0.71");
    EXPECT_EQ (curve->nodeReadout (EqCurve::bell1Node), "320 Hz  -3.5 dB  Q 0.90");
    EXPECT_EQ (curve->nodeReadout (EqCurve::highPassNode), "100 Hz - Shelf  +4.0 dB");
}

TEST_F (EqCurveTest, CorruptedValuesDrawNoNodeAndNoNaNCurve)
{
    parameter ("out_eq1_gain")->setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());
    parameter ("out_lp")->setValueNotifyingHost (std::numeric_limits<float>::infinity());
    curve->refreshFromParams();
    // The rest makes sense only if the tree really holds the NaN; one that turned it into a finite
    // value has nothing to test here.
    if (std::isfinite (get ("out_eq1_gain")))
        GTEST_SKIP() << "the tree does not keep a NaN";
    EXPECT_FALSE (curve->nodeIsValid (EqCurve::bell1Node));
    // About 73 frequencies, each a tenth above the last, cover the range evenly on the logarithmic
    // axis.
    for (float f = 20.0f; f <= 20000.0f; f *= 1.1f)
        ASSERT_TRUE (std::isfinite (curve->responseDbAt (f))) << f;

    curve->scheme = cvn::getScheme (0);
    // Hovers over an intact node with no button held, so the paint also goes through the drawing
    // for a hovered node.
    curve->mouseMove (SyntheticMouse (*curve).event (node (EqCurve::bell2Node), {}, 0));
    const auto image = paintComponent (*curve);
    EXPECT_GT (countPixelsUnlike (image, juce::Colours::transparentBlack), 1000);
}

// Runs the painting test once for each scheme name.
class EqCurvePainting : public EqCurveTest, public ::testing::WithParamInterface<const char*>
{
};

TEST_P (EqCurvePainting, CurveIsDrawnAndStaysInsideItsBounds)
{
    const auto* scheme = schemeNamed (GetParam());
    ASSERT_NE (scheme, nullptr);
    curve->scheme = scheme;
    curve->spectrumColour = scheme->secondary;
    set ("out_hp", 60.0f);
    set ("out_lp", 300.0f);
    set ("out_lp_slope", (float) em::slope48); // falls far below the plot
    set ("out_eq1_freq", 100.0f);
    set ("out_eq1_gain", 12.0f);
    curve->refreshFromParams();
    // The levels are put in by hand, a wave between -50 and -10 dB, so no audio or analyser is
    // needed.
    curve->hasSpectrum = true;
    for (int i = 0; i < EqCurve::kSpectrumPoints; ++i)
        curve->bins[(size_t) i] = -30.0f + 20.0f * std::sin ((float) i * 0.2f);
    // The levels were written behind the curve's back, so it has to be told to rebuild the
    // spectrum's shape.
    curve->spectrumDirty = true;

    // Painted into a larger image, offset: nothing may land outside the curve's own area.
    const auto image = paintWith (472, 190, [this] (juce::Graphics& g)
    {
        // The image leaves 20 px around the curve. The clip reaches far past its right and bottom
        // edges, so a line that falls out of the plot would show in that margin.
        g.setOrigin (20, 20);
        g.reduceClipRegion (0, 0, 10000, 10000);
        curve->paintEntireComponent (g, true);
    });
    const auto drawn = boundsOfPixelsUnlike (image, juce::Colours::transparentBlack, 0);
    EXPECT_TRUE (juce::Rectangle<int> (20, 20, 432, 150).contains (drawn)) << drawn.toString();

    // The panel, and the response line in primary over the bell's peak.
    const auto inner = paintComponent (*curve);
    EXPECT_GT (countPixelsUnlike (inner, juce::Colours::transparentBlack), 432 * 150 / 2);
    const auto peak = node (EqCurve::bell1Node);
    // Counts in columns 20 to 40 px right of the bell's node, beyond its 14 px hit radius, so that
    // the line is found and not the node.
    int primaryNearPeak = 0;
    for (int y = 0; y < 150; ++y)
        for (int x = juce::roundToInt (peak.x) + 20; x < juce::roundToInt (peak.x) + 40; ++x)
            if (closeTo (inner.getPixelAt (x, y), scheme->primary, 60))
                ++primaryNearPeak;
    EXPECT_GT (primaryNearPeak, 5);
    // Painting rebuilds both shapes and clears their flags, so the next paint can use them again.
    EXPECT_FALSE (curve->curveDirty);
    EXPECT_FALSE (curve->spectrumDirty);
}

INSTANTIATE_TEST_SUITE_P (Schemes, EqCurvePainting, ::testing::Values ("RELAY", "PRISM"),
                          [] (const auto& testInfo) { return trob::test::labelName (testInfo.param); });

// The background and grid come from a picture kept between paints: after a
// new scheme or size the curve paints as a fresh one does.
TEST_F (EqCurveTest, KeptGridFollowsSchemeAndSize)
{
    // Paints with a curve made for the purpose, which cannot hold a picture from an earlier scheme
    // or size.
    const auto freshPaint = [this] (const cvn::ColorScheme* s, int w)
    {
        EqCurve fresh (tree());
        fresh.setBounds (0, 0, w, 150);
        fresh.scheme = s;
        fresh.refreshFromParams();
        return paintComponent (fresh);
    };
    const auto* relay = schemeNamed ("RELAY");
    const auto* prism = schemeNamed ("PRISM");
    ASSERT_TRUE (relay != nullptr && prism != nullptr);
    curve->scheme = relay;
    // Fills the kept picture with the first scheme. Without this paint there would be nothing
    // stale to catch.
    paintComponent (*curve);
    curve->scheme = prism;
    EXPECT_EQ (countPixelsUnlike (paintComponent (*curve), juce::Colours::transparentBlack, 0),
               countPixelsUnlike (freshPaint (prism, 432), juce::Colours::transparentBlack, 0));
    // Equal counts alone could hide wrong colours, so the pixels are also compared one by one.
    const auto a = paintComponent (*curve), b = freshPaint (prism, 432);
    int differing = 0;
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 432; ++x)
            differing += closeTo (a.getPixelAt (x, y), b.getPixelAt (x, y), 2) ? 0 : 1;
    EXPECT_EQ (differing, 0);

    // A new width with the scheme unchanged, so the size alone has to renew the picture.
    curve->setBounds (0, 0, 300, 150);
    const auto narrow = paintComponent (*curve), narrowFresh = freshPaint (prism, 300);
    differing = 0;
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 300; ++x)
            differing += closeTo (narrow.getPixelAt (x, y), narrowFresh.getPixelAt (x, y), 2) ? 0 : 1;
    EXPECT_EQ (differing, 0);
}

// Pixels of two images of one size that differ in any channel by more than
// tolerance, compared as stored (premultiplied): the colour of a nearly clear
// pixel is no finer than its alpha.
int pixelsApart (const juce::Image& a, const juce::Image& b, int tolerance)
{
    int differing = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y).getPixelARGB(), q = b.getPixelAt (x, y).getPixelARGB();
            const bool close = std::abs (p.getRed() - q.getRed()) <= tolerance && std::abs (p.getGreen() - q.getGreen()) <= tolerance
                            && std::abs (p.getBlue() - q.getBlue()) <= tolerance && std::abs (p.getAlpha() - q.getAlpha()) <= tolerance;
            differing += close ? 0 : 1;
        }
    return differing;
}

// The response, its fill and the nodes come from a picture kept between
// paints: after a parameter, hover or drag change the curve paints as a fresh
// one in that state does.
TEST_F (EqCurveTest, KeptResponseFollowsParametersHoverAndDrag)
{
    const auto* relay = schemeNamed ("RELAY");
    ASSERT_NE (relay, nullptr);
    curve->scheme = relay;
    // Gives the curve a kept picture of the old state, which the changes below have to replace.
    paintComponent (*curve);

    set ("out_eq1_gain", 9.0f);
    set ("out_hp", 120.0f);
    curve->refreshFromParams();
    // Built after the change on the same tree, so it shows the new state with nothing kept from
    // before.
    EqCurve fresh (tree());
    fresh.setBounds (0, 0, 432, 150);
    fresh.scheme = relay;
    fresh.refreshFromParams();
    EXPECT_EQ (pixelsApart (paintComponent (*curve), paintComponent (fresh), 0), 0);

    SyntheticMouse mouse (*curve), freshMouse (fresh);
    mouse.move (node (EqCurve::bell1Node));
    // Both curves have the same size and parameters, so a node of one is at the same point in the
    // other.
    freshMouse.move (node (EqCurve::bell1Node));
    ASSERT_EQ (curve->getHoverNode(), EqCurve::bell1Node);
    EXPECT_EQ (pixelsApart (paintComponent (*curve), paintComponent (fresh), 0), 0);
    // Pressed but not moved: the drag state changes the look while the parameters, which both
    // curves share, stay as they are.
    mouse.down (node (EqCurve::bell1Node));
    freshMouse.down (node (EqCurve::bell1Node));
    ASSERT_EQ (curve->getDragNode(), EqCurve::bell1Node);
    EXPECT_EQ (pixelsApart (paintComponent (*curve), paintComponent (fresh), 0), 0);
    mouse.up (node (EqCurve::bell1Node));
    freshMouse.up (node (EqCurve::bell1Node));
}

// One scheme at one display scale, the physical pixels per unit of the curve's own coordinates.
struct SpectrumRepaintCase
{
    const char* scheme;
    float scale;
};

class EqCurveSpectrumRepaint : public EqCurveTest, public ::testing::WithParamInterface<SpectrumRepaintCase>
{
protected:
    juce::Image paintAt (float scale) { return paintComponent (*curve, juce::Colours::transparentBlack, scale); }

    // Repaints area of image as a window does: the physical pixels it covers
    // cleared, then the curve painted with the clip cut to them.
    void repaintInto (juce::Image& image, const juce::RectangleList<int>& area, float scale)
    {
        // Areas are widened to whole physical pixels. At scale 1.5 an edge at 5 falls on 7.5, so
        // the pixel it cuts through has to be repainted as well.
        juce::RectangleList<int> pixels;
        for (const auto& r : area)
            pixels.add ((r.toFloat() * scale).getSmallestIntegerContainer());
        // Cleared first, because translucent parts painted over their old selves would come out
        // denser.
        for (const auto& r : pixels)
            image.clear (r);
        // The clip is given in physical pixels, so it is set before the scale that applies to the
        // curve's own coordinates.
        juce::LowLevelGraphicsSoftwareRenderer context (image, {}, pixels);
        context.addTransform (juce::AffineTransform::scale (scale));
        juce::Graphics g (context);
        curve->paintEntireComponent (g, true);
    }
};

// A moved spectrum asks for less than the whole curve to be repainted, and
// nothing outside what it asks for looks different: the old picture with that
// area repainted is the new picture, pixel for pixel.
TEST_P (EqCurveSpectrumRepaint, RepaintsOnlyWhereItLooksDifferent)
{
    const auto c = GetParam();
    const auto* scheme = schemeNamed (c.scheme);
    ASSERT_NE (scheme, nullptr);
    curve->scheme = scheme;
    curve->spectrumColour = scheme->secondary;
    set ("out_eq1_gain", 6.0f);
    curve->refreshFromParams();

    // Before anything is drawn there is nothing to compare with: all of it.
    curve->hasSpectrum = true;
    const auto first = curve->spectrumMoved();
    EXPECT_EQ (first.getBounds(), curve->getLocalBounds());

    // Peaks a point wide (sharp mitred joints), a level on the floor and one on the ceiling.
    juce::Random random (57);
    // Levels lie between -50 and -20 dB, with every ninth raised by 25 to form the narrow peaks.
    for (int i = 0; i < EqCurve::kSpectrumPoints; ++i)
        curve->bins[(size_t) i] = -50.0f + 30.0f * random.nextFloat() + (i % 9 == 0 ? 25.0f : 0.0f);
    curve->bins[20] = -84.0f;
    curve->bins[21] = 6.0f;
    // This paint is what later moves are compared with, and the image is carried from move to
    // move.
    auto image = paintAt (c.scale);

    // Shifts the points from the first to the last index, both included, by a number of decibels.
    struct Move
    {
        int from, to;
        float byDb;
    };
    // A small move, a jump to the ceiling, a point pair at the edges, and the whole line.
    for (const auto& move : { Move { 30, 34, 0.4f }, Move { 100, 101, 60.0f }, Move { 0, 1, -20.0f },
                              Move { 190, 191, 15.0f }, Move { 0, 191, -3.0f } })
    {
        // Held between the floor of -84 dB and the ceiling of 6. The 60 dB move therefore ends at
        // the ceiling for both its points.
        for (int i = move.from; i <= move.to; ++i)
            curve->bins[(size_t) i] = juce::jlimit (-84.0f, 6.0f, curve->bins[(size_t) i] + move.byDb);
        const auto area = curve->spectrumMoved();
        EXPECT_TRUE (curve->spectrumDirty);
        // True for the four local moves, which span at most five points. The last one shifts all
        // 192 and may need the full width.
        if (move.to - move.from < 8)
        {
            EXPECT_LT (area.getBounds().getWidth(), 60) << move.from;
        }
        // Only the requested area is renewed. Anything that changed outside it would remain old in
        // this image and differ from the full paint below.
        repaintInto (image, area, c.scale);
        // Along the right edge of a clip the renderer rounds a fill's coverage
        // down a step: a layer or two of them there may differ by as many values.
        EXPECT_EQ (pixelsApart (image, paintAt (c.scale), 2), 0) << move.from << " .. " << move.to;
    }

    // Nothing moved: nothing to repaint.
    EXPECT_TRUE (curve->spectrumMoved().isEmpty());

    // Another size: all of it again.
    curve->setBounds (0, 0, 400, 150);
    // A drawing made for 432 px says nothing about one of 400, so the request must cover the whole
    // curve again.
    EXPECT_EQ (curve->spectrumMoved().getBounds(), curve->getLocalBounds());
}

// Scale 1.5 is the case where the edges of whole units can fall between physical pixels.
INSTANTIATE_TEST_SUITE_P (SchemesAndScales, EqCurveSpectrumRepaint,
                          ::testing::Values (SpectrumRepaintCase { "RELAY", 1.0f }, SpectrumRepaintCase { "RELAY", 2.0f },
                                             SpectrumRepaintCase { "PRISM", 1.0f }, SpectrumRepaintCase { "PRISM", 1.5f }),
                          [] (const auto& testInfo)
                          { return trob::test::caseName (testInfo.param.scheme, "scale", trob::test::numberName (testInfo.param.scale)); });

TEST_F (EqCurveTest, NoSchemePaintsNothingButStillAnswersTheMouse)
{
    // The fixture sets no scheme, so this is a curve as it was built.
    const auto image = paintComponent (*curve);
    EXPECT_EQ (countPixelsUnlike (image, juce::Colours::transparentBlack, 0), 0);
    EXPECT_EQ (curve->nodeAt (node (EqCurve::bell1Node)), EqCurve::bell1Node);
}

TEST_F (EqCurveTest, SwitchedOffStageFadesOverItsAnimation)
{
    // Made before the curve, so that its animations run on the test's time from the start.
    ScopedFakeClock clock;
    auto fresh = std::make_unique<EqCurve> (tree());
    fresh->setBounds (0, 0, 432, 150);
    fresh->scheme = cvn::getScheme (0);
    // Set after construction and before the refresh, so the curve can notice a change from on to
    // off.
    set ("out_eq_on", 0.0f);
    fresh->refreshFromParams();
    const auto lit = paintComponent (*fresh); // the fade starts now
    clock.advance (200);
    const auto dim = paintComponent (*fresh);
    // A band across the middle of the plot, around the 0 dB line at y 75, where the flat response
    // runs.
    const juce::Rectangle<int> plotBand (40, 70, 300, 10);
    // After the fade the band may be at most 0.001 brighter than at its start.
    EXPECT_LT (meanColour (dim, plotBand).getPerceivedBrightness(), meanColour (lit, plotBand).getPerceivedBrightness() + 1e-3f);
}

TEST_F (EqCurveTest, DestructionReleasesTheTap)
{
    trob::SpectrumTap tap;
    // Gives the tap a request to begin with, so that the 0 below can only come from the curve's
    // destruction.
    tap.requestSource (trob::SpectrumTap::Source::output);
    curve->tap = &tap;
    // Destroyed while the tap still exists, since the curve reaches it through a plain pointer.
    curve.reset();
    EXPECT_EQ (tap.requestedSource.load(), 0);
}
} // namespace
