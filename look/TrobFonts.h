// The three embedded typefaces, shared by the whole process while anything
// holds them, and the fonts every control draws its text with.
#pragma once

#include <juce_graphics/juce_graphics.h>

// Reach it only through juce::SharedResourcePointer<TrobTypefaces>. A member
// is null when the platform could not make a typeface from its resource.
class TrobTypefaces
{
public:
    TrobTypefaces();

    juce::Typeface::Ptr displayFace, uiFace, brandFace;
};

struct TrobFonts
{
    // Interface face (a bold cut, so `bold` only matters for the fallback
    // "Arial"), extra kerning 0.08.
    static juce::Font ui (float height, bool bold);
    // Display face at 1.06 x height; fallback "Impact" Bold.
    static juce::Font display (float height);
    // Interface face for readouts, extra kerning 0.08; fallback "Arial" Bold.
    static juce::Font mono (float height);
    // Brand face (the maker caption's glyphs only); fallback "Impact" Bold.
    static juce::Font brand (float height);

    // The face at the pixel height when there is one (style flags unused);
    // else the fallback family, "Bold" for non-zero flags, else "Regular".
    static juce::Font fontWith (juce::Typeface::Ptr face, float height, juce::StringRef fallbackFamily, int styleFlags);
};
