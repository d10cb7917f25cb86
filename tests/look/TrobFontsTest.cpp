// The embedded faces and the font accessors, with and without a face.
#include <gtest/gtest.h>

#include "look/TrobFonts.h"

namespace
{
TEST (TrobFonts, EmbeddedFacesLoadAndAccessorsUseThem)
{
    // Holding the shared faces for the whole test keeps them alive, so the accessors hand out the
    // same typeface objects that are compared here.
    const juce::SharedResourcePointer<TrobTypefaces> faces;
    // Without a face the accessors would fall back to a named family and the comparisons below
    // would mean nothing, so a missing one ends the test.
    ASSERT_NE (faces->displayFace, nullptr);
    ASSERT_NE (faces->uiFace, nullptr);
    ASSERT_NE (faces->brandFace, nullptr);

    // The display accessor does not pass the height through: 10 gives 10.6, while ui keeps 11 as
    // 11.
    EXPECT_FLOAT_EQ (TrobFonts::display (10.0f).getHeight(), 10.6f);
    EXPECT_EQ (TrobFonts::display (10.0f).getTypefacePtr(), faces->displayFace);
    EXPECT_EQ (TrobFonts::brand (12.0f).getTypefacePtr(), faces->brandFace);

    const auto thin = TrobFonts::ui (11.0f, false), bold = TrobFonts::ui (11.0f, true);
    EXPECT_EQ (thin, bold);  // the interface face is a bold cut either way
    EXPECT_EQ (thin, TrobFonts::mono (11.0f));
    EXPECT_FLOAT_EQ (thin.getHeight(), 11.0f);
    // JUCE takes the extra kerning as a share of the font height, so 0.08 at height 11 adds 0.88
    // units after each character.
    EXPECT_FLOAT_EQ (thin.getExtraKerningFactor(), 0.08f);
    EXPECT_FLOAT_EQ (TrobFonts::display (10.0f).getExtraKerningFactor(), 0.0f);

    // The brand face holds the caption's glyphs and not much else.
    EXPECT_GT (TrobFonts::brand (20.0f).getStringWidthFloat ("Corvane"), 20.0f);
}

TEST (TrobFonts, MissingFaceFallsBackToTheNamedFamily)
{
    // Without a face the last argument picks the style: 0 gives Regular and 1 gives Bold.
    const auto regular = TrobFonts::fontWith (nullptr, 11.0f, "Arial", 0);
    const auto boldFont = TrobFonts::fontWith (nullptr, 11.0f, "Arial", 1);
    EXPECT_EQ (regular.getTypefaceName(), "Arial");
    EXPECT_EQ (regular.getTypefaceStyle(), "Regular");
    EXPECT_EQ (boldFont.getTypefaceStyle(), "Bold");
    EXPECT_FLOAT_EQ (regular.getHeight(), 11.0f);
    // Heights are held between 0.1 and 10000, so 0.05 is raised and 1.0e6 is lowered.
    EXPECT_FLOAT_EQ (TrobFonts::fontWith (nullptr, 0.05f, "Impact", 1).getHeight(), 0.1f);
    EXPECT_FLOAT_EQ (TrobFonts::fontWith (nullptr, 1.0e6f, "Impact", 1).getHeight(), 10000.0f);

    // With a face the style flags change nothing.
    const juce::SharedResourcePointer<TrobTypefaces> faces;
    EXPECT_EQ (TrobFonts::fontWith (faces->uiFace, 9.0f, "Arial", 0), TrobFonts::fontWith (faces->uiFace, 9.0f, "Arial", 1));
    EXPECT_EQ (TrobFonts::fontWith (faces->uiFace, 9.0f, "Arial", 0).getTypefaceName(), faces->uiFace->getName());
}

TEST (TrobFonts, FacesAreMadeAgainAfterTheLastHolderGoes)
{
    // Keeps the old typeface alive past the block. Its address then cannot be used again for the
    // new one, so different pointers really mean different objects.
    juce::Typeface::Ptr before;
    {
        // Has to be the last holder when the block ends. Another one still alive would keep the
        // old faces, and the final check would fail.
        const juce::SharedResourcePointer<TrobTypefaces> faces;
        before = faces->uiFace;
    }
    const auto font = TrobFonts::mono (10.0f);
    ASSERT_NE (font.getTypefacePtr(), nullptr);
    EXPECT_NE (font.getTypefacePtr(), before);
}
} // namespace
