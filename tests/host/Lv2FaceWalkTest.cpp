// One walk over the whole face in jalv.gtk3, on the bare X server and under
// Openbox, so that a change to focus, windows or events cannot break one
// element while another is tried: a knob's click, drag and double-click
// reset, a wheel step on the FUZZ TONE pad, a button, a typed value, the
// settings menu and a submenu's entry, the preset list and its arrows, the
// save dialog saved and cancelled, the section's toggle and the corner grip,
// each twice in a row. After each, what it did shows where it lands (the
// state the host saves, the window, a preset file), and the host's own
// shortcut still reaches the host: Ctrl+S opens jalv's "Save State" dialog,
// whose save is that state.
#include "HostState.h"
#include "Lv2HostFixture.h"

#include <X11/Xlib.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace
{
using trob::host::HostCase;
using trob::host::kClosedHeight;
using trob::host::kOpenHeight;
using trob::host::Lv2HostWindow;
using trob::window::waitUntil;

// Where the face's parts lie at scale 1, in design units from the view's corner.
const juce::Point<int> kFuzzKnob (84, 190), kFuzzTonePad (85, 439), kSoftClip (19, 51), kCog (18, 14),
    kPresetPill (350, 14), kPreviousPreset (259, 14), kNextPreset (441, 14), kSavePreset (467, 14), kPercentage (350, 292);

class Lv2FaceWalk : public Lv2HostWindow
{
protected:
    // Letters and digits typed, each as its key, into the field that has
    // the keys, then all of it selected and copied: true once the copy is
    // the text. A field that opens late loses the first keys; the text is
    // typed again over what it holds.
    bool typeIntoField (const juce::String& text)
    {
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            for (const auto c : text)
            {
                const char key[2] = { static_cast<char> (c), 0 };
                x.tap ({ key });
            }
            x.key ("Control_L", true);
            x.tap ({ "a", "c" });
            x.key ("Control_L", false);
            // A copy before the field has taken the keys leaves what an earlier one put there.
            if (waitUntil ([&] { return x.clipboardText (2000) == text; }, 3000))
                return true;
        }
        return false;
    }

    // Where the keys go, for a failure's message.
    juce::String whereTheKeysGo()
    {
        ::Window focused = None;
        int revert = 0;
        if (focusDisplay == nullptr)
            return "unknown";
        XGetInputFocus (focusDisplay.get(), &focused, &revert);
        if (focused == None || focused == PointerRoot)
            return focused == None ? "none" : "PointerRoot";
        const auto view = x.largestInnermost (topLevel);
        const auto kind = focused == view ? "TROB's view" : x.hasFocusWithin (view) ? "inside TROB's view"
                          : x.hasFocusWithin (topLevel) ? "the host's window" : "another window";
        return juce::String (kind) + " (0x" + juce::String::toHexString (static_cast<juce::int64> (focused)) + ")";
    }

    // The host's Ctrl+S, once TROB's view has let the keys go and with the
    // pointer resting on the host's menu bar (on a server without a window
    // manager the keys go where the pointer is): its "Save State" dialog, a
    // new folder's name typed into it and Return. The plug-in's state in
    // what the host saved; null, with why, when TROB kept the keys, the
    // dialog never opened (the keys did not reach the host) or nothing was
    // saved.
    std::unique_ptr<juce::XmlElement> savedByTheHost (juce::String& why)
    {
        why = {};
        // TROB lets the keys go on a later turn of its loop than the input's.
        const auto view = x.largestInnermost (topLevel);
        if (! waitUntil ([&] { return ! x.hasFocusWithin (view); }, 10000))
        {
            why = "TROB's view kept the keys";
            return nullptr;
        }
        x.moveTo (x.areaOf (topLevel).getPosition() + juce::Point<int> (300, 10));
        const auto keysWent = whereTheKeysGo();
        x.key ("Control_L", true);
        x.tap ({ "s" });
        x.key ("Control_L", false);
        unsigned long dialog = 0;
        if (! waitUntil ([&] { return (dialog = x.findTopLevel ("Save State")) != 0; }, 10000))
        {
            why << "the host's Ctrl+S opened no dialog; the keys went to " << keysWent << ", now to " << whereTheKeysGo();
            if (waitUntil ([&] { return x.findTopLevel ("Save State") != 0; }, 20000))
            {
                why << "; the dialog showed later";
                x.moveTo (x.areaOf (x.findTopLevel ("Save State")).getCentre());
                x.tap ({ "Escape" });
            }
            return nullptr;
        }
        x.moveTo (x.areaOf (dialog).getCentre());

        // The dialog opens on the folder the host was started in, which holds
        // nothing to complete a name to. It makes the folder and closes on
        // the second Return, not the first: Return again while neither shows.
        const juce::String name ("walk" + juce::String (++saves));
        const auto folder = savesFolder.getChildFile (name);
        const auto dialogUp = [&] { return x.findTopLevel ("Save State") != 0; };
        if (! typeIntoField (name))
            why = "the name typed into the host's dialog did not show there";
        for (int returns = 0; returns < 6 && ! folder.isDirectory() && dialogUp(); ++returns)
        {
            x.tap ({ "Return" });
            waitUntil ([&] { return folder.isDirectory() || ! dialogUp(); }, 500);
        }

        const auto stateFile = folder.getChildFile ("state.ttl");
        std::unique_ptr<juce::XmlElement> state;
        waitUntil ([&]
        {
            const auto turtle = stateFile.loadFileAsString();
            const auto literal = trob::host::base64LiteralIn (turtle);
            juce::MemoryBlock block;
            if (! literal.isEmpty() && block.fromBase64Encoding (turtle.substring (literal.getStart(), literal.getEnd())))
                state = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
            return state != nullptr;
        }, 10000);
        if (! waitUntil ([&] { return ! dialogUp(); }, 10000))
        {
            why << " the host's dialog stayed open";
            x.tap ({ "Escape" });
            waitUntil ([&] { return ! dialogUp(); }, 5000);
        }
        if (state == nullptr)
            why << " the host saved no state of the plug-in's in " << folder.getFullPathName();
        folder.deleteRecursively();
        return state;
    }

    // Started in an empty folder of the test's own, where the host's save
    // dialog then opens.
    void startHostInSavesFolder (juce::Point<int>& around)
    {
        savesFolder = juce::File (juce::SystemStats::getEnvironmentVariable ("HOME", {})).getChildFile ("saved");
        ASSERT_TRUE (savesFolder.createDirectory());
        const auto previous = juce::File::getCurrentWorkingDirectory();
        savesFolder.setAsCurrentWorkingDirectory();
        startHostOpenAtScaleOne (around);
        previous.setAsCurrentWorkingDirectory();
    }

    // A point of the face at scale 1 on the screen.
    juce::Point<int> at (juce::Point<int> design) { return viewArea().getPosition() + design; }

    void dragBy (juce::Point<int> from, juce::Point<int> by)
    {
        x.moveTo (from);
        trob::window::pump (50);
        x.button (1, true);
        for (int step = 1; step <= 8; ++step)
        {
            trob::window::pump (20);
            x.moveTo (from + by * step / 8);
        }
        trob::window::pump (50);
        x.button (1, false);
    }

    // The preset files the user has saved.
    static int userPresetFiles()
    {
        return juce::File (juce::SystemStats::getEnvironmentVariable ("HOME", {}))
            .getChildFile (".config/Brenvik/TROB/Presets")
            .getNumberOfChildFiles (juce::File::findFiles, "*.xml");
    }

    juce::File savesFolder;
    int saves = 0;
    std::unique_ptr<Display, int (*) (Display*)> focusDisplay { XOpenDisplay (nullptr), XCloseDisplay };
};

TEST_P (Lv2FaceWalk, EveryKindOfControlWorksTwiceInARowAndTheHostKeepsItsShortcuts)
{
    juce::Point<int> around;
    startHostInSavesFolder (around);
    if (IsSkipped() || HasFatalFailure())
        return;

    juce::String why;
    auto before = savedByTheHost (why);
    ASSERT_NE (before, nullptr) << "the host's Ctrl+S saved the plug-in's state before the walk: " << why << diagnostics();
    const auto value = [] (const juce::XmlElement& state, const char* id) { return state.getDoubleAttribute (id, -1.0); };
    const double presetFuzz = value (*before, "buzz");
    trob::host::DrivePercentage percentage { x, at (kPercentage) };
    juce::Rectangle<int> viewBefore;
    double scaleBefore = 1.0;
    int presetFiles = 0;

    struct Step
    {
        const char* name;
        std::function<void (int)> act; // the first time, then the second
        std::function<bool (const juce::XmlElement& before, const juce::XmlElement& after, int)> did;
    };
    // A menu of TROB's takes the keys while it is open: they go to it once
    // TROB's view holds them.
    const auto menuKeys = [&] (juce::Point<int> opener, std::vector<const char*> keys)
    {
        x.clickAt (at (opener), 1);
        const auto view = x.largestInnermost (topLevel);
        EXPECT_TRUE (waitUntil ([&] { return x.popupsShown (60) > 0; }, 10000)) << "the menu opened" << diagnostics();
        EXPECT_TRUE (waitUntil ([&] { return x.hasFocusWithin (view); }, 10000)) << "TROB took the keys for its menu";
        for (const auto* key : keys)
        {
            x.tap ({ key });
            trob::window::pump (60);
        }
        EXPECT_TRUE (waitUntil ([&] { return x.popupsShown (60) == 0; }, 10000)) << "the menu closed" << diagnostics();
    };
    // TROB's save dialog opens with its name field empty and holding the keys.
    const auto savePresetDialog = [&] (const char* name, const char* closing)
    {
        presetFiles = userPresetFiles();
        x.clickAt (at (kSavePreset), 1);
        EXPECT_TRUE (typeIntoField (name)) << "the name typed into TROB's save dialog showed there";
        x.tap ({ closing });
    };
    const auto samePreset = [&] (const auto& a, const auto& b) { return a.getStringAttribute ("presetName") == b.getStringAttribute ("presetName"); };
    const std::vector<Step> steps = {
        { "a plain click on FUZZ", [&] (int) { x.clickAt (at (kFuzzKnob), 1); },
          [&] (const auto& a, const auto& b, int) { return value (a, "buzz") == value (b, "buzz"); } },
        { "a drag up on FUZZ", [&] (int) { dragBy (at (kFuzzKnob), { 0, -30 }); },
          [&] (const auto& a, const auto& b, int) { return value (b, "buzz") > value (a, "buzz"); } },
        { "a double-click on FUZZ", [&] (int) { x.clickAt (at (kFuzzKnob), 2); },
          [&] (const auto&, const auto& b, int) { return std::abs (value (b, "buzz") - presetFuzz) < 1.0e-3; } },
        { "a wheel step on the FUZZ TONE pad",
          [&] (int)
          {
              x.moveTo (at (kFuzzTonePad));
              trob::window::pump (50);
              x.button (4, true);
              x.button (4, false);
          },
          [&] (const auto& a, const auto& b, int) { return value (a, "fuzz_tone_width") != value (b, "fuzz_tone_width"); } },
        { "a click on SOFT CLIP", [&] (int) { x.clickAt (at (kSoftClip), 1); },
          [&] (const auto& a, const auto& b, int) { return value (a, "softClip") != value (b, "softClip"); } },
        { "a value typed into the percentage",
          [&] (int time) { EXPECT_TRUE (percentage.type ({ time == 0 ? "5" : "7", "0", "Return" })) << "the field opened"; },
          [&] (const auto&, const auto& b, int time) { return std::abs (value (b, "trob") - (time == 0 ? 0.5 : 0.7) * 127.0) < 0.6; } },
        // Up from no entry highlights Oversampling, the last; Right opens it on Off.
        { "Oversampling from the settings menu",
          [&] (int time)
          {
              if (time == 0)
                  menuKeys (kCog, { "Up", "Right", "Down", "Down", "Return" });
              else
                  menuKeys (kCog, { "Up", "Right", "Down", "Return" });
          },
          [&] (const auto&, const auto& b, int time) { return value (b, "osOrder") == (time == 0 ? 2.0 : 1.0); } },
        { "a preset from the list",
          [&] (int time)
          {
              if (time == 0)
                  menuKeys (kPresetPill, { "Down", "Down", "Return" });
              else
                  menuKeys (kPresetPill, { "Down", "Return" });
          },
          [&] (const auto&, const auto& b, int time)
          { return b.getStringAttribute ("presetName") == (time == 0 ? "Tectonic Thump" : "Default"); } },
        { "the next preset's arrow", [&] (int) { x.clickAt (at (kNextPreset), 1); },
          [&] (const auto& a, const auto& b, int) { return ! samePreset (a, b); } },
        { "the previous preset's arrow", [&] (int) { x.clickAt (at (kPreviousPreset), 1); },
          [&] (const auto& a, const auto& b, int) { return ! samePreset (a, b); } },
        { "the save dialog, saved",
          [&] (int time) { savePresetDialog (time == 0 ? "walka" : "walkb", "Return"); },
          [&] (const auto&, const auto&, int) { return userPresetFiles() == presetFiles + 1; } },
        { "the save dialog, cancelled",
          [&] (int) { savePresetDialog ("walkx", "Escape"); },
          [&] (const auto&, const auto&, int) { return userPresetFiles() == presetFiles; } },
        { "the section's toggle",
          [&] (int time)
          {
              viewBefore = viewArea();
              clickTheArrow (time == 0 ? kOpenHeight : kClosedHeight);
              const int faceHeight = time == 0 ? kClosedHeight : kOpenHeight;
              EXPECT_TRUE (waitUntil ([&] { return viewArea().getHeight() == faceHeight; }, 15000))
                  << "the view is " << viewArea().toString() << diagnostics();
          },
          [&] (const auto&, const auto&, int) { return viewArea().getHeight() != viewBefore.getHeight(); } },
        { "the corner grip",
          [&] (int)
          {
              viewBefore = viewArea();
              scaleBefore = trob::host::storedScale();
              dragBy (viewBefore.getBottomRight() - juce::Point<int> (6, 6), { 70, 70 });
              EXPECT_TRUE (waitUntil ([&] { return viewArea().getWidth() > viewBefore.getWidth(); }, 15000))
                  << "the view is " << viewArea().toString() << diagnostics();
          },
          [&] (const auto&, const auto&, int) { return trob::host::storedScale() > scaleBefore; } },
    };

    for (const auto& step : steps)
        for (int time = 0; time < 2; ++time)
        {
            SCOPED_TRACE (std::string (step.name) + (time == 0 ? ", the first time" : ", the second time"));
            step.act (time);
            if (HasFatalFailure())
                return;
            // A value reaches the plug-in on a later turn of the host's loop
            // than the input that set it: saved again a few times until it shows.
            auto after = savedByTheHost (why);
            ASSERT_NE (after, nullptr) << "the host's Ctrl+S saved the plug-in's state: " << why << diagnostics();
            for (int look = 1; look < 4 && ! step.did (*before, *after, time); ++look)
            {
                auto again = savedByTheHost (why);
                ASSERT_NE (again, nullptr) << "the host's Ctrl+S saved the plug-in's state again: " << why << diagnostics();
                after = std::move (again);
            }
            EXPECT_TRUE (step.did (*before, *after, time))
                << "what it does: before " << before->toString (juce::XmlElement::TextFormat().singleLine())
                << "\nafter " << after->toString (juce::XmlElement::TextFormat().singleLine()) << diagnostics();
            before = std::move (after);
        }
    stopHost();
}

INSTANTIATE_TEST_SUITE_P (Hosts, Lv2FaceWalk,
                          ::testing::Values (HostCase { "jalv.gtk3", false }, HostCase { "jalv.gtk3", true }),
                          trob::host::hostCaseName);
} // namespace
