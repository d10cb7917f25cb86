// What a host's window of any shape shows of the face: the whole face at the
// largest scale that fits, centred, plain background beside it and its bottom
// row in view. Every host test that resizes an editor looks through this.
// And the drive's percentage, typed into and read back as a user would.
#pragma once

#include "window/Pump.h"
#include "window/XInput.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>

namespace trob::host
{
constexpr int kFaceDesignWidth = 700;

struct FaceInWindow
{
    bool left = false, right = false, above = false, below = false;
    int bottomRowColours = 0;
    bool holds() const { return left && right && above && below && bottomRowColours > 4; }
};

// shown: what the editor's area of the screen shows; faceHeight: the face's
// height at scale 1.
inline FaceInWindow lookAtFace (const juce::Image& shown, int faceHeight)
{
    const int w = shown.getWidth(), h = shown.getHeight();
    const float s = std::min (static_cast<float> (w) / static_cast<float> (kFaceDesignWidth),
                              static_cast<float> (h) / static_cast<float> (faceHeight));
    const int fw = juce::roundToInt (static_cast<float> (kFaceDesignWidth) * s);
    const int fh = juce::roundToInt (static_cast<float> (faceHeight) * s);
    const juce::Rectangle<int> face ((w - fw) / 2, (h - fh) / 2, fw, fh);
    // Beside the face only the background: one colour. (The resize grip keeps
    // the window's corner, 40 pixels at most.)
    const auto plain = [&] (juce::Rectangle<int> r)
    { return r.isEmpty() || trob::window::coloursIn (shown.getClippedImage (r)) == 1; };
    FaceInWindow look;
    look.left = plain ({ 0, 0, face.getX() - 2, h });
    look.right = plain ({ face.getRight() + 2, 0, w - face.getRight() - 2, h - 40 });
    look.above = plain ({ 0, 0, w, face.getY() - 2 });
    look.below = plain ({ 0, face.getBottom() + 2, w - 40, h - face.getBottom() - 2 });
    look.bottomRowColours =
        trob::window::coloursIn (shown.getClippedImage (face.withTop (face.getBottom() - juce::roundToInt (40.0f * s))));
    return look;
}

// The drive's percentage, at scale 1 around a point of the screen: what a
// user types into it and what it holds, copied from its field through the
// clipboard. A window manager holds a click back while it acts on it, but not
// the keys that follow, and the field acts on Return on a later turn of the
// editor's loop: each step waits for the field, or tries again.
struct DrivePercentage
{
    trob::window::XInput& x;
    juce::Point<int> centre;

    // What a copy (Ctrl+C) puts on the clipboard: empty if nothing has the
    // keys that copies.
    juce::String copied()
    {
        x.key ("Control_L", true);
        x.tap ({ "c" });
        x.key ("Control_L", false);
        return x.clipboardText (2000);
    }

    // Double-clicks it and, once its field is open, types the keys; false if
    // it never opened. The field opens with its text selected and the keys,
    // so a copy that brings text shows it open. (What shows is no sign: the
    // pointer's arrival changes the face's look first, and on a busy machine
    // the keys then went out before the field was there, and were lost.)
    bool type (std::initializer_list<const char*> keys)
    {
        x.clickAt (centre, 2);
        if (! trob::window::waitUntil ([&] { return copied().isNotEmpty(); }, 10000))
            return false;
        x.tap (keys);
        return true;
    }

    // The text its field opens with: opened, copied and closed again until
    // the clipboard holds the expected text or time runs out. The copy waits
    // until the click has changed what shows (the pointer is over the face
    // already, so that is the field opening or its text selected): sent
    // straight after the click, the keys reach the editor before it has
    // opened the field, and on a busy machine nearly every try copies nothing.
    juce::String shown (const juce::String& expected)
    {
        const auto area = juce::Rectangle<int> (64, 40).withCentre (centre);
        juce::String text;
        trob::window::waitUntil ([&]
        {
            const auto before = x.grab (area);
            x.clickAt (centre, 2);
            trob::window::waitUntil ([&] { return ! trob::window::sameImages (x.grab (area), before); }, 2000);
            text = copied();
            x.tap ({ "Escape" });
            return text == expected;
        }, 20000);
        return text;
    }
};
} // namespace trob::host
