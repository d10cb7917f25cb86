// The plug-in's editor as a host shows it: JUCE's hosting creates the editor
// of the built VST3 or LV2 bundle in a real window while another thread
// renders noise. The editor opens and paints, follows a host resize, sends a
// drag on a knob to the host as one begin/end gesture, shows a host's
// parameter change on screen, opens within the screen, and closes. Real input
// comes from the X server.
#include <gtest/gtest.h>

#include "FaceFit.h"
#include "HangWatch.h"
#include "HostState.h"
#include "HostUtil.h"
#include "HostedEditor.h"
#include "StoredPreferences.h"
#include "PostedMessages.h"
#include "window/HostWindow.h"
#include "window/NoiseRenderer.h"
#include "window/Pump.h"
#include "window/XInput.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <atomic>
#include <memory>

namespace
{
using trob::host::findByName;
using trob::host::Format;
using trob::host::formatName;
using trob::window::coloursIn;
using trob::window::pump;
using trob::window::waitUntil;

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
constexpr int kDesignWidth = trob::host::kFaceDesignWidth;

// Counts what the host hears about one parameter, from whichever thread.
struct ParameterSpy : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }
    std::atomic<int> changes { 0 }, begins { 0 }, ends { 0 };
};

// Counts what the host hears as a change of its session that no parameter
// value carries (JUCE's hosting reports LV2's state:StateChanged and VST3's
// dirty flag so), from whichever thread.
struct SessionSpy : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.nonParameterStateChanged)
            ++changes;
    }
    std::atomic<int> changes { 0 };
};

// How many pixels of two same-sized images differ.
int differingPixels (const juce::Image& a, const juce::Image& b)
{
    int n = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                ++n;
    return n;
}

class HostEditorTest : public ::testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (input.isOpen()) << "needs an X display with XTEST (run under scripts/x-server.sh)";
        plugin = trob::host::loadPreparedPlugin (GetParam(), kRate, kBlock);
        ASSERT_NE (plugin, nullptr) << "could not load the " << formatName (GetParam()) << " bundle";
        noise = std::make_unique<trob::window::NoiseRenderer> (*plugin, kRate, kBlock);
    }

    void TearDown() override
    {
        closeEditor();
        if (noise != nullptr)
        {
            EXPECT_GT (noise->blocksRendered(), 0);
            EXPECT_TRUE (noise->outputStayedFinite());
        }
        noise.reset();
        if (plugin != nullptr)
            plugin->releaseResources();
        plugin.reset();
    }

    void openEditor()
    {
        ASSERT_TRUE (trob::host::openHostedEditor (*plugin, editor, window));
        input.focus (window->getPeer()->getNativeHandle());
        // The plug-in's own window maps and paints on a later turn of the loop,
        // late on a busy machine: waited for by what shows.
        waitUntil ([&] { return coloursIn (grabEditor()) > 16; }, 15000);
        pump (100);
    }

    void closeEditor() { trob::host::closeHostedEditor (editor, window); }

    juce::Rectangle<int> screenArea (juce::Rectangle<int> local) const
    {
        const auto logical = editor->localAreaToGlobal (local);
        return juce::Desktop::getInstance().getDisplays().logicalToPhysical (logical);
    }

    juce::Image grabEditor() { return input.grab (screenArea (editor->getLocalBounds())); }

    // The FUZZ knob's centre, dragged upwards with the mouse and held there.
    void holdFuzzDraggedUp()
    {
        const auto centre = facePoint (84.0f, 201.0f);
        input.moveTo (centre);
        pump (50);
        input.button (1, true);
        pump (50);
        for (int i = 1; i <= 8; ++i)
        {
            input.moveTo (centre - juce::Point<int> (0, 8 * i));
            pump (30);
        }
    }

    void dragFuzzUp()
    {
        holdFuzzDraggedUp();
        input.button (1, false);
    }

    // Lets the render thread run `count` more blocks, the message loop turning.
    bool renderBlocks (int count)
    {
        const int target = noise->blocksRendered() + count;
        return waitUntil ([&] { return noise->blocksRendered() >= target; }, 30000);
    }

    // A design-unit point of the face, on screen at the editor's current size.
    juce::Point<int> facePoint (float x, float y) const
    {
        const float s = static_cast<float> (editor->getWidth()) / static_cast<float> (kDesignWidth);
        return screenArea ({ juce::roundToInt (x * s), juce::roundToInt (y * s), 1, 1 }).getPosition();
    }

    trob::window::XInput input;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<trob::window::NoiseRenderer> noise;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<trob::window::HostWindow> window;
};

TEST_P (HostEditorTest, OpensPaintsResizesAndCloses)
{
    openEditor();
    const int w0 = editor->getWidth();
    const int h0 = editor->getHeight();
    EXPECT_EQ (w0, kDesignWidth) << "opens at scale 1";
    EXPECT_GT (h0, 300);
    EXPECT_GT (coloursIn (grabEditor()), 16) << "the plug-in painted its face";

    // The host makes the window a quarter larger; the plug-in fills it.
    const int w1 = w0 * 5 / 4, h1 = h0 * 5 / 4;
    editor->setSize (w1, h1);
    waitUntil ([&] { return editor->getWidth() == w1 && editor->getHeight() == h1; }, 15000);
    EXPECT_EQ (editor->getWidth(), w1);
    EXPECT_EQ (editor->getHeight(), h1);
    // JUCE 7.0.5's LV2 hosting resizes the plug-in's window but keeps the
    // window of its own that holds it at the old size, which clips it: only
    // VST3 shows the gained area here (Lv2HostWindowTest shows it in jalv).
    if (GetParam() == Format::Vst3)
    {
        const auto grownColours = [&] { return coloursIn (input.grab (screenArea ({ w0, h0 / 2, w1 - w0, h1 - h0 / 2 }))); };
        waitUntil ([&] { return grownColours() > 4; }, 15000);
        EXPECT_GT (grownColours(), 4) << "the area the window gained shows the plug-in, not an empty window";
    }

    closeEditor();
    EXPECT_EQ (plugin->getActiveEditor(), nullptr);
    openEditor();
    EXPECT_GT (coloursIn (grabEditor()), 16) << "it opens and paints again";
}

TEST_P (HostEditorTest, AKnobDragIsOneHostGestureAndHostChangesShowOnScreen)
{
    openEditor();
    auto* fuzz = findByName (*plugin, "FUZZ");
    ASSERT_NE (fuzz, nullptr);
    ParameterSpy spy;
    fuzz->addListener (&spy);
    const float before = fuzz->getValue();

    dragFuzzUp();
    // A value the plug-in echoes is a change too, so the wait is for the dragged value itself.
    EXPECT_TRUE (waitUntil ([&] { return spy.changes.load() > 0 && fuzz->getValue() > before + 0.1f; }, 15000))
        << "the drag reaches the host";
    waitUntil ([&] { return spy.ends.load() >= spy.begins.load(); }, 15000);
    pump (100);
    if (GetParam() == Format::Vst3)
    {
        EXPECT_EQ (spy.begins.load(), 1) << "one gesture for the whole drag";
        EXPECT_EQ (spy.ends.load(), 1);
    }
    else
    {
        // JUCE 7.0.5's LV2 wrapper sends values but no touch (gesture) messages.
        EXPECT_EQ (spy.begins.load(), spy.ends.load());
    }
    EXPECT_GT (fuzz->getValue(), before + 0.1f) << "the host holds the dragged value";
    fuzz->removeListener (&spy);

    // A host change (automation) turns the knob on screen.
    const juce::Rectangle<int> knobArea (facePoint (14.0f, 138.0f), facePoint (154.0f, 264.0f));
    const auto shown = input.grab (knobArea);
    fuzz->setValueNotifyingHost (0.0f);
    waitUntil ([&] { return differingPixels (shown, input.grab (knobArea)) > 50; }, 15000);
    const auto moved = input.grab (knobArea);
    EXPECT_GT (differingPixels (shown, moved), 50) << "the knob follows the host";
}

// An edit in the editor marks the host's session modified, with the blocks
// that follow it; an open editor left alone, with audio running, does not.
// VST3 hosts count the edit itself (its values reach them through the edit
// controller), so only the idle half applies there.
TEST_P (HostEditorTest, AnEditMarksTheHostSessionModifiedAndIdleDoesNot)
{
    openEditor();
    SessionSpy session;
    plugin->addListener (&session);

    // Two seconds of audio with the editor open and untouched.
    EXPECT_TRUE (renderBlocks (static_cast<int> (2.0 * kRate / kBlock)));
    EXPECT_EQ (session.changes.load(), 0) << "an idle instance marked the session modified";

    if (GetParam() == Format::Lv2)
    {
        holdFuzzDraggedUp();
        EXPECT_TRUE (waitUntil ([&] { return session.changes.load() > 0; }, 15000))
            << "the drag did not mark the session modified";

        // The release ends the drag's gesture, which marks the session again
        // with a later block: only then is the edit over. The editor's own
        // thread takes the release whenever the machine lets it, on a busy
        // one well after the first mark arrived.
        const int whileHeld = session.changes.load();
        input.button (1, false);
        EXPECT_TRUE (waitUntil ([&] { return session.changes.load() > whileHeld; }, 15000))
            << "the end of the drag did not mark the session modified";

        // The edit is over: quiet again.
        const int afterEdit = session.changes.load();
        EXPECT_TRUE (renderBlocks (static_cast<int> (kRate / kBlock)));
        EXPECT_EQ (session.changes.load(), afterEdit) << "changes reported while idle after the edit";
    }
    plugin->removeListener (&session);
}

// A host resize to shapes other than the face's, as jalv and Ardour make:
// whatever size the window ends at, the whole face shows inside it, centred,
// with plain background beside it and the bottom row in view.
TEST_P (HostEditorTest, AResizeToAnotherShapeShowsTheWholeFace)
{
    openEditor();
    const int h0 = editor->getHeight();
    ASSERT_EQ (editor->getWidth(), kDesignWidth);

    for (const auto shape : { juce::Point<int> (1000, 800), juce::Point<int> (850, 1000), juce::Point<int> (900, 600) })
    {
        SCOPED_TRACE (shape.toString());
        editor->setSize (shape.x, shape.y);
        // JUCE 7.0.5's LV2 hosting passes the new size to the plug-in through
        // the UI's resize interface, and the plug-in's window takes it, but the
        // host's own window holding that one keeps the old size and clips it.
        // The test gives the holder the new size, as a host embedding the UI
        // properly does, so what shows is what the plug-in made of the call.
        if (GetParam() == Format::Lv2)
        {
            const auto top = reinterpret_cast<juce::pointer_sized_uint> (window->getPeer()->getNativeHandle());
            unsigned long view = 0;
            ASSERT_TRUE (waitUntil ([&]
            {
                view = input.largestInnermost (static_cast<unsigned long> (top));
                return input.areaOf (view).getWidth() == shape.x && input.areaOf (view).getHeight() == shape.y;
            }, 15000)) << "the plug-in's window took the size the host passed";
            input.resize (input.parentOf (view), shape.x, shape.y);
        }

        // What the window shows once the plug-in has followed, which comes
        // late on a busy machine: looked at until it holds, then checked.
        juce::Image image;
        trob::host::FaceInWindow shown;
        waitUntil ([&] { return (shown = trob::host::lookAtFace (image = grabEditor(), h0)).holds(); }, 15000);
        ASSERT_EQ (image.getWidth(), editor->getWidth());
        EXPECT_TRUE (shown.left) << "left of the face";
        EXPECT_TRUE (shown.right) << "right of the face";
        EXPECT_TRUE (shown.above) << "above the face";
        EXPECT_TRUE (shown.below) << "below the face";
        EXPECT_GT (shown.bottomRowColours, 4) << "the bottom row shows";
    }
}

// A scale kept from a larger screen: the editor opens within this one, at
// the largest scale that fits it.
TEST_P (HostEditorTest, OpensWithinTheScreenAtTheLargestScaleThatFits)
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    const auto screen = display->userArea;
    ASSERT_LT (screen.getHeight(), 1707) << "a screen that holds the largest window shows nothing here";
    ASSERT_TRUE (trob::host::storePreferences (2.5, true));

    // Only its size is looked at: the host's window may place it partly off the screen.
    ASSERT_TRUE (trob::host::openHostedEditor (*plugin, editor, window));
    const float fit = std::min (static_cast<float> (screen.getWidth()) / 700.0f, static_cast<float> (screen.getHeight()) / 683.0f);
    waitUntil ([&] { return std::abs (static_cast<float> (editor->getHeight()) - 683.0f * fit) <= 1.0f; }, 5000);
    EXPECT_LE (editor->getWidth(), screen.getWidth());
    EXPECT_LE (editor->getHeight(), screen.getHeight());
    EXPECT_NEAR (editor->getWidth(), 700.0f * fit, 1.0f);
    EXPECT_NEAR (editor->getHeight(), 683.0f * fit, 1.0f);
}

INSTANTIATE_TEST_SUITE_P (Formats, HostEditorTest, ::testing::Values (Format::Vst3, Format::Lv2),
                          [] (const auto& tested) { return formatName (tested.param); });

// A VST3 host that deactivates and activates the instance right inside the
// restartComponent (kLatencyChanged) it is sent, as the VST3 rule for that
// flag asks, at its own rate and block size. JUCE 7.0.5's hosting only reads
// the new latency there, so its listener of the instance does it (not again
// from inside its own activation, which holds the hosting's process lock).
class ReactivatingHost : public juce::AudioProcessorListener
{
public:
    ReactivatingHost (juce::AudioPluginInstance& p, double hostRate, int hostBlock)
        : plugin (p), rate (hostRate), block (hostBlock)
    {
        plugin.addListener (this);
    }
    ~ReactivatingHost() override { plugin.removeListener (this); }

    int reactivations = 0;

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (! details.latencyChanged || activating)
            return;
        const juce::ScopedValueSetter<bool> inside (activating, true);
        ++reactivations;
        plugin.releaseResources();
        plugin.prepareToPlay (rate, block);
    }

    juce::AudioPluginInstance& plugin;
    double rate;
    int block;
    bool activating = false;
};

// The instance's wrapper passes the latency notice on at once only from its
// message thread, which is the host's once an editor is open (the host's run
// loop); an order is then chosen through a restore the host makes.
class HostReactivation : public HostEditorTest
{
};

TEST_P (HostReactivation, InsideTheLatencyNoticeTheChosenOrderStandsAtTheHostsRate)
{
    constexpr double kHostRate = 96000.0;
    constexpr int kHostBlock = 512;
    constexpr int kOrder = 3;
    openEditor();
    int reactivations = 0;
    {
        ReactivatingHost host (*plugin, kHostRate, kHostBlock);
        const trob::test::ScopedHangWatch watch ("the host's restore of another oversampling order");
        ASSERT_TRUE (trob::host::setOsOrder (*plugin, GetParam(), kOrder));
        reactivations = host.reactivations;
    }
    EXPECT_GE (reactivations, 1) << "the host heard of no new latency inside its restore";

    // What the same order reports in an instance the host prepared at its rate itself.
    auto reference = trob::host::loadPreparedPlugin (GetParam(), kHostRate, kHostBlock);
    ASSERT_NE (reference, nullptr);
    ASSERT_TRUE (trob::host::setOsOrder (*reference, GetParam(), kOrder));
    reference->releaseResources();
    reference->prepareToPlay (kHostRate, kHostBlock);
    EXPECT_NE (reference->getLatencySamples(), 0);
    EXPECT_EQ (plugin->getLatencySamples(), reference->getLatencySamples());
    reference->releaseResources();

    // Blocks go on (the fixture checks they stay finite).
    EXPECT_TRUE (renderBlocks (3));
}

INSTANTIATE_TEST_SUITE_P (Vst3, HostReactivation, ::testing::Values (Format::Vst3),
                          [] (const auto& tested) { return formatName (tested.param); });
} // namespace
