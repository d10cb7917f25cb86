// Embedded typefaces and the font accessors.
#include "look/TrobFonts.h"

#include "look/FontOptionsShim.h"

#include "TrobResources.h"

namespace
{
// Turns embedded font data into typefaces and hands them out as sized fonts. An accessor takes a
// shared pointer to the typeface set, picks a face and passes it to fontWith along with a system
// family, which is used when the face is null. Letter spacing and display scale are added here, so
// callers give plain heights.
juce::Typeface::Ptr faceFrom (const char* data, int size)
{
    return juce::Typeface::createSystemTypefaceFor (data, static_cast<size_t> (size));
}

constexpr float kReadoutKerning = 0.08f;
constexpr float kDisplayHeightScale = 1.06f;
} // namespace

TrobTypefaces::TrobTypefaces()
    : displayFace (faceFrom (TrobResources::TROBSlimmerRegular_ttf, TrobResources::TROBSlimmerRegular_ttfSize)),
      uiFace (faceFrom (TrobResources::SpaceGroteskBold_ttf, TrobResources::SpaceGroteskBold_ttfSize)),
      brandFace (faceFrom (TrobResources::BagelFatOneCorvane_ttf, TrobResources::BagelFatOneCorvane_ttfSize))
{
}

juce::Font TrobFonts::fontWith (juce::Typeface::Ptr face, float height, juce::StringRef fallbackFamily, int styleFlags)
{
    if (face != nullptr)
        return trob::fontFromFace (face, height);
    return trob::fontFromFamily (juce::String (fallbackFamily), styleFlags != 0 ? "Bold" : "Regular", height);
}

juce::Font TrobFonts::ui (float height, bool bold)
{
    // The first holder creates the faces and the last one destroys them, so a holder that outlives
    // this call saves loading them again.
    const juce::SharedResourcePointer<TrobTypefaces> faces;
    return fontWith (faces->uiFace, height, "Arial", bold ? 1 : 0).withExtraKerningFactor (kReadoutKerning);
}

juce::Font TrobFonts::display (float height)
{
    const juce::SharedResourcePointer<TrobTypefaces> faces;
    // A height of 15 becomes 15.9, for the fallback family too.
    return fontWith (faces->displayFace, kDisplayHeightScale * height, "Impact", 1);
}

juce::Font TrobFonts::mono (float height)
{
    const juce::SharedResourcePointer<TrobTypefaces> faces;
    return fontWith (faces->uiFace, height, "Arial", 1).withExtraKerningFactor (kReadoutKerning);
}

juce::Font TrobFonts::brand (float height)
{
    const juce::SharedResourcePointer<TrobTypefaces> faces;
    return fontWith (faces->brandFace, height, "Impact", 1);
}
